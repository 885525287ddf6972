// What the main-window builder hands the shell's window builder.
#include <gtest/gtest.h>

#include "app/config/window_config_json.h"
#include "app/window/main_window.h"
#include "app/window/page_scripts.h"
#include "orvel/testing/recording_shell.h"

namespace {

// The two entries differ only in URL, so the test can tell which one the builder reads; the second
// user-agent slot, the one handed over on Linux, is empty.
tovlen::WexoConfig two_window_config() {
  tovlen::WindowConfig first;
  first.url = "https://example.com/";
  first.url_type = "web";
  first.fullscreen = true;
  first.width = 1200.5;
  first.height = 780;
  first.resizable = false;
  first.always_on_top = true;
  tovlen::WindowConfig second = first;
  second.url = "https://second.example/";
  tovlen::WexoConfig config;
  config.windows = {first, second};
  config.user_agent = {"mac agent", "", "windows agent"};
  config.system_tray = {false, true, true};
  return config;
}

// Only the first entry is built, labelled "wexo", hidden, without file drop and with an empty
// title; the fractional width is passed through unrounded.
TEST(MainWindow, BuildsOneHiddenWindowFromTheFirstEntry) {
  auto app = orvel::testing::RecordingApp::create();
  const tovlen::WexoConfig config = two_window_config();
  orvel::Window window = tovlen::build_main_window(app, config, "/data/Tovlen");

  ASSERT_EQ(app->built().size(), 1u);
  const orvel::WindowBuilder& built = app->built()[0];
  EXPECT_EQ(window->label(), "wexo");
  EXPECT_EQ(built.label, "wexo");
  EXPECT_EQ(built.start_location, "https://example.com/");
  EXPECT_EQ(built.title, "");
  // The Linux user agent, handed over even when it is empty.
  EXPECT_EQ(built.user_agent, std::optional<std::string>(""));
  EXPECT_TRUE(built.fullscreen);
  EXPECT_FALSE(built.resizable);
  EXPECT_FALSE(built.visible);
  EXPECT_EQ(built.inner_width, std::optional<double>(1200.5));
  EXPECT_EQ(built.inner_height, std::optional<double>(780));
  EXPECT_FALSE(built.file_drop_enabled);
  EXPECT_TRUE(built.always_on_top);
  EXPECT_EQ(built.data_directory, std::optional<std::string>("/data/Tovlen"));

  // Exactly five scripts in a fixed order: the first window's config script, then toast, behaviour
  // and style, and finally an empty one.
  ASSERT_EQ(built.initialization_scripts.size(), 5u);
  EXPECT_EQ(built.initialization_scripts[0], tovlen::make_config_script(config.windows[0]));
  EXPECT_EQ(built.initialization_scripts[1], tovlen::page_script::toast_script());
  EXPECT_EQ(built.initialization_scripts[2], tovlen::page_script::behaviour_script());
  EXPECT_EQ(built.initialization_scripts[3], tovlen::page_script::style_script());
  EXPECT_EQ(built.initialization_scripts[4], "");
  // After the build, the shell can look the window up by its label, and it still reports itself as
  // hidden.
  EXPECT_FALSE(app->find_window("wexo").value()->is_visible().value());
}

}  // namespace
