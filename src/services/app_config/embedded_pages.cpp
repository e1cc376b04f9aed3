#include "services/app_config/embedded_pages.h"

namespace mt::services::app_config {

// Replaced by the page build's pack once the ui build is wired.
std::string_view embedded_pages() { return {}; }

}  // namespace mt::services::app_config
