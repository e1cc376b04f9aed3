#pragma once
// PDF pages drawn by poppler. Poppler cannot be told to stop a page, and one page can hold work
// without end (a content stream of a gigabyte, forms drawn within forms), so each page is drawn
// in a child process within the given bounds.

#include "platform/pdf_reader.h"
#include "platform/posix/bounded_child.h"

namespace mt::platform::linux_impl {

class PopplerPdfReader final : public PdfReader {
public:
    explicit PopplerPdfReader(ChildBounds page_bounds = {});
    std::unique_ptr<PdfDocument> open(std::string_view bytes) const override;
    bool is_password_protected(std::string_view bytes) const override;

  private:
    ChildBounds page_bounds_;
};

}  // namespace mt::platform::linux_impl
