#include "platform/linux/accessibility/atspi_text_fields.h"

#include "platform/linux/accessibility/atspi_bus.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include <unicode/unistr.h>

namespace mt::platform::linux_impl {
namespace {

// How many elements one search for the focus may visit: a huge document stays bounded.
constexpr int kSearchBudget = 4000;

// The session's limits (under the lock): for finding the focused element, and for each later
// call into it. libatspi's own default for one message until the session sets them.
struct Limits {
    std::chrono::milliseconds search{800};
    std::chrono::milliseconds call{800};
};
Limits& limits() {
    static Limits current;
    return current;
}

// A call within one of the session's limits, read under the lock.
class SessionCall : public AtspiCall {
  public:
    explicit SessionCall(std::chrono::milliseconds Limits::*limit)
        : AtspiCall([limit] { return limits().*limit; }) {}
};

// Depth first, within the budget, for an application that cannot search itself. What is not
// on the screen holds no focus: a closed menu's items are never asked (each would be one more
// call into the application).
Accessible walk_to_focused(const AtspiCall& call, AtspiAccessible* node, int& budget) {
    if (--budget < 0 || !call.arm(node)) return nullptr;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (states == nullptr) return nullptr;
    const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) != FALSE;
    const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING) != FALSE;
    g_object_unref(states);
    if (focused) return Accessible(ATSPI_ACCESSIBLE(g_object_ref(node)));
    if (!showing) return nullptr;
    const gint count = atspi_child_count(call, node);
    for (gint i = 0; i < count && budget >= 0; ++i) {
        Accessible next = atspi_child(call, node, i);
        if (!next) continue;
        if (auto found = walk_to_focused(call, next.get(), budget)) return found;
    }
    return nullptr;
}

// The focused element inside `window`, found by the application itself in one call; a
// window whose application offers no such search is walked through instead.
Accessible find_focused(const AtspiCall& call, AtspiAccessible* window,
                        AtspiMatchRule* focused_rule, int& budget) {
    if (!call.arm(window)) return nullptr;
    GError* error = nullptr;
    GArray* matches =
        atspi_collection_get_matches(ATSPI_COLLECTION(window), focused_rule,
                                     ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    if (matches == nullptr) {
        if (error != nullptr) g_error_free(error);
        return walk_to_focused(call, window, budget);
    }
    Accessible found;
    for (guint i = 0; i < matches->len; ++i) {
        Accessible match(g_array_index(matches, AtspiAccessible*, i));
        if (!found) found = std::move(match);
    }
    g_array_free(matches, TRUE);
    // Fresh answers from the element as well: the application's cache does not reach it.
    if (found) atspi_accessible_clear_cache(found.get());
    return found;
}

// What the application's own search looks for: the element with the keyboard focus.
AtspiMatchRule* make_focused_rule() {
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(
        states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
    g_object_unref(states);
    return rule;
}

// An element shared by its patterns and ranges: whichever holder goes last releases it on
// libatspi's thread, under the lock.
std::shared_ptr<Accessible> shared_element(Accessible element) {
    return std::shared_ptr<Accessible>(new Accessible(std::move(element)), [](Accessible* held) {
        on_atspi_thread([held] {
            std::lock_guard lock(atspi_lock());
            delete held;
        });
    });
}

std::u16string utf16(const char* utf8, std::size_t max_units) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8 != nullptr ? utf8 : "");
    std::u16string out(text.getBuffer(), static_cast<std::size_t>(text.length()));
    if (out.size() > max_units) out.resize(max_units);
    return out;
}

std::int32_t hash32(std::string_view s) {
    return static_cast<std::int32_t>(std::hash<std::string_view>{}(s)&0x7FFFFFFF);
}

class AtspiTextRange final : public TextRange {
  public:
    AtspiTextRange(std::shared_ptr<Accessible> element, int start, int end)
        : element_(std::move(element)), start_(start), end_(end) {}

    std::optional<int> compare_endpoints(RangeEndpoint mine, const TextRange& other,
                                         RangeEndpoint theirs) const override {
        const auto* range = dynamic_cast<const AtspiTextRange*>(&other);
        if (range == nullptr) return std::nullopt;
        const int a = endpoint(mine);
        const int b = range->endpoint(theirs);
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
            end_ = std::max(end_, to);
        } else {
            end_ = to;
            start_ = std::min(start_, to);
        }
        return true;
    }

    std::optional<std::u16string> text(std::size_t max_units) const override {
        return on_atspi_thread([&] { return read_text(max_units); });
    }

  private:
    std::optional<std::u16string> read_text(std::size_t max_units) const {
        const SessionCall call(&Limits::call);
        if (!call.arm(element_->get())) return std::nullopt;
        GError* error = nullptr;
        gchar* text = atspi_text_get_text(ATSPI_TEXT(element_->get()), start_, end_, &error);
        if (error != nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        auto out = utf16(text, max_units);
        g_free(text);
        return out;
    }

    int endpoint(RangeEndpoint which) const {
        return which == RangeEndpoint::Start ? start_ : end_;
    }

    std::shared_ptr<Accessible> element_;
    int start_;
    int end_;
};

