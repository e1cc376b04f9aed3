#pragma once
// The pack of page files the page build produced, compiled into the program.

#include <string_view>

namespace mt::services::app_config {

std::string_view embedded_pages();

}  // namespace mt::services::app_config
