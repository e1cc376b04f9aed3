#include "insertion_fixture.h"

#include <thread>

namespace mt::services::text_insertion {
namespace {

using platform::sim::SimClipboardEntry;
using Kind = SimClipboardEntry::Kind;
using ClipboardTest = InsertionTest;

SimClipboardEntry memory(platform::ClipboardFormat format, std::vector<std::uint8_t> bytes) {
    return {format, Kind::Memory, std::move(bytes), false};
}

TEST_F(ClipboardTest, PrivateWriteCarriesTheThreeMarksAndReadsBack) {
    ASSERT_TRUE(set_clipboard(insertion, "héllo 😀", true));
    EXPECT_EQ(clipboard_text(), "héllo 😀");
    EXPECT_EQ(clipboard.marker("ExcludeClipboardContentFromMonitorProcessing"), 1u);
    EXPECT_EQ(clipboard.marker("CanIncludeInClipboardHistory"), 0u);
    EXPECT_EQ(clipboard.marker("CanUploadToCloudClipboard"), 0u);
    ASSERT_EQ(clipboard.observed_writes().size(), 1u);
    EXPECT_TRUE(clipboard.observed_writes()[0].marked_private);
}

TEST_F(ClipboardTest, FailedPrivacyMarkLeavesAnEmptyClipboard) {
    clipboard.user_copy_text(u"mine");
    clipboard.fail_registration_of("CanUploadToCloudClipboard");
    EXPECT_FALSE(set_clipboard(insertion, "secret words", true));
    EXPECT_TRUE(clipboard.entries().empty());
    EXPECT_TRUE(clipboard.observed_writes().empty());
    EXPECT_FALSE(clipboard.is_open());
    EXPECT_TRUE(log.has_message(
        "set_clipboard: could not set privacy format CanUploadToCloudClipboard; clipboard cleared"));
}

TEST_F(ClipboardTest, BusyClipboardIsTriedTenTimesFifteenMillisecondsApart) {
    clipboard.fail_opens(10);
    EXPECT_FALSE(set_clipboard(insertion, "x", true));
    EXPECT_EQ(clipboard.open_attempts(), 10);
    EXPECT_EQ(pacing.take_sleeps(), std::vector<std::chrono::milliseconds>(9, 15ms));
    EXPECT_EQ(clipboard.live_handles(), 0u);
    EXPECT_TRUE(log.has_message("set_clipboard: the clipboard is busy"));
}

TEST_F(ClipboardTest, SnapshotsAreIncompleteWhenAFormatCannotComeBack) {
    struct Row {
        std::vector<SimClipboardEntry> entries;
        bool incomplete;
        std::size_t copied;
    };
    const std::vector<std::uint8_t> bits{1, 2, 3};
    const Row rows[] = {
        {{memory(13, {65, 0, 0, 0})}, false, 1},
        {{{2, Kind::Uncopyable, {}, false}}, true, 0},                    // bitmap only
        {{{2, Kind::Uncopyable, {}, false}, memory(8, bits)}, false, 1},  // bitmap with a DIB
        {{{3, Kind::Uncopyable, {}, false}}, true, 0},                    // metafile picture only
        {{{3, Kind::Uncopyable, {}, false}, {14, Kind::EnhancedMetafile, bits, false}}, false, 1},
        {{{14, Kind::EnhancedMetafile, {}, false}}, true, 0},  // an empty metafile
        {{{9, Kind::Uncopyable, {}, false}, memory(13, {65, 0, 0, 0})}, true, 1},  // palette
        {{{800, Kind::Uncopyable, {}, false}}, true, 0},  // a GDI object
        {{{0xC001, Kind::Memory, bits, true}}, true, 0},  // an unreadable handle
        {{}, false, 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        clipboard.user_set(rows[i].entries);
        auto snapshot = snapshot_clipboard(insertion);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->incomplete, rows[i].incomplete) << "row " << i;
        EXPECT_EQ(snapshot->entries.size(), rows[i].copied) << "row " << i;
    }
}

TEST_F(ClipboardTest, IncompleteSnapshotSavesTheTextOnlyAndTheInAppSaveNothing) {
    clipboard.user_set({{2, Kind::Uncopyable, {}, false}, memory(13, {'h', 0, 'i', 0, 0, 0})});
    EXPECT_FALSE(clipboard_snapshot_save(insertion));
    auto paste = prepare_paste_clipboard(insertion, "dictated");
    ASSERT_TRUE(paste);
    restore_clipboard_after_paste(insertion, paste->paste_id, paste->sequence_after_write);
    EXPECT_EQ(clipboard_text(), "hi");
    EXPECT_EQ(clipboard.entries().size(), 1u);  // a text restore, not private
}

TEST_F(ClipboardTest, TwoQuickPastesRestoreTheClipboardFromBeforeTheFirst) {
    clipboard.user_set({memory(13, {'u', 0, 0, 0}), memory(0xC123, {9, 9})});
    const auto before = clipboard.entries();
    auto first = prepare_paste_clipboard(insertion, "one");
    auto second = prepare_paste_clipboard(insertion, "two");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->paste_id, first->paste_id + 1);
    restore_clipboard_after_paste(insertion, first->paste_id, first->sequence_after_write);
    EXPECT_EQ(clipboard_text(), "two");
    EXPECT_TRUE(log.has_message("paste #1: restore skipped, a newer paste #2 restores instead"));
    restore_clipboard_after_paste(insertion, second->paste_id, second->sequence_after_write);
    auto after = clipboard.entries();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].format, before[i].format);
        EXPECT_EQ(after[i].bytes, before[i].bytes);
    }
}

