// The X clipboard keeps the contract of the simulated one (one table of cases, both
// implementations): another application's content is read whole, every target of it, and a
// restore gives back exactly what was there; an empty clipboard stays empty. What the program
// owns as it quits stays offered by its keeper until another application copies.

#include "desktop_session.h"
#include "other_clipboard.h"

#include "platform/linux/gtk/glib_event_loop.h"
#include "platform/linux/gtk/gtk_clipboard.h"
#include "platform/linux/x11/selection_keeper_start.h"
#include "platform/sim/clipboard.h"
#include "poll_until.h"
#include "support/build_paths.h"
#include "support/wait_limits.h"

#include <sys/wait.h>

#include <atomic>
#include <thread>

#include <unicode/unistr.h>

#include <gtest/gtest.h>

namespace mt::platform::linux_impl {
namespace {

using testing::ClipboardOffer;

constexpr const char* kText = "UTF8_STRING";
constexpr const char* kPrivateTarget = "application/x-notes-private";
constexpr const char* kPrivacyMark = "ExcludeClipboardContentFromMonitorProcessing";

std::vector<std::uint8_t> utf16_block(std::string_view utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    std::vector<std::uint8_t> block((static_cast<std::size_t>(text.length()) + 1) * 2, 0);
    for (std::int32_t i = 0; i < text.length(); ++i) {
        block[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        block[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return block;
}

std::string utf8_of(const std::vector<std::uint8_t>& block) {
    icu::UnicodeString text;
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
        const auto unit = static_cast<char16_t>(block[i] | (block[i + 1] << 8));
        if (unit == 0) break;
        text.append(unit);
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// One implementation, and another application beside it on the same desktop.
struct ClipboardUnderTest {
    std::unique_ptr<EventLoop> loop;
    std::unique_ptr<Clipboard> clipboard;
    std::function<void(const ClipboardOffer&)> other_copies;
    // What another application finds: the targets, and one target's bytes.
    std::function<std::vector<std::string>()> other_sees_targets;
    std::function<std::optional<std::string>(const std::string&)> other_reads;
    // The application that copied last, while it keeps its content offered.
    std::shared_ptr<std::unique_ptr<testing::OtherClipboardOwner>> other_owner =
        std::make_shared<std::unique_ptr<testing::OtherClipboardOwner>>();
    // The target and bytes another application finds on the program's private content.
    std::pair<std::string, std::string> private_mark;
    bool real = false;
    bool settle(const std::function<bool()>& done) const {
        return real ? testing::pump_until(done) : done();
    }
};

using Maker = ClipboardUnderTest (*)();

// The simulated clipboard names its text format as the X one does, to share the table.
ClipboardUnderTest make_sim() {
    ClipboardUnderTest t;
    auto sim_clipboard = std::make_unique<sim::SimClipboard>();
    auto* raw = sim_clipboard.get();
    t.clipboard = std::move(sim_clipboard);
    t.private_mark = {kPrivacyMark, std::string("\x01\0\0\0", 4)};
    const auto format_of = [raw](const std::string& name) {
        return name == kText ? kFormatUnicodeText : *raw->register_format(name);
    };
    t.other_copies = [raw, format_of](const ClipboardOffer& offer) {
        std::vector<sim::SimClipboardEntry> entries;
        for (const auto& [name, bytes] : offer) {
            entries.push_back({format_of(name), sim::SimClipboardEntry::Kind::Memory,
                               name == kText ? utf16_block(bytes) : bytes_of(bytes), false});
        }
        raw->user_set(std::move(entries));
    };
    t.other_sees_targets = [raw, format_of] {
        std::vector<std::string> names;
        for (const auto& entry : raw->entries()) {
            for (const char* name : {kText, kPrivateTarget, kPrivacyMark}) {
                if (format_of(name) == entry.format) names.emplace_back(name);
            }
        }
        std::ranges::sort(names);
        return names;
    };
    t.other_reads = [raw, format_of](const std::string& name) -> std::optional<std::string> {
        for (const auto& entry : raw->entries()) {
            if (entry.format != format_of(name)) continue;
            if (name == kText) return utf8_of(entry.bytes);
            return std::string(entry.bytes.begin(), entry.bytes.end());
        }
        return std::nullopt;
    };
    return t;
}

ClipboardUnderTest make_real() {
    ClipboardUnderTest t;
    t.real = true;
    t.private_mark = {"x-kde-passwordManagerHint", "secret"};
    t.loop = make_glib_event_loop();
    t.clipboard = make_gtk_clipboard(*t.loop);
    testing::clear_clipboard_owner();
    t.other_copies = [owner = t.other_owner](const ClipboardOffer& offer) {
        owner->reset();
        *owner = std::make_unique<testing::OtherClipboardOwner>(offer);
    };
    t.other_sees_targets = [] {
        auto names = testing::other_reads_targets().value_or(std::vector<std::string>{"(no answer)"});
        std::ranges::sort(names);
        return names;
    };
    t.other_reads = [](const std::string& target) { return testing::other_reads(target); };
    return t;
}

class Clipboards : public ::testing::TestWithParam<Maker> {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(testing::start_desktop_once(why)) << why;
        t = GetParam()();
    }
    void TearDown() override {
        // The next test starts from a clipboard nobody owns.
        t.other_owner->reset();
        if (t.real) testing::clear_clipboard_owner();
    }

    // The program's own write of a text, private or not, as a paste makes it.
    void write_text(std::string_view text, bool is_private) {
        Clipboard& c = *t.clipboard;
        ASSERT_TRUE(c.open(std::nullopt));
        ASSERT_TRUE(c.empty());
        ASSERT_TRUE(c.set_data(kFormatUnicodeText, *c.allocate_block(utf16_block(text))));
        if (is_private) {
            const std::uint32_t one = 1;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&one);
            ASSERT_TRUE(c.set_data(*c.register_format(kPrivacyMark),
                                   *c.allocate_block(std::span(bytes, 4))));
        }
        c.close();
    }

    // Every format with its block, as a snapshot takes them.
    std::vector<std::pair<ClipboardFormat, std::vector<std::uint8_t>>> snapshot() {
        Clipboard& c = *t.clipboard;
        std::vector<std::pair<ClipboardFormat, std::vector<std::uint8_t>>> out;
        EXPECT_TRUE(c.open(std::nullopt));
        for (ClipboardFormat f : c.formats()) {
            auto block = c.memory_block(f);
            EXPECT_TRUE(block) << "format " << f;
            if (block) out.emplace_back(f, std::move(*block));
        }
        c.close();
        return out;
    }

    void restore(const std::vector<std::pair<ClipboardFormat, std::vector<std::uint8_t>>>& saved) {
        Clipboard& c = *t.clipboard;
        ASSERT_TRUE(c.open(std::nullopt));
        ASSERT_TRUE(c.empty());
        for (const auto& [format, block] : saved) {
            ASSERT_TRUE(c.set_data(format, *c.allocate_block(block)));
        }
        c.close();
    }

    ClipboardUnderTest t;
};

INSTANTIATE_TEST_SUITE_P(Kinds, Clipboards, ::testing::Values(&make_sim, &make_real),
                         [](const auto& info) { return std::string(info.index == 0 ? "Sim" : "X11"); });

TEST_P(Clipboards, AWriteReachesOtherApplicationsWithItsPrivateMarkAndReadsBack) {
    const std::uint32_t before = t.clipboard->sequence_number();
    write_text("Grüße ✓ 𝄞", true);
    // The program's own write raises the number at once, and only once.
    const std::uint32_t after = t.clipboard->sequence_number();
    EXPECT_NE(after, before);
    const auto reads = t.clipboard->own_content_reads();
    EXPECT_EQ(t.other_reads(kText), "Grüße ✓ 𝄞");
    EXPECT_EQ(t.other_reads(t.private_mark.first), t.private_mark.second);
    EXPECT_EQ(t.clipboard->sequence_number(), after);
    // X counts each read another application makes of the program's content (a paste's restore
    // waits for one); the simulated desktop hands the content over at the write.
    if (GetParam() == &make_real) {
        ASSERT_TRUE(reads.has_value());
        EXPECT_GE(t.clipboard->own_content_reads().value_or(0), *reads + 2);
    } else {
        EXPECT_EQ(reads, std::nullopt);
    }

    Clipboard& c = *t.clipboard;
    ASSERT_TRUE(c.open(std::nullopt));
    EXPECT_FALSE(c.open(std::nullopt));  // one opening at a time
    const auto formats = c.formats();
    EXPECT_EQ(formats.size(), 2U);
    EXPECT_EQ(c.memory_block(kFormatUnicodeText), utf16_block("Grüße ✓ 𝄞"));
    EXPECT_EQ(c.memory_block(*c.register_format("text/never-offered")), std::nullopt);
    c.close();
}

TEST_P(Clipboards, ARestoreGivesBackEveryTargetAnotherApplicationOffered) {
    const std::uint32_t start = t.clipboard->sequence_number();
    const std::string private_bytes("\x01\x02\0\x03", 4);
    t.other_copies({{kText, "from the notes"}, {kPrivateTarget, private_bytes}});
    // Another application's copy raises the number when the desktop tells of it.
    EXPECT_TRUE(t.settle([&] { return t.clipboard->sequence_number() != start; }));

    const auto saved = snapshot();
    ASSERT_EQ(saved.size(), 2U);
    write_text("dictated words", true);
    EXPECT_EQ(t.other_reads(kText), "dictated words");
    t.other_owner->reset();  // the copying application may even have quit meanwhile
    restore(saved);

    EXPECT_EQ(t.other_sees_targets(), (std::vector<std::string>{kText, kPrivateTarget}));
    EXPECT_EQ(t.other_reads(kText), "from the notes");
    EXPECT_EQ(t.other_reads(kPrivateTarget), private_bytes);
    EXPECT_EQ(t.other_reads(t.private_mark.first), std::nullopt);
}

// The X clipboard offered the Windows privacy format names, which nothing here reads, and no
// mark the desktop's clipboard managers honour.
TEST(XClipboard, PrivateContentCarriesThePasswordManagerHintOnly) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    const ClipboardUnderTest t = make_real();
    Clipboard& c = *t.clipboard;
    ASSERT_TRUE(c.open(std::nullopt));
    ASSERT_TRUE(c.empty());
    ASSERT_TRUE(c.set_data(kFormatUnicodeText, *c.allocate_block(utf16_block("secret words"))));
    for (const char* name :
         {kPrivacyMark, "CanIncludeInClipboardHistory", "CanUploadToCloudClipboard"}) {
        const std::uint32_t zero = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&zero);
        ASSERT_TRUE(c.set_data(*c.register_format(name), *c.allocate_block(std::span(bytes, 4))));
    }
    c.close();
    EXPECT_EQ(t.other_sees_targets(),
              (std::vector<std::string>{kText, "x-kde-passwordManagerHint"}));
    EXPECT_EQ(t.other_reads("x-kde-passwordManagerHint"), "secret");
    testing::clear_clipboard_owner();
}

// A read from a worker is posted to the desktop's thread; while that thread is busy the request
// waits there, and the owner's time to answer counts only from the request's start: a prompt
// owner is read even when the thread took the request after longer than an owner may take.
TEST(XClipboard, AReadWaitsForTheBusyDesktopThreadAndThenForTheOwner) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    ClipboardUnderTest t = make_real();
    t.other_copies({{kText, "copied elsewhere"}});
    std::atomic<bool> posted = false, finished = false;
    std::optional<std::string> read;
    std::thread reader([&] {
        posted = true;
        Clipboard& c = *t.clipboard;
        if (c.open(std::nullopt)) {
            if (auto block = c.memory_block(kFormatUnicodeText)) read = utf8_of(*block);
            c.close();
        }
        finished = true;
    });
    // The desktop's thread is held past an owner's whole limit (three seconds) before it runs
    // its loop again.
    while (!posted) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(testing::pump_until([&] { return finished.load(); }));
    reader.join();
    EXPECT_EQ(read, "copied elsewhere");
    t.other_owner->reset();
    testing::clear_clipboard_owner();
}

TEST_P(Clipboards, AnEmptyClipboardStaysEmptyAfterARestore) {
    const auto saved = snapshot();
    EXPECT_TRUE(saved.empty());
    write_text("dictated words", true);
    EXPECT_EQ(t.other_sees_targets().size(), 2U);
    restore(saved);
    EXPECT_TRUE(t.other_sees_targets().empty());
    EXPECT_EQ(t.other_reads(kText), std::nullopt);
    // Emptying what is already empty changes nothing either.
    restore(saved);
    EXPECT_TRUE(snapshot().empty());
}

TEST_P(Clipboards, RegisteredNamesKeepTheirFormatsAndHandlesAreTheProgramsUntilSet) {
    Clipboard& c = *t.clipboard;
    const auto first = c.register_format("application/x-first");
    ASSERT_TRUE(first);
    EXPECT_EQ(c.register_format("application/x-first"), first);
    EXPECT_NE(c.register_format("application/x-second"), first);
    const auto handle = c.allocate_block(bytes_of("abc"));
    ASSERT_TRUE(handle);
    EXPECT_FALSE(c.set_data(*first, *handle));  // not open
    c.free_handle(*handle);
    ASSERT_TRUE(c.open(std::nullopt));
    EXPECT_FALSE(c.set_data(*first, *handle));  // freed
    c.close();
}

// The keeper the program starts as it quits, beside it in the build.
std::filesystem::path keeper_path() {
    return std::filesystem::path(mt::testing::build_paths::kBinaryDir) / "marrowtindle-clipboard-keeper";
}

// Whether the keeper ended by itself, with a clean exit, within the limit.
bool keeper_ended(std::uint32_t process) {
    int status = -1;
    const auto pid = static_cast<pid_t>(process);
    const bool ended = testing::poll_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                           mt::testing::kEventLimit);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(KeptClipboard, WhatTheProgramOwnsOutlivesItUntilAnotherApplicationCopies) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    const std::string private_bytes("\x01\x02\0\x03", 4);
    std::optional<std::uint32_t> keeper;
    {
        const ClipboardUnderTest t = make_real();
        Clipboard& c = *t.clipboard;
        ASSERT_TRUE(c.open(std::nullopt));
        ASSERT_TRUE(c.empty());
        ASSERT_TRUE(c.set_data(kFormatUnicodeText, *c.allocate_block(utf16_block("given back ✓"))));
        ASSERT_TRUE(c.set_data(*c.register_format(kPrivateTarget),
                               *c.allocate_block(bytes_of(private_bytes))));
        c.close();
        keeper = c.hand_to_keeper(keeper_path());
        ASSERT_TRUE(keeper);
    }  // the program's clipboard is gone, as when it quits
    auto targets = testing::other_reads_targets().value_or(std::vector<std::string>{"(no answer)"});
    std::ranges::sort(targets);
    EXPECT_EQ(targets, (std::vector<std::string>{kText, kPrivateTarget}));
    EXPECT_EQ(testing::other_reads(kText), "given back ✓");
    EXPECT_EQ(testing::other_reads(kPrivateTarget), private_bytes);
    {
        const testing::OtherClipboardOwner other(ClipboardOffer{{kText, "copied later"}});
        EXPECT_TRUE(keeper_ended(*keeper));
        EXPECT_EQ(testing::other_reads(kText), "copied later");
    }
    testing::clear_clipboard_owner();
}

