#include "base/text/utf16.h"
#include "input-method-unstable-v2-client-protocol.h"
#include "platform/linux/wayland/wayland_connection.h"
#include "platform/linux/wayland/wayland_desktop.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace mt::platform::linux_impl {
namespace {

// How long the first text waits for the field in front to take input: the compositor activates
// the input method only once the application has told it that a text field has the focus.
constexpr auto kActivationLimit = std::chrono::milliseconds(1000);
// One request carries at most 4000 bytes of text.
constexpr std::size_t kMaxCommitBytes = 3900;
// How long a text waits for the application's answer to the one before. An application
// answers committed text with a state of its own (its cursor, its surrounding text), and a
// text that reaches it before the compositor has relayed that state is stamped with an old
// serial, which the application drops whole (foot does). A field that has answered once is
// waited for as long as a loaded machine may take, and a text it leaves unanswered is not
// sent; a newly activated field for two seconds, after which it counts as one that never
// answers and takes texts back to back.
constexpr auto kAnswerLimit = std::chrono::milliseconds(5000);
constexpr auto kFirstAnswerLimit = std::chrono::milliseconds(2000);

// Text typed as an input method commits it into the focused field: every character arrives
// whole, in any layout, with nothing to map first. Keys that are not text (shortcuts, arrows,
// Backspace) have no such road: they are not sent.
class InputMethodTyping final : public SyntheticInput {
  public:
    InputMethodTyping(std::unique_ptr<WaylandConnection> connection,
                      zwp_input_method_manager_v2* manager)
        : connection_(std::move(connection)), manager_(manager) {}

    ~InputMethodTyping() override {
        std::lock_guard lock(connection_->mutex());
        if (method_ != nullptr) zwp_input_method_v2_destroy(method_);
        zwp_input_method_manager_v2_destroy(manager_);
        connection_->flush();
    }

    bool start() { return connection_->start(); }

    // The keys whose text the field was given: a text refused or left unanswered part way
    // counts only the keys before it.
    std::size_t send(std::span<const SyntheticKey> batch, std::uint64_t) override {
        std::string text;
        // The length of `text` once each key is taken.
        std::vector<std::size_t> ends;
        for (const SyntheticKey& key : batch) {
            if (!take(key, text)) break;
            ends.push_back(text.size());
        }
        if (text.empty()) return ends.size();
        const std::size_t committed = commit(text);
        if (committed == text.size()) return ends.size();
        auto taken = static_cast<std::size_t>(
            std::upper_bound(ends.begin(), ends.end(), committed) - ends.begin());
        // The first half of a pair whose character did not go goes again with it.
        while (taken > 0 && is_high_surrogate(batch[taken - 1])) --taken;
        pending_high_ = 0;
        return taken;
    }

    // No key of a layout is pressed: every character goes as text.
    KeyForChar key_for_char(char16_t) const override { return -1; }
    std::uint16_t scan_code_for_key(std::uint16_t) const override { return 0; }
    bool sends_shortcuts() const override { return false; }

  private:
    static bool is_high_surrogate(const SyntheticKey& key) {
        return key.unicode && key.scan_code >= 0xD800 && key.scan_code <= 0xDBFF;
    }

    // Adds what one event types to `text`; false for a key that cannot be typed.
    bool take(const SyntheticKey& key, std::string& text) {
        if (key.unicode) {
            if (key.key_up) return true;
            const auto unit = static_cast<char16_t>(key.scan_code);
            if (is_high_surrogate(key)) {
                pending_high_ = unit;
                return true;
            }
            std::u16string units;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (pending_high_ == 0) return true;
                units = {pending_high_, unit};
            } else {
                units = {unit};
            }
            pending_high_ = 0;
            text += base::text::utf16::from_utf16(units);
            return true;
        }
        switch (key.virtual_key) {
            case kVkReturn:
                if (!key.key_up) text += '\n';
                return true;
            case kVkTab:
                if (!key.key_up) text += '\t';
                return true;
            case kVkShift:
            case kVkLeftShift:
            case kVkRightShift:
                // Text carries its own case.
                return true;
            default:
                return false;
        }
    }

