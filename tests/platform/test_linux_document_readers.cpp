// The Linux document readers on real files: poppler, leptonica and tesseract, and hostile input.
#include "platform/linux/media/leptonica_picture_decoder.h"
#include "platform/linux/media/poppler_pdf_reader.h"
#include "platform/linux/media/tesseract_recognizer.h"
#include "services/document_terms/recognized_text.h"
#include "support/test_files.h"

#include <allheaders.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <fmt/format.h>

#include <sys/wait.h>

namespace mt::platform::linux_impl {
namespace {

namespace dt = services::document_terms;

// A PDF of US Letter pages, one word in large type on each; poppler rebuilds the missing
// cross-reference table.
std::string pdf_with_words(const std::vector<std::string>& words) {
    std::string kids;
    std::string objects;
    int next = 4;
    for (const auto& word : words) {
        const int page = next++;
        const int content = next++;
        kids += std::to_string(page) + " 0 R ";
        const std::string stream = "BT /F1 72 Tf 72 600 Td (" + word + ") Tj ET";
        objects += std::to_string(page) + " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                   "/Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(content) +
                   " 0 R >> endobj\n";
        objects += std::to_string(content) + " 0 obj << /Length " + std::to_string(stream.size()) +
                   " >> stream\n" + stream + "\nendstream endobj\n";
    }
    return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(words.size()) +
           " >> endobj\n3 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n" +
           objects + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

// One page whose drawing never ends in practice: each of `levels` forms draws the next ten
// times, so the page strokes 10^levels lines from a file of a few kilobytes.
std::string pdf_bomb(int levels) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /X0 5 0 R >> >> "
        "/Contents 4 0 R >>",
    };
    const auto stream = [](const std::string& dictionary, const std::string& content) {
        return "<< " + dictionary + " /Length " + std::to_string(content.size()) + " >> stream\n" + content +
               "\nendstream";
    };
    objects.push_back(stream("", "/X0 Do"));
    for (int level = 0; level < levels; ++level) {
        const bool leaf = level + 1 == levels;
        std::string content;
        for (int i = 0; i < 10; ++i) content += leaf ? "0 0 m 612 792 l S " : "/X" + std::to_string(level + 1) + " Do ";
        const std::string resources =
            leaf ? "" : "/Resources << /XObject << /X" + std::to_string(level + 1) + " " + std::to_string(6 + level) + " 0 R >> >>";
        objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources, content));
    }
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj " + objects[i] + " endobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
    out += "trailer << /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

class LinuxDocumentReaders : public ::testing::Test {
  public:
    LinuxDocumentReaders() { dt::scan_cancel().store(false); }
    dt::DocumentReaders readers() { return {.pdf = pdf, .pictures = pictures, .recognizer = recognizer}; }
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / name;
        mt::testing::write_file(path, bytes);
        return path;
    }
    // The first page of `words` drawn by poppler, written by leptonica in `format`.
    std::string picture_of(const std::string& word, l_int32 format, int frames = 1) {
        auto document = pdf.open(pdf_with_words({word}));
        EXPECT_TRUE(document);
        auto bitmap = document->render_page(0, 816, 1056);
        EXPECT_TRUE(bitmap);
        PIX* pix = pixCreate(816, 1056, 32);
        for (std::uint32_t y = 0; y < 1056; ++y) {
            for (std::uint32_t x = 0; x < 816; ++x) {
                const auto* p = &bitmap->rgba[(y * 816 + x) * 4];
                pixSetRGBPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), p[0], p[1], p[2]);
            }
        }
        const auto path = folder.path() / ("picture" + std::to_string(format));
        if (format == IFF_PNG) {
            pixWrite(path.c_str(), pix, IFF_PNG);
        } else {
            for (int i = 0; i < frames; ++i) pixWriteTiff(path.c_str(), pix, IFF_TIFF_ZIP, i == 0 ? "w" : "a");
        }
        pixDestroy(&pix);
        return mt::testing::read_file(path);
    }

    mt::testing::TemporaryFolder folder;
    PopplerPdfReader pdf;
    LeptonicaPictureDecoder pictures;
    TesseractRecognizer recognizer;
    dt::ScanProgressContext progress;
};