TEST_F(ClipboardTest, UserCopyAfterThePasteSkipsTheRestore) {
    clipboard.user_copy_text(u"old");
    auto paste = prepare_paste_clipboard(insertion, "dictated");
    ASSERT_TRUE(paste);
    clipboard.user_copy_text(u"new copy");
    start_restore_after_paste(insertion, *paste);
    EXPECT_EQ(pacing.run_started(), std::vector<std::string>{"clipboard-restore"});
    EXPECT_EQ(clipboard_text(), "new copy");
    EXPECT_EQ(pacing.take_sleeps().back(), 1000ms);
}

// Where the application reads a paste only when it gets to it (X), the user's clipboard comes
// back once it has: on a busy machine an application that read it after the restore delay pasted
// the user's old clipboard. One that never reads it gets it back at the limit.
TEST_F(ClipboardTest, TheRestoreWaitsForTheApplicationToReadThePaste) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> read_at;  // after the paste; none: never
        std::chrono::milliseconds restored_after;
    };
    const Case cases[] = {
        {"read at once", 0ms, kRestoreDelay},
        {"read after 3 s", 3000ms, 3000ms},
        {"never read", std::nullopt, kRestoreDelay + kPasteReadLimit},
    };
    clipboard.count_own_content_reads();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.user_copy_text(u"old");
        auto paste = prepare_paste_clipboard(insertion, "dictated");
        ASSERT_TRUE(paste);
        if (c.read_at == 0ms) clipboard.application_reads();
        std::chrono::milliseconds slept{0};
        std::optional<std::string> read;
        pacing.during_sleep = [&](std::chrono::milliseconds ms) {
            slept += ms;
            if (c.read_at && !read && slept >= *c.read_at) {
                read = clipboard_text();
                clipboard.application_reads();
            }
        };
        start_restore_after_paste(insertion, *paste);
        pacing.run_started();
        pacing.during_sleep = nullptr;
        if (c.read_at) {
            EXPECT_EQ(read, "dictated");
        }
        EXPECT_EQ(clipboard_text(), "old");
        EXPECT_EQ(slept, c.restored_after);
        pacing.take_sleeps();
    }
}

// Another write between the restore's look at the clipboard and its hold of it (here while the
// restore waits for a busy clipboard) stays: before, the restore wrote the user's copy over a
// Paste to App that came a second after a Quick Recall paste.
TEST_F(ClipboardTest, AWriteBeforeTheRestoreHoldsTheClipboardStays) {
    for (const bool in_app : {false, true}) {
        SCOPED_TRACE(in_app ? "in-app restore" : "restore after a paste");
        clipboard.user_copy_text(u"user's");
        std::optional<PreparedPaste> paste;
        std::uint32_t written = 0;
        if (in_app) {
            ASSERT_TRUE(clipboard_snapshot_save(insertion));
            ASSERT_TRUE(set_clipboard(insertion, "page text", true));
            written = clipboard.sequence_number();
            ASSERT_TRUE(tie_in_app_restore(insertion, written));
        } else {
            paste = prepare_paste_clipboard(insertion, "recalled");
            ASSERT_TRUE(paste);
            written = paste->sequence_after_write;
        }
        clipboard.fail_opens(1);
        pacing.during_sleep = [&](std::chrono::milliseconds) {
            pacing.during_sleep = nullptr;
            clipboard.user_copy_text(u"pasted meanwhile");
        };
        if (in_app) {
            EXPECT_FALSE(restore_in_app_clipboard(insertion));
        } else {
            restore_clipboard_after_paste(insertion, paste->paste_id, paste->sequence_after_write);
        }
        EXPECT_EQ(clipboard_text(), "pasted meanwhile");
        const std::string counts = " (count " + std::to_string(written) + " -> " +
                                   std::to_string(clipboard.sequence_number()) + ")";
        EXPECT_TRUE(log.has_message(
            (in_app ? std::string("in-app paste") : "paste #" + std::to_string(paste->paste_id)) +
            ": restore skipped, clipboard changed after our write" + counts));
    }
}

