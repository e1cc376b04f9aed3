#include "support/fuzz_entries.h"

#include "base/strict_json.h"
#include "services/backup/backup_payload_reader.h"
#include "services/backup/encrypted_backup.h"
#include "services/document_terms/document_text.h"
#include "services/dragon_commands/dragon_commands_xml.h"
#include "services/audio/wav_reader.h"
#include "services/packs/pack_reader.h"
#include "services/support/help_manifest.h"
#include "services/vocab_import/delimited_text.h"
#include "services/vocab_import/dragon_word_list.h"
#include "services/vocab_import/dragon_word_xml.h"
#include "services/vocab_import/xlsx_reader.h"
#include "services/vocab_import/xml_pull_reader.h"
#include "services/vocab_import/zip_entry_reader.h"

#include <array>
#include <cstdio>
#include <vector>

namespace mt::testing {
namespace {

namespace vi = services::vocab_import;

void wav(std::string_view bytes) {
    // fmemopen refuses an empty buffer; an empty file is the same refusal as a short one.
    std::string copy(bytes);
    copy.push_back('\0');
    std::FILE* file = ::fmemopen(copy.data(), bytes.size() + (bytes.empty() ? 1 : 0), "rb");
    if (file == nullptr) return;
    if (auto reader = services::audio::WavReader::open(file, 512)) {
        std::vector<float> values(1000);
        while (!reader->at_end()) reader->next_samples(values);
    }
    std::fclose(file);
}

void zip(std::string_view bytes) {
    (void)vi::zip_read_entry(bytes, "xl/workbook.xml", 1 << 20);
    (void)vi::zip_read_entry(bytes, "word/document.xml", 1 << 20);
}

void xml(std::string_view bytes) {
    vi::XmlReader reader{.text = bytes};
    for (int guard = 0; guard < 1'000'000; ++guard) {
        const vi::XmlToken token = vi::next_xml_token(reader);
        if (token.kind == vi::XmlTokenKind::EndOfInput) break;
        if (token.kind == vi::XmlTokenKind::Start) (void)vi::parse_xml_attributes(token.attributes, "name");
    }
}

void csv(std::string_view bytes) {
    for (const char delimiter : {',', ';', '\t'}) (void)vi::parse_delimited_text(bytes, delimiter);
    (void)vi::detect_table_delimiter(bytes);
}

void xlsx(std::string_view bytes) { (void)vi::read_xlsx_rows(bytes); }

void docx(std::string_view bytes) { (void)services::document_terms::read_docx_text(bytes); }

void pack(std::string_view bytes) { (void)services::packs::parse_pack_file(bytes); }

void backup(std::string_view bytes) {
    (void)services::backup::read_encrypted_backup(bytes);
    (void)services::backup::read_backup_data(bytes);
}

void dragon_words(std::string_view bytes) {
    (void)vi::read_dragon_word_xml(bytes);
    (void)vi::read_dragon_word_list(bytes);
}

void dragon_commands(std::string_view bytes) { (void)services::dragon::parse_my_commands_xml(bytes); }

void strict_json(std::string_view bytes) { (void)base::parse_strict_json<>(bytes); }

void help(std::string_view bytes) {
    (void)services::read_help_manifest(bytes);
    (void)services::read_cached_manifest(bytes);
    (void)services::read_help_video_url(bytes);
}

constexpr std::array kEntries = {
    FuzzEntry{"wav", wav},
    FuzzEntry{"zip", zip},
    FuzzEntry{"xml", xml},
    FuzzEntry{"csv", csv},
    FuzzEntry{"xlsx", xlsx},
    FuzzEntry{"docx", docx},
    FuzzEntry{"pack", pack},
    FuzzEntry{"backup", backup},
    FuzzEntry{"dragon_words", dragon_words},
    FuzzEntry{"dragon_commands", dragon_commands},
    FuzzEntry{"strict_json", strict_json},
    FuzzEntry{"help", help},
};

}  // namespace

std::span<const FuzzEntry> fuzz_entries() { return kEntries; }

}  // namespace mt::testing
