#pragma once
// Reading a word-list file the user chose: the whole file into memory, the refusals for what is
// no word list (each says what to do instead), the choice of reader by content, and that
// reader's rows with the text encoding filled in. Touches no shared state.

#include "services/vocab_import/import_rows.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mt::services::vocab_import {

inline constexpr std::uint64_t kMaxVocabFileBytes = 209'715'200;

inline constexpr std::string_view kCouldNotOpen = "Could not open the file.";
inline constexpr std::string_view kChooseAFile = "Choose a file.";
inline constexpr std::string_view kCouldNotRead = "Could not read the file.";
inline constexpr std::string_view kFileEmpty = "The file is empty.";
inline constexpr std::string_view kIsPdf =
    "This is a PDF, not a word list. To find names and terms in a PDF, use Terms from your "
    "documents.";
inline constexpr std::string_view kIsOldOffice =
    "This is an older Office file (.xls or .doc). Open it in Excel or Word and save it as CSV "
    "UTF-8 or plain text first.";
inline constexpr std::string_view kIsRichText =
    "This is a rich text file. Save it as plain text (.txt) first.";
inline constexpr std::string_view kIsWordDocument =
    "This is a Word document, not a word list. Save it as plain text (.txt), or use Terms from "
    "your documents to find terms in it.";
inline constexpr std::string_view kNotWordListContent =
    "This file is not a word list Marrowtindle can read. Choose a text, CSV, Excel, Dragon or "
    "Marrowtindle export file.";
inline constexpr std::string_view kNotDragonXml =
    "This XML file is not a Dragon custom word export. In Dragon, use Export custom word and "
    "phrase list, or save the list as plain text.";
inline constexpr std::string_view kIsTeamPack = "This is a team pack. Import it in Team packs.";
inline constexpr std::string_view kOnlyFirstWorksheet = "Only the first worksheet is read.";
// The longest line the line-based readers (text, CSV, tab-separated, Dragon lists) take: a
// word list's line holds a term and its alternatives, and a longer one would only grow the
// parsed copies by the size of the file.
inline constexpr std::size_t kMaxVocabLineBytes = 64 * 1024;
inline constexpr std::string_view kLineTooLong =
    "This file has a line longer than 64 KB, and a word list has one term per line. Check that "
    "this is the word list you meant, or save it as CSV or plain text with one term per line.";

// "The file is too large. Word lists can be up to 200 MB."
std::string file_too_large_message();

// `categories`: the allowed category ids, used by the table reader only.
std::expected<ImportRead, std::string> read_vocab_file(const std::string& path,
                                                       const std::vector<std::string>& categories);

// The part of the path's last "/" component after its last dot, ASCII lower-cased; empty when
// it has none.
std::string file_extension(std::string_view path);

// The last "/" component of the path.
std::string_view final_component(std::string_view path);

}  // namespace mt::services::vocab_import
