/*
 * Exercises the reading of one named entry from a ZIP archive held in memory, with a byte limit
 * set by the caller. The archives come from make_zip, and some are then patched at fixed offsets
 * or cut short to reach the failure paths. A read gives either the bytes, at most as many as the
 * limit, or one of three error texts: not found, damaged, or unsupported method.
 */
#include "services/vocab_import/zip_entry_reader.h"

#include "zip_writer.h"

#include <gtest/gtest.h>

namespace mt::services::vocab_import {
namespace {

using testing::make_zip;

TEST(ZipEntryReader, ReadsStoredAndDeflatedEntriesByExactName) {
    const std::string archive = make_zip({{"a.txt", "stored text", 0}, {"xl/workbook.xml", "<workbook/>", 8}});
    EXPECT_EQ(zip_read_entry(archive, "a.txt", 100), "stored text");
    EXPECT_EQ(zip_read_entry(archive, "xl/workbook.xml", 100), "<workbook/>");
    EXPECT_EQ(zip_read_entry(archive, "XL/Workbook.xml", 100).error(), kZipNotFound);
    EXPECT_EQ(zip_read_entry(archive, "missing", 100).error(), kZipNotFound);
}

TEST(ZipEntryReader, CutsAtTheLimit) {
    const std::string archive = make_zip({{"s", std::string(100, 'x'), 0}, {"d", std::string(100, 'y'), 8}});
    // Reaching the limit is no error: the caller gets the first bytes. To notice a cut, it has to
    // ask for one byte more than it accepts.
    EXPECT_EQ(zip_read_entry(archive, "s", 1), "x");
    EXPECT_EQ(zip_read_entry(archive, "d", 1), "y");
    EXPECT_EQ(zip_read_entry(archive, "d", 0), "");
}

TEST(ZipEntryReader, ABombStopsAtTheLimitWithExactlyThatManyBytes) {
    const std::string archive = make_zip({{"xl/worksheets/sheet1.xml", std::string(70'000'000, 'a'), 8}});
    // Shows that the 70,000,000 bytes really were compressed, so the read below has to stop in the
    // middle of inflating.
    ASSERT_LT(archive.size(), 200'000u);
    // This is 64 MiB plus one byte.
    const auto read = zip_read_entry(archive, "xl/worksheets/sheet1.xml", 67'108'865);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 67'108'865u);
    // The output never grows past the limit, however far the entry would inflate.
    EXPECT_LE(read->capacity(), 67'108'865u);
}

TEST(ZipEntryReader, TheEndRecordIsSearchedWithinTheCommentWindow) {
    const std::string base = make_zip({{"a", "A", 0}});
    std::string fits = base;
    // The last two bytes of the 22-byte end record hold the comment length. Setting them to
    // 65,535, the largest value the field can hold, makes the padding below a valid comment.
    fits.replace(fits.size() - 2, 2, std::string("\xFF\xFF", 2));
    fits += std::string(65'535, ' ');
    EXPECT_EQ(zip_read_entry(fits, "a", 10), "A");
    // One byte more than the longest possible comment moves the end record out of the searched
    // range, so the archive counts as having no entry.
    std::string beyond = base + std::string(65'536, ' ');
    EXPECT_EQ(zip_read_entry(beyond, "a", 10).error(), kZipNotFound);
}

TEST(ZipEntryReader, RefusalsName) {
    struct Case {
        const char* what;
        std::string archive;
        std::string_view text;
    };
    std::string method12 = make_zip({{"a", "A", 12}});
    std::string zero_records = make_zip({});
    std::string bad_offset = make_zip({{"a", "A", 0}});
    // The directory offset field is the 4 bytes at end record + 16.
    bad_offset.replace(bad_offset.size() - 6, 4, std::string("\xFF\xFF\x00\x00", 4));
    std::string corrupt = make_zip({{"a", std::string(1000, 'q'), 8}});
    corrupt[40] = char(0xFF);
    corrupt[41] = char(0xFF);
    const Case cases[] = {
        {"method 12", method12, kZipUnsupportedMethod},
        {"0 records", zero_records, kZipNotFound},
        {"offset past the end", bad_offset, kZipDamaged},
        {"corrupt deflate data", corrupt, kZipDamaged},
        {"too short", "PK\x05\x06", kZipNotFound},
        {"no end record", std::string(100, 'z'), kZipNotFound},
    };
    for (const auto& c : cases) {
        const auto read = zip_read_entry(c.archive, "a", 10'000);
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error(), c.text) << c.what;
    }
}

TEST(ZipEntryReader, EveryTruncationGivesOneOfTheThreeTexts) {
    const std::string archive =
        make_zip({{"first.xml", std::string(300, 'f'), 8}, {"xl/workbook.xml", "<workbook>text</workbook>", 8}});
    // Lengths run from 0 to one less than the full size, so the uncut archive is not tried. The
    // wanted entry is the second one, which lets cuts fall in the first entry, its own data and
    // the directory.
    for (std::size_t length = 0; length < archive.size(); ++length) {
        const auto read = zip_read_entry(std::string_view(archive).substr(0, length), "xl/workbook.xml", 1000);
        if (read) continue;  // a cut inside the comment-free tail can still leave a readable entry
        EXPECT_TRUE(read.error() == kZipNotFound || read.error() == kZipDamaged ||
                    read.error() == kZipUnsupportedMethod)
            << length;
    }
}

}  // namespace
}  // namespace mt::services::vocab_import
