#pragma once
// Another application's side of the CLIPBOARD selection, on its own X connection: it copies
// (owns the selection and hands its targets over on request, from a thread of its own) and it
// reads (asks the owner for a target while the test's GTK main context is served, since the
// program's clipboard answers there).

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace mt::platform::linux_impl::testing {

// Target name to bytes; "UTF8_STRING" is the text.
using ClipboardOffer = std::map<std::string, std::string>;

class OtherClipboardOwner {
  public:
    // Takes the clipboard at once; offers `offer` until destroyed or another client takes it.
    explicit OtherClipboardOwner(ClipboardOffer offer);
    ~OtherClipboardOwner();
    OtherClipboardOwner(const OtherClipboardOwner&) = delete;
    OtherClipboardOwner& operator=(const OtherClipboardOwner&) = delete;

  private:
    void serve();

    ClipboardOffer offer_;
    _XDisplay* display_;
    unsigned long window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The target names the owner offers (without the protocol's own), none when it did not answer;
// empty when the clipboard has no owner.
std::optional<std::vector<std::string>> other_reads_targets();
// One target's bytes; none when it is not offered or the owner did not answer.
std::optional<std::string> other_reads(const std::string& target);
// Leaves the clipboard without an owner, as a desktop where nothing was copied yet.
void clear_clipboard_owner();

}  // namespace mt::platform::linux_impl::testing
