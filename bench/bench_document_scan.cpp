// The document scan over generated folders (fixed seed): 120 text and Markdown files alone, and
// a mixed folder of 200 (the same 120, 50 Word documents written by python3-docx, 20 PDFs of 1
// to 5 pages of prose, 10 PNG, JPEG and TIFF pictures of a page); the whole scan, seconds per
// recognised page, the finder's throughput on its own, progress events per file and page, the
// latency of a cancel, and peak memory. Run with OMP_THREAD_LIMIT=1.
#include "platform/document_readers.h"
#include "services/document_terms/document_scan.h"
#include "services/text/word_lists.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "peak_memory.h"

#include <allheaders.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace dt = mt::services::document_terms;

constexpr int kTextFiles = 120;

// Prose with names, case names, acronyms and rare words among common ones.
std::string generated_text(std::mt19937& random, std::size_t bytes) {
    // Words are drawn evenly from the entries, so a repeated entry is drawn more often: "the"
    // stands here four times and is four times as likely as "patient".
    static const std::vector<std::string> words{
        "the", "patient", "was", "seen", "by", "Dr", "Okonkwo", "at", "St", "Brigid's", "for", "COPD", "and",
        "hyperlipidaemia", "after", "the", "hearing", "in", "Smith", "v", "Jones", "counsel", "filed", "an",
        "amicus", "brief", "with", "the", "FDIC", "regarding", "subrogation", "of", "the", "policy", "Marrowfield",
        "Holdings", "reported", "EBITDA", "growth", "while", "tachycardia", "resolved", "overnight"};
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::string text;
    // The loop stops at the first word that reaches the requested size, so the text can run over
    // by up to 16 characters. The spare 32 cover that without a reallocation.
    text.reserve(bytes + 32);
    for (int n = 0; text.size() < bytes; ++n) {
        text += words[pick(random)];
        // Every 17th word ends a sentence and a line; the others are followed by a space.
        text += n % 17 == 16 ? ".\n" : " ";
    }
    return text;
}

struct Folder {
    fs::path root;
    std::vector<std::string> paths;
    std::uint64_t bytes = 0;
};

// Written once per process and reused by later calls. The process id in the directory name keeps
// simultaneous runs apart.
const Folder& text_folder() {
    static const Folder folder = [] {
        Folder made{fs::temp_directory_path() / fmt::format("mt-bench-docs-{}", ::getpid()), {}, 0};
        fs::create_directories(made.root);
        // A fixed seed gives the same files on every run with the same standard library. Adding or
        // reordering draws changes every file that follows.
        std::mt19937 random(20260501);
        std::uniform_int_distribution<std::size_t> size(2'000, 120'000);
        // Every third file, from 0 on, is Markdown: 40 of them, and 80 plain text files.
        for (int i = 0; i < kTextFiles; ++i) {
            const fs::path path = made.root / fmt::format("note-{:03}.{}", i, i % 3 == 0 ? "md" : "txt");
            const std::string text = generated_text(random, size(random));
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before its path is used. Binary mode keeps the size on disk equal to text.size().
            std::ofstream(path, std::ios::binary) << text;
            made.paths.push_back(path.string());
            made.bytes += text.size();
        }
        return made;
    }();
    return folder;
}

