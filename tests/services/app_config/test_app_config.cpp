/*
 * Checks the built-in application settings through the functions that hand them out: the app
 * context, the three window descriptions and the lists of operations a window may call. The first
 * two tests compare values field by field, so a deliberate change to a setting has to be made here
 * as well. The last one puts window labels and operation names to the capability check and expects
 * both grants and refusals.
 */
#include "services/app_config/app_config.h"

#include <gtest/gtest.h>

namespace mt::services::app_config {
namespace {

TEST(AppConfig, IdentityAndPolicy) {
    auto context = generate_app_context();
    // Stops the test on failure, because the next line reads through the context.
    ASSERT_TRUE(context) << context.error();
    const auto& c = context->config;
    EXPECT_EQ(c.product_name, "Marrowtindle Healthcare");
    EXPECT_EQ(c.version, "1.6.94");
    EXPECT_EQ(application_identifier(), "com.marrowtindle.healthcare");
    EXPECT_EQ(c.content_security_policy.size(), 264u);
    // The adjacent literals join into one string, so a space lost at a line end changes the policy
    // and fails the comparison.
    EXPECT_EQ(c.content_security_policy,
              "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
              "'unsafe-inline'; img-src 'self' data: blob: https://downloads.marrowtindle.com; "
              "media-src 'self' blob: https://downloads.marrowtindle.com; connect-src 'self' "
              "https://downloads.marrowtindle.com");
    EXPECT_EQ(c.updater.public_key.size(), 152u);
    // Platform and architecture are joined by a hyphen, and the version forms the last path
    // segment.
    EXPECT_EQ(update_endpoint(c.updater, "windows", "x86_64", "1.6.94"),
              "https://downloads.marrowtindle.com/update/healthcare/windows-x86_64/1.6.94");
    EXPECT_EQ(context->default_window_icon.width, 16u);
    // Four bytes for each pixel: 16 * 16 * 4 = 1024.
    EXPECT_EQ(context->default_window_icon.rgba.size(), 1024u);
    EXPECT_NE(context->assets.find("/index.html"), nullptr);
    EXPECT_EQ(context->assets.global_scripts().size(), 3u);
}

TEST(AppConfig, TheThreeWindows) {
    auto c = app_config();
    // Must hold before the indexing below, which would otherwise read past the end of the vector.
    ASSERT_EQ(c.windows.size(), 3u);
    const auto& main = c.windows[0];
    const auto& overlay = c.windows[1];
    const auto& recall = c.windows[2];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Marrowtindle Healthcare");
    EXPECT_FALSE(main.create_at_start);
    EXPECT_EQ(main.min_inner_size->width, 320);
    EXPECT_EQ(main.min_inner_size->height, 300);
    // Red is in the top byte and alpha in the lowest, so the trailing FF means fully opaque.
    EXPECT_EQ(main.background_rgba, 0x0F172AFFu);

    EXPECT_EQ(overlay.page, "overlay.html");
    EXPECT_EQ(overlay.title, "");
    EXPECT_FALSE(overlay.visible);
    EXPECT_FALSE(overlay.decorations);
    EXPECT_TRUE(overlay.transparent);
    EXPECT_TRUE(overlay.always_on_top);
    EXPECT_TRUE(overlay.skip_taskbar);
    EXPECT_FALSE(overlay.shadow);
    EXPECT_FALSE(overlay.focus);
    EXPECT_FALSE(overlay.resizable);
    EXPECT_EQ(overlay.position->x, 600);
    EXPECT_EQ(overlay.position->y, 80);

    EXPECT_EQ(recall.title, "Quick Recall");
    EXPECT_TRUE(recall.center);
    EXPECT_FALSE(recall.resizable);
    EXPECT_TRUE(recall.shadow);
    // Compares addresses: the lookup returns a pointer into the config it was given, not a copy,
    // so the result is usable only while that config lives.
    EXPECT_EQ(find_window(c, "recall"), &c.windows[2]);

    // The page address comes from the caller, while label, visibility and size are carried over
    // from the configured window.
    auto s = window_description(overlay, "http://127.0.0.1:1/overlay.html#token=x");
    EXPECT_EQ(s.label, "overlay");
    EXPECT_FALSE(s.visible);
    EXPECT_EQ(s.inner_size.width, 480);
}

TEST(AppConfig, OnlyTheMainWindowReachesTheDesktopPlugins) {
    auto lists = capability_lists();
    const std::vector<std::string> main_only = {"plugin:dialog|message",
                                                "plugin:dialog|save",
                                                "plugin:clipboard-manager|read_text",
                                                "plugin:fs|read_text_file",
                                                "plugin:notification|notify",
                                                "plugin:global-shortcut|register",
                                                "plugin:process|restart",
                                                "plugin:shell|open",
                                                "plugin:updater|download_and_install",
                                                "plugin:autostart|enable",
                                                "plugin:window|set_size",
                                                "plugin:window|close"};
    for (const auto& op : main_only) {
        EXPECT_TRUE(platform::web::capability_allows(lists, "main", op)) << op;
        EXPECT_FALSE(platform::web::capability_allows(lists, "overlay", op)) << op;
        EXPECT_FALSE(platform::web::capability_allows(lists, "recall", op)) << op;
    }
    // The three windows share these operations, so a change that narrows one window's list fails
    // here with its label and operation.
    for (const auto& op : {"plugin:window|hide", "plugin:event|listen", "plugin:menu|popup",
                           "plugin:tray|set_menu", "plugin:app|version", "plugin:path|join",
                           "plugin:storage|load", "plugin:storage|write"}) {
        for (const auto* label : {"main", "overlay", "recall"}) {
            EXPECT_TRUE(platform::web::capability_allows(lists, label, op)) << label << " " << op;
        }
    }
    // A label outside the three windows is refused even an operation that all of them have.
    EXPECT_FALSE(platform::web::capability_allows(lists, "settings", "plugin:window|hide"));
    // The plugin name must match whole and be followed by a bar and a command: an empty command, a
    // missing bar and a longer name that merely begins with "menu" are all refused.
    EXPECT_FALSE(platform::web::capability_allows(lists, "main", "plugin:menu|"));
    EXPECT_FALSE(platform::web::capability_allows(lists, "main", "plugin:menu"));
    EXPECT_FALSE(platform::web::capability_allows(lists, "main", "plugin:menus|new"));
}

}  // namespace
}  // namespace mt::services::app_config
