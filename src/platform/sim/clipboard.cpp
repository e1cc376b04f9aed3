/*
 * Models a clipboard in memory, its state guarded by one mutex that find and the _locked helpers
 * expect their caller to hold. A program's write runs open, empty, set_data, close, with blocks
 * made beforehand or in between; set_data moves a block from handles_ into entries_, where the
 * reading calls find it. Closing after a change logs the finished content and, if it holds text,
 * records an observed write. A user's write through user_set skips this protocol: it replaces the
 * content and logs at once.
 */
#include "platform/sim/clipboard.h"

#include <algorithm>
#include <cstring>

namespace mt::platform::sim {
namespace {

// Paired by index with kPrivateValues. The loop in close runs over exactly three pairs, so a new
// mark needs a value there and a higher loop bound.
constexpr std::string_view kPrivacyMarks[] = {"ExcludeClipboardContentFromMonitorProcessing",
                                              "CanIncludeInClipboardHistory",
                                              "CanUploadToCloudClipboard"};
constexpr std::uint32_t kPrivateValues[] = {1, 0, 0};

// Low byte first, with two zero bytes at the end as the NUL: "A" becomes 41 00 00 00.
std::vector<std::uint8_t> text_bytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes((text.size() + 1) * 2, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return bytes;
}

}  // namespace

SimClipboard::SimClipboard() = default;

// Needs no open and adds nothing to the observed writes, which come from close alone.
void SimClipboard::user_set(std::vector<SimClipboardEntry> entries) {
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
    ++sequence_;
    log_change_locked();
}

void SimClipboard::set_log(DesktopLog* log) {
    std::lock_guard lock(mutex_);
    log_ = log;
}

// Runs with mutex_ held, so the log's own lock is taken inside the clipboard's; the log must not
// call back into the clipboard.
void SimClipboard::log_change_locked() const {
    if (!log_) return;
    nlohmann::ordered_json formats = nlohmann::ordered_json::array();
    for (const auto& entry : entries_) {
        // The map goes from name to number, so finding a name takes a search by value. A format
        // without a registered name is logged as its number.
        auto name = std::ranges::find_if(registered_,
                                         [&](const auto& r) { return r.second == entry.format; });
        if (name != registered_.end()) {
            formats.push_back(name->first);
        } else {
            formats.push_back(entry.format);
        }
    }
    const auto text = text_locked();
    log_->write({{"event", "clipboard"},
                 {"formats", std::move(formats)},
                 {"text", text ? nlohmann::ordered_json(desktop_log_text(*text))
                               : nlohmann::ordered_json()}});
}

void SimClipboard::user_copy_text(std::u16string_view text) {
    user_set({{kFormatUnicodeText, SimClipboardEntry::Kind::Memory, text_bytes(text), false}});
}

std::vector<SimClipboardEntry> SimClipboard::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// The pointer goes into entries_, so it is valid only while the caller keeps the lock and leaves
// the entries alone.
const SimClipboardEntry* SimClipboard::find(ClipboardFormat format) const {
    for (const auto& entry : entries_) {
        if (entry.format == format) return &entry;
    }
    return nullptr;
}

std::optional<std::u16string> SimClipboard::text_locked() const {
    const auto* entry = find(kFormatUnicodeText);
    if (!entry) return std::nullopt;
    std::u16string out;
    // Stops at the first NUL or the end of the bytes, so text without a NUL is read whole, and an
    // odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < entry->bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(entry->bytes[i] | (entry->bytes[i + 1] << 8));
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

std::optional<std::u16string> SimClipboard::text() const {
    std::lock_guard lock(mutex_);
    return text_locked();
}

std::optional<std::uint32_t> SimClipboard::marker_locked(std::string_view name) const {
    auto id = registered_.find(name);
    if (id == registered_.end()) return std::nullopt;
    const auto* entry = find(id->second);
    // The size check keeps the copy below within the entry; a mark of another length counts as
    // absent.
    if (!entry || entry->bytes.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, entry->bytes.data(), 4);
    return value;
}

std::optional<std::uint32_t> SimClipboard::marker(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return marker_locked(name);
}

std::vector<ObservedWrite> SimClipboard::observed_writes() const {
    std::lock_guard lock(mutex_);
    return observed_;
}

void SimClipboard::fail_opens(int count) {
    std::lock_guard lock(mutex_);
    busy_opens_ = count;
}

void SimClipboard::set_allocation_fault(std::function<bool(std::size_t)> fails) {
    std::lock_guard lock(mutex_);
    allocation_fails_ = std::move(fails);
}

void SimClipboard::fail_set_of(ClipboardFormat format, bool fail) {
    std::lock_guard lock(mutex_);
    if (fail) {
        failing_sets_.insert(format);
    } else {
        failing_sets_.erase(format);
    }
}

void SimClipboard::fail_registration_of(std::string name) {
    std::lock_guard lock(mutex_);
    failing_registrations_.insert(std::move(name));
}

int SimClipboard::open_attempts() const {
    std::lock_guard lock(mutex_);
    return open_attempts_;
}

bool SimClipboard::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t SimClipboard::live_handles() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

std::optional<WindowHandle> SimClipboard::create_owner_window() {
    std::lock_guard lock(mutex_);
    return next_owner_++;
}

void SimClipboard::destroy_owner_window(WindowHandle) {}

void SimClipboard::withhold_from_applications() {
    std::lock_guard lock(mutex_);
    withheld_ = true;
}

bool SimClipboard::reaches_applications() const {
    std::lock_guard lock(mutex_);
    return !withheld_;
}

bool SimClipboard::open(std::optional<WindowHandle>) {
    std::lock_guard lock(mutex_);
    ++open_attempts_;
    // Checked first, so a withheld clipboard still counts the attempt but uses up none of the
    // scripted busy opens.
    if (withheld_) return false;
    // Each refused open uses up one busy count: after fail_opens(2) two opens fail and the third
    // succeeds, provided nobody holds the clipboard open.
    if (open_ || busy_opens_ > 0) {
        if (busy_opens_ > 0) --busy_opens_;
        return false;
    }
    open_ = true;
    changed_while_open_ = false;
    return true;
}

void SimClipboard::close() {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    open_ = false;
    // An open and close without a successful empty or set_data leaves no trace in the log or the
    // history.
    if (!changed_while_open_) return;
    log_change_locked();
    if (auto text = text_locked()) {
        bool marked = true;
        for (std::size_t i = 0; i < 3; ++i) {
            // An absent mark is an empty optional, which equals no number, so one missing or
            // differing mark makes the whole write count as unmarked.
            marked = marked && marker_locked(kPrivacyMarks[i]) == kPrivateValues[i];
        }
        observed_.push_back({*text, marked});
    }
}

bool SimClipboard::empty() {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    entries_.clear();
    ++sequence_;
    changed_while_open_ = true;
    return true;
}

std::vector<ClipboardFormat> SimClipboard::formats() {
    std::lock_guard lock(mutex_);
    std::vector<ClipboardFormat> out;
    for (const auto& entry : entries_) out.push_back(entry.format);
    return out;
}

std::optional<std::vector<std::uint8_t>> SimClipboard::memory_block(ClipboardFormat format) {
    std::lock_guard lock(mutex_);
    const auto* entry = find(format);
    // A format that is present can still yield nothing: entries flagged unreadable and those of a
    // kind other than Memory are refused.
    if (!entry || entry->unreadable || entry->kind != SimClipboardEntry::Kind::Memory) {
        return std::nullopt;
    }
    return entry->bytes;
}

std::optional<std::size_t> SimClipboard::enhanced_metafile_size() {
    std::lock_guard lock(mutex_);
    const auto* entry = find(kFormatEnhancedMetafile);
    if (!entry || entry->unreadable) return std::nullopt;
    return entry->bytes.size();
}

std::optional<std::vector<std::uint8_t>> SimClipboard::enhanced_metafile_bits(std::size_t size) {
    std::lock_guard lock(mutex_);
    const auto* entry = find(kFormatEnhancedMetafile);
    if (!entry || entry->unreadable) return std::nullopt;
    // The result has exactly the requested size: asking for 10 bytes of a 6-byte metafile gives
    // those 6 and four zeros, and asking for 4 cuts it short.
    std::vector<std::uint8_t> out(size, 0);
    std::memcpy(out.data(), entry->bytes.data(), std::min(size, entry->bytes.size()));
    return out;
}

// Success hands the block to the clipboard and ends the handle. After a refusal the handle stays
// live, and the caller still has to free it.
bool SimClipboard::set_data(ClipboardFormat format, ClipboardHandle handle) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle.id);
    if (!open_ || it == handles_.end() || failing_sets_.contains(format)) return false;
    SimClipboardEntry entry = std::move(it->second);
    handles_.erase(it);
    entry.format = format;
    // Keeps one entry per format. The new one goes to the end, so setting a format again also
    // moves it last in the order formats() reports.
    std::erase_if(entries_, [&](const SimClipboardEntry& e) { return e.format == format; });
    entries_.push_back(std::move(entry));
    ++sequence_;
    changed_while_open_ = true;
    return true;
}

