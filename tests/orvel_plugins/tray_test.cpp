#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "gtk/tray.h"
#include "orvel/exit_cleanup.h"

namespace {

constexpr const char* kAppId = "org.example.tovlen.traytest";
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/org_example_tovlen_traytest";

// A 16x16 icon whose pixels differ from each other, so that a mix-up of
// rows, channels or alpha shows.
std::vector<std::uint8_t> make_pixels() {
  std::vector<std::uint8_t> rgba(16 * 16 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return rgba;
}

orvel::Tray program_tray() {
  orvel::TrayMenu menu;
  orvel::add_tray_menu_item(menu, orvel::new_tray_menu_item("show_app", "Show"));
  orvel::add_tray_menu_item(menu, orvel::new_tray_menu_item("hide_app", "Hide"));
  orvel::TrayMenuItem off = orvel::new_tray_menu_item("off", "Unavailable");
  off.enabled = false;
  orvel::add_tray_menu_item(menu, off);
  orvel::add_tray_menu_item(menu, orvel::new_tray_menu_item("quit", "Quit"));
  orvel::Tray tray = orvel::new_tray();
  orvel::set_tray_menu(tray, menu);
  return tray;
}

// A status-notifier host's view of this process's indicator: it talks to it
// over the session bus from a connection of its own.
class TrayHost {
 public:
  TrayHost() {
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    // The indicator exports itself on the process's shared session connection.
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    owner_ = g_dbus_connection_get_unique_name(shared);
    g_object_unref(shared);
  }
  ~TrayHost() {
    if (connection_) g_object_unref(connection_);
  }

  bool connected() const { return connection_ != nullptr; }

  // Calls a method while the main loop runs (the indicator answers on it);
  // the reply, or null on error.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* args) {
    struct Pending {
      GVariant* reply = nullptr;
      bool done = false;
    } pending;
    g_dbus_connection_call(
        connection_, owner_.c_str(), path, interface, method, args, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          p->done = true;
        },
        &pending);
    orvel_test::run_main_loop_until([&] { return pending.done; }, 60);
    return pending.reply;
  }

  GVariant* property(const char* path, const char* interface, const char* name) {
    GVariant* reply = call(path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface, name));
    if (!reply) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    return boxed;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  std::string owner_;
};

struct MenuEntry {
  std::int32_t id;
  std::string label;
  bool enabled;
};

// The top level of the exported menu, in order.
std::vector<MenuEntry> read_menu(TrayHost& host, const std::string& menu_path) {
  std::vector<MenuEntry> entries;
  GVariant* reply = host.call(menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return entries;
  guint revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
    MenuEntry entry{0, "", true};
    GVariant* properties = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    const char* label = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

class SystemTray : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(orvel_test::have_desktop()); }
};

TEST_F(SystemTray, MenuClicksThroughTheExportedMenuReachTheListener) {
  const auto pixels = make_pixels();
  std::vector<orvel::TrayEvent> events;
  auto tray = orvel::gtk::create_system_tray(program_tray(), orvel::Image{16, 16, pixels}, kAppId,
                                             [&](orvel::TrayEvent event) { events.push_back(event); });
  ASSERT_TRUE(tray.ok()) << tray.error().message;

  // No status-notifier watcher runs on this bus: the indicator still
  // exports its item and menu, as a host that comes later would find them.
  TrayHost host;
  ASSERT_TRUE(host.connected());
  GVariant* menu_property = nullptr;
  orvel_test::run_main_loop_until([&] {
    menu_property = host.property(kItemPath, "org.kde.StatusNotifierItem", "Menu");
    return menu_property != nullptr;
  });
  ASSERT_NE(menu_property, nullptr) << "the indicator never appeared on the session bus";
  const std::string menu_path = g_variant_get_string(menu_property, nullptr);
  g_variant_unref(menu_property);

  const auto entries = read_menu(host, menu_path);
  ASSERT_EQ(entries.size(), 4u);
  const char* titles[] = {"Show", "Hide", "Unavailable", "Quit"};
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].label, titles[i]);
  EXPECT_TRUE(entries[0].enabled);
  EXPECT_FALSE(entries[2].enabled);

  // The icon is the given image, as a file the host can read.
  GVariant* icon_property = host.property(kItemPath, "org.kde.StatusNotifierItem", "IconName");
  ASSERT_NE(icon_property, nullptr);
  const std::string icon_file = g_variant_get_string(icon_property, nullptr);
  g_variant_unref(icon_property);
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(icon_file.c_str(), nullptr);
  ASSERT_NE(icon, nullptr) << icon_file;
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 16);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
  const guchar* read_back = gdk_pixbuf_read_pixels(icon);
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(0, memcmp(read_back + row * gdk_pixbuf_get_rowstride(icon), pixels.data() + row * 64, 64))
        << "row " << row;
  }
  g_object_unref(icon);

  for (int index : {1, 0, 3, 1}) {
    GVariant* reply = host.call(menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", entries[index].id, "clicked",
                                              g_variant_new_int32(0), 0u));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }
  ASSERT_TRUE(orvel_test::run_main_loop_until([&] { return events.size() == 4; }));
  std::vector<std::string> clicked;
  for (const auto& event : events) {
    EXPECT_EQ(event.kind, orvel::TrayEvent::Kind::MenuItemClick);
    clicked.push_back(event.item_id);
  }
  EXPECT_EQ(clicked, (std::vector<std::string>{"hide_app", "show_app", "quit", "hide_app"}));

  // Gone with the tray: the icon file and its folder.
  tray = orvel::Error{"dropped"};
  EXPECT_FALSE(g_file_test(icon_file.c_str(), G_FILE_TEST_EXISTS));
}