TEST_F(LinuxDocumentReaders, ReadsWordsOffDrawnPdfPagesAndPictures) {
    ASSERT_FALSE(recognizer.languages().empty());
    auto read = dt::read_pdf_text(readers(), file("a.pdf", pdf_with_words({"Zanzibar", "Quixote"})), progress);
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->pages.size(), 2U);
    EXPECT_NE(read->pages[0].text.find("Zanzibar"), std::string::npos) << read->pages[0].text;
    EXPECT_NE(read->pages[1].text.find("Quixote"), std::string::npos) << read->pages[1].text;

    auto png = dt::read_picture_text(readers(), file("a.png", picture_of("Marmalade", IFF_PNG)), progress);
    ASSERT_TRUE(png) << png.error();
    EXPECT_NE(png->pages.at(0).text.find("Marmalade"), std::string::npos) << png->pages[0].text;

    const auto tiff = pictures.open(picture_of("Tiff", IFF_TIFF_ZIP, 3));
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->frame_count(), 3U);
    EXPECT_TRUE(tiff->frame(2));
}

// The PNG with its header's width and height replaced (and the header's checksum made again).
std::string png_declaring(std::string png, std::uint32_t width, std::uint32_t height) {
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    std::uint32_t crc = 0xFFFFFFFFu;  // over the chunk's type and data: bytes 12 to 28
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(png[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    return png;
}

// Before, a header declaring 100,000 x 100,000 cost 571 MB before the picture was refused.
TEST_F(LinuxDocumentReaders, APictureDeclaringTooManyPixelsIsRefusedBeforeItIsDecoded) {
    const std::string png = picture_of("Big", IFF_PNG);
    ASSERT_EQ(png.substr(12, 4), "IHDR");
    for (const auto [width, height] : {std::pair{100'000u, 100'000u}, std::pair{20'000u, 20'000u}}) {
        const auto picture = pictures.open(png_declaring(png, width, height));
        ASSERT_TRUE(picture) << width;
        const auto frame = picture->frame(0);
        ASSERT_FALSE(frame) << width;
        EXPECT_EQ(frame.error(), "the picture is too large: at most 80 million pixels can be read");
    }
}

TEST_F(LinuxDocumentReaders, RefusesLockedDamagedAndTruncatedFiles) {
    const auto plain = file("plain.pdf", pdf_with_words({"Secret"}));
    const auto locked = folder.path() / "locked.pdf";
    // qpdf answers 3 when it only warns (here: the rebuilt cross-reference table).
    const int status = std::system(
        ("qpdf --encrypt user owner 256 -- " + plain.string() + " " + locked.string() + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << status;
    ASSERT_TRUE(std::filesystem::exists(locked));
    EXPECT_EQ(dt::read_pdf_text(readers(), locked, progress).error(), dt::kPdfNotOpened);
    // Before, a damaged file was said to be password protected.
    EXPECT_EQ(dt::read_pdf_text(readers(), file("garbage.pdf", "this is no PDF at all"), progress).error(),
              dt::kPdfDamaged);
    EXPECT_EQ(dt::read_pdf_text(readers(), file("cut.pdf", pdf_with_words({"Cut"}).substr(0, 40)), progress).error(),
              dt::kPdfDamaged);
    const std::string png = picture_of("Cut", IFF_PNG);
    EXPECT_EQ(dt::read_picture_text(readers(), file("cut.png", png.substr(0, png.size() / 3)), progress).error(),
              dt::kNotAPicture);
}

// Before, a page whose drawing never ends held the scan (and every later scan) for good, and a
// cancel was seen only once poppler returned.
TEST_F(LinuxDocumentReaders, APageThatNeverEndsIsBoundedAndCancelled) {
    using Clock = std::chrono::steady_clock;
    const std::string bomb = pdf_bomb(9);
    // Well above what an ordinary page takes to draw in a sanitizer build on a loaded machine
    // (1.5 s was seen refusing one), far below what the bomb takes.
    const PopplerPdfReader bounded({.time = std::chrono::milliseconds(4000)});
    auto document = bounded.open(bomb);
    ASSERT_TRUE(document);
    auto started = Clock::now();
    auto drawn = document->render_page(0, 200, 260);
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error(), "the page took too long to draw");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    // The same bounds still let an ordinary page through.
    auto ordinary = bounded.open(pdf_with_words({"Plain"}));
    ASSERT_TRUE(ordinary);
    EXPECT_TRUE(ordinary->render_page(0, 200, 260));

    // The scan's cancel ends the drawing within a second of the cancel, whatever the page's own
    // bound. Timed from the cancel itself: on a loaded machine the cancelling thread can wake
    // well after its 300 ms.
    std::atomic<bool> stop{false};
    auto unbounded = pdf.open(bomb);
    ASSERT_TRUE(unbounded);
    Clock::time_point cancelled;
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelled = Clock::now();
        stop.store(true);
    });
    drawn = unbounded->render_page(0, 200, 260, &stop);
    const auto ended = Clock::now();
    cancel.join();
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error(), "the scan was cancelled");
    EXPECT_LT(ended - cancelled, std::chrono::seconds(1));
}

