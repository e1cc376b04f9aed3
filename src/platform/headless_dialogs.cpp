#include "platform/headless_dialogs.h"

#include "base/logging.h"

namespace mt::platform {
namespace {
constexpr const char* kHeadlessDialogsLogTarget = "dialogs";
}

void HeadlessDialogs::message(MessageDialog /*dialog*/, std::function<void()> done) {
    // Its text may hold the user's own words: only the fact is logged.
    log::info(kHeadlessDialogsLogTarget, "A message was not shown: the program has no display");
    done();
}

void HeadlessDialogs::ask(MessageDialog /*dialog*/, std::function<void(bool)> done) {
    done(false);
}

void HeadlessDialogs::confirm(MessageDialog /*dialog*/, std::function<void(bool)> done) {
    done(false);
}

void HeadlessDialogs::open_file(
    FileDialog /*dialog*/,
    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
    done(std::nullopt);
}

void HeadlessDialogs::save_file(FileDialog /*dialog*/,
                                std::function<void(std::optional<std::filesystem::path>)> done) {
    done(std::nullopt);
}

}  // namespace mt::platform
