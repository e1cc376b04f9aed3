// The document scan end to end on the simulated readers: listing, limits, skips, progress,
// the busy flag and cancelling.
#include "document_fixtures.h"
#include "services/database/database.h"
#include "services/document_terms/document_scan.h"
#include "support/test_files.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace mt::services::document_terms::testing {
namespace {

using platform::RecognizedLine;
using platform::sim::SimPage;
using platform::sim::SimPdf;
using ::testing::ElementsAre;

bool no_english(std::string_view) { return false; }

class DocumentScan : public ::testing::Test {
  public:
    DocumentScan() { scan_cancel().store(false); }

    ScanLinks links() {
        return {.with_database = {},
                .readers = sim.readers(),
                .progress = progress.sink(),
                .is_english_word = no_english,
                .run_blocking = [](const std::function<void()>& job) {
                    std::thread(job).join();
                    return true;
                }};
    }
    std::string write(const std::string& name, const std::string& text) {
        mt::testing::write_file(folder.path() / name, text);
        return (folder.path() / name).string();
    }
    // A file of `size` bytes that takes no room on disk.
    static std::string sparse(const std::filesystem::path& folder, const std::string& name, off_t size) {
        const auto path = folder / name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path.string();
    }
    DocScanResult scan(const std::vector<std::string>& paths) {
        auto result = scan_documents(links(), paths);
        EXPECT_TRUE(result) << result.error();
        return result.value_or(DocScanResult{});
    }
    static std::vector<std::string> skips(const DocScanResult& result) {
        std::vector<std::string> out;
        for (const auto& skip : result.skipped) out.push_back(skip.file + ": " + skip.reason);
        return out;
    }

