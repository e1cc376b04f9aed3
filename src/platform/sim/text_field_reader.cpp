/*
 * Serves accessibility reads from snapshots of the simulated desktop's focused field. The reader
 * opens a session, the session fetches the field as an element, the element gives out the one
 * pattern it offers, and the text pattern gives out ranges. Elements and patterns keep their own
 * copy of the field's text and caret, so later typing shows only in a newly fetched element. A
 * session refers back to its reader, which must outlive it.
 */
#include "platform/sim/text_field_reader.h"

namespace mt::platform::sim {
namespace {

class SimRange final : public TextRange {
  public:
    SimRange(std::shared_ptr<const std::u16string> text, long start, long end)
        : text_(std::move(text)), start_(start), end_(end) {}

    std::optional<int> compare_endpoints(RangeEndpoint mine, const TextRange& other,
                                         RangeEndpoint theirs) const override {
        // The other range must be a SimRange too, or the cast throws std::bad_cast. Only offsets
        // are used, so comparing ranges of two different texts says nothing useful.
        const auto& o = dynamic_cast<const SimRange&>(other);
        const long a = mine == RangeEndpoint::Start ? start_ : end_;
        const long b = theirs == RangeEndpoint::Start ? o.start_ : o.end_;
        // The sign tells where this endpoint lies: for a range 2 to 5, its start against another
        // range's start at 5 gives -1.
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    std::unique_ptr<TextRange> clone() const override {
        return std::make_unique<SimRange>(text_, start_, end_);
    }
    bool move_endpoint_by_range(RangeEndpoint mine, const TextRange& other,
                                RangeEndpoint theirs) override {
        const auto& o = dynamic_cast<const SimRange&>(other);
        // The target is copied before anything is written, so a range can also be moved to one of
        // its own endpoints.
        const long to = theirs == RangeEndpoint::Start ? o.start_ : o.end_;
        (mine == RangeEndpoint::Start ? start_ : end_) = to;
        // An endpoint that passes the other drags it along, so start never exceeds end. For a
        // range 2 to 5, moving the start to 8 gives 8 to 8, and moving the end to 1 gives 1 to 1.
        if (start_ > end_) (mine == RangeEndpoint::Start ? end_ : start_) = to;
        return true;
    }
    std::optional<std::u16string> text(std::size_t max_units) const override {
        const long size = static_cast<long>(text_->size());
        // Offsets a test chose may lie outside the text, so they are clamped here and not when the
        // range is made. Using from as the lower bound for the end keeps the length from going
        // negative. With 4 units, a range 3 to 9 reads just the last one.
        const long from = std::clamp(start_, 0L, size);
        const long to = std::clamp(end_, from, size);
        return text_->substr(static_cast<std::size_t>(from),
                             std::min<std::size_t>(static_cast<std::size_t>(to - from), max_units));
    }

  private:
    std::shared_ptr<const std::u16string> text_;
    long start_;
    long end_;
};

class SimTextPattern final : public TextPattern {
  public:
    // The text is copied once and shared by the pattern's ranges and their clones, which can
    // therefore outlive the pattern.
    explicit SimTextPattern(const SimField& field)
        : field_(field), text_(std::make_shared<const std::u16string>(field.text)) {}

    std::optional<std::vector<std::unique_ptr<TextRange>>> selection() override {
        std::vector<std::unique_ptr<TextRange>> out;
        const long a = static_cast<long>(std::min(field_.caret, field_.selection_end));
        const long b = static_cast<long>(std::max(field_.caret, field_.selection_end));
        // The test chooses how many ranges are reported. Zero gives an empty list, not nullopt.
        // With two and a caret_range set, the first is that range and the second is the field's
        // real selection.
        for (int i = 0; i < field_.accessible->selection_ranges; ++i) {
            if (i == 0 && field_.accessible->caret_range) {
                out.push_back(caret());
            } else {
                out.push_back(std::make_unique<SimRange>(text_, a, b));
            }
        }
        return out;
    }
    std::optional<CaretRange> caret_range() override { return CaretRange{true, caret()}; }
    std::unique_ptr<TextRange> document_range() override {
        return std::make_unique<SimRange>(text_, 0, static_cast<long>(text_->size()));
    }

