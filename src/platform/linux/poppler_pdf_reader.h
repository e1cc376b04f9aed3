#pragma once
// PDF pages drawn by poppler.

#include "platform/pdf_reader.h"

namespace mt::platform::linux_impl {

class PopplerPdfReader final : public PdfReader {
public:
    PopplerPdfReader();
    std::unique_ptr<PdfDocument> open(std::string_view bytes) const override;
};

}  // namespace mt::platform::linux_impl
