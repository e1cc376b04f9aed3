#include "platform/linux/media/tesseract_recognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

namespace mt::platform::linux_impl {
namespace {

constexpr std::uint32_t kLargestSide = 2600;

struct LanguageName {
    std::string_view code;
    std::string_view data;
};
constexpr std::array<LanguageName, 24> kLanguageData = {{
    {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"nl", "nld"},
    {"pt", "por"}, {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"}, {"no", "nor"}, {"fi", "fin"},
    {"pl", "pol"}, {"cs", "ces"}, {"hu", "hun"}, {"tr", "tur"}, {"ru", "rus"}, {"uk", "ukr"},
    {"el", "ell"}, {"ro", "ron"}, {"ja", "jpn"}, {"zh", "chi_sim"}, {"ko", "kor"}, {"ar", "ara"},
}};

// "de_DE.UTF-8" gives "de".
std::string_view language_code(std::string_view locale) {
    const auto end = locale.find_first_of("_.@");
    return locale.substr(0, end);
}

void add_language(std::vector<std::string>& out, std::string_view code,
                  const std::filesystem::path& tessdata) {
    for (const auto& entry : kLanguageData) {
        if (entry.code != code) continue;
        std::error_code error;
        if (!std::filesystem::exists(tessdata / (std::string(entry.data) + ".traineddata"), error)) return;
        if (std::find(out.begin(), out.end(), entry.data) == out.end()) out.emplace_back(entry.data);
        return;
    }
}

std::string joined(const std::vector<std::string>& languages) {
    std::string out;
    for (const auto& language : languages) {
        if (!out.empty()) out.push_back('+');
        out += language;
    }
    return out;
}

struct Engine {
    std::string languages;
    tesseract::TessBaseAPI api;
};

}  // namespace

std::vector<std::string> user_recognition_languages(const std::filesystem::path& tessdata) {
    std::vector<std::string> out;
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr) continue;
        std::string_view list(value);
        while (!list.empty()) {
            const auto colon = list.find(':');
            add_language(out, language_code(list.substr(0, colon)), tessdata);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    add_language(out, "en", tessdata);
    return out;
}

TesseractRecognizer::TesseractRecognizer(std::filesystem::path tessdata)
    : tessdata_(std::move(tessdata)), languages_(user_recognition_languages(tessdata_)) {}

std::vector<std::string> TesseractRecognizer::languages() const { return languages_; }

std::optional<std::uint32_t> TesseractRecognizer::max_image_side() const { return kLargestSide; }

std::expected<std::vector<RecognizedLine>, std::string> TesseractRecognizer::recognize(
    const Bitmap& bitmap) const {
    if (languages_.empty()) return std::unexpected(std::string("no recognition language"));
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > INT_MAX / 4 ||
        bitmap.rgba.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4) {
        return std::unexpected(std::string("not a bitmap"));
    }
    // One engine per thread: loading the language data takes longer than reading a page.
    thread_local std::unique_ptr<Engine> engine;
    const std::string wanted = joined(languages_);
    if (!engine || engine->languages != wanted) {
        engine = std::make_unique<Engine>();
        engine->languages = wanted;
        engine->api.SetVariable("debug_file", "/dev/null");
        // The engine's networks run in OpenMP teams of a fixed size whose threads spin while they
        // wait; beside a decode or other busy processes those teams took ten times as long as one
        // thread. Dynamic teams are sized by the cores left free (this thread's setting).
        omp_set_dynamic(1);
        if (engine->api.Init(tessdata_.c_str(), wanted.c_str(), tesseract::OEM_DEFAULT) != 0) {
            engine.reset();
            return std::unexpected(std::string("the recognition data cannot be loaded"));
        }
    }
    tesseract::TessBaseAPI& api = engine->api;
    api.SetImage(bitmap.rgba.data(), static_cast<int>(bitmap.width), static_cast<int>(bitmap.height), 4,
                 static_cast<int>(bitmap.width * 4));
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return std::unexpected(std::string("recognition failed"));
    }
    std::vector<RecognizedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (text) {
                lines.push_back({text.get(), it->Confidence(tesseract::RIL_TEXTLINE) / 100.0F});
            }
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

}  // namespace mt::platform::linux_impl
