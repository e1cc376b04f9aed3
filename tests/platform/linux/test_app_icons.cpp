// Other applications' icons on the real desktop: from a window of the application, else from
// its desktop entry through the icon theme, as PNG bytes.

#include "desktop_session.h"

#include "platform/linux/gtk/gtk_app_icons.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace mt::platform::linux_impl {
namespace {

using testing::pump_until;

struct Picture {
    int width = 0;
    int height = 0;
    std::uint32_t first_pixel = 0;  // 0xAARRGGBB
};

Picture decoded(const std::vector<std::uint8_t>& png) {
    Picture picture;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        picture.width = gdk_pixbuf_get_width(pixbuf);
        picture.height = gdk_pixbuf_get_height(pixbuf);
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
        const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        picture.first_pixel = (alpha ? std::uint32_t(p[3]) << 24 : 0xFF000000u) |
                              std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return picture;
}

GdkPixbuf* filled(int size, guint32 rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, rgba);
    return pixbuf;
}

// get_app_icon answered null for every application: the overlay never showed an icon.
TEST(AppIcons, AnApplicationsIconComesFromItsWindowElseFromItsDesktopEntry) {
    std::string why;
    ASSERT_TRUE(testing::start_desktop_once(why)) << why;
    auto icons = make_gtk_app_icons();
    ASSERT_TRUE(icons) << icons.error();

    // A window of this test program with a small red and a larger blue icon: the one nearest
    // the drawn size, and at least as large, is taken.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_wmclass(GTK_WINDOW(window), "notes-of-the-test", "NotesOfTheTest");
    GList* list = nullptr;
    list = g_list_append(list, filled(16, 0xFF0000FF));
    list = g_list_append(list, filled(48, 0x0000FFFF));
    list = g_list_append(list, filled(128, 0x00FF00FF));
    gtk_window_set_icon_list(GTK_WINDOW(window), list);
    g_list_free_full(list, g_object_unref);
    gtk_widget_show(window);

    std::optional<std::vector<std::uint8_t>> png;
    ASSERT_TRUE(pump_until([&] {
        auto answer = (*icons)->icon_png("NotesOfTheTest");
        if (answer && *answer) png = **answer;
        return png.has_value();
    }));
    const Picture picture = decoded(*png);
    EXPECT_EQ(picture.width, 48);
    EXPECT_EQ(picture.height, 48);
    EXPECT_EQ(picture.first_pixel, 0xFF0000FFu);
    // The executable's name finds the same window, in any letter case.
    auto by_program = (*icons)->icon_png("TEST_PLATFORM_LINUX");
    ASSERT_TRUE(by_program && *by_program);
    EXPECT_EQ(decoded(**by_program).width, 48);
    gtk_widget_destroy(window);

    // No window, but a desktop entry whose icon the theme draws.
    auto entry = (*icons)->icon_png("chromium");
    ASSERT_TRUE(entry && *entry) << "chromium's desktop entry gave no icon";
    EXPECT_EQ(decoded(**entry).width, 32);

    auto unknown = (*icons)->icon_png("no-such-application");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);
}

}  // namespace
}  // namespace mt::platform::linux_impl