  private:
    std::unique_ptr<TextRange> caret() const {
        // A range set by the test takes the place of the field's own caret and may be wider than a
        // point. Otherwise the result is an empty range at the caret.
        if (auto r = field_.accessible->caret_range) {
            return std::make_unique<SimRange>(text_, r->first, r->second);
        }
        const long c = static_cast<long>(field_.caret);
        return std::make_unique<SimRange>(text_, c, c);
    }

    SimField field_;
    std::shared_ptr<const std::u16string> text_;
};

class SimValuePattern final : public ValuePattern {
  public:
    explicit SimValuePattern(const SimField& field) : field_(field) {}
    std::optional<bool> is_read_only() override { return field_.accessible->read_only; }
    std::optional<std::u16string> value() override { return field_.text; }

  private:
    SimField field_;
};

class SimElement final : public FocusedElement {
  public:
    // The field must carry accessibility information, because the methods below dereference
    // accessible without checking it.
    explicit SimElement(SimField field) : field_(std::move(field)) {}

    bool offers_text_pattern() override {
        // While asks_without_pattern is not zero, neither pattern is offered, whatever pattern
        // says.
        return field_.accessible->asks_without_pattern == 0 &&
               field_.accessible->pattern == SimAccessible::Pattern::Text;
    }
    bool offers_value_pattern() override {
        return field_.accessible->asks_without_pattern == 0 &&
               field_.accessible->pattern == SimAccessible::Pattern::Value;
    }
    std::optional<std::string> framework_id() override { return field_.accessible->framework; }
    std::optional<std::uint32_t> process_id() override { return field_.accessible->process; }
    std::optional<bool> is_password() override { return field_.accessible->password; }
    std::optional<int> control_type() override { return 50004; }
    std::unique_ptr<TextPattern> text_pattern() override {
        // The offer is checked again here, so a caller that did not ask first gets null and not a
        // pattern the field lacks.
        if (!offers_text_pattern()) return nullptr;
        return std::make_unique<SimTextPattern>(field_);
    }
    std::unique_ptr<ValuePattern> value_pattern() override {
        if (!offers_value_pattern()) return nullptr;
        return std::make_unique<SimValuePattern>(field_);
    }
    std::optional<std::vector<std::int32_t>> runtime_id() override {
        // An empty id is reported as having none.
        if (field_.accessible->runtime_id.empty()) return std::nullopt;
        return field_.accessible->runtime_id;
    }

  private:
    SimField field_;
};

class SimSession final : public TextFieldSession {
  public:
    explicit SimSession(SimTextFieldReader& reader) : reader_(reader) {}
    void set_timeouts(std::chrono::milliseconds connection,
                      std::chrono::milliseconds transaction) override {
        reader_.note_timeouts(connection, transaction);
    }
    std::unique_ptr<FocusedElement> focused_element() override {
        auto found = reader_.desktop().focused_field_copy(true);
        // A hanging field blocks the caller here. The field is fetched again after the wait, since
        // text or focus may have changed meanwhile, and the null check comes last because it may
        // be gone by then.
        if (found && found->second.accessible->hangs) {
            reader_.desktop().wait_while_hung();
            found = reader_.desktop().focused_field_copy(false);
        }
        if (!found) return nullptr;
        return std::make_unique<SimElement>(std::move(found->second));
    }

  private:
    SimTextFieldReader& reader_;
};

}  // namespace

std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>>
SimTextFieldReader::timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

void SimTextFieldReader::note_timeouts(std::chrono::milliseconds connection,
                                       std::chrono::milliseconds transaction) {
    std::lock_guard lock(mutex_);
    // Only the latest pair is kept, whichever session set it.
    timeouts_ = std::make_pair(connection, transaction);
}

std::unique_ptr<TextFieldSession> SimTextFieldReader::open_session() {
    // A refused open is not counted, so the counter tells how many sessions were really handed
    // out.
    if (!available_) return nullptr;
    ++sessions_;
    return std::make_unique<SimSession>(*this);
}

}  // namespace mt::platform::sim
