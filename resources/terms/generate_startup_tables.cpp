// Build-time generator of the correction's start-up tables: what the program would otherwise
// work out from its embedded lists at every start, laid out to be read where it lies.
//
//   generate_startup_tables <english_words.txt> <drug_names.txt> <legal.json> <healthcare.json>
//                           <finance.json> <insurance.json> <term_phonemes.txt> <out folder>
//
// Writes into the folder: phonetic_word_table.bin (the phonetic word index over the English and
// drug-name lists), english_words.bin and drug_names.bin (the two lists' lookup tables),
// english_buckets.bin and drug_buckets.bin (their words by length), edition_term_words.bin and
// edition_term_ids.bin (the edition lists' term words and terms by id), edition_term_rows.bin (the
// edition lists' rows), term_word_keys.bin (the phonetic keys of their longer term words),
// term_sound_keys.bin (the sound-alike index's keys over the terms' phonemes), listed_term_words.bin
// (the term index's words of each list). The tables are made by the program's own builders,
// compiled in here.

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "services/correction/listed_term_words.h"
#include "services/correction/phonetic_index.h"
#include "services/correction/phonetic_word_table.h"
#include "services/correction/term_sound_keys.h"
#include "services/correction/term_word_keys.h"
#include "services/terms/edition_term_lists.h"
#include "services/terms/edition_term_tables.h"
#include "services/terms/term_row_table.h"
#include "services/text/word_list_text.h"

namespace {

using namespace mt::services;

bool read_file(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return static_cast<bool>(in);
}

// Written beside and renamed over the old table, so that an interrupted run leaves no half table.
bool write_file(const std::string& path, const std::string& bytes) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::cerr << "usage: generate_startup_tables <english_words.txt> <drug_names.txt> <legal.json> "
                     "<healthcare.json> <finance.json> <insurance.json> <term_phonemes.txt> <out folder>\n";
        return 2;
    }
    std::array<std::string, 7> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!read_file(argv[i + 1], texts[i])) {
            std::cerr << "generate_startup_tables: cannot read " << argv[i + 1] << "\n";
            return 1;
        }
    }
    const std::string folder = argv[8];
    const auto english = text::parse_word_list(texts[0], text::kEnglishWordsShape);
    const auto drug_names = text::parse_word_list(texts[1], text::kDrugNamesShape);
    const auto phonetic = write_phonetic_word_table(correction::build_phonetic_word_index(drug_names, english),
                                                    texts[1], texts[0]);
    const auto english_buckets = text::write_word_bucket_table(english, text::kEnglishBucketShape, texts[0]);
    const auto drug_buckets = text::write_word_bucket_table(drug_names, text::kDrugNameBucketShape, texts[1]);
    for (const auto* made : {&phonetic, &english_buckets, &drug_buckets}) {
        if (!*made) {
            std::cerr << "generate_startup_tables: " << made->error() << "\n";
            return 1;
        }
    }
    const auto edition = terms::build_edition_tables({texts[2], texts[3], texts[4], texts[5]});
    const auto edition_rows = terms::write_term_row_table({texts[2], texts[3], texts[4], texts[5]});
    if (!edition_rows) {
        std::cerr << "generate_startup_tables: " << edition_rows.error() << "\n";
        return 1;
    }
    std::array<std::vector<DictionaryTerm>, 4> lists;
    for (std::size_t list = 0; list < lists.size(); ++list) {
        auto rows = terms::parse_term_list_text(texts[2 + list], terms::kEditionCategories[list], "");
        if (!rows) {
            std::cerr << "generate_startup_tables: " << rows.error() << "\n";
            return 1;
        }
        lists[list] = std::move(*rows);
    }
    const auto term_sounds = correction::parse_term_sound_list(texts[6]);
    if (!write_file(folder + "/phonetic_word_table.bin", *phonetic) ||
        !write_file(folder + "/english_words.bin", text::write_word_lookup_table(english)) ||
        !write_file(folder + "/drug_names.bin", text::write_word_lookup_table(drug_names)) ||
        !write_file(folder + "/english_buckets.bin", *english_buckets) ||
        !write_file(folder + "/drug_buckets.bin", *drug_buckets) ||
        !write_file(folder + "/edition_term_words.bin", terms::write_term_word_table(edition)) ||
        !write_file(folder + "/edition_term_ids.bin", terms::write_term_id_table(edition)) ||
        !write_file(folder + "/edition_term_rows.bin", *edition_rows) ||
        !write_file(folder + "/listed_term_words.bin", correction::write_listed_term_words(
                                    lists, [&](std::string_view word) { return drug_names.contains(word); })) ||
        !write_file(folder + "/term_word_keys.bin", correction::write_term_word_key_table(edition.term_words)) ||
        !write_file(folder + "/term_sound_keys.bin",
                    correction::write_term_sound_key_table(correction::build_term_sound_keys(term_sounds.terms),
                                                           term_sounds.terms.size()))) {
        std::cerr << "generate_startup_tables: cannot write the tables into " << folder << "\n";
        return 1;
    }
    return 0;
}