// A PDF of US Letter pages, each holding its lines of prose in 12-point Helvetica.
std::string prose_pdf(const std::vector<std::vector<std::string>>& pages) {
    std::string kids;
    std::string objects;
    // Objects 1 to 3 are the catalog, the page tree and the font, written at the end of the
    // function. Each page then takes two numbers, one for the page and one for its content: pages
    // 1 and 2 use 4, 5 and 6, 7.
    int next = 4;
    for (const auto& lines : pages) {
        const int page = next++;
        const int content = next++;
        kids += fmt::format("{} 0 R ", page);
        // The text starts 72 points, one inch, from the left and top edges, and T* moves down 16
        // points after each line. Forty lines put the last baseline at 720 - 39 * 16 = 96, still
        // on the page.
        std::string stream = "BT /F1 12 Tf 16 TL 72 720 Td";
        // The line goes into a PDF string as it is, so it must not contain parentheses or
        // backslashes. page_lines removes them.
        for (const auto& line : lines) stream += " (" + line + ") Tj T*";
        stream += " ET";
        objects += fmt::format("{} 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                               "<< /F1 3 0 R >> >> /Contents {} 0 R >> endobj\n",
                               page, content);
        // The length counts only the stream's own bytes, not the line breaks that set it off from
        // the keywords around it.
        objects += fmt::format("{} 0 obj << /Length {} >> stream\n{}\nendstream endobj\n", content, stream.size(),
                               stream);
    }
    // In a fmt format string the percent sign is an ordinary character, so both signs of %%EOF
    // reach the file as the format requires.
    return fmt::format("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids "
                       "[{}] /Count {} >> endobj\n3 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                       "endobj\n{}trailer << /Root 1 0 R >>\n%%EOF\n",
                       kids, pages.size(), objects);
}

// Forty lines of about 70 characters: a page of prose.
std::vector<std::string> page_lines(std::mt19937& random) {
    std::vector<std::string> lines;
    const std::string text = generated_text(random, 40 * 70);
    // The text has at least 2,800 characters and the 40th slice starts at 2,730, so there are
    // always 40 lines. The second condition drops the few characters by which the text may run
    // over.
    for (std::size_t at = 0; at < text.size() && lines.size() < 40; at += 70) {
        std::string line = text.substr(at, 70);
        // Slices are cut by position, so a line can begin or end inside a word. Removing
        // characters after the cut leaves some lines a little shorter than 70.
        std::erase_if(line, [](char c) { return c == '\n' || c == '(' || c == ')' || c == '\\'; });
        lines.push_back(line);
    }
    return lines;
}

// The first page of `pdf` drawn at 150 dots per inch and written by leptonica as `format`.
void write_picture(const std::string& pdf, const fs::path& path, l_int32 format) {
    const auto& readers = mt::platform::document_readers("linux");
    auto document = readers.pdf->open(pdf);
    if (!document) std::abort();
    // US Letter at 150 dots per inch: 8.5 * 150 = 1275 by 11 * 150 = 1650. The same two numbers
    // size the picture and the copying loops below, so all must change together.
    auto bitmap = document->render_page(0, 1275, 1650);
    if (!bitmap) std::abort();
    PIX* pix = pixCreate(1275, 1650, 32);
    for (std::uint32_t y = 0; y < 1650; ++y) {
        for (std::uint32_t x = 0; x < 1275; ++x) {
            // Pixels are stored row by row, four bytes each: the first pixel of the second row
            // starts at byte 1275 * 4 = 5100. The fourth byte, alpha, is not copied.
            const auto* p = &bitmap->rgba[(y * 1275 + x) * 4];
            pixSetRGBPixel(pix, l_int32(x), l_int32(y), p[0], p[1], p[2]);
        }
    }
    pixWrite(path.c_str(), pix, format);
    // leptonica takes the address of the pointer, frees the picture and sets the pointer to null.
    pixDestroy(&pix);
}

// The text files, then Word documents, PDFs and pictures; `recognised` lists the last two kinds.
struct MixedFolder {
    Folder all;
    std::vector<std::string> recognised;
};