    // Commits `text` into the focused field once the input method is active there, one piece
    // of at most a request's size at a time; answers how many of its bytes went.
    std::size_t commit(std::string_view text) {
        // What the compositor said before now is heard first: a window that lost the focus a
        // moment ago may still read as active.
        if (method_ != nullptr && !connection_->sync(kActivationLimit)) return 0;
        std::unique_lock lock(connection_->mutex());
        if (method_ == nullptr) {
            method_ = zwp_input_method_manager_v2_get_input_method(manager_, connection_->seat());
            static const zwp_input_method_v2_listener listener = {
                .activate =
                    [](void* self, zwp_input_method_v2*) {
                        me(self).next_active_ = true;
                        me(self).activated_ = true;
                    },
                .deactivate = [](void* self,
                                 zwp_input_method_v2*) { me(self).next_active_ = false; },
                .surrounding_text = [](void*, zwp_input_method_v2*, const char*, std::uint32_t,
                                       std::uint32_t) {},
                .text_change_cause = [](void*, zwp_input_method_v2*, std::uint32_t) {},
                .content_type = [](void*, zwp_input_method_v2*, std::uint32_t, std::uint32_t) {},
                .done = [](void* self, zwp_input_method_v2*) { me(self).take_done(); },
                .unavailable = [](void* self,
                                  zwp_input_method_v2*) { me(self).unavailable_ = true; },
            };
            zwp_input_method_v2_add_listener(method_, &listener, this);
            connection_->flush();
        }
        const bool ready = connection_->changed().wait_for(lock, kActivationLimit, [&] {
            return active_ || unavailable_ || connection_->broken();
        });
        if (!ready || !active_ || unavailable_) return 0;
        std::size_t sent = 0;
        while (sent < text.size()) {
            if (!answered(lock)) break;
            std::string_view piece =
                text.substr(sent, std::min(text.size() - sent, kMaxCommitBytes));
            // Never split a character.
            while (sent + piece.size() < text.size() &&
                   (static_cast<unsigned char>(text[sent + piece.size()]) & 0xC0) == 0x80) {
                piece.remove_suffix(1);
            }
            const std::string chunk(piece);
            zwp_input_method_v2_commit_string(method_, chunk.c_str());
            zwp_input_method_v2_commit(method_, serial_);
            connection_->flush();
            awaiting_answer_ = true;
            sent += piece.size();
        }
        return sent;
    }

    // Until the application has answered the last text committed, or will not: false when the
    // field went away or a field known to answer did not within the limit.
    bool answered(std::unique_lock<std::mutex>& lock) {
        if (awaiting_answer_ && answers_ != Answers::Never) {
            const auto limit = answers_ == Answers::Yes ? kAnswerLimit : kFirstAnswerLimit;
            connection_->changed().wait_for(
                lock, limit, [&] { return !awaiting_answer_ || connection_->broken(); });
            if (awaiting_answer_) {
                if (answers_ == Answers::Yes) return false;
                answers_ = Answers::Never;
            }
        }
        return active_ && !unavailable_ && !connection_->broken();
    }

    // The compositor's state is complete: a newly activated field has yet to show whether it
    // answers; a state after a commit is its answer.
    void take_done() {
        if (std::exchange(activated_, false)) {
            answers_ = Answers::Unknown;
            awaiting_answer_ = false;
        }
        active_ = next_active_;
        ++serial_;
        if (awaiting_answer_) {
            awaiting_answer_ = false;
            answers_ = Answers::Yes;
        }
    }

    static InputMethodTyping& me(void* self) { return *static_cast<InputMethodTyping*>(self); }

    std::unique_ptr<WaylandConnection> connection_;
    zwp_input_method_manager_v2* manager_ = nullptr;
    // Under the connection's mutex.
    zwp_input_method_v2* method_ = nullptr;
    bool next_active_ = false;
    bool active_ = false;
    bool unavailable_ = false;
    std::uint32_t serial_ = 0;
    // Whether the last text's answer is still to come, and whether the field in front answers
    // texts, as far as it has shown since it was activated.
    enum class Answers { Unknown, Yes, Never };
    bool awaiting_answer_ = false;
    bool activated_ = false;
    Answers answers_ = Answers::Unknown;
    char16_t pending_high_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<SyntheticInput>, std::string> make_input_method_typing() {
    auto connection = WaylandConnection::open();
    if (!connection) return std::unexpected(connection.error());
    auto* manager = static_cast<zwp_input_method_manager_v2*>(
        (*connection)->bind(zwp_input_method_manager_v2_interface, 1));
    if (manager == nullptr || (*connection)->seat() == nullptr) {
        if (manager != nullptr) zwp_input_method_manager_v2_destroy(manager);
        return std::unexpected(std::string(
            "The compositor lets no program type into other applications (no input-method "
            "protocol)."));
    }
    auto typing = std::make_unique<InputMethodTyping>(std::move(*connection), manager);
    if (!typing->start()) {
        return std::unexpected(std::string("The compositor did not answer for typing."));
    }
    return typing;
}

}  // namespace mt::platform::linux_impl
