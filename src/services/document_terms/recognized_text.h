#pragma once
// PDF pages and pictures read through text recognition: every PDF page is drawn and read (no
// text layer is taken), every picture frame is read upright, at sizes the recogniser can use.

#include "platform/pdf_reader.h"
#include "platform/picture_decoder.h"
#include "platform/text_recognizer.h"
#include "services/document_terms/page_text.h"
#include "services/document_terms/scan_progress.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace mt::services::document_terms {

inline constexpr std::uint64_t kPageLimit = 1000;
inline constexpr std::uint32_t kDefaultLargestSide = 2600;
inline constexpr double kPageScaleLimit = 2.25;
inline constexpr std::uint32_t kSmallPictureTarget = 1600;
inline constexpr double kEnlargementLimit = 3;
inline constexpr float kConfidenceThreshold = 0.4F;

inline constexpr std::string_view kNoRecognition =
    "cannot be read: text recognition is not installed for your language on this PC";
inline constexpr std::string_view kCouldNotOpen = "could not be opened";
inline constexpr std::string_view kPdfNotOpened = "could not be opened (it may be password protected)";
inline constexpr std::string_view kPdfDamaged = "could not be opened (it is damaged or not a PDF)";
inline constexpr std::string_view kNotAPicture = "could not be opened as a picture";
inline constexpr std::string_view kNotRecognized = "could not be read by text recognition";

struct DocumentReaders {
    const platform::PdfReader& pdf;
    const platform::PictureDecoder& pictures;
    const platform::TextRecognizer& recognizer;
};

struct PagesRead {
    std::vector<PageText> pages;  // each with `ocr` set
    std::uint64_t failed = 0;     // pages or frames attempted that could not be read
};

using PagesResult = std::expected<PagesRead, std::string>;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size a page is drawn at: fitted to the recogniser's largest side, at most 2.25 times its
// own size, rounded half away from zero.
PixelSize page_render_size(platform::PageSize page, std::uint32_t largest_side);
// The size a bitmap is recognised at: shrunk to the largest side, or a small one enlarged
// toward 1600 pixels at most threefold; rounded down.
PixelSize recognition_size(std::uint32_t width, std::uint32_t height, std::uint32_t largest_side);

// Lines below 0.4 confidence dropped, each kept line trimmed and ended by a line feed.
std::string join_ocr_lines(const std::vector<platform::RecognizedLine>& lines);

PagesResult read_pdf_text(const DocumentReaders& readers, const std::filesystem::path& path,
                          const ScanProgressContext& progress);
PagesResult read_picture_text(const DocumentReaders& readers, const std::filesystem::path& path,
                              const ScanProgressContext& progress);

}  // namespace mt::services::document_terms
