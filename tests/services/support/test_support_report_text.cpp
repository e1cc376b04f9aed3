/*
 * Checks the path from raw machine facts to the finished report. The collector fills a
 * SupportReportInputs from a simulated registry, a simulated event log or Linux system files, and
 * the formatter turns such a record, together with the log, crash and model files on disk, into
 * text. Formatter tests build a small file tree and look for single lines, while collector tests
 * read the filled fields directly. Many inputs sit just on either side of a limit, so their sizes
 * and counts should not be changed casually.
 */
#include "platform/linux/system/system_facts.h"
#include "platform/sim/event_log.h"
#include "platform/sim/system_facts.h"
#include "services/support/report_file_readers.h"
#include "services/support/support_report_text.h"
#include "services/support/system_facts_collector.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace mt::services {
namespace {

using testing::TemporaryFolder;
using testing::write_file;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Describes a running app whose folders all lie under the test's root. No folder is created here;
// tests write the files they need. The root doubles as the user's folder, so paths below it must
// print as "~/...".
SupportReportInputs in_app_inputs(const TemporaryFolder& root) {
    SupportReportInputs in;
    in.in_app = true;
    in.made_at = 1'700'000'000;
    in.version = "1.6.94";
    in.edition = "healthcare";
    in.data_folder = root.path() / "data";
    in.log_folder = root.path() / "logs";
    in.user_folder = root.path();
    in.input_devices = std::vector<std::string>{"Simulated Microphone"};
    // Every process is reported as gone, so a run marker found on disk counts as left behind and
    // not as a live session.
    in.is_process_running = [](std::uint32_t) { return false; };
    EngineStateFacts state;
    state.recorded = true;
    // The report must print this as "engine-light", which shows that the engine name goes through
    // the neutral naming too.
    state.engine_name = "Base";
    state.state_text = "idle";
    in.engine_state = state;
    return in;
}

TEST(SupportReportText, NewRecordPrintsItsFallbacks) {
    // Nothing is filled in, so each section has to print its own fallback sentence and not
    // disappear or fail on an empty value.
    SupportReportInputs in;
    const std::string text = format_support_report(in);
    for (const std::string_view line :
         {"Report made from: the command line (the app was not started)",
          "Not available: the app was not started for this report.", "Memory: unknown",
          "Graphics: none found", "Dictation shortcut: not available from the command line",
          "Other settings: not available from the command line.",
          "Ended unexpectedly: no unread notice", "No model files found.",
          "None (no guard, strike or marker files on disk).",
          "No log lines found (the log file is missing or empty).", "\n=== End of report ===\n"}) {
        EXPECT_TRUE(contains(text, line)) << line;
    }
    // These two are the exception: without a log folder or collected events, their lines are left
    // out altogether.
    EXPECT_FALSE(contains(text, "Log folder:"));
    EXPECT_FALSE(contains(text, "Windows event log"));
}

TEST(SupportReportText, ReadsTheFixtureTreeWithinItsBounds) {
    TemporaryFolder root;
    auto in = in_app_inputs(root);
    const auto logs = *in.log_folder;
    // A 768 KiB budget: the file is longer, so its first (partial) line goes.
    std::string log;
    // Each line is 23 bytes, so the loop ends after 34,783 lines at 800,009 bytes, past the
    // 786,432 bytes of 768 KiB.
    for (int i = 0; log.size() < 800'000; ++i) log += fmt::format("line {:06} of the log\n", i);
    // Two special lines end the log. The first quotes dictated words and must give way to a note;
    // the second, 700 characters long, must be cut.
    write_file(logs / "marrowtindle.log", log + "Term snap: 'dictated words'\n" +
                                              std::string(700, 'x') + "\n");
    write_file(logs / "marrowtindle.log.1", "older line\n");
    // Two editions share one crash log. The report is for healthcare, so the legal entry must not
    // appear.
    write_file(logs / "crash.log",
               "=== 2024-01-01T00:00:00Z Marrowtindle [legal] 1.0 panic ===\npanic: other\n"
               "=== 2024-01-02T00:00:00Z Marrowtindle [healthcare] 1.0 panic ===\npanic: ours\n");
    // A start time of 0 is the Unix epoch, which is why the report shows 1970-01-01 00:00 UTC.
    write_file(logs / "session.healthcare.999999.marker", "pid=999999\nversion=1.5\nstarted_unix=0\n");
    // A small text file is shown with its lines joined by " | ", whereas the 3,000-byte file next
    // to it is shown by size only.
    write_file(*in.data_folder / "runtime" / "whisper" / "guard.txt", "a\nb\n");
    write_file(*in.data_folder / "runtime" / "whisper" / "big.bin", std::string(3000, 't'));
    // One byte short of 1 MiB still prints in KB and rounds up to 1024; the next file has that one
    // byte more and prints as 1.0 MB.
    write_file(*in.data_folder / "models" / "ggml-base.en.bin", std::string(1'048'575, '\0'));
    // A model in nested folders is listed by its path below the models folder.
    write_file(*in.data_folder / "models" / "d" / "e" / "x.bin", std::string(1'048'576, '\0'));
    // Lock files are bookkeeping and must not be listed as downloads.
    write_file(*in.data_folder / "models" / "y.part.lock", "");
    in.setting_lines = {{"autoPaste", "on"}};

    const std::string text = format_support_report(in);
    EXPECT_TRUE(contains(text, "Engine: engine-light\n"));
    EXPECT_TRUE(contains(text, "Background download: idle\n"));
    EXPECT_TRUE(contains(text, "Downloaded: engine-light-english (1024 KB)"));
    EXPECT_TRUE(contains(text, "Downloaded: d/e/x.bin (1.0 MB)"));
    EXPECT_FALSE(contains(text, "part.lock"));
    EXPECT_TRUE(contains(text, "speech/guard.txt: a | b\n"));  // "whisper" is neutralised
    EXPECT_TRUE(contains(text, "speech/big.bin: 3000 bytes\n"));
    EXPECT_TRUE(contains(text, "panic: ours"));
    EXPECT_FALSE(contains(text, "panic: other"));
    EXPECT_TRUE(contains(text, "Run marker left behind: a launch of version 1.5 that started "
                               "1970-01-01 00:00 UTC did not exit cleanly"));
    EXPECT_TRUE(contains(text, " [line cut]\n"));
    EXPECT_TRUE(contains(text, "[1 older log lines left out: that version could print dictated "
                               "words there]"));
    EXPECT_FALSE(contains(text, "dictated words'"));
    // The root is the user's folder, so its full path must not survive anywhere in the text,
    // whichever section printed it.
    EXPECT_FALSE(contains(text, root.path().string()));
    EXPECT_TRUE(contains(text, "Data folder: ~/data"));
    // 400 lines: 398 kept from the big log, the note and the cut line, nothing of the ".1".
    EXPECT_FALSE(contains(text, "older line"));
}

TEST(SupportReportText, TopsUpFromThePreviousLogAndCutsEventErrors) {
    TemporaryFolder root;
    auto in = in_app_inputs(root);
    std::string log;
    // The first five lines could carry dictated words and are replaced by one note. That leaves
    // 390 lines plus the note, 391 of the 400 allowed, so nine come from the earlier log: numbers
    // 11 to 19.
    for (int i = 0; i < 395; ++i) log += i < 5 ? "Decoded text has no words (\"x\")\n" : "kept\n";
    write_file(*in.log_folder / "marrowtindle.log", log);
    std::string earlier;
    for (int i = 0; i < 20; ++i) earlier += fmt::format("earlier {}\n", i);
    write_file(*in.log_folder / "marrowtindle.log.1", earlier);
    // An error of 200 characters is cut to its first 160 and marked with "...".
    in.event_log = EventLogError{std::string(200, 'e')};

    const std::string text = format_support_report(in);
    EXPECT_FALSE(contains(text, "earlier 10\n"));
    EXPECT_TRUE(contains(text, "earlier 11\nearlier 12"));  // 9 lines of the earlier file
    EXPECT_TRUE(contains(text, "Could not read the Windows event log: " + std::string(160, 'e') + "...\n"));
}

TEST(SettingLines, CleansValuesAndKeepsTheKeyOrder) {
    // The input order differs from the expected one on purpose: autoPaste comes out before
    // wakeWord whatever order they are stored in. The key "secret" is not one the report knows, so
    // it is passed over without a line.
    const TextPairs settings{{"wakeWord", "on; rm"}, {"secret", "x"}, {"autoPaste", std::string(40, 'a')}};
    SettingLines lines(settings);
    const auto first = lines.next_setting_line();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, "autoPaste");
    // Values are limited to 32 of their 40 characters here.
    EXPECT_EQ(first->second, std::string(32, 'a'));
    const auto second = lines.next_setting_line();
    ASSERT_TRUE(second);
    // The semicolon is replaced by a question mark while the space is kept.
    EXPECT_EQ(second->second, "on? rm");
    // An empty result marks the end, and it also proves that "secret" was not handed out.
    EXPECT_FALSE(lines.next_setting_line());
}

TEST(SystemFactsCollector, FollowsTheRegistryRules) {
    platform::sim::SimSystemFacts facts;
    using platform::RegistryRoot;
    const std::string display =
        "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\";
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0000", "DriverDesc", "Card A");
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0000", "DriverVersion", "1.2");
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0000", "DriverDate", "2024");
    // This entry repeats the first one in name, version and date, so the two must merge into a
    // single line.
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0002", "DriverDesc", "Card A");
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0002", "DriverVersion", "1.2");
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0002", "DriverDate", "2024");
    // Entry 0031 is still read although the numbers before it have gaps, so a missing entry does
    // not end the search. It has no version, which selects the "driver dated" wording.
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0031", "DriverDesc", "Card B");
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0031", "DriverDate", "2023");
    // Number 0032 lies beyond the range searched, so Card C must not be listed.
    facts.set_registry_value(RegistryRoot::LocalMachine, display + "0032", "DriverDesc", "Card C");
    // Registry strings take two bytes per character, so 600 characters need 1,200 bytes.
    facts.set_registry_value(RegistryRoot::LocalMachine,
                             "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                             "ProcessorNameString", std::string(600, 'p'));
    // The spaces around the version must be trimmed before it is joined to "WebView2".
    facts.set_registry_value(RegistryRoot::CurrentUser,
                             "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                             "pv", " 120.0 ");
    const std::string consent = "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";
    // A value of blanks counts as absent, so only the desktop apps entry below yields a fact.
    facts.set_registry_value(RegistryRoot::CurrentUser, consent, "Value", "   ");
    facts.set_registry_value(RegistryRoot::CurrentUser, consent + "\\NonPackaged", "Value", "Allow");
    // A multi-string is a different registry type, and the reader for plain strings must refuse it
    // even though the value is there.
    facts.set_registry_value(RegistryRoot::LocalMachine, "k", "multi", "x",
                             platform::sim::RegistryValueType::MultiSz);

    SupportReportInputs in;
    // Only the facts source is supplied; without an event log the field has to stay at "not
    // collected".
    collect_system_facts(in, {&facts, nullptr, nullptr});
    EXPECT_EQ(in.graphics, (std::vector<std::string>{"Card A (driver 1.2, 2024)",
                                                     "Card B (driver dated 2023)"}));
    EXPECT_EQ(in.processor_name, "unknown");  // 600 characters do not fit 1,024 bytes
    EXPECT_EQ(in.window_engine, "WebView2 120.0");
    EXPECT_EQ(in.microphone_facts,
              (TextPairs{{"Windows microphone access (desktop apps)", "Allow"}}));
    EXPECT_FALSE(read_registry_string(facts, RegistryRoot::LocalMachine, "k", "multi"));
    EXPECT_TRUE(std::holds_alternative<EventLogNotCollected>(in.event_log));
}

// Builds one event record in the Windows XML form. The data fields have no names and are told
// apart by position: program first, its version second, exception code seventh. The file name in
// fourth place is a marker for something that must stay out of the report line.
std::string crash_event(std::string_view time, std::string_view program = "Marrowtindle.exe") {
    return fmt::format(
        "<Event><System><Provider Name='Application Error'/><EventID>1000</EventID>"
        "<Level>2</Level><TimeCreated SystemTime='{}'/></System><EventData>"
        "<Data>{}</Data><Data>1.6.94.0</Data><Data>0</Data><Data>My Secret File.dll</Data>"
        "<Data>1.0</Data><Data>x</Data><Data>0xc0000005</Data><Data>word</Data></EventData></Event>",
        time, program);
}

TEST(SystemFactsCollector, KeepsTheNewestFifteenCrashesOldestFirst) {
    auto log = std::make_shared<platform::sim::SimEventLog>();
    const std::int64_t now = report_clock_now();
    // Events are added newest first, from one minute old to twenty minutes old, so keeping the
    // newest fifteen drops those of sixteen minutes and more.
    for (int i = 0; i < 20; ++i) {
        const std::time_t t = now - 60 * (i + 1);
        char stamp[32];
        // The stamp is in UTC and carries seven digits of fractional seconds, a form the parser
        // has to accept.
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.1234567Z", std::gmtime(&t));
        log->state().events.push_back(crash_event(stamp));
    }
    const auto result = event_log_with_deadline(log);
    const auto* entries = std::get_if<EventLogEntries>(&result);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->lines.size(), 15u);
    // Times written as year, month, day and clock sort as text in time order, so this comparison
    // shows that the oldest entry comes first.
    EXPECT_LT(entries->lines.front(), entries->lines.back());
    // The version runs straight on to the exception code, so the file name planted in the event
    // cannot appear between them.
    EXPECT_TRUE(entries->lines.back().ends_with(
        "| Application Error | event 1000 | Error | program Marrowtindle.exe 1.6.94.0, "
        "exception code 0xc0000005"))
        << entries->lines.back();
}

TEST(SystemFactsCollector, StopsAfterFourHundredUnrelatedEvents) {
    auto log = std::make_shared<platform::sim::SimEventLog>();
    // All 450 events belong to another program, so none earns a line, and there are more than the
    // search will read. Only the note about stopping early comes back.
    for (int i = 0; i < 450; ++i) log->state().events.push_back(crash_event("2024-05-01T08:30:15Z", "other.exe"));
    const auto result = event_log_with_deadline(log);
    const auto* entries = std::get_if<EventLogEntries>(&result);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->lines, (std::vector<std::string>{
                                  "Note: the search stopped early (time or size limit), so older "
                                  "entries may exist."}));
}

TEST(SystemFactsCollector, GivesUpOnAHangingLog) {
    auto log = std::make_shared<platform::sim::SimEventLog>();
    // The query takes five seconds against a two-second deadline.
    log->state().query_delay = std::chrono::seconds(5);
    const auto started = std::chrono::steady_clock::now();
    const auto result = event_log_with_deadline(log);
    // This leaves 300 ms of slack over the deadline, and fails if the caller waits for the slow
    // query to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2300));
    const auto* error = std::get_if<EventLogError>(&result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "timed out after 2 seconds");
}

TEST(LinuxSystemFacts, AnswersFromProcSysAndPciIds) {
    TemporaryFolder root;
    const auto sys = root.path() / "devices";
    // The tab and the blanks around the processor's name have to be trimmed.
    write_file(root.path() / "cpuinfo", "processor\t: 0\nvendor_id\t: Test\nmodel name\t:  Test CPU 3000 \n");
    // Writes one device the way Linux lays it out: a folder named by bus address, holding one
    // small file for each number.
    const auto device = [&](const std::string& address, const std::string& klass, const std::string& vendor,
                            const std::string& id) {
        write_file(sys / address / "class", klass + "\n");
        write_file(sys / address / "vendor", vendor + "\n");
        write_file(sys / address / "device", id + "\n");
    };
    // The vendor is in capitals here and in small letters in the ID list, so the lookup must
    // ignore case.
    device("0000:01:00.0", "0x030200", "0x10DE", "0x9999");  // a vendor named, its device not
    device("0000:00:1f.0", "0x060100", "0x8086", "0x7a04");  // a bridge: not a display device
    device("0000:00:02.0", "0x030000", "0x8086", "0x46a6");
    std::filesystem::create_directories(root.path() / "drivers" / "i915");
    // The driver's name is taken from where this link points, and that name then leads to the
    // version file in the modules folder.
    std::filesystem::create_directory_symlink(root.path() / "drivers" / "i915", sys / "0000:00:02.0" / "driver");
    write_file(root.path() / "modules" / "i915" / "version", "1.2.3\n");
    // Indentation carries the meaning: no tab is a vendor, one tab a device of that vendor, two
    // tabs a subsystem that must not be mistaken for a device.
    write_file(root.path() / "pci.ids", "# comment\n8086  Intel Corporation\n\t46a6  Alder Lake GPU\n"
                                        "\t\t1028 0b10  Subsystem\n10de  NVIDIA Corporation\n\t2200  Other\n");
    const platform::linux_impl::LinuxSystemFacts facts({root.path() / "cpuinfo", sys, root.path() / "modules",
                                                        root.path() / "pci.ids"});
    SupportReportInputs in;
    collect_system_facts(in, {&facts, nullptr, nullptr});
    EXPECT_EQ(in.processor_name, "Test CPU 3000");
    // The card at 00:02.0 was written last but is expected first, so the list follows the bus
    // address and not the order in which the files were made.
    EXPECT_EQ(in.graphics, (std::vector<std::string>{"Intel Corporation Alder Lake GPU (driver i915 1.2.3)",
                                                     "NVIDIA Corporation device 9999"}));
    // The version depends on the library installed, so only the fixed beginning is compared.
    EXPECT_TRUE(in.window_engine.starts_with("WebKitGTK ")) << in.window_engine;
    EXPECT_TRUE(in.microphone_facts.empty());
}

// This machine's own facts: whatever it has, the collector reads without failing.
TEST(LinuxSystemFacts, ReadsThisMachine) {
    // Built without paths, the object reads the machine's own locations, so the checks below are
    // limited to what any test machine should meet.
    const platform::linux_impl::LinuxSystemFacts facts;
    SupportReportInputs in;
    collect_system_facts(in, {&facts, nullptr, nullptr});
    EXPECT_FALSE(in.processor_name.empty());
    EXPECT_GE(in.logical_cores, 1u);
    ASSERT_TRUE(in.memory_bytes);
    // The bound is 64 MiB, low enough for small machines but high enough to catch a figure given
    // in kilobytes on ordinary ones.
    EXPECT_GT(*in.memory_bytes, 64u << 20);
    // A machine without a display device gives an empty list, which passes.
    for (const auto& card : in.graphics) EXPECT_FALSE(card.empty());
}

}  // namespace
}  // namespace mt::services