class AtspiTextPattern final : public TextPattern {
  public:
    explicit AtspiTextPattern(std::shared_ptr<Accessible> element) : element_(std::move(element)) {}

    // No selection reads as one empty range at the caret.
    std::optional<std::vector<std::unique_ptr<TextRange>>> selection() override {
        std::vector<std::pair<int, int>> spans;
        const bool read = on_atspi_thread([&]() -> bool {
            const SessionCall call(&Limits::call);
            AtspiText* text = ATSPI_TEXT(element_->get());
            if (!call.arm(element_->get())) return false;
            const gint count = atspi_text_get_n_selections(text, nullptr);
            if (count < 0) return false;
            for (gint i = 0; i < count; ++i) {
                if (!call.arm(element_->get())) return false;
                AtspiRange* range = atspi_text_get_selection(text, i, nullptr);
                if (range == nullptr) return false;
                spans.emplace_back(range->start_offset, range->end_offset);
                g_free(range);
            }
            if (count == 0) {
                if (!call.arm(element_->get())) return false;
                const gint caret = atspi_text_get_caret_offset(text, nullptr);
                if (caret < 0) return false;
                spans.emplace_back(caret, caret);
            }
            return true;
        });
        if (!read) return std::nullopt;
        std::vector<std::unique_ptr<TextRange>> out;
        for (auto [start, end] : spans)
            out.push_back(std::make_unique<AtspiTextRange>(element_, start, end));
        return out;
    }

    std::optional<CaretRange> caret_range() override {
        const auto caret = on_atspi_thread([&]() -> std::optional<gint> {
            const SessionCall call(&Limits::call);
            if (!call.arm(element_->get())) return std::nullopt;
            return atspi_text_get_caret_offset(ATSPI_TEXT(element_->get()), nullptr);
        });
        if (!caret || *caret < 0) return std::nullopt;
        return CaretRange{true, std::make_unique<AtspiTextRange>(element_, *caret, *caret)};
    }

    std::unique_ptr<TextRange> document_range() override {
        const auto count = on_atspi_thread([&]() -> std::optional<gint> {
            const SessionCall call(&Limits::call);
            if (!call.arm(element_->get())) return std::nullopt;
            return atspi_text_get_character_count(ATSPI_TEXT(element_->get()), nullptr);
        });
        if (!count || *count < 0) return nullptr;
        return std::make_unique<AtspiTextRange>(element_, 0, *count);
    }

  private:
    std::shared_ptr<Accessible> element_;
};

class AtspiFocusedElement final : public FocusedElement {
  public:
    explicit AtspiFocusedElement(Accessible element)
        : element_(shared_element(std::move(element))) {}

    // An editable text; AT-SPI's value interface holds numbers, never a field's text.
    bool offers_text_pattern() override {
        return on_atspi_thread([&] {
            const SessionCall call(&Limits::call);
            if (!call.arm(get())) return false;
            AtspiText* text = atspi_accessible_get_text_iface(get());
            if (text == nullptr) return false;
            g_object_unref(text);
            return atspi_has_state(call, get(), ATSPI_STATE_EDITABLE);
        });
    }
    bool offers_value_pattern() override { return false; }

    std::optional<std::string> framework_id() override {
        return on_atspi_thread([&]() -> std::optional<std::string> {
            const SessionCall call(&Limits::call);
            if (!call.arm(get())) return std::nullopt;
            gchar* name = atspi_accessible_get_toolkit_name(get(), nullptr);
            if (name == nullptr) return std::nullopt;
            std::string out = name;
            g_free(name);
            return out;
        });
    }

    // Asked of the bus, which libatspi waits for by its own limit.
    std::optional<std::uint32_t> process_id() override {
        return on_atspi_thread([&]() -> std::optional<std::uint32_t> {
            std::lock_guard lock(atspi_lock());
            return atspi_process_of(get());
        });
    }

    std::optional<bool> is_password() override {
        const auto role = control_type();
        if (!role) return std::nullopt;
        return *role == ATSPI_ROLE_PASSWORD_TEXT;
    }

    std::optional<int> control_type() override {
        return on_atspi_thread([&]() -> std::optional<int> {
            const SessionCall call(&Limits::call);
            if (!call.arm(get())) return std::nullopt;
            GError* error = nullptr;
            const AtspiRole role = atspi_accessible_get_role(get(), &error);
            if (error != nullptr) {
                g_error_free(error);
                return std::nullopt;
            }
            return static_cast<int>(role);
        });
    }

    std::unique_ptr<TextPattern> text_pattern() override {
        if (!offers_text_pattern()) return nullptr;
        return std::make_unique<AtspiTextPattern>(element_);
    }
    std::unique_ptr<ValuePattern> value_pattern() override { return nullptr; }

    // The element's address on the accessibility bus: its application's bus name and its path.
    std::optional<std::vector<std::int32_t>> runtime_id() override {
        return on_atspi_thread([&]() -> std::optional<std::vector<std::int32_t>> {
            std::lock_guard lock(atspi_lock());
            const AtspiObject* object = ATSPI_OBJECT(get());
            if (object->app == nullptr || object->app->bus_name == nullptr ||
                object->path == nullptr) {
                return std::nullopt;
            }
            return std::vector<std::int32_t>{hash32(object->app->bus_name), hash32(object->path)};
        });
    }

