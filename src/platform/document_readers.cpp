#include "platform/document_readers.h"

#include "platform/linux/media/leptonica_picture_decoder.h"
#include "platform/linux/media/poppler_pdf_reader.h"
#include "platform/linux/media/tesseract_recognizer.h"
#include "platform/sim/document_reading.h"

namespace mt::platform {
namespace {

DocumentReaderSet make_sim_readers() {
    return {.pdf = std::make_unique<sim::SimPdfReader>(),
            .pictures = std::make_unique<sim::SimPictureDecoder>(),
            .recognizer = std::make_unique<sim::SimTextRecognizer>()};
}

DocumentReaderSet make_linux_readers() {
    return {.pdf = std::make_unique<linux_impl::PopplerPdfReader>(),
            .pictures = std::make_unique<linux_impl::LeptonicaPictureDecoder>(),
            .recognizer = std::make_unique<linux_impl::TesseractRecognizer>()};
}

}  // namespace

const DocumentReaderSet& document_readers(std::string_view platform_name) {
    if (platform_name == "sim") {
        static const DocumentReaderSet sim_readers = make_sim_readers();
        return sim_readers;
    }
    static const DocumentReaderSet linux_readers = make_linux_readers();
    return linux_readers;
}

}  // namespace mt::platform
