/*
 * Keeps the embedded pack's header away from the callers of embedded_pages.
 */
#include "services/app_config/embedded_pages.h"

#include "embedded/ui_pages.h"

namespace mt::services::app_config {

std::string_view embedded_pages() { return embedded::ui_pages(); }

}  // namespace mt::services::app_config
