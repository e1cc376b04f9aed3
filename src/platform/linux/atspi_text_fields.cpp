/*
 * Reads the focused text field of another application through libatspi. The reader connects on the
 * first session opened; a session then walks from the desktop through applications and their
 * active windows down to the focused element, and wraps it. From that element come a text pattern
 * and, from the pattern, ranges, which are plain offset pairs that ask the application for text
 * only when read. Element, patterns and ranges share one reference-counted accessible, so a range
 * stays usable after the element object is gone. One process-wide lock guards the calls into
 * libatspi: the public methods take it, and the free helpers that call the library expect it held.
 */
#include "platform/linux/atspi_text_fields.h"

#include <functional>
#include <mutex>
#include <string>

#include <unicode/unistr.h>

#include <atspi/atspi.h>

namespace mt::platform::linux_impl {
namespace {

// libatspi keeps process-wide state (its bus connection, caches, time limits) and is not made
// for several threads: every call into it goes under this lock.
std::mutex& atspi_lock() {
    // Not recursive: a method that holds it must not call another that locks. Built on first use,
    // so no static initialisation order matters.
    static std::mutex lock;
    return lock;
}

// How many elements one search for the focus may visit: a huge document stays bounded.
constexpr int kSearchBudget = 4000;

// Gives back one reference, so an Accessible may only be built from a pointer whose reference the
// caller owns. A borrowed pointer needs g_object_ref first.
struct Unref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

// Connects once; false when the session has no accessibility bus. Its messages go to a context
// of its own, served only under the lock, so that the program's main loop never runs its
// handlers beside a reader's call.
GMainContext* own_context() {
    // Made once and never released, as libatspi keeps using it for the life of the process.
    static GMainContext* context = g_main_context_new();
    return context;
}

bool connect_once() {
    // The outcome is kept, failure included: once the first attempt has failed, later sessions get
    // the same answer without another try.
    static const bool connected = [] {
        // atspi_init answers 0 for success and 1 when it was already initialised, so both count as
        // connected; larger values are errors.
        if (atspi_init() > 1) return false;
        atspi_set_main_context(own_context());
        return true;
    }();
    return connected;
}

// Handles what the bus sent meanwhile, so that it never piles up.
void serve_own_context() {
    // FALSE keeps the iteration from blocking: each pass dispatches what is ready, and the loop
    // ends at the first pass that finds nothing.
    while (g_main_context_iteration(own_context(), FALSE)) {
    }
}

// No answer reads the same as the state being absent, so a caller passes over an element that
// cannot be asked. Needs the lock held.
bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
    if (set == nullptr) return false;
    const bool found = atspi_state_set_contains(set, state) != FALSE;
    g_object_unref(set);
    return found;
}

// The call hands over a reference, which the Accessible takes. An error gives null, and callers
// skip that child.
Accessible child(AtspiAccessible* parent, gint index) {
    return Accessible(atspi_accessible_get_child_at_index(parent, index, nullptr));
}

// Depth first, within the budget. What is not on the screen holds no focus: a closed menu's
// items are never asked (each would be one more call into the application).
Accessible find_focused(AtspiAccessible* node, int& budget) {
    // The budget is shared by the whole search through the reference. Starting at 4000, the 4000th
    // element brings it to 0 and is still examined; the next brings it to -1 and ends the walk,
    // since the loop below also stops on a negative budget.
    if (--budget < 0) return nullptr;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (states == nullptr) return nullptr;
    const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) != FALSE;
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING) != FALSE;
    g_object_unref(states);
    // The caller's Accessible owns node and will drop it on return, so the result takes a
    // reference of its own. This test comes before the one for showing, so a focused element is
    // accepted even when it does not report itself as showing.
    if (focused) return Accessible(ATSPI_ACCESSIBLE(g_object_ref(node)));
    if (!showing) return nullptr;
    // An error gives -1, which runs the loop zero times, as for an element without children.
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count && budget >= 0; ++i) {
        Accessible next = child(node, i);
        if (!next) continue;
        if (auto found = find_focused(next.get(), budget)) return found;
    }
    return nullptr;
}

