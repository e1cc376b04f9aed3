#pragma once
// The version of the WebKitGTK library the program's windows draw their pages with.

#include <string>

namespace mt::platform::linux_impl {

// "WebKitGTK 2.44.1": the library linked in, asked at run time.
std::string webkit_version_text();

}  // namespace mt::platform::linux_impl
