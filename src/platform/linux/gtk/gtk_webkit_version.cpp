/*
 * Formats the three version numbers that WebKitGTK reports at run time into one text.
 */
#include "platform/linux/gtk/gtk_webkit_version.h"

#include <webkit2/webkit2.h>

#include <fmt/format.h>

namespace mt::platform::linux_impl {

std::string webkit_version_text() {
    return fmt::format("WebKitGTK {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                       webkit_get_micro_version());
}

}  // namespace mt::platform::linux_impl