// Null reads as empty text. The limit counts UTF-16 units, not characters: a letter followed by an
// emoji outside the basic plane is two characters but three units.
std::u16string utf16(const char* utf8, std::size_t max_units) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8 != nullptr ? utf8 : "");
    std::u16string out(text.getBuffer(), static_cast<std::size_t>(text.length()));
    if (out.size() > max_units) out.resize(max_units);
    return out;
}

// Keeps the low 31 bits, so the result is never negative: a hash ending in 0xFFFFFFFF becomes
// 0x7FFFFFFF. std::hash promises equal results only within one run of the program, so these
// numbers must not be stored.
std::int32_t hash32(std::string_view s) {
    return static_cast<std::int32_t>(std::hash<std::string_view>{}(s) & 0x7FFFFFFF);
}

// A half-open span of character offsets in one element. Comparing, cloning and moving endpoints
// work on the stored numbers alone; only text() calls into the application, so the content read is
// that of the moment of reading.
class AtspiTextRange final : public TextRange {
  public:
    AtspiTextRange(std::shared_ptr<Accessible> element, int start, int end)
        : element_(std::move(element)), start_(start), end_(end) {}

    std::optional<int> compare_endpoints(RangeEndpoint mine, const TextRange& other,
                                         RangeEndpoint theirs) const override {
        const auto* range = dynamic_cast<const AtspiTextRange*>(&other);
        // A range of another implementation has no offsets to compare. For two of this class only
        // the offsets count, so both should come from the same element.
        if (range == nullptr) return std::nullopt;
        const int a = endpoint(mine);
        const int b = range->endpoint(theirs);
        // Gives the sign of the difference without subtracting the offsets: 3 against 7 is 0 - 1 =
        // -1, equal offsets give 0, and 7 against 3 gives 1.
        return (a > b) - (a < b);
    }

    std::unique_ptr<TextRange> clone() const override {
        return std::make_unique<AtspiTextRange>(*this);
    }

    bool move_endpoint_by_range(RangeEndpoint mine, const TextRange& other,
                                RangeEndpoint theirs) override {
        const auto* range = dynamic_cast<const AtspiTextRange*>(&other);
        if (range == nullptr) return false;
        const int to = range->endpoint(theirs);
        // An endpoint moved past the other one takes it along.
        if (mine == RangeEndpoint::Start) {
            start_ = to;
            // With 5..9, moving the start to 12 gives 12..12; moving it to 7 leaves the end alone
            // and gives 7..9.
            end_ = std::max(end_, to);
        } else {
            end_ = to;
            // With 5..9, moving the end to 3 gives 3..3, so start never exceeds end after a move.
            start_ = std::min(start_, to);
        }
        return true;
    }

    std::optional<std::u16string> text(std::size_t max_units) const override {
        std::lock_guard lock(atspi_lock());
        GError* error = nullptr;
        gchar* text = atspi_text_get_text(ATSPI_TEXT(element_->get()), start_, end_, &error);
        if (error != nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        // Copied before the library's buffer is freed. A null without an error becomes empty text,
        // which callers can tell from the nullopt of a failed read.
        auto out = utf16(text, max_units);
        g_free(text);
        return out;
    }

  private:
    int endpoint(RangeEndpoint which) const { return which == RangeEndpoint::Start ? start_ : end_; }

    std::shared_ptr<Accessible> element_;
    int start_;
    int end_;
};

class AtspiTextPattern final : public TextPattern {
  public:
    explicit AtspiTextPattern(std::shared_ptr<Accessible> element) : element_(std::move(element)) {}

