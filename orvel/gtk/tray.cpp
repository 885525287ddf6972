/*
 * Makes a tray indicator whose icon is a PNG in a private, locked folder, because the indicator
 * takes its icon by file name. create_system_tray checks the image and the application id, makes
 * the folder and writes the icon. Only then does it build the menu and the indicator. Activating a
 * menu item reports a MenuItemClick event carrying the item's id. The folder is removed when the
 * tray is destroyed, or by an exit clean-up when the process ends first.
 */
#include "tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "orvel/exit_cleanup.h"
#include "orvel/private_folder.h"

namespace orvel::gtk {

namespace {

// The indicator takes its icon by file name, so the image goes to a private
// folder of this process: the user's runtime folder when it is usable (it is
// the user's alone and cleared at log-out), else the temporary folder. After
// su or sudo -E the variable often names a folder that does not exist. What a
// killed run left in either place goes first.
Result<PrivateFolder> make_icon_folder(std::string_view app_id) {
  // Folders are named from the id: "notes" gives "notes-tray-" plus a random part. Each folder is
  // marked by a lock file with this content.
  const PrivateFolderKind kind{std::string(app_id) + "-tray-", "orvel-tray.lock", "orvel tray icon folder\n"};
  const std::string temporary = g_get_tmp_dir();
  remove_stale_private_folders(temporary, kind);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    remove_stale_private_folders(runtime, kind);
    // A failure under the runtime folder is not reported; the temporary folder is tried next.
    if (Result<PrivateFolder> made = make_private_folder(runtime, kind)) return made;
  }
  Result<PrivateFolder> made = make_private_folder(temporary, kind);
  if (!made) {
    return Error{"cannot create a folder for the tray icon under " + temporary + ": " + made.error().message};
  }
  return made;
}

Status write_png(const Image& icon, const std::string& path) {
  // The pixbuf borrows icon.rgba without copying it, since no destroy function is given. The data
  // is 8-bit RGB with alpha, in rows of width * 4 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               icon.width, icon.height, icon.width * 4, nullptr,
                                               nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = "cannot write the tray icon " + path + ": " + error->message;
    g_error_free(error);
    return Error{std::move(message)};
  }
  return {};
}

class AppIndicatorTray;

// What a menu item's "activate" handler needs: its tray and its id.
struct ItemBinding {
  // Each binding is owned by bindings_ through a unique_ptr, so the address handed to the signal
  // stays valid as the vector grows.
  AppIndicatorTray* tray;
  std::string id;
};

class AppIndicatorTray : public SystemTray {
 public:
  // icon_path_ is built from icon_folder_, which works only because icon_folder_ is declared
  // first. The exit clean-up holds its own copy of the folder.
  AppIndicatorTray(PrivateFolder icon_folder, std::function<void(TrayEvent)> on_event)
      : icon_folder_(std::move(icon_folder)),
        icon_path_(icon_folder_.path + "/tray-icon.png"),
        on_event_(std::move(on_event)),
        // The process usually ends without destroying the tray (Quit, the
        // last window, a signal); the folder must go all the same.
        remove_at_exit_([folder = icon_folder_] { remove_private_folder(folder); }) {}

  const std::string& icon_path() const { return icon_path_; }

  ~AppIndicatorTray() override {
    if (indicator_) g_object_unref(indicator_);
    if (menu_) {
      gtk_widget_destroy(GTK_WIDGET(menu_));
      g_object_unref(menu_);
    }
    // The exit clean-up is disarmed before the folder is removed here, so the folder is removed
    // only once.
    remove_at_exit_.release();
    remove_private_folder(icon_folder_);
  }

  void build(const Tray& tray, std::string_view app_id) {
    menu_ = GTK_MENU(gtk_menu_new());
    // This takes the menu's floating reference, which the unref in the destructor balances after
    // the menu is destroyed.
    g_object_ref_sink(menu_);
    for (const TrayMenuItem& item : tray.menu.items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.title.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      bindings_.push_back(std::make_unique<ItemBinding>(ItemBinding{this, item.id}));
      g_signal_connect(widget, "activate", G_CALLBACK(on_item_activated), bindings_.back().get());
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    }
    gtk_widget_show_all(GTK_WIDGET(menu_));

    const std::string id(app_id);
    // The icon file must already exist; create_system_tray writes it before calling build.
    indicator_ = app_indicator_new(id.c_str(), icon_path_.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_menu(indicator_, menu_);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

 private:
  // Exceptions stop here, because they must not unwind into GTK's C code.
  static void on_item_activated(GtkMenuItem*, gpointer data) {
    auto* binding = static_cast<ItemBinding*>(data);
    try {
      binding->tray->on_event_(TrayEvent{TrayEvent::Kind::MenuItemClick, binding->id});
    } catch (const std::exception& error) {
      std::fprintf(stderr, "orvel: tray listener failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "orvel: tray listener failed\n");
    }
  }

  PrivateFolder icon_folder_;
  std::string icon_path_;
  std::function<void(TrayEvent)> on_event_;
  orvel::ExitCleanup remove_at_exit_;
  std::vector<std::unique_ptr<ItemBinding>> bindings_;
  GtkMenu* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<SystemTray>> create_system_tray(const Tray& tray, const Image& icon,
                                                       std::string_view app_id,
                                                       std::function<void(TrayEvent)> on_event) {
  // The buffer must hold exactly four bytes per pixel: a 16x16 icon needs 1024 bytes.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return Error{"the tray icon is not a " + std::to_string(icon.width) + "x" +
                 std::to_string(icon.height) + " RGBA image (" + std::to_string(icon.rgba.size()) +
                 " bytes)"};
  }
  // The id becomes part of a folder name, so it must be a single path component.
  if (app_id.empty() || app_id.find('/') != std::string_view::npos) {
    return Error{"the tray needs an application id without \"/\", not \"" + std::string(app_id) + "\""};
  }
  auto folder = make_icon_folder(app_id);
  if (!folder) return folder.error();
  auto tray_object = std::make_unique<AppIndicatorTray>(std::move(folder).value(), std::move(on_event));
  // When writing fails, the tray object is destroyed and the folder removed. The menu and the
  // indicator are still null, so the destructor skips them.
  if (auto written = write_png(icon, tray_object->icon_path()); !written) return written.error();
  tray_object->build(tray, app_id);
  return std::unique_ptr<SystemTray>(std::move(tray_object));
}

}  // namespace orvel::gtk
