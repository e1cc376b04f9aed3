// The clipboard through the data-control protocol, against another application (wl-copy and
// wl-paste) on a real compositor: its content is read whole, every type of it; what the program
// writes is what others paste; a restore gives back exactly what was there. Where the
// compositor has no such protocol (mutter), the clipboard is not made and says why.

#include "base/text/utf16.h"
#include "platform/linux/poll_until.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux/x11/selection_keeper_start.h"
#include "support/build_paths.h"
#include "support/wait_limits.h"
#include "wayland_rig.h"

#include <algorithm>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using testing::on_sway;
using testing::poll_until;
using testing::quoted;
using testing::run;

std::vector<std::uint8_t> utf16_block(std::string_view utf8) {
    const std::u16string text = base::text::utf16::to_utf16(utf8);
    std::vector<std::uint8_t> block((text.size() + 1) * 2, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        block[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        block[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return block;
}

std::string utf8_of(const std::vector<std::uint8_t>& block) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
        const auto unit = static_cast<char16_t>(block[i] | (block[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return base::text::utf16::from_utf16(text);
}

// Another application copies; answers once the program has seen the change.
void other_copies(Clipboard& clipboard, const std::string& command) {
    const auto before = clipboard.sequence_number();
    ASSERT_TRUE(run(command + " >/dev/null 2>&1"));
    ASSERT_TRUE(poll_until([&] { return clipboard.sequence_number() != before; },
                           mt::testing::kEventLimit));
}

void write_text(Clipboard& clipboard, std::string_view text) {
    ASSERT_TRUE(clipboard.open(std::nullopt));
    ASSERT_TRUE(clipboard.empty());
    auto handle = clipboard.allocate_block(utf16_block(text));
    ASSERT_TRUE(handle);
    ASSERT_TRUE(clipboard.set_data(kFormatUnicodeText, *handle));
    clipboard.close();
}

TEST(DataControlClipboard, ReadsAnotherApplicationsContentWritesAndRestoresIt) {
    if (!on_sway()) GTEST_SKIP() << "sway offers data control";
    auto made = make_data_control_clipboard();
    ASSERT_TRUE(made) << made.error();
    Clipboard& clipboard = **made;

    // Text under the types wl-copy lists for it, and a private type of an application.
    other_copies(clipboard, "printf 'Grüße, 🙂' | wl-copy");
    const auto other_types = run("wl-paste --list-types");
    ASSERT_TRUE(other_types);

    ASSERT_TRUE(clipboard.open(std::nullopt));
    const auto formats = clipboard.formats();
    ASSERT_FALSE(formats.empty());
    // In the order offered, which the restore keeps.
    std::vector<std::pair<ClipboardFormat, std::vector<std::uint8_t>>> saved;
    for (const auto format : formats) {
        auto block = clipboard.memory_block(format);
        ASSERT_TRUE(block) << format;
        saved.emplace_back(format, std::move(*block));
    }
    clipboard.close();
    const auto text = std::ranges::find(
        saved, kFormatUnicodeText, &std::pair<ClipboardFormat, std::vector<std::uint8_t>>::first);
    ASSERT_NE(text, saved.end());
    EXPECT_EQ(utf8_of(text->second), "Grüße, 🙂");

    // The program's text is what every kind of paste finds, and is counted as read.
    const auto reads = clipboard.own_content_reads().value_or(0);
    const auto sequence = clipboard.sequence_number();
    write_text(clipboard, "dictated «text»");
    EXPECT_NE(clipboard.sequence_number(), sequence);
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) {
        EXPECT_EQ(run("wl-paste --no-newline --type " + quoted(type)),
                  std::optional<std::string>("dictated «text»"))
            << type;
    }
    EXPECT_GE(clipboard.own_content_reads().value_or(0), reads + 3);

    // The restore: every type back, with its bytes.
    ASSERT_TRUE(clipboard.open(std::nullopt));
    ASSERT_TRUE(clipboard.empty());
    for (const auto& [format, block] : saved) {
        auto handle = clipboard.allocate_block(block);
        ASSERT_TRUE(handle);
        ASSERT_TRUE(clipboard.set_data(format, *handle));
    }
    clipboard.close();
    EXPECT_EQ(run("wl-paste --list-types"), other_types);
    EXPECT_EQ(run("wl-paste --no-newline"), std::optional<std::string>("Grüße, 🙂"));

    // The program's own changes were told apart from others': the next copy is seen.
    other_copies(clipboard, "printf 'later' | wl-copy --type application/x-notes");
    ASSERT_TRUE(clipboard.open(std::nullopt));
    const auto later = clipboard.formats();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(clipboard.register_format("application/x-notes"), later[0]);
    const auto bytes = clipboard.memory_block(later[0]);
    clipboard.close();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "later");
}

TEST(DataControlClipboard, PrivateTextIsOfferedAsTextWithThePasswordManagerHint) {
    if (!on_sway()) GTEST_SKIP() << "sway offers data control";
    auto made = make_data_control_clipboard();
    ASSERT_TRUE(made) << made.error();
    Clipboard& clipboard = **made;
    // Before, the private formats went out under their own names and without the hint.
    const auto sequence = clipboard.sequence_number();
    ASSERT_TRUE(clipboard.open(std::nullopt));
    ASSERT_TRUE(clipboard.empty());
    auto text = clipboard.allocate_block(utf16_block("a dictated password"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(clipboard.set_data(kFormatUnicodeText, *text));
    for (const char* name : {"ExcludeClipboardContentFromMonitorProcessing",
                             "CanIncludeInClipboardHistory", "CanUploadToCloudClipboard"}) {
        const auto format = clipboard.register_format(name);
        ASSERT_TRUE(format) << name;
        const std::vector<std::uint8_t> flag{0, 0, 0, 0};
        auto handle = clipboard.allocate_block(flag);
        ASSERT_TRUE(handle);
        ASSERT_TRUE(clipboard.set_data(*format, *handle)) << name;
    }
    clipboard.close();
    EXPECT_NE(clipboard.sequence_number(), sequence);

    const auto listed = run("wl-paste --list-types");
    ASSERT_TRUE(listed);
    std::vector<std::string> types;
    for (std::size_t start = 0; start < listed->size();) {
        const auto end = std::min(listed->find('\n', start), listed->size());
        if (end > start) types.push_back(listed->substr(start, end - start));
        start = end + 1;
    }
    std::ranges::sort(types);
    EXPECT_EQ(types,
              (std::vector<std::string>{"UTF8_STRING", "text/plain", "text/plain;charset=utf-8",
                                        "x-kde-passwordManagerHint"}));
    EXPECT_EQ(run("wl-paste --no-newline --type x-kde-passwordManagerHint"),
              std::optional<std::string>("secret"));
    EXPECT_EQ(run("wl-paste --no-newline"), std::optional<std::string>("a dictated password"));
}

TEST(DataControlClipboard, AnEmptiedClipboardHoldsNothing) {
    if (!on_sway()) GTEST_SKIP() << "sway offers data control";
    auto made = make_data_control_clipboard();
    ASSERT_TRUE(made) << made.error();
    Clipboard& clipboard = **made;
    other_copies(clipboard, "printf 'something' | wl-copy");
    ASSERT_TRUE(clipboard.open(std::nullopt));
    EXPECT_FALSE(clipboard.open(std::nullopt));  // one opening at a time
    ASSERT_TRUE(clipboard.empty());
    clipboard.close();
    ASSERT_TRUE(poll_until([] { return !run("wl-paste --list-types 2>/dev/null"); },
                           mt::testing::kEventLimit));
    ASSERT_TRUE(clipboard.open(std::nullopt));
    EXPECT_TRUE(clipboard.formats().empty());
    EXPECT_FALSE(clipboard.memory_block(kFormatUnicodeText));
    ASSERT_TRUE(clipboard.empty());  // emptied again: the compositor tells nothing of it
    clipboard.close();
    // Another application's copy after that is still seen as a change.
    other_copies(clipboard, "printf 'after' | wl-copy");
}

// The keeper the program starts as it quits, beside it in the build.
std::filesystem::path keeper_path() {
    return std::filesystem::path(mt::testing::build_paths::kBinaryDir) /
           "marrowtindle-clipboard-keeper";
}

// Whether the keeper ended by itself, with a clean exit, within the limit.
bool keeper_ended(std::uint32_t process) {
    int status = -1;
    const auto pid = static_cast<pid_t>(process);
    const bool ended = poll_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                  mt::testing::kEventLimit);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Before, the clipboard the program gave back was gone once it quit ("No selection").
TEST(KeptDataControlClipboard, WhatTheProgramOwnsOutlivesItUntilAnotherApplicationCopies) {
    if (!on_sway()) GTEST_SKIP() << "sway offers data control";
    std::optional<std::uint32_t> keeper;
    {
        auto made = make_data_control_clipboard();
        ASSERT_TRUE(made) << made.error();
        write_text(**made, "given back ✓");
        keeper = (*made)->hand_to_keeper(keeper_path());
        ASSERT_TRUE(keeper);
    }  // the program's connection is gone, as when it quits
    EXPECT_EQ(run("wl-paste --no-newline"), std::optional<std::string>("given back ✓"));
    EXPECT_EQ(run("wl-paste --no-newline --type UTF8_STRING"),
              std::optional<std::string>("given back ✓"));
    ASSERT_TRUE(run("printf 'copied later' | wl-copy >/dev/null 2>&1"));
    EXPECT_TRUE(keeper_ended(*keeper));
    EXPECT_EQ(run("wl-paste --no-newline"), std::optional<std::string>("copied later"));
}

// Nothing is kept that the program no longer owns, and no secret outlives the program; the
// keeper itself takes the clipboard only while it holds what was handed over.
TEST(KeptDataControlClipboard, NothingIsKeptThatIsNotTheProgramsOrIsSecret) {
    if (!on_sway()) GTEST_SKIP() << "sway offers data control";
    auto made = make_data_control_clipboard();
    ASSERT_TRUE(made) << made.error();
    Clipboard& clipboard = **made;

    write_text(clipboard, "dictated words");
    other_copies(clipboard, "printf 'copied since' | wl-copy");
    EXPECT_EQ(clipboard.hand_to_keeper(keeper_path()), std::nullopt);
    EXPECT_EQ(run("wl-paste --no-newline"), std::optional<std::string>("copied since"));

    ASSERT_TRUE(clipboard.open(std::nullopt));
    ASSERT_TRUE(clipboard.empty());
    ASSERT_TRUE(clipboard.set_data(kFormatUnicodeText,
                                   *clipboard.allocate_block(utf16_block("a password"))));
    const auto secret = clipboard.register_format("ExcludeClipboardContentFromMonitorProcessing");
    ASSERT_TRUE(secret);
    const std::vector<std::uint8_t> flag{0, 0, 0, 0};
    ASSERT_TRUE(clipboard.set_data(*secret, *clipboard.allocate_block(flag)));
    clipboard.close();
    EXPECT_EQ(clipboard.hand_to_keeper(keeper_path()), std::nullopt);

    // Handed content the clipboard no longer holds: the other application's copy stays.
    ASSERT_TRUE(run("printf 'copied since' | wl-copy >/dev/null 2>&1"));
    KeptSelection kept;
    kept.targets.push_back({"text/plain", "text/plain", {'o', 'l', 'd'}});
    EXPECT_EQ(start_selection_keeper(keeper_path(), kept, KeeperRoad::WaylandDataControl),
              std::nullopt);
    EXPECT_EQ(run("wl-paste --no-newline"), std::optional<std::string>("copied since"));
}

TEST(DataControlClipboard, IsNotMadeWhereNoBackgroundProgramMayReachTheClipboard) {
    // KWin offers data control too.
    if (testing::compositor() != "mutter") GTEST_SKIP() << "mutter offers no data control";
    auto made = make_data_control_clipboard();
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("no data-control protocol"), std::string::npos) << made.error();
}

}  // namespace
}  // namespace mt::platform::linux_impl