  private:
    AtspiAccessible* get() const { return element_->get(); }
    std::shared_ptr<Accessible> element_;
};

// Whether the application runs in `pid`; the bus itself answers this, not the application.
bool runs_in(AtspiAccessible* application, std::uint32_t pid) {
    const auto found = atspi_process_of(application);
    return !found || *found == pid;  // not told: it is asked like any other
}

class AtspiSession final : public TextFieldSession {
  public:
    // Called with the lock held. The desktop (the registry's list of applications, and the
    // first words with each of them) is asked for while the session opens, so that the first
    // read is no slower than the others; a desktop that did not answer then is asked again.
    AtspiSession(FrontProcess front, Accessible desktop)
        : front_(std::move(front)),
          desktop_(std::move(desktop)),
          focused_rule_(make_focused_rule()) {}

    ~AtspiSession() override {
        on_atspi_thread([rule = focused_rule_, desktop = desktop_.release()] {
            std::lock_guard lock(atspi_lock());
            g_object_unref(rule);
            if (desktop != nullptr) g_object_unref(desktop);
        });
    }

    void set_timeouts(std::chrono::milliseconds connection,
                      std::chrono::milliseconds transaction) override {
        std::lock_guard lock(atspi_lock());
        limits() = {.search = connection, .call = transaction};
    }

    // The focused element of the active window, whichever application has it, within the
    // limit for finding it; none once that is spent.
    std::unique_ptr<FocusedElement> focused_element() override {
        const std::optional<std::uint32_t> front = front_ ? front_() : std::nullopt;
        return on_atspi_thread([&] { return find_focused_element(front); });
    }

  private:
    std::unique_ptr<FocusedElement> find_focused_element(std::optional<std::uint32_t> front) {
        const SessionCall call(&Limits::search);
        serve_atspi_events();
        if (!desktop_ && call.arm(nullptr)) desktop_.reset(atspi_get_desktop(0));
        if (!desktop_) return nullptr;
        int budget = kSearchBudget;
        const gint applications = atspi_child_count(call, desktop_.get());
        for (gint a = 0; a < applications; ++a) {
            Accessible application = atspi_child(call, desktop_.get(), a);
            if (!application || (front && !runs_in(application.get(), *front))) continue;
            // Fresh answers from the application. (A cache turned off altogether would make
            // libatspi's own event handling call into the bus from inside its dispatch.)
            atspi_accessible_clear_cache(application.get());
            const gint windows = atspi_child_count(call, application.get());
            for (gint w = 0; w < windows; ++w) {
                Accessible window = atspi_child(call, application.get(), w);
                if (!window || !atspi_has_state(call, window.get(), ATSPI_STATE_ACTIVE)) continue;
                if (auto focused = find_focused(call, window.get(), focused_rule_, budget)) {
                    return std::make_unique<AtspiFocusedElement>(std::move(focused));
                }
            }
        }
        return nullptr;
    }

    FrontProcess front_;
    Accessible desktop_;
    AtspiMatchRule* focused_rule_;
};

// libatspi's first words with an application are its bus address, then its whole cache,
// which an editor's window takes a while to send; the first call into it waited behind them.
// They are had with the application in front while the session opens: it is the one the
// session is opened to read.
void greet(const AtspiCall& call, AtspiAccessible* desktop, std::uint32_t front) {
    const gint applications = atspi_child_count(call, desktop);
    for (gint a = 0; a < applications; ++a) {
        Accessible application = atspi_child(call, desktop, a);
        if (!application || !runs_in(application.get(), front)) continue;
        // Its address arrives during the first call, and its cache before the second answer.
        for (int round = 0; round < 2; ++round) {
            atspi_accessible_clear_cache(application.get());
            atspi_child_count(call, application.get());
            serve_atspi_events();
        }
        return;
    }
}

class AtspiTextFieldReader final : public TextFieldReader {
  public:
    explicit AtspiTextFieldReader(FrontProcess front) : front_(std::move(front)) {}

    std::unique_ptr<TextFieldSession> open_session() override {
        const std::optional<std::uint32_t> front = front_ ? front_() : std::nullopt;
        return on_atspi_thread([&]() -> std::unique_ptr<TextFieldSession> {
            const SessionCall call(&Limits::search);
            if (!connect_atspi_once()) return nullptr;
            Accessible desktop(call.arm(nullptr) ? atspi_get_desktop(0) : nullptr);
            if (desktop && front) greet(call, desktop.get(), *front);
            return std::make_unique<AtspiSession>(front_, std::move(desktop));
        });
    }

  private:
    FrontProcess front_;
};

}  // namespace

std::unique_ptr<TextFieldReader> make_atspi_text_field_reader(FrontProcess front, EventLoop* loop) {
    atspi_loop() = loop;
    return std::make_unique<AtspiTextFieldReader>(std::move(front));
}

}  // namespace mt::platform::linux_impl