const MixedFolder& mixed_folder() {
    static const MixedFolder folder = [] {
        // The text folder's record is copied, so the paths added here do not reach
        // BM_ScanTextFiles. The files themselves go into the same directory on disk.
        MixedFolder made{text_folder(), {}};
        // This generator has its own seed, so the text files stay the same whether or not the
        // mixed folder is built.
        std::mt19937 random(20260502);
        const fs::path staging = made.all.root / "staging";
        fs::create_directories(staging);
        // The script turns each line of a .txt file into a paragraph and saves the document under
        // the same stem: letter-07.txt becomes letter-07.docx.
        std::string script = "import docx, sys, pathlib\nfor text in sorted(pathlib.Path(sys.argv[1]).glob('*.txt')):\n"
                             "    d = docx.Document()\n"
                             "    for p in text.read_text().split('\\n'):\n        d.add_paragraph(p)\n"
                             "    d.save(str(pathlib.Path(sys.argv[2]) / (text.stem + '.docx')))\n";
        std::ofstream(staging / "make.py") << script;
        std::uniform_int_distribution<std::size_t> size(4'000, 60'000);
        for (int i = 0; i < 50; ++i) {
            std::ofstream(staging / fmt::format("letter-{:02}.txt", i)) << generated_text(random, size(random));
            // The path is recorded before the document exists. It must match the name that the
            // script derives from the text file.
            made.all.paths.push_back((made.all.root / fmt::format("letter-{:02}.docx", i)).string());
        }
        // The quotes keep each path a single shell argument even if the temporary directory has a
        // space in its name.
        const std::string command = fmt::format("/usr/bin/python3 '{}' '{}' '{}'", (staging / "make.py").string(),
                                                staging.string(), made.all.root.string());
        // A non-zero status, for instance when the docx module is not installed, ends the run here
        // instead of leaving a scan with missing files.
        if (std::system(command.c_str()) != 0) std::abort();
        // The sources are no longer needed once the documents exist, and they were never added to
        // the list of paths.
        fs::remove_all(staging);
        std::uniform_int_distribution<int> page_count(1, 5);
        for (int i = 0; i < 20; ++i) {
            // Creates one to five empty pages, which the next line fills.
            std::vector<std::vector<std::string>> pages(page_count(random));
            for (auto& page : pages) page = page_lines(random);
            const fs::path path = made.all.root / fmt::format("report-{:02}.pdf", i);
            std::ofstream(path, std::ios::binary) << prose_pdf(pages);
            made.recognised.push_back(path.string());
        }
        const std::pair<const char*, l_int32> kinds[] = {{"png", IFF_PNG}, {"jpg", IFF_JFIF_JPEG}, {"tif", IFF_TIFF_ZIP}};
        for (int i = 0; i < 10; ++i) {
            // The formats take turns, so ten pictures give four PNG, three JPEG and three TIFF
            // files.
            const auto& [extension, format] = kinds[i % 3];
            const fs::path path = made.all.root / fmt::format("scan-{:02}.{}", i, extension);
            write_picture(prose_pdf({page_lines(random)}), path, format);
            made.recognised.push_back(path.string());
        }
        // Appending these last fixes the scan order: 120 text files, 50 Word documents, 20 PDFs,
        // then 10 pictures.
        for (const auto& path : made.recognised) made.all.paths.push_back(path);
        for (const auto& path : made.all.paths) made.all.bytes += fs::file_size(path);
        return made;
    }();
    return folder;
}

// Connects the scan to the real readers and word list but to no database. Blocking jobs run at
// once on the calling thread, and returning true reports that the job was run.
dt::ScanLinks links(dt::ProgressSink progress) {
    const auto& readers = mt::platform::document_readers("linux");
    return {.with_database = {},
            .readers = {*readers.pdf, *readers.pictures, *readers.recognizer},
            .progress = std::move(progress),
            .is_english_word = mt::services::text::is_english_word,
            .run_blocking = [](const std::function<void()>& job) {
                job();
                return true;
            }};
}

void BM_ScanTextFiles(benchmark::State& state) {
    const Folder& folder = text_folder();
    std::uint64_t events = 0;
    std::size_t candidates = 0;
    for (auto _ : state) {
        events = 0;
        // The cancel flag is shared by all scans in the process, so each scan starts by clearing
        // it. One left set by BM_CancelLatency would otherwise carry over.
        dt::scan_cancel().store(false);
        const auto result = dt::scan_documents_worker(folder.paths, {}, {}, links([&](const dt::DocTermsProgress&) {
                                                          ++events;
                                                      }));
        candidates = result.candidates.size();
    }
    state.counters["files"] = kTextFiles;
    state.counters["candidates"] = double(candidates);
    state.counters["events_per_file"] = double(events) / kTextFiles;
    state.counters["peak_rss_mib"] = double(peak_rss_kib()) / 1024;
    // The library expects the total over all iterations, from which it works out the bytes per
    // second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folder.bytes));
}
BENCHMARK(BM_ScanTextFiles)->Unit(benchmark::kMillisecond);

