#pragma once
// Text recognition by tesseract, in the user's languages that have data installed, then English.

#include "platform/text_recognizer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mt::platform::linux_impl {

inline constexpr const char* kTessdataFolder = "/usr/share/tesseract-ocr/5/tessdata";

// Data names ("eng", "deu") for the languages in LANGUAGE, LC_ALL, LC_MESSAGES and LANG, then
// "eng"; only those whose data file is in `tessdata`.
std::vector<std::string> user_recognition_languages(const std::filesystem::path& tessdata);

class TesseractRecognizer final : public TextRecognizer {
public:
    explicit TesseractRecognizer(std::filesystem::path tessdata = kTessdataFolder);
    std::vector<std::string> languages() const override;
    std::optional<std::uint32_t> max_image_side() const override;
    std::expected<std::vector<RecognizedLine>, std::string> recognize(
        const Bitmap& bitmap) const override;

private:
    std::filesystem::path tessdata_;
    std::vector<std::string> languages_;
};

}  // namespace mt::platform::linux_impl
