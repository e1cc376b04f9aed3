#pragma once
// The simulated clipboard: formats with their data, a sequence number raised at every change,
// registered format names, faults a test switches on (busy, allocation, set, registration), and
// a history observer that sees every write when the clipboard is closed, as clipboard history
// does.

#include "platform/clipboard.h"
#include "platform/sim/desktop_log.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace mt::platform::sim {

struct SimClipboardEntry {
    enum class Kind { Memory, EnhancedMetafile, Uncopyable };
    ClipboardFormat format = 0;
    Kind kind = Kind::Memory;
    std::vector<std::uint8_t> bytes;
    bool unreadable = false;
};

// One write seen by the history observer.
struct ObservedWrite {
    std::u16string text;
    bool marked_private = false;  // all three privacy formats with their values
};

class SimClipboard final : public Clipboard {
  public:
    SimClipboard();

    // Another program's write: replaces the content and raises the sequence number.
    void user_set(std::vector<SimClipboardEntry> entries);
    void user_copy_text(std::u16string_view text);
    std::vector<SimClipboardEntry> entries() const;
    std::optional<std::u16string> text() const;  // the Unicode text, up to its NUL
    // The value of a registered format holding a 4-byte number; none when absent.
    std::optional<std::uint32_t> marker(std::string_view name) const;
    std::vector<ObservedWrite> observed_writes() const;

    void fail_opens(int count);  // the next `count` opens find it busy
    // A desktop that lets no background program set the clipboard: it never opens.
    void withhold_from_applications();
    void set_allocation_fault(std::function<bool(std::size_t bytes)> fails);
    void fail_set_of(ClipboardFormat format, bool fail);
    void fail_registration_of(std::string name);
    // A desktop where an application reads the program's content when it gets to a paste (X):
    // the reads are counted from here on, and `application_reads` is one such read.
    void count_own_content_reads();
    void application_reads();
    int open_attempts() const;
    bool is_open() const;
    // Every change, when the clipboard closes after it, goes to `log` (not owned; null: none).
    void set_log(DesktopLog* log);
    std::size_t live_handles() const;

    // Clipboard
    std::optional<WindowHandle> create_owner_window() override;
    void destroy_owner_window(WindowHandle window) override;
    bool open(std::optional<WindowHandle> owner) override;
    void close() override;
    bool empty() override;
    std::vector<ClipboardFormat> formats() override;
    std::optional<std::vector<std::uint8_t>> memory_block(ClipboardFormat format) override;
    std::optional<std::size_t> enhanced_metafile_size() override;
    std::optional<std::vector<std::uint8_t>> enhanced_metafile_bits(std::size_t size) override;
    bool set_data(ClipboardFormat format, ClipboardHandle handle) override;
    std::optional<ClipboardHandle> allocate_block(std::span<const std::uint8_t> bytes) override;
    std::optional<ClipboardHandle> make_enhanced_metafile(
        std::span<const std::uint8_t> bits) override;
    void free_handle(ClipboardHandle handle) override;
    std::optional<ClipboardFormat> register_format(std::string_view name) override;
    std::uint32_t sequence_number() const override;
    std::optional<std::uint64_t> own_content_reads() const override;
    bool reaches_applications() const override;

  private:
    const SimClipboardEntry* find(ClipboardFormat format) const;
    void log_change_locked() const;
    std::optional<std::u16string> text_locked() const;
    std::optional<std::uint32_t> marker_locked(std::string_view name) const;

    mutable std::mutex mutex_;
    std::vector<SimClipboardEntry> entries_;
    std::uint32_t sequence_ = 1;
    bool open_ = false;
    bool changed_while_open_ = false;
    int busy_opens_ = 0;
    bool withheld_ = false;
    int open_attempts_ = 0;
    std::function<bool(std::size_t)> allocation_fails_;
    std::set<ClipboardFormat> failing_sets_;
    std::set<std::string, std::less<>> failing_registrations_;
    std::map<std::string, ClipboardFormat, std::less<>> registered_;
    ClipboardFormat next_format_ = 0xC000;
    std::map<std::uint64_t, SimClipboardEntry> handles_;
    std::uint64_t next_handle_ = 1;
    WindowHandle next_owner_ = 0x9000;
    std::vector<ObservedWrite> observed_;
    DesktopLog* log_ = nullptr;
    std::optional<std::uint64_t> own_content_reads_;
};

}  // namespace mt::platform::sim
