#include "platform/document_readers.h"

#include "app/logging.h"
#include "platform/sim/document_reading.h"

namespace mt::platform {
namespace {

DocumentReaderSet make_sim_readers() {
    return {.pdf = std::make_unique<sim::SimPdfReader>(),
            .pictures = std::make_unique<sim::SimPictureDecoder>(),
            .recognizer = std::make_unique<sim::SimTextRecognizer>()};
}

}  // namespace

const DocumentReaderSet& document_readers(std::string_view platform_name) {
    static const DocumentReaderSet sim_readers = make_sim_readers();
    if (platform_name != "sim") {
        static const bool logged = [] {
            log::info("marrowtindle_lib::platform",
                      "PDF pages and pictures use the simulated readers: no native Linux "
                      "implementation yet");
            return true;
        }();
        (void)logged;
    }
    return sim_readers;
}

}  // namespace mt::platform