    mt::testing::TemporaryFolder folder;
    SimReaders sim;
    ProgressRecorder progress;
};

TEST_F(DocumentScan, ReadsEachKindAndReportsSkipsInOrder) {
    const auto notes = write("notes.MD", "Meeting with Zanzibar Holdings.");
    write("report.DOCX", docx_with_body("<w:p><w:t>NASA budget</w:t></w:p>"));
    write("other.docx", stored_zip({{"a.xml", "x"}}));
    write("empty.txt", "");
    write("plain", "x");
    SimPdf ten{.pages = {}};
    for (int i = 0; i < 10; ++i) ten.pages.push_back(SimPage{.content = "page", .fails = i % 3 == 1});
    sim.pdf.add("pdf-bytes", ten);
    sim.recognizer.script("page", std::vector<RecognizedLine>{{"Quixote Ltd", std::nullopt}});
    write("scan.pdf", "pdf-bytes");
    // A pipe with a document's name, in the folder and chosen: opening it would block the scan.
    const auto pipe = folder.path() / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto result = scan({folder.path().string(), notes, (folder.path() / "missing.txt").string(),
                              (folder.path() / "plain").string(), pipe.string()});
    EXPECT_EQ(result.files_read, 4U);
    EXPECT_EQ(result.ocr_pages, 7U);
    EXPECT_EQ(result.words, 4U + 2U + 7U * 2U);
    EXPECT_THAT(skips(result), ElementsAre("missing.txt: Could not be opened",
                                           "plain: Not a supported file type",
                                           "pipe.txt: Could not be opened",
                                           "other.docx: Could not be read (not a Word document)",
                                           "scan.pdf: 3 pages could not be read"));
    EXPECT_FALSE(result.capped);
    EXPECT_FALSE(result.cancelled);
    std::vector<std::string> found;
    for (const auto& candidate : result.candidates) found.push_back(candidate.term);
    EXPECT_THAT(found, ::testing::UnorderedElementsAre("Quixote Ltd", "NASA", "Meeting",
                                                       "Zanzibar Holdings", "budget"));
    const auto json = scan_result_json(result).dump();
    EXPECT_TRUE(json.starts_with(R"({"candidates":[{"term":"Quixote Ltd","kind":"name","count":7,"files":1,)"))
        << json;
    EXPECT_TRUE(json.ends_with(R"("capped":null,"cancelled":false,"ocr_pages":7})")) << json;
}

TEST_F(DocumentScan, SendsProgressPerFileAndPageAndAFinalEvent) {
    sim.pdf.add("two", SimPdf{.pages = {SimPage{}, SimPage{}}});
    const auto pdf = write("a.pdf", "two");
    const auto text = write("b.txt", "x");
    scan({pdf, text});
    EXPECT_THAT(progress.events(),
                ElementsAre(DocTermsProgress{0, 2, "a.pdf", 0, 0, false},
                            DocTermsProgress{0, 2, "a.pdf", 0, 2, true},
                            DocTermsProgress{0, 2, "a.pdf", 1, 2, true},
                            DocTermsProgress{1, 2, "b.txt", 0, 0, false},
                            DocTermsProgress{2, 2, "", 0, 0, false}));
    EXPECT_EQ(progress_json({1, 2, "b.txt", 0, 0, false}).dump(),
              R"({"done":1,"file":"b.txt","ocr":false,"page":0,"pages":0,"total":2})");
}

TEST_F(DocumentScan, AppliesTheFileAndSizeLimits) {
    std::vector<std::string> chosen;
    for (int i = 0; i < 501; ++i) chosen.push_back(write("f" + std::to_string(i) + ".txt", ""));
    EXPECT_EQ(scan(chosen).capped, "Only the first 500 files were read.");
    chosen.pop_back();
    EXPECT_FALSE(scan(chosen).capped);

    mt::testing::TemporaryFolder big;
    std::vector<std::string> large{sparse(big.path(), "huge.pdf", 30'000'000)};
    // Drawn as PDFs, so that the test reads the sizes without scanning 240 MiB of text.
    sim.pdf.add(std::string(24 << 20, '\0'), SimPdf{.pages = {SimPage{}}});
    for (int i = 0; i < 11; ++i) {
        large.push_back(sparse(big.path(), "s" + std::to_string(i) + ".pdf", 24 << 20));
    }
    const auto result = scan(large);
    EXPECT_EQ(result.files_read, 10U);
    EXPECT_THAT(skips(result), ElementsAre("huge.pdf: Larger than 25 MB"));
    EXPECT_EQ(result.capped, "Stopped after 250 MB of files. Pick fewer files to read the rest.");
    EXPECT_EQ(progress.events().back(), (DocTermsProgress{12, 12, "", 0, 0, false}));
}

TEST_F(DocumentScan, RefusesEmptyPathsAndASecondScan) {
    EXPECT_EQ(scan_documents(links(), {}).error(), "Choose files or a folder.");
    sim.pdf.add("slow", SimPdf{.pages = std::vector<SimPage>(10, SimPage{.content = "slow"})});
    const auto pdf = write("slow.pdf", "slow");
    std::promise<void> reached;
    std::promise<void> release;
    auto released = release.get_future().share();
    int calls = 0;
    sim.recognizer.set_before_recognize([&](const std::string&) {
        if (++calls == 5) {
            reached.set_value();
            released.wait();
        }
    });
    auto first = std::async(std::launch::async, [&] { return scan_documents(links(), {pdf}); });
    reached.get_future().wait();
    EXPECT_EQ(scan_documents(links(), {pdf}).error(), "A scan is already running.");
    scan_cancel().store(true);  // cancel during page 5
    release.set_value();
    auto cancelled = first.get();
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_EQ(cancelled->ocr_pages, 5U);
    EXPECT_EQ(progress.events().back(), (DocTermsProgress{1, 1, "", 0, 0, false}));

    sim.recognizer.set_before_recognize(nullptr);
    scan_cancel().store(true);  // a cancel with no scan running changes nothing later
    const auto later = scan({pdf});
    EXPECT_FALSE(later.cancelled);
    EXPECT_EQ(later.ocr_pages, 10U);
}

TEST_F(DocumentScan, MarksTermsTheDictionaryHolds) {
    const auto text = write("a.txt", "we met Zanzibar Holdings and NASA.");
    const auto result = scan_documents_worker({text}, {"nasa"}, {{"zanzibar holdings", {"Clients", "Old"}}},
                                              links());
    ASSERT_EQ(result.candidates.size(), 2U);
    for (const auto& candidate : result.candidates) {
        if (candidate.term == "NASA") {
            EXPECT_TRUE(candidate.always_on);
        } else {
            EXPECT_THAT(candidate.in_sets, ElementsAre("Clients", "Old"));
            EXPECT_FALSE(candidate.always_on);
        }
    }
    EXPECT_EQ(document_scan_types().dump(),
              R"(["txt","md","markdown","docx","pdf","png","jpg","jpeg","tif","tiff"])");
}

TEST_F(DocumentScan, ReadsTheDictionaryFromARealDatabase) {
    auto database = open_database_file((folder.path() / "marrowtindle.db").string(), false);
    ASSERT_TRUE(database) << database.error().text();
    const std::pair<std::string, std::string> rows[] = {
        {"NASA", ""}, {"Zanzibar Holdings", "Clients"}, {" zanzibar holdings ", "Old"}, {"Zanzibar Holdings", "Old"}};
    int id = 0;
    for (const auto& [term, set] : rows) {
        ASSERT_TRUE((*database)->execute(
            "INSERT INTO dictionary (id, term, alternatives, category, use_in_prompt, specialty, created_at, "
            "user_modified, vocab_set) VALUES (?1, ?2, '[]', 'general', 0, 'general', '2024-01-01T00:00:00+00:00', 0, ?3)",
            "id-" + std::to_string(id++), term, set));
    }
    std::mutex cell;
    auto scan_links = links();
    scan_links.with_database = [&](const DatabaseWork& work) {
        std::lock_guard lock(cell);
        work(database->get());
    };
    const auto text = write("a.txt", "we met Zanzibar Holdings and NASA.");
    const auto result = scan_documents(scan_links, {text});
    ASSERT_TRUE(result) << result.error();
    std::map<std::string, std::pair<bool, std::vector<std::string>>> marks;
    ASSERT_EQ(result->candidates.size(), 2U);
    for (const auto& candidate : result->candidates) marks[candidate.term] = {candidate.always_on, candidate.in_sets};
    EXPECT_EQ(marks["NASA"], (std::pair<bool, std::vector<std::string>>{true, {}}));
    // The set names keep the rows' order by term: " zanzibar holdings " (Old) sorts first.
    EXPECT_EQ(marks["Zanzibar Holdings"], (std::pair<bool, std::vector<std::string>>{false, {"Old", "Clients"}}));
}

}  // namespace
}  // namespace mt::services::document_terms::testing
