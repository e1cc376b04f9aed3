/*
 * Parses a payload event by event and fills a BackupData without building a tree of the whole
 * document. The nlohmann SAX parser calls PayloadHandler, whose place in the document decides
 * whether an event is taken directly, skipped as part of an unknown member, or fed to a capture
 * that builds one small tree. A finished capture goes through a record reader onto its list, or is
 * kept as the settings. The first failure is stored with its line and column and stops the parse.
 * The parser's iterators and the handler share one cursor for that position, so it must outlive
 * them.
 */
#include "services/backup/backup_payload_reader.h"

#include "base/strict_json.h"
#include "services/backup/backup_records.h"
#include "services/history/transcription_record_json.h"

#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

#include <fmt/format.h>

namespace mt::services::backup {

namespace {

using Json = nlohmann::json;

// The members of BackupData and of its user data, in written order.
enum class DataMember { Version, CreatedAt, Transcriptions, Settings, UserData, Unknown };
// member_of casts an index of this table to DataMember, so both must keep the same order. Unknown
// equals the table's size, 5, and is no valid index.
constexpr std::array<std::string_view, 5> kDataMembers = {"version", "created_at",
                                                          "transcriptions", "settings",
                                                          "user_data"};
// The values serve as indexes into kUserMembers and as bit positions in seen_user_, so a new
// member goes before Unknown and at the same place in the table.
enum class UserMember {
    Dictionary,
    DictionaryDeleted,
    Shortcuts,
    ShortcutsSeeded,
    LearnedCorrections,
    VocabSets,
    VoiceCommands,
    Packs,
    Unknown
};
constexpr std::array<std::string_view, 8> kUserMembers = {
    "dictionary",          "dictionary_deleted", "shortcuts",      "shortcuts_seeded",
    "learned_corrections", "vocab_sets",         "voice_commands", "packs"};

// The index of the hit becomes the enum value: "settings" is found at 3, which is
// DataMember::Settings. The match is exact, so a key in different letter case counts as Unknown.
template <class Member, std::size_t N>
Member member_of(const std::array<std::string_view, N>& names, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return static_cast<Member>(i);
    }
    return Member::Unknown;
}

// Walks a char range and leaves the position of the byte last read where the reader can see it.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies share the cursor through the pointer, so the parser may copy the iterator and the
    // position still arrives. Construction leaves the cursor alone, which lets the end iterator
    // carry the same pointer.
    CountingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
    reference operator*() const { return *at_; }
    // The cursor ends up one past the byte just passed, so its distance from the start of the text
    // is the number of bytes consumed.
    CountingIterator& operator++() {
        *cursor_ = ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        auto before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
        return a.at_ == b.at_;
    }

  private:
    const char* at_;
    const char** cursor_;
};

// Where the parser stands: before the document, in BackupData, in its user data, or in one of
// the record lists.
enum class Where { Top, Data, User, List, Done };

// where_ and the current member say what the next value should be, but a running skip or capture
// comes before both. Value events therefore ask for those first and reach their own checks when
// neither applies. Returning false stops the parser.
class PayloadHandler {
  public:
    using string_t = Json::string_t;
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using binary_t = Json::binary_t;

    explicit PayloadHandler(std::string_view text, const char** cursor)
        : text_(text), cursor_(cursor) {}

    BackupData data;
    std::string error;