    // No selection reads as one empty range at the caret.
    std::optional<std::vector<std::unique_ptr<TextRange>>> selection() override {
        // Plain offsets are gathered under the lock and turned into ranges after it is released,
        // as building a range makes no library call.
        std::vector<std::pair<int, int>> spans;
        {
            std::lock_guard lock(atspi_lock());
            AtspiText* text = ATSPI_TEXT(element_->get());
            const gint count = atspi_text_get_n_selections(text, nullptr);
            // A negative count is a failed call, unlike 0, which means nothing is selected and
            // leads to the caret below.
            if (count < 0) return std::nullopt;
            for (gint i = 0; i < count; ++i) {
                AtspiRange* range = atspi_text_get_selection(text, i, nullptr);
                // One selection that cannot be read fails the whole answer, so a caller never
                // takes a partial list for the full one.
                if (range == nullptr) return std::nullopt;
                spans.emplace_back(range->start_offset, range->end_offset);
                g_free(range);
            }
            if (count == 0) {
                const gint caret = atspi_text_get_caret_offset(text, nullptr);
                if (caret < 0) return std::nullopt;
                spans.emplace_back(caret, caret);
            }
        }
        std::vector<std::unique_ptr<TextRange>> out;
        for (auto [start, end] : spans) out.push_back(std::make_unique<AtspiTextRange>(element_, start, end));
        return out;
    }

    std::optional<CaretRange> caret_range() override {
        std::lock_guard lock(atspi_lock());
        const gint caret = atspi_text_get_caret_offset(ATSPI_TEXT(element_->get()), nullptr);
        // Offset 0 is a valid caret at the start of the text; only a negative one means it could
        // not be told.
        if (caret < 0) return std::nullopt;
        return CaretRange{true, std::make_unique<AtspiTextRange>(element_, caret, caret)};
    }

    std::unique_ptr<TextRange> document_range() override {
        std::lock_guard lock(atspi_lock());
        const gint count = atspi_text_get_character_count(ATSPI_TEXT(element_->get()), nullptr);
        if (count < 0) return nullptr;
        // An empty field gives the range 0..0, not null; null is kept for a failed count.
        return std::make_unique<AtspiTextRange>(element_, 0, count);
    }

  private:
    std::shared_ptr<Accessible> element_;
};

class AtspiFocusedElement final : public FocusedElement {
  public:
    explicit AtspiFocusedElement(Accessible element)
        : element_(std::make_shared<Accessible>(std::move(element))) {}

    ~AtspiFocusedElement() override {
        std::lock_guard lock(atspi_lock());
        // Members are destroyed after the destructor's body, when the guard is already gone, so
        // this object's share is dropped here by hand.
        element_.reset();
    }

    // An editable text; AT-SPI's value interface holds numbers, never a field's text.
    bool offers_text_pattern() override {
        std::lock_guard lock(atspi_lock());
        AtspiText* text = atspi_accessible_get_text_iface(get());
        if (text == nullptr) return false;
        g_object_unref(text);
        // Having text is not enough: a plain label offers the text interface too, and only the
        // editable state tells a field from it.
        return has_state(get(), ATSPI_STATE_EDITABLE);
    }
    bool offers_value_pattern() override { return false; }

    std::optional<std::string> framework_id() override {
        std::lock_guard lock(atspi_lock());
        gchar* name = atspi_accessible_get_toolkit_name(get(), nullptr);
        if (name == nullptr) return std::nullopt;
        std::string out = name;
        g_free(name);
        return out;
    }