TEST_F(LinuxDocumentReaders, SurvivesTruncatedAndFlippedFiles) {
    const std::vector<std::string> originals = {pdf_with_words({"Hostile"}), picture_of("Hostile", IFF_PNG),
                                                picture_of("Hostile", IFF_TIFF_ZIP, 2)};
    std::mt19937 random(27);
    for (const auto& original : originals) {
        for (int round = 0; round < 12; ++round) {
            std::string bytes = original;
            if (round % 2 == 0) {
                bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random));
            } else {
                for (int flip = 0; flip < 8 && !bytes.empty(); ++flip) {
                    bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)] ^=
                        static_cast<char>(1 << (flip % 8));
                }
            }
            if (auto document = pdf.open(bytes)) {
                for (std::uint64_t page = 0; page < document->page_count(); ++page) {
                    if (document->page_size(page)) (void)document->render_page(page, 200, 260);
                }
            }
            if (auto picture = pictures.open(bytes)) {
                for (std::uint64_t frame = 0; frame < picture->frame_count(); ++frame) {
                    if (auto bitmap = picture->frame(frame)) (void)recognizer.recognize(*bitmap);
                }
            }
        }
    }
}

}  // namespace
}  // namespace mt::platform::linux_impl

namespace mt::platform::linux_impl {
namespace {

// The languages come from the environment in its order, each kept once and only with its data
// installed, then English.
TEST(RecognitionLanguages, FollowTheEnvironmentAndTheInstalledData) {
    mt::testing::TemporaryFolder tessdata;
    for (const char* data : {"eng", "deu", "fra", "nor"}) {
        mt::testing::write_file(tessdata.path() / (std::string(data) + ".traineddata"), "x");
    }
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {nullptr, nullptr, nullptr, nullptr, {"eng"}},
        {"de_DE:fr", nullptr, nullptr, nullptr, {"deu", "fra", "eng"}},
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8", {"fra", "deu", "eng"}},
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", {"eng"}},  // no Portuguese data here
        {"nb_NO:no:nb", nullptr, nullptr, "sr@latin", {"nor", "eng"}},
        {"C", "POSIX", nullptr, "", {"eng"}},
        {"::de", nullptr, nullptr, nullptr, {"deu", "eng"}},
    };
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> variables[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        for (const auto& [name, value] : variables) {
            if (value == nullptr) {
                ::unsetenv(name);
            } else {
                ::setenv(name, value, 1);
            }
        }
        EXPECT_EQ(user_recognition_languages(tessdata.path()), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
    }
    std::filesystem::remove(tessdata.path() / "eng.traineddata");
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "pt_BR.UTF-8", 1);
    EXPECT_TRUE(user_recognition_languages(tessdata.path()).empty());
}

}  // namespace
}  // namespace mt::platform::linux_impl