    // A null user_data or shortcuts_seeded leaves its optional empty. A null for settings does not
    // get past route(), which captures it as the value.
    bool null() {
        if (auto handled = route()) return *handled;
        if (where_ == Where::Data && data_member_ == DataMember::UserData) return done_value();
        if (where_ == Where::User && user_member_ == UserMember::ShortcutsSeeded) {
            return done_value();
        }
        return wrong_type("null");
    }
    bool boolean(bool value) {
        if (auto handled = route([&] { return capture_->boolean(value); })) return *handled;
        return wrong_type("a boolean");
    }
    // nlohmann reports non-negative integers through number_unsigned, so a version arriving here
    // is negative and the error is about its value, not its type.
    bool number_integer(number_integer_t value) {
        if (auto handled = route([&] { return capture_->number_integer(value); })) return *handled;
        if (where_ == Where::Data && data_member_ == DataMember::Version) {
            return fail(fmt::format("invalid value: integer `{}`, expected u32 for `version`",
                                    value));
        }
        return wrong_type("an integer");
    }
    bool number_unsigned(number_unsigned_t value) {
        if (auto handled = route([&] { return capture_->number_unsigned(value); })) {
            return *handled;
        }
        if (where_ == Where::Data && data_member_ == DataMember::Version) {
            // 4294967295 is the largest version that passes; 4294967296 fails here, where the cast
            // below would turn it into 0.
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                return fail(fmt::format("invalid value: integer `{}`, expected u32 for `version`",
                                        value));
            }
            data.version = static_cast<std::uint32_t>(value);
            return done_value();
        }
        return wrong_type("an integer");
    }
    bool number_float(number_float_t value, const string_t& raw) {
        if (auto handled = route([&] { return capture_->number_float(value, raw); })) {
            return *handled;
        }
        return wrong_type("a floating point number");
    }
    bool string(string_t& value) {
        if (auto handled = route([&] { return capture_->string(value); })) return *handled;
        if (where_ == Where::Data && data_member_ == DataMember::CreatedAt) {
            data.created_at = std::move(value);
            return done_value();
        }
        return wrong_type("a string");
    }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t size) {
        // A skipped container is swallowed whole: its opening sets the depth to 1, and what is
        // inside is ignored until the matching close brings it back to 0.
        if (skip_depth_ > 0 || skip_next_) return skip_open();
        if (capture_) return capture_open([&] { return capture_->start_object(size); });
        if (wants_capture()) {
            // The builder has to exist before this opening event is forwarded, since the event is
            // the first part of the captured value.
            begin_capture();
            return capture_open([&] { return capture_->start_object(size); });
        }
        if (where_ == Where::Top) {
            where_ = Where::Data;
            return true;
        }
        if (where_ == Where::Data && data_member_ == DataMember::UserData) {
            // Engaged as soon as the object opens, so `{}` gives a record with empty lists while
            // null or an absent member gives none. The list code dereferences it without a test
            // and relies on this.
            data.payload.user_data.emplace();
            where_ = Where::User;
            seen_user_ = 0;
            return true;
        }
        return wrong_type("a map");
    }
    bool key(string_t& name) {
        // Keys inside a skipped value are not checked, not even for repeats.
        if (skip_depth_ > 0) return true;
        if (capture_) return forward([&] { return capture_->key(name); });
        if (where_ == Where::Data) {
            data_member_ = member_of<DataMember>(kDataMembers, name);
            return note_member(static_cast<unsigned>(data_member_),
                               data_member_ == DataMember::Unknown, seen_data_, name);
        }
        // Objects inside lists and settings are captured, so an object key that gets this far
        // belongs to the user data.
        user_member_ = member_of<UserMember>(kUserMembers, name);
        return note_member(static_cast<unsigned>(user_member_),
                           user_member_ == UserMember::Unknown, seen_user_, name);
    }
    bool end_object() {
        if (skip_depth_ > 0) return skip_close();
        if (capture_) return capture_close([&] { return capture_->end_object(); });
        // The user data has no required members; a list that was absent simply stays empty.
        if (where_ == Where::User) {
            where_ = Where::Data;
            return done_value();
        }
        where_ = Where::Done;
        // The bits were set as the keys came, so the members' order does not matter. The first gap
        // is the one named: with only version and settings seen (bits 0 and 3), the error is about
        // `created_at`. user_data may be absent.
        for (const auto required : {DataMember::Version, DataMember::CreatedAt,
                                    DataMember::Transcriptions, DataMember::Settings}) {
            if ((seen_data_ & bit(static_cast<unsigned>(required))) == 0) {
                return fail(fmt::format("missing field `{}`",
                                        kDataMembers[static_cast<unsigned>(required)]));
            }
        }
        return true;
    }
    bool start_array(std::size_t size) {
        if (skip_depth_ > 0 || skip_next_) return skip_open();
        if (capture_) return capture_open([&] { return capture_->start_array(size); });
        if (wants_capture()) {
            begin_capture();
            return capture_open([&] { return capture_->start_array(size); });
        }
        // An array that is itself an element of a list was captured above, so what opens here is
        // the list of a known member.
        const bool history = where_ == Where::Data && data_member_ == DataMember::Transcriptions;
        if (history || (where_ == Where::User && user_member_ != UserMember::Unknown)) {
            // Remembered for two uses: end_array returns to this level, and finish_capture tells
            // the history from the user's lists by it.
            list_parent_ = where_;
            where_ = Where::List;
            if (!history) start_user_list();
            return true;
        }
        return wrong_type("a sequence");
    }
    bool end_array() {
        if (skip_depth_ > 0) return skip_close();
        if (capture_) return capture_close([&] { return capture_->end_array(); });
        // No capture is running, so this bracket closes the list itself and not a record in it.
        where_ = list_parent_;
        return done_value();
    }
    bool parse_error(std::size_t position, const std::string& last_read,
                     const nlohmann::detail::exception& e) {
        // Syntax errors come from the parser with its own position; failures found by the handler
        // go through fail() and use the cursor instead.
        if (error.empty()) {
            const auto at = base::text_position(text_, position);
            error = fmt::format("{} at line {} column {}",
                                base::strict_json_detail::parse_error_reason(e.what(), last_read),
                                at.line, at.column);
        }
        return false;
    }

  private:
    static unsigned bit(unsigned member) { return 1U << member; }

    bool note_member(unsigned member, bool unknown, unsigned& seen, const std::string& name) {
        if (unknown) {
            // The value is still to come, so the skip is armed for the next event: a scalar uses
            // it up in route(), a container in skip_open(). No bit is set, so an unknown name may
            // repeat.
            skip_next_ = true;
            return true;
        }
        if ((seen & bit(member)) != 0) return fail(fmt::format("duplicate field `{}`", name));
        seen |= bit(member);
        return true;
    }

    // Scalars: an unknown member's value is passed over, a captured one goes to the capture.
    // Nothing when the event is the handler's own to take.
    template <class Forward>
    std::optional<bool> route(Forward&& forward_event) {
        if (skip_depth_ > 0) return true;
        if (skip_next_) {
            skip_next_ = false;
            return true;
        }
        if (capture_) return forward(forward_event);
        if (wants_capture()) {
            // A scalar is a whole value in one event, so its capture begins and finishes here. A
            // bare number in a record list thus reaches the record's reader like any other
            // element.
            begin_capture();
            return forward(forward_event) && finish_capture();
        }
        return std::nullopt;
    }
    std::optional<bool> route() {
        return route([&] { return capture_->null(); });
    }

    bool wants_capture() const {
        return where_ == Where::List ||
               (where_ == Where::Data && data_member_ == DataMember::Settings);
    }
    void begin_capture() {
        // Starts from a fresh value, since the last one may have been moved into the settings or
        // still hold the previous record.
        captured_ = Json();
        capture_ = std::make_unique<base::strict_json_detail::StrictDomBuilder<Json>>(captured_);
        capture_depth_ = 0;
    }
    template <class Forward>
    bool forward(Forward&& forward_event) {
        if (forward_event()) return true;
        auto& built = capture_->error();
        // A key repeated inside a record or the settings gets the same wording as one repeated in
        // the handler's own objects.
        if (built.fault == base::StrictJsonFault::DuplicateKey) {
            return fail(fmt::format("duplicate field `{}`", built.detail));
        }
        return fail(base::describe_strict_json_error(text_, built));
    }
    template <class Forward>
    bool capture_open(Forward&& forward_event) {
        // Counts the open containers of the captured value: `{"a":[1]}` takes the depth through 1,
        // 2, 1 and 0, and the 0 in capture_close completes it.
        ++capture_depth_;
        return forward(forward_event);
    }
    template <class Forward>
    bool capture_close(Forward&& forward_event) {
        if (!forward(forward_event)) return false;
        if (--capture_depth_ > 0) return true;
        return finish_capture();
    }
    // A captured value is complete: a record of the list, or the settings.
    bool finish_capture() {
        // Once capture_ is empty, the next event belongs to the handler again; without this the
        // list's closing bracket would go to the builder.
        capture_.reset();
        if (where_ != Where::List) {
            data.payload.settings = std::move(captured_);
            return done_value();
        }
        if (list_parent_ == Where::Data) {
            return keep(read_transcription_record(captured_), data.payload.transcriptions);
        }
        // Holds a value here, because a list whose parent is not Data was opened inside the user
        // data object.
        auto& user = *data.payload.user_data;
        switch (user_member_) {
            case UserMember::Dictionary:
                return keep(read_dictionary_term(captured_), user.dictionary);
            case UserMember::DictionaryDeleted:
                return keep(read_deleted_preloaded_term(captured_), user.dictionary_deleted);
            case UserMember::Shortcuts:
                return keep(read_expander_snippet(captured_), user.shortcuts);
            case UserMember::ShortcutsSeeded:
                // The optional was engaged by start_user_list when the array opened.
                return keep(read_seeded_shortcut(captured_), *user.shortcuts_seeded);
            case UserMember::LearnedCorrections:
                return keep(read_correction_candidate(captured_), user.learned_corrections);
            case UserMember::VocabSets:
                return keep(read_vocab_set(captured_), user.vocab_sets);
            case UserMember::VoiceCommands:
                return keep(read_backup_voice_command(captured_), user.voice_commands);
            case UserMember::Packs:
                return keep(read_backup_pack(captured_), user.packs);
            case UserMember::Unknown:
                break;
        }
        return true;
    }
    // Record is deduced from both arguments, so a reader whose record type differs from the list's
    // does not compile. A reader's error carries no position of its own; fail() adds the place
    // reached after the record.
    template <class Record>
    bool keep(std::expected<Record, std::string> record, std::vector<Record>& list) {
        if (!record) return fail(std::move(record.error()));
        list.push_back(std::move(*record));
        return true;
    }
    void start_user_list() {
        auto& user = *data.payload.user_data;
        // Engaged on the opening bracket and not on the first element, so `[]` is kept as an empty
        // list, distinct from null.
        if (user_member_ == UserMember::ShortcutsSeeded) user.shortcuts_seeded.emplace();
    }

    bool done_value() { return true; }

    bool skip_open() {
        skip_next_ = false;
        ++skip_depth_;
        return true;
    }
    bool skip_close() {
        --skip_depth_;
        return true;
    }

    // Indexes the name tables with the current member, which cannot be Unknown here: note_member
    // arms a skip for such a value and the callers handle skips first. A string given for version
    // reads "invalid type: a string, expected u32 for `version`".
    bool wrong_type(std::string_view found) {
        std::string_view expected = "struct BackupData";
        std::string_view member;
        if (where_ == Where::Data) {
            member = kDataMembers[static_cast<unsigned>(data_member_)];
            expected = data_member_ == DataMember::Version     ? "u32"
                       : data_member_ == DataMember::CreatedAt ? "a string"
                       : data_member_ == DataMember::UserData  ? "struct BackupUserData"
                                                               : "a sequence";
        } else if (where_ == Where::User) {
            member = kUserMembers[static_cast<unsigned>(user_member_)];
            expected = "a sequence";
        }
        if (member.empty()) return fail(fmt::format("invalid type: {}, expected {}", found, expected));
        return fail(fmt::format("invalid type: {}, expected {} for `{}`", found, expected, member));
    }
    // The first failure stands, with the place where the reader stopped.
    bool fail(std::string text) {
        if (error.empty()) {
            const auto offset = static_cast<std::size_t>(*cursor_ - text_.data());
            const auto at = base::text_position(text_, offset);
            error = fmt::format("{} at line {} column {}", text, at.line, at.column);
        }
        return false;
    }

    std::string_view text_;
    const char** cursor_;
    Where where_ = Where::Top;
    Where list_parent_ = Where::Data;
    DataMember data_member_ = DataMember::Unknown;
    UserMember user_member_ = UserMember::Unknown;
    unsigned seen_data_ = 0;
    unsigned seen_user_ = 0;
    std::size_t skip_depth_ = 0;
    bool skip_next_ = false;
    Json captured_;
    std::unique_ptr<base::strict_json_detail::StrictDomBuilder<Json>> capture_;
    std::size_t capture_depth_ = 0;
};

}  // namespace

std::expected<BackupData, std::string> read_backup_data(std::string_view text) {
    const char* cursor = text.data();
    PayloadHandler handler(text, &cursor);
    const CountingIterator first(text.data(), &cursor);
    const CountingIterator last(text.data() + text.size(), &cursor);
    // Strict parsing demands the end of the text after the value, so a second value or stray
    // characters fail.
    const bool ok = Json::sax_parse(first, last, &handler, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true);
    if (!ok || !handler.error.empty()) {
        if (handler.error.empty()) handler.error = "invalid backup payload";
        return std::unexpected(std::move(handler.error));
    }
    // The parser takes a NUL byte outside a string for the end of the text.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        // A raw NUL inside a string is already a parse error, so one found after a successful
        // parse stands outside the strings, and the parser did not look at what follows it.
        return std::unexpected(std::string("unexpected NUL byte after the payload"));
    }
    return std::move(handler.data);
}

}  // namespace mt::services::backup