// Nothing is kept that the program no longer owns, and no secret outlives the program.
TEST(KeptClipboard, NothingIsHandedOverThatIsNotTheProgramsOrIsSecret) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    struct Case {
        const char* name;
        bool writes;
        bool is_private;
        bool other_copies_after;
        std::optional<std::string> text_after;  // what another application then reads
    };
    const Case cases[] = {
        {"nothing written", false, false, false, std::nullopt},
        {"marked secret", true, true, false, "dictated words"},  // served until the program quits
        {"another application copied since", true, false, true, "copied since"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardUnderTest t = make_real();
        if (c.writes) {
            Clipboard& clipboard = *t.clipboard;
            ASSERT_TRUE(clipboard.open(std::nullopt));
            ASSERT_TRUE(clipboard.empty());
            ASSERT_TRUE(clipboard.set_data(kFormatUnicodeText,
                                           *clipboard.allocate_block(utf16_block("dictated words"))));
            if (c.is_private) {
                ASSERT_TRUE(clipboard.set_data(*clipboard.register_format(kPrivacyMark),
                                               *clipboard.allocate_block(bytes_of("\x01\0\0\0"))));
            }
            clipboard.close();
        }
        // Not pumped: the program has not heard of the other application's copy.
        if (c.other_copies_after) t.other_copies({{kText, "copied since"}});
        EXPECT_EQ(t.clipboard->hand_to_keeper(keeper_path()), std::nullopt);
        EXPECT_EQ(testing::other_reads(kText), c.text_after);
        t.other_owner->reset();
        testing::clear_clipboard_owner();
    }
}

// The keeper checks the owner itself, while no other client can copy: it never takes the
// clipboard from an application that copied after the program handed its content over.
TEST(KeptClipboard, TheKeeperTakesTheClipboardOnlyFromTheWindowThatHandedItOver) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    const testing::OtherClipboardOwner other(ClipboardOffer{{kText, "copied since"}});
    KeptSelection kept;
    kept.owner = 1;  // no window of the other application's
    kept.targets.push_back({kText, kText, bytes_of("handed over")});
    EXPECT_EQ(start_selection_keeper(keeper_path(), kept), std::nullopt);
    EXPECT_EQ(testing::other_reads(kText), "copied since");
}

}  // namespace
}  // namespace mt::platform::linux_impl