std::optional<ClipboardHandle> SimClipboard::allocate_block(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // The fault function runs under mutex_, which is not recursive, so it must not call the
    // clipboard. A refusal uses up no handle number.
    if (allocation_fails_ && allocation_fails_(bytes.size())) return std::nullopt;
    const std::uint64_t id = next_handle_++;
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    // A block is never empty: zero bytes in give a single zero byte.
    if (data.empty()) data.push_back(0);
    // The format stays 0 until set_data fills in the real one.
    handles_[id] = {0, SimClipboardEntry::Kind::Memory, std::move(data), false};
    return ClipboardHandle{id};
}

std::optional<ClipboardHandle> SimClipboard::make_enhanced_metafile(
    std::span<const std::uint8_t> bits) {
    std::lock_guard lock(mutex_);
    if (allocation_fails_ && allocation_fails_(bits.size())) return std::nullopt;
    const std::uint64_t id = next_handle_++;
    handles_[id] = {0, SimClipboardEntry::Kind::EnhancedMetafile,
                    std::vector<std::uint8_t>(bits.begin(), bits.end()), false};
    return ClipboardHandle{id};
}

// An unknown id is ignored, so freeing a handle that set_data has already taken does no harm to
// the entry.
void SimClipboard::free_handle(ClipboardHandle handle) {
    std::lock_guard lock(mutex_);
    handles_.erase(handle.id);
}

std::optional<ClipboardFormat> SimClipboard::register_format(std::string_view name) {
    std::lock_guard lock(mutex_);
    // Comes before the lookup, so a name registered earlier fails as well.
    if (failing_registrations_.contains(name)) return std::nullopt;
    // A known name keeps its number, and only a new one advances the counter: the first name gets
    // 0xC000, the second 0xC001, and the first again 0xC000.
    auto [it, added] = registered_.try_emplace(std::string(name), next_format_);
    if (added) ++next_format_;
    return it->second;
}

std::uint32_t SimClipboard::sequence_number() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

void SimClipboard::count_own_content_reads() {
    std::lock_guard lock(mutex_);
    own_content_reads_ = 0;
}

void SimClipboard::application_reads() {
    std::lock_guard lock(mutex_);
    // Reads before count_own_content_reads are dropped, since an empty optional means that nothing
    // is being counted, which differs from a count of 0.
    if (own_content_reads_) ++*own_content_reads_;
}

std::optional<std::uint64_t> SimClipboard::own_content_reads() const {
    std::lock_guard lock(mutex_);
    return own_content_reads_;
}

}  // namespace mt::platform::sim
