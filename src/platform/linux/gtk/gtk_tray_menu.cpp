/*
 * Turns the tray's menu data into GTK widgets by visiting each entry's variant, with submenus
 * going through the same fill function again. The items share one handler through a shared pointer
 * and carry their own ids in their signals, so the finished menu no longer needs the data it was
 * built from.
 */
#include "platform/linux/gtk/gtk_tray_menu.h"

#include <memory>

#include <gtk/gtk.h>

namespace mt::platform::linux_impl {
namespace {

using SharedHandler = std::shared_ptr<const TrayItemHandler>;

// What an item's "activate" signal carries; freed with the item.
struct ItemChoice {
    // Shared with the other items of the menu; the handler lives until the last of them is freed.
    SharedHandler handler;
    std::string id;
};

void item_activated(GtkMenuItem*, gpointer data) {
    const auto* choice = static_cast<const ItemChoice*>(data);
    // An empty handler is allowed, and the choice then does nothing.
    if (*choice->handler) (*choice->handler)(choice->id);
}

void connect_choice(GtkWidget* item, const SharedHandler& handler, const std::string& id) {
    g_signal_connect_data(
        item, "activate", G_CALLBACK(item_activated), new ItemChoice{handler, id},
        [](gpointer data, GClosure*) { delete static_cast<ItemChoice*>(data); }, GConnectFlags{});
}

// Declared ahead because EntryWidget and fill_menu call each other for submenus.
void fill_menu(GtkMenuShell* shell, const std::vector<TrayMenuEntry>& entries,
               const SharedHandler& handler);

// Labels are shown as they are: an underscore is a character, not a mnemonic.
struct EntryWidget {
    // Borrowed for the length of one std::visit; connect_choice copies the shared pointer into the
    // item.
    const SharedHandler& handler;

    GtkWidget* operator()(const TrayMenuItem& entry) const {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
        gtk_widget_set_sensitive(item, entry.enabled);
        connect_choice(item, handler, entry.id);
        return item;
    }
    GtkWidget* operator()(const TrayMenuCheckItem& entry) const {
        GtkWidget* item = gtk_check_menu_item_new_with_label(entry.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        gtk_widget_set_sensitive(item, entry.enabled);
        // Connected after the state is set, so that building the menu chooses nothing.
        connect_choice(item, handler, entry.id);
        return item;
    }
    GtkWidget* operator()(const TrayMenuSeparator&) const {
        return gtk_separator_menu_item_new();
    }
    // The item that opens a submenu is not connected to the handler; the entries inside it are,
    // through fill_menu.
    GtkWidget* operator()(const TrayMenuSubmenu& entry) const {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
        GtkWidget* submenu = gtk_menu_new();
        fill_menu(GTK_MENU_SHELL(submenu), entry.entries, handler);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        gtk_widget_set_sensitive(item, entry.enabled);
        return item;
    }
};

void fill_menu(GtkMenuShell* shell, const std::vector<TrayMenuEntry>& entries,
               const SharedHandler& handler) {
    for (const TrayMenuEntry& entry : entries) {
        GtkWidget* item = std::visit(EntryWidget{handler}, entry);
        gtk_menu_shell_append(shell, item);
        // GTK 3 widgets start hidden, so an item that isn't shown would be missing from the opened
        // menu.
        gtk_widget_show(item);
    }
}

}  // namespace

GtkWidget* build_gtk_tray_menu(const TrayMenu& menu, TrayItemHandler on_item) {
    GtkWidget* root = gtk_menu_new();
    // Sinking turns the new menu's floating reference into a real one, which the caller receives
    // and has to release.
    g_object_ref_sink(root);
    fill_menu(GTK_MENU_SHELL(root), menu.entries,
              std::make_shared<const TrayItemHandler>(std::move(on_item)));
    return root;
}

}  // namespace mt::platform::linux_impl
