#pragma once
// The accessibility reader of other applications' text fields: the element with the keyboard
// focus, its text pattern (selection, caret, document range, endpoints, text) and its value
// pattern. A reader session belongs to the one thread that opened it. Every call crosses into
// the other application, so any call may fail (none) or hang for as long as that application
// hangs; callers keep such calls off threads that must stay responsive.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mt::platform {

enum class RangeEndpoint { Start, End };

class TextRange {
  public:
    virtual ~TextRange() = default;
    // Negative, 0 or positive as this range's endpoint lies before, at or after the other's.
    virtual std::optional<int> compare_endpoints(RangeEndpoint mine, const TextRange& other,
                                                 RangeEndpoint theirs) const = 0;
    virtual std::unique_ptr<TextRange> clone() const = 0;
    virtual bool move_endpoint_by_range(RangeEndpoint mine, const TextRange& other,
                                        RangeEndpoint theirs) = 0;
    // At most `max_units` units.
    virtual std::optional<std::u16string> text(std::size_t max_units) const = 0;
};

struct CaretRange {
    bool active = false;
    std::unique_ptr<TextRange> range;
};

class TextPattern {
  public:
    virtual ~TextPattern() = default;
    virtual std::optional<std::vector<std::unique_ptr<TextRange>>> selection() = 0;
    // From the pattern's second version; none when the element does not offer it.
    virtual std::optional<CaretRange> caret_range() = 0;
    virtual std::unique_ptr<TextRange> document_range() = 0;
};

class ValuePattern {
  public:
    virtual ~ValuePattern() = default;
    virtual std::optional<bool> is_read_only() = 0;
    virtual std::optional<std::u16string> value() = 0;
};

class FocusedElement {
  public:
    virtual ~FocusedElement() = default;
    virtual bool offers_text_pattern() = 0;
    virtual bool offers_value_pattern() = 0;
    virtual std::optional<std::string> framework_id() = 0;
    virtual std::optional<std::uint32_t> process_id() = 0;
    virtual std::optional<bool> is_password() = 0;
    virtual std::optional<int> control_type() = 0;
    virtual std::unique_ptr<TextPattern> text_pattern() = 0;
    virtual std::unique_ptr<ValuePattern> value_pattern() = 0;
    // A list of 32-bit integers; none when the id is missing or not such a list.
    virtual std::optional<std::vector<std::int32_t>> runtime_id() = 0;
};

class TextFieldSession {
  public:
    virtual ~TextFieldSession() = default;
    // Where the reader offers them: the limit for finding the focused element (reaching its
    // application and the field in it) and the limit for each later call into it. Each bounds
    // its call as a whole, however many messages the reader exchanges for it: past the limit
    // the call fails.
    virtual void set_timeouts(std::chrono::milliseconds connection,
                              std::chrono::milliseconds transaction) = 0;
    virtual std::unique_ptr<FocusedElement> focused_element() = 0;
};

class TextFieldReader {
  public:
    virtual ~TextFieldReader() = default;
    // A session for the calling thread; null when the reader is not available here.
    virtual std::unique_ptr<TextFieldSession> open_session() = 0;
};

}  // namespace mt::platform