TEST_F(ClipboardTest, EmptySavedClipboardEmptiesItOnRestore) {
    auto paste = prepare_paste_clipboard(insertion, "dictated");
    ASSERT_TRUE(paste);
    restore_clipboard_after_paste(insertion, paste->paste_id, paste->sequence_after_write);
    EXPECT_TRUE(clipboard.entries().empty());
}

TEST_F(ClipboardTest, InAppSaveTakesOverAPendingRestore) {
    clipboard.user_copy_text(u"user's");
    auto paste = prepare_paste_clipboard(insertion, "hotkey text");
    ASSERT_TRUE(paste);
    EXPECT_TRUE(clipboard_snapshot_save(insertion));
    EXPECT_TRUE(log.has_message("in-app paste: took over a pending restore"));
    // The hot-key paste's thread finds a newer paste and leaves the clipboard alone.
    restore_clipboard_after_paste(insertion, paste->paste_id, paste->sequence_after_write);
    EXPECT_EQ(clipboard_text(), "hotkey text");
    EXPECT_TRUE(restore_in_app_clipboard(insertion));
    EXPECT_EQ(clipboard_text(), "user's");
}

TEST_F(ClipboardTest, HotkeyPasteTakesOverAnInAppRestoreTiedToTheClipboard) {
    clipboard.user_copy_text(u"user's");
    ASSERT_TRUE(clipboard_snapshot_save(insertion));
    ASSERT_TRUE(set_clipboard(insertion, "page text", true));
    ASSERT_TRUE(tie_in_app_restore(insertion, clipboard.sequence_number()));
    auto paste = prepare_paste_clipboard(insertion, "hotkey text");
    ASSERT_TRUE(paste);
    EXPECT_TRUE(log.has_message("paste: took over a pending in-app restore"));
    EXPECT_FALSE(restore_in_app_clipboard(insertion));  // the slot is empty now
    restore_clipboard_after_paste(insertion, paste->paste_id, paste->sequence_after_write);
    EXPECT_EQ(clipboard_text(), "user's");
}

TEST_F(ClipboardTest, FailedWriteGivesATakenOverRestoreBack) {
    clipboard.user_copy_text(u"user's");
    ASSERT_TRUE(clipboard_snapshot_save(insertion));
    ASSERT_TRUE(tie_in_app_restore(insertion, clipboard.sequence_number()));
    clipboard.fail_registration_of("CanIncludeInClipboardHistory");
    EXPECT_FALSE(prepare_paste_clipboard(insertion, "hotkey text"));
    std::lock_guard lock(insertion.clipboard.in_app_mutex);
    EXPECT_EQ(insertion.clipboard.in_app.state, InAppClipboardRestore::State::ArmedWithSequence);
    EXPECT_TRUE(insertion.clipboard.in_app.saved.has_value());
}

TEST_F(ClipboardTest, ManyThreadsOverSaveAndRestoreNeverDeadlock) {
    clipboard.user_copy_text(u"user's");
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 40; ++i) {
                switch ((t + i) % 4) {
                    case 0:
                        if (auto p = prepare_paste_clipboard(insertion, "x")) {
                            restore_clipboard_after_paste(insertion, p->paste_id,
                                                          p->sequence_after_write);
                        }
                        break;
                    case 1: (void)clipboard_snapshot_save(insertion); break;
                    case 2: (void)restore_in_app_clipboard(insertion); break;
                    default: (void)tie_in_app_restore(insertion, clipboard.sequence_number()); break;
                }
            }
        });
    }
    threads.clear();
    EXPECT_FALSE(clipboard.is_open());
}

TEST_F(ClipboardTest, RestoreWithAnUnbuildableHandleLeavesTheClipboardUntouched) {
    clipboard.user_copy_text(u"now");
    clipboard.set_allocation_fault([](std::size_t bytes) { return bytes == 5; });
    EXPECT_FALSE(restore_clipboard_snapshot(insertion, {{13, {1, 2, 3, 4}}, {0xC001, {1, 2, 3, 4, 5}}}));
    EXPECT_EQ(clipboard_text(), "now");
    EXPECT_EQ(clipboard.live_handles(), 0u);
}

}  // namespace
}  // namespace mt::services::text_insertion