// The folders named "<app_id>-tray-*" directly inside `base`.
std::vector<std::string> tray_folders(const std::string& base, const std::string& app_id) {
  std::vector<std::string> found;
  GDir* dir = g_dir_open(base.c_str(), 0, nullptr);
  if (!dir) return found;
  const std::string prefix = app_id + "-tray-";
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, prefix.c_str())) found.push_back(name);
  }
  g_dir_close(dir);
  return found;
}

TEST_F(SystemTray, MissingRuntimeFolderFallsBackToAPrivateTemporaryFolder) {
  gchar* root = g_dir_make_tmp("orvel-tray-XXXXXX", nullptr);
  ASSERT_NE(root, nullptr);
  const std::string tmp = std::string(root) + "/tmp";
  ASSERT_EQ(g_mkdir(tmp.c_str(), 0700), 0);
  // As after su or sudo -E: the variable names a folder that is not there.
  const std::string runtime = std::string(root) + "/run/user/1000";
  const char* kept_runtime = g_getenv("XDG_RUNTIME_DIR");
  const std::string old_runtime = kept_runtime ? kept_runtime : "";
  g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  const std::string old_tmp = g_get_tmp_dir();
  g_setenv("TMPDIR", tmp.c_str(), TRUE);

  // g_get_tmp_dir() is read once per process; the fallback is told apart
  // by where the folder appears, and the folder is looked for in both. An
  // identifier of this process's own: other tests' trays may fall back to
  // the same temporary folder at the same time.
  const std::string app_id = std::string(kAppId) + ".fallback" + std::to_string(getpid());
  auto tray = orvel::gtk::create_system_tray(program_tray(), orvel::Image{16, 16, make_pixels()},
                                             app_id, [](orvel::TrayEvent) {});
  if (kept_runtime) g_setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), TRUE);
  else g_unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(tray.ok()) << tray.error().message;
  auto folders = tray_folders(old_tmp, app_id);
  for (const auto& name : tray_folders(tmp, app_id)) folders.push_back(name);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_FALSE(g_file_test(runtime.c_str(), G_FILE_TEST_EXISTS)) << "nothing made in its place";

  // The process ending on purpose (Quit, the last window, SIGTERM) removes
  // the folder although the tray itself is never destroyed.
  orvel::run_exit_cleanups();
  EXPECT_TRUE(tray_folders(old_tmp, app_id).empty());
  EXPECT_TRUE(tray_folders(tmp, app_id).empty());
  tray = orvel::Error{"dropped"};
  g_setenv("TMPDIR", old_tmp.c_str(), TRUE);
  g_rmdir(tmp.c_str());
  g_rmdir(root);
  g_free(root);
}

TEST_F(SystemTray, IconThatIsNoWholeImageIsAnError) {
  const std::vector<std::uint8_t> short_pixels(16 * 16 * 4 - 1);
  const orvel::Image images[] = {{16, 16, short_pixels}, {0, 0, {}}, {-4, -4, {}}};
  for (const orvel::Image& image : images) {
    auto tray = orvel::gtk::create_system_tray(program_tray(), image, kAppId, [](orvel::TrayEvent) {});
    EXPECT_FALSE(tray.ok());
  }
}

}  // namespace