    std::optional<std::uint32_t> process_id() override {
        std::lock_guard lock(atspi_lock());
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(get(), &error);
        if (error != nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        return pid;
    }

    std::optional<bool> is_password() override {
        // Takes no lock here, because control_type takes it. An unknown role stays nullopt and is
        // not passed off as "not a password".
        const auto role = control_type();
        if (!role) return std::nullopt;
        return *role == ATSPI_ROLE_PASSWORD_TEXT;
    }

    std::optional<int> control_type() override {
        std::lock_guard lock(atspi_lock());
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(get(), &error);
        if (error != nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        return static_cast<int>(role);
    }

    std::unique_ptr<TextPattern> text_pattern() override {
        // Asks the application again on each call, and before any lock is taken, since
        // offers_text_pattern locks by itself.
        if (!offers_text_pattern()) return nullptr;
        return std::make_unique<AtspiTextPattern>(element_);
    }
    std::unique_ptr<ValuePattern> value_pattern() override { return nullptr; }

    // The element's address on the accessibility bus: its application's bus name and its path.
    std::optional<std::vector<std::int32_t>> runtime_id() override {
        std::lock_guard lock(atspi_lock());
        const AtspiObject* object = ATSPI_OBJECT(get());
        // Reads only fields libatspi already holds, so the application is not called. Without both
        // parts of the address there is no identity to give.
        if (object->app == nullptr || object->app->bus_name == nullptr || object->path == nullptr) {
            return std::nullopt;
        }
        return std::vector<std::int32_t>{hash32(object->app->bus_name), hash32(object->path)};
    }

  private:
    AtspiAccessible* get() const { return element_->get(); }
    std::shared_ptr<Accessible> element_;
};

// Whether the application runs in `pid`; the bus itself answers this, not the application.
bool runs_in(AtspiAccessible* application, std::uint32_t pid) {
    GError* error = nullptr;
    const guint found = atspi_accessible_get_process_id(application, &error);
    if (error != nullptr) {
        g_error_free(error);
        return true;  // not told: it is asked like any other
    }
    return found == pid;
}

class AtspiSession final : public TextFieldSession {
  public:
    explicit AtspiSession(FrontProcess front) : front_(std::move(front)) {}

    void set_timeouts(std::chrono::milliseconds connection,
                      std::chrono::milliseconds transaction) override {
        std::lock_guard lock(atspi_lock());
        // libatspi takes the limit for a message first and the startup allowance second, the
        // reverse of this method's parameters. Both are process-wide, so the last session to set
        // them decides for the others.
        atspi_set_timeout(static_cast<gint>(transaction.count()), static_cast<gint>(connection.count()));
    }

    // The focused element of the active window, whichever application has it.
    std::unique_ptr<FocusedElement> focused_element() override {
        // Asked before the lock is taken, so the callback never runs under it. An empty callback
        // or an untold process leaves front unset, and then no application is filtered out.
        const std::optional<std::uint32_t> front = front_ ? front_() : std::nullopt;
        std::lock_guard lock(atspi_lock());
        // Pending bus events are handled first, so that the search does not start from state they
        // have already outdated.
        serve_own_context();
        Accessible desktop(atspi_get_desktop(0));
        if (!desktop) return nullptr;
        // One budget for the whole search, not one per window: what an earlier active window used
        // up is missing for the next.
        int budget = kSearchBudget;
        const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (gint a = 0; a < applications; ++a) {
            Accessible application = child(desktop.get(), a);
            if (!application || (front && !runs_in(application.get(), *front))) continue;
            // Fresh answers from the application. (A cache turned off altogether would make
            // libatspi's own event handling call into the bus from inside its dispatch.)
            atspi_accessible_clear_cache(application.get());
            const gint windows = atspi_accessible_get_child_count(application.get(), nullptr);
            for (gint w = 0; w < windows; ++w) {
                Accessible window = child(application.get(), w);
                if (!window || !has_state(window.get(), ATSPI_STATE_ACTIVE)) continue;
                // An active window without a focused element does not end the search; the next
                // window or application is tried.
                if (auto focused = find_focused(window.get(), budget)) {
                    return std::make_unique<AtspiFocusedElement>(std::move(focused));
                }
            }
        }
        return nullptr;
    }

  private:
    FrontProcess front_;
};

class AtspiTextFieldReader final : public TextFieldReader {
  public:
    explicit AtspiTextFieldReader(FrontProcess front) : front_(std::move(front)) {}

    std::unique_ptr<TextFieldSession> open_session() override {
        std::lock_guard lock(atspi_lock());
        // Must run under the lock, as it initialises libatspi. Null tells the caller there is no
        // bus to read from.
        if (!connect_once()) return nullptr;
        return std::make_unique<AtspiSession>(front_);
    }

  private:
    FrontProcess front_;
};

}  // namespace

// Touches no bus: connecting waits for the first open_session, so making a reader succeeds even
// where there is no accessibility bus.
std::unique_ptr<TextFieldReader> make_atspi_text_field_reader(FrontProcess front) {
    return std::make_unique<AtspiTextFieldReader>(std::move(front));
}

}  // namespace mt::platform::linux_impl
