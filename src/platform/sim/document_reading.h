#pragma once
// Scripted PDF documents, pictures and text recognition for tests. A sim bitmap's pixel bytes
// hold the name of the content drawn on it (a page or a frame), which the sim recogniser looks
// up in its script; sizes are real, so every size the readers ask for is recorded.

#include "platform/pdf_reader.h"
#include "platform/picture_decoder.h"
#include "platform/text_recognizer.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mt::platform::sim {

struct SimPage {
    PageSize size{816, 1056};
    std::string content;  // what the recogniser reads off the drawn page
    bool fails = false;   // drawing the page fails
};

struct SimPdf {
    bool locked = false;
    std::vector<SimPage> pages;
};

class SimPdfReader final : public PdfReader {
public:
    // A file whose bytes equal `bytes` opens as `pdf`; any other bytes do not open.
    void add(std::string bytes, SimPdf pdf);
    std::unique_ptr<PdfDocument> open(std::string_view bytes) const override;
    bool is_password_protected(std::string_view bytes) const override;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rendered_sizes() const;

private:
    friend class SimPdfDocument;
    void record_render(std::uint32_t width, std::uint32_t height) const;
    mutable std::mutex mutex_;
    std::map<std::string, SimPdf, std::less<>> documents_;
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> rendered_;
};

struct SimFrame {
    std::uint32_t width = 1000;
    std::uint32_t height = 800;
    std::string content;
    bool fails = false;  // decoding the frame fails
};

class SimPictureDecoder final : public PictureDecoder {
public:
    void add(std::string bytes, std::vector<SimFrame> frames);
    std::unique_ptr<Picture> open(std::string_view bytes) const override;
    std::expected<Bitmap, std::string> scale(const Bitmap& bitmap, std::uint32_t width,
                                             std::uint32_t height) const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<SimFrame>, std::less<>> pictures_;
};

class SimTextRecognizer final : public TextRecognizer {
public:
    using Result = std::expected<std::vector<RecognizedLine>, std::string>;

    std::vector<std::string> languages() const override;
    std::optional<std::uint32_t> max_image_side() const override;
    // Content without a script reads as no lines.
    Result recognize(const Bitmap& bitmap) const override;

    void set_languages(std::vector<std::string> languages);
    void set_max_image_side(std::optional<std::uint32_t> side);
    void script(std::string content, Result result);
    // Called with the content before it is read (a test blocks here to hold a scan mid-page).
    void set_before_recognize(std::function<void(const std::string& content)> hook);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> recognized_sizes() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> languages_{"eng"};
    std::optional<std::uint32_t> max_side_ = 2600;
    std::map<std::string, Result, std::less<>> script_;
    std::function<void(const std::string&)> before_;
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> recognized_;
};

// The bitmap the sim draws for `content`.
Bitmap sim_bitmap(std::uint32_t width, std::uint32_t height, std::string_view content);

}  // namespace mt::platform::sim