// The whole mixed folder, and its PDFs and pictures alone for the time per recognised page.
void BM_ScanMixedFolder(benchmark::State& state) {
    const MixedFolder& folder = mixed_folder();
    std::uint64_t events = 0;
    // Declared outside the loop because the counters below read the results after it ends.
    dt::DocScanResult result;
    double recognised_seconds = 0;
    dt::DocScanResult recognised;
    for (auto _ : state) {
        events = 0;
        dt::scan_cancel().store(false);
        result = dt::scan_documents_worker(folder.all.paths, {}, {},
                                           links([&](const dt::DocTermsProgress&) { ++events; }));
        // The second scan covers only the PDFs and pictures and is timed by hand. It also runs
        // inside the loop, so the time reported for the benchmark contains both scans.
        const auto started = std::chrono::steady_clock::now();
        recognised = dt::scan_documents_worker(folder.recognised, {}, {}, links([](const dt::DocTermsProgress&) {}));
        recognised_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["files"] = double(folder.all.paths.size());
    state.counters["files_read"] = double(result.files_read);
    state.counters["skipped"] = double(result.skipped.size());
    state.counters["ocr_pages"] = double(result.ocr_pages);
    state.counters["candidates"] = double(result.candidates.size());
    // The divisor is the number of files plus the pages recognised in the first scan, since both
    // can give rise to events.
    state.counters["events_per_file_and_page"] = double(events) / double(folder.all.paths.size() + result.ocr_pages);
    // If no page was recognised, the divisor becomes 1 instead of 0.
    state.counters["s_per_recognised_page"] = recognised_seconds / double(std::max<std::uint64_t>(1, recognised.ocr_pages));
    state.counters["peak_rss_mib"] = double(peak_rss_kib()) / 1024;
}
BENCHMARK(BM_ScanMixedFolder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_CandidateFinder(benchmark::State& state) {
    std::mt19937 random(7);
    // 4u << 20 is 4,194,304 bytes, so each pass handles a single page of 4 MiB.
    const std::string page = generated_text(random, 4u << 20);
    for (auto _ : state) {
        // A new finder is needed for each pass, because finish is called on it as an rvalue and it
        // is not used again afterwards.
        dt::CandidateFinder finder(mt::services::text::is_english_word);
        benchmark::DoNotOptimize(finder.add_page(page, false));
        finder.next_file();
        benchmark::DoNotOptimize(std::move(finder).finish({}, {}));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_CandidateFinder)->Unit(benchmark::kMillisecond);

// From the cancel request, made at the first progress event after a third of the files, to
// the scan's return.
void BM_CancelLatency(benchmark::State& state) {
    const Folder& folder = text_folder();
    double worst_ms = 0;
    for (auto _ : state) {
        dt::scan_cancel().store(false);
        std::uint64_t events = 0;
        std::chrono::steady_clock::time_point asked;
        const auto result = dt::scan_documents_worker(folder.paths, {}, {}, links([&](const dt::DocTermsProgress&) {
                                                          // The request comes at event 40. Testing for
                                                          // equality makes it happen once, so later events
                                                          // cannot move the start time forward and make the
                                                          // latency look shorter.
                                                          if (++events == kTextFiles / 3) {
                                                              asked = std::chrono::steady_clock::now();
                                                              dt::scan_cancel().store(true);
                                                          }
                                                      }));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
        // If the scan ends without being cancelled, the measured time means nothing, so the
        // benchmark is marked as failed.
        if (!result.cancelled) state.SkipWithError("the scan was not cancelled");
        worst_ms = std::max(worst_ms, ms);
    }
    // The last pass leaves the flag set, and a scan that did not clear it first would be
    // cancelled.
    dt::scan_cancel().store(false);
    state.counters["worst_cancel_ms"] = worst_ms;
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
