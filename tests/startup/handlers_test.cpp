// The setup step and the tray, shortcut and window-event handlers against the
// recording fake of the shell: which window operations they ask for, in which
// order, and how they end the program when one fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/menu/tray_menu.h"
#include "main/setup.h"
#include "orvel/testing/recording_shell.h"

namespace {

using orvel::testing::ProcessExit;
using orvel::testing::RecordingApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Filter set for window_operations(): only log entries whose operation is one of these are kept,
// so a test can assert on window traffic without seeing setup, plug-in or exit calls.
const std::set<std::string> kWindowOperations = {"find_window", "show",  "hide",     "minimize",
                                                 "focus",       "close", "is_visible"};

// Builds a menu-item click; the handlers compare the id exactly, so case or whitespace variants
// are not treated as the same item.
orvel::TrayEvent click(std::string id) {
  return orvel::TrayEvent{orvel::TrayEvent::Kind::MenuItemClick, std::move(id)};
}

tovlen::WindowConfig window_config() {
  tovlen::WindowConfig window;
  window.url = "https://example.com/";
  window.url_type = "web";
  window.width = 1200;
  window.height = 780;
  window.resizable = true;
  return window;
}

// One web window plus per-platform user agents and tray flags, with the shortcut passed through
// untouched so tests can try a real, empty or blank combination.
tovlen::SetupInputs setup_inputs(std::string shortcut) {
  tovlen::SetupInputs inputs;
  inputs.config.windows.push_back(window_config());
  inputs.config.user_agent = {"mac agent", "linux agent", "windows agent"};
  inputs.config.system_tray = {false, true, true};
  inputs.data_directory = "/tmp/data";
  inputs.activation_shortcut = std::move(shortcut);
  return inputs;
}

// Every test starts with a recording app that already holds a window labelled "wexo", the label
// the handlers look up.
class Handlers : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingApp> app = RecordingApp::create();
  std::shared_ptr<orvel::testing::RecordingWindow> wexo = app->add_window("wexo");
  std::vector<std::string> window_operations() const { return app->log()->only(kWindowOperations); }
};

// The window is minimized first so the test can show that the show item only calls show, and that
// hide_app minimizes instead of hiding, leaving the window visible.
TEST_F(Handlers, ShowShowsAndHideMinimizesWithoutFurtherOperations) {
  (void)wexo->minimize();
  app->log()->clear();
  tovlen::on_tray_event(app, click("show_app"));
  // Showing a minimized window neither un-minimizes nor focuses it.
  EXPECT_THAT(window_operations(), ElementsAre("find_window wexo", "show wexo"));
  EXPECT_TRUE(wexo->minimized());

  app->log()->clear();
  tovlen::on_tray_event(app, click("hide_app"));
  EXPECT_THAT(window_operations(), ElementsAre("find_window wexo", "minimize wexo"));
  EXPECT_TRUE(wexo->visible());
}

// The fake's exit_process throws ProcessExit rather than ending the test process, which lets the
// test check the exit code and that the window-state lookup came before the exit.
TEST_F(Handlers, QuitSavesEveryWindowThenExitsWithZeroEvenWhenTheSaveFails) {
  // The fake has no window-state plug-in, so the save fails; Quit goes on.
  try {
    tovlen::on_tray_event(app, click("quit"));
    FAIL() << "Quit returned";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_THAT(app->log()->only({"find_plugin", "exit_process"}),
              ElementsAre("find_plugin window-state", "exit_process 0"));
}

// Ids that differ from "quit", "show_app" or "hide_app" only by case, a trailing space or a
// missing suffix are ignored, as is a non-click event carrying "quit"; nothing at all is logged.
TEST_F(Handlers, OtherItemsAndOtherTrayEventsDoNothing) {
  for (const char* id : {"Quit", "show_app ", "hide", "", "QUIT"}) tovlen::on_tray_event(app, click(id));
  tovlen::on_tray_event(app, orvel::TrayEvent{orvel::TrayEvent::Kind::Other, "quit"});
  EXPECT_THAT(app->log()->entries(), IsEmpty());
}

// The toggle asks for visibility first: a visible window is only hidden, while a hidden one is
// shown and then focused, in that order.
TEST_F(Handlers, ShortcutHidesAVisibleWindowAndShowsThenFocusesAHiddenOne) {
  tovlen::toggle_main_window(app);
  EXPECT_THAT(window_operations(), ElementsAre("find_window wexo", "is_visible wexo", "hide wexo"));
  app->log()->clear();
  tovlen::toggle_main_window(app);
  EXPECT_THAT(window_operations(),
              ElementsAre("find_window wexo", "is_visible wexo", "show wexo", "focus wexo"));
  EXPECT_TRUE(wexo->focused());
}

// A minimized window answers is_visible with true, so the first toggle hides it and only the
// second shows and focuses it.
TEST_F(Handlers, ShortcutTakesAMinimizedWindowForVisible) {
  (void)wexo->minimize();
  app->log()->clear();
  tovlen::toggle_main_window(app);
  tovlen::toggle_main_window(app);
  EXPECT_THAT(window_operations(),
              ElementsAre("find_window wexo", "is_visible wexo", "hide wexo", "find_window wexo",
                          "is_visible wexo", "show wexo", "focus wexo"));
}

// A close request on any window, not just "wexo", is prevented and answered by an explicit close
// of that same window; the other event kinds trigger no operations.
TEST_F(Handlers, CloseRequestOfAnyWindowIsAnsweredByTheQueuedClose) {
  auto other = app->add_window("other");
  for (const auto& window : {orvel::Window(wexo), orvel::Window(other)}) {
    orvel::CloseRequest request;
    tovlen::on_main_window_event({window, orvel::WindowEventKind::CloseRequested, request});
    EXPECT_TRUE(request.default_prevented());
  }
  EXPECT_THAT(window_operations(), ElementsAre("close wexo", "close other"));

  app->log()->clear();
  for (auto kind : {orvel::WindowEventKind::Destroyed, orvel::WindowEventKind::Focused,
                    orvel::WindowEventKind::Moved, orvel::WindowEventKind::Resized}) {
    tovlen::on_main_window_event({wexo, kind, std::nullopt});
  }
  EXPECT_THAT(app->log()->entries(), IsEmpty());
}

// The window is built with visible false and shown afterwards, and the shortcut is registered
// last; pressing it then hides the just-shown window through the toggle handler.
TEST_F(Handlers, SetupBuildsHiddenShowsThenRegistersTheShortcut) {
  auto fresh = RecordingApp::create();
  ASSERT_TRUE(tovlen::on_app_setup(fresh, setup_inputs("CmdOrCtrl+Shift+K")));
  EXPECT_THAT(fresh->log()->only({"build_window", "show", "register_global_shortcut"}),
              ElementsAre("build_window wexo", "show wexo",
                          "register_global_shortcut CmdOrCtrl+Shift+K"));
  ASSERT_EQ(fresh->built().size(), 1u);
  EXPECT_FALSE(fresh->built()[0].visible);

  // The registered handler toggles the main window.
  fresh->log()->clear();
  fresh->press_shortcut("CmdOrCtrl+Shift+K");
  EXPECT_THAT(fresh->log()->only({"hide"}), ElementsAre("hide wexo"));
  fresh->release_shortcuts();
}

// Registration is skipped only for the empty string; two spaces are not trimmed and reach the
// shell as given.
TEST_F(Handlers, SetupRegistersNothingForAnEmptyShortcutButBlanksGoToTheShell) {
  auto empty = RecordingApp::create();
  ASSERT_TRUE(tovlen::on_app_setup(empty, setup_inputs("")));
  EXPECT_THAT(empty->log()->only({"register_global_shortcut"}), IsEmpty());

  auto blanks = RecordingApp::create();
  ASSERT_TRUE(tovlen::on_app_setup(blanks, setup_inputs("  ")));
  EXPECT_THAT(blanks->log()->only({"register_global_shortcut"}),
              ElementsAre("register_global_shortcut   "));
  blanks->release_shortcuts();
}

// Each failure ends the program with status 101 and its text on stderr.
TEST_F(Handlers, FailuresEndTheProgram) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Each block runs in a separate death-test process; an app with no windows makes the "wexo"
  // lookup fail, whether it comes from the tray or from the shortcut.
  EXPECT_EXIT(
      {
        auto none = RecordingApp::create();
        tovlen::on_tray_event(none, click("show_app"));
      },
      ::testing::ExitedWithCode(101), "window `wexo` not found");
  EXPECT_EXIT(
      {
        auto none = RecordingApp::create();
        tovlen::toggle_main_window(none);
      },
      ::testing::ExitedWithCode(101), "window `wexo` not found");
  // A failure set on a single window operation ends the program, and the fake's refusal text
  // appears after the operation name.
  EXPECT_EXIT(
      {
        wexo->fail("minimize");
        tovlen::on_tray_event(app, click("hide_app"));
      },
      ::testing::ExitedWithCode(101), "`minimize` failed: refused by the test");
  EXPECT_EXIT(
      {
        wexo->fail("is_visible");
        tovlen::toggle_main_window(app);
      },
      ::testing::ExitedWithCode(101), "`is_visible` failed");
  EXPECT_EXIT(
      {
        // A failed show ends the program before the focus is attempted.
        (void)wexo->hide();
        wexo->fail("show");
        tovlen::toggle_main_window(app);
      },
      ::testing::ExitedWithCode(101), "`show` failed");
  // A failing close while answering a close request also ends the program rather than leaving the
  // request unanswered.
  EXPECT_EXIT(
      {
        wexo->fail("close");
        tovlen::on_main_window_event({wexo, orvel::WindowEventKind::CloseRequested, orvel::CloseRequest{}});
      },
      ::testing::ExitedWithCode(101), "`close` failed");
  // The shell's registration error is printed after the program's own prefix, so both parts appear
  // on stderr.
  EXPECT_EXIT(
      {
        auto fresh = RecordingApp::create();
        fresh->fail("register_global_shortcut", "no such key: Nope");
        (void)tovlen::on_app_setup(fresh, setup_inputs("Ctrl+Nope"));
      },
      ::testing::ExitedWithCode(101), "Error registering global evoke shortcuts!: no such key: Nope");
  EXPECT_EXIT(
      {
        auto fresh = RecordingApp::create();
        fresh->fail("build_window", "no display");
        (void)tovlen::on_app_setup(fresh, setup_inputs(""));
      },
      ::testing::ExitedWithCode(101), "Failed to build window: no display");
}

// url_type is matched exactly: capitalised, upper-case, space-prefixed and empty values all end
// setup, and the anchored pattern requires that line to be the only stderr output.
TEST_F(Handlers, UrlTypeOtherThanWebOrLocalEndsTheProgramBeforeAnyWindow) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (const char* url_type : {"Web", "LOCAL", " web", ""}) {
    EXPECT_EXIT(
        {
          auto fresh = RecordingApp::create();
          auto inputs = setup_inputs("");
          inputs.config.windows[0].url_type = url_type;
          (void)tovlen::on_app_setup(fresh, std::move(inputs));
        },
        ::testing::ExitedWithCode(101), "^url type can only be web or local\n$")
        << url_type;
  }
  // "local" is accepted, and the configured URL still reaches the builder unchanged as the start
  // location.
  auto local = RecordingApp::create();
  auto inputs = setup_inputs("");
  inputs.config.windows[0].url_type = "local";
  ASSERT_TRUE(tovlen::on_app_setup(local, std::move(inputs)));
  EXPECT_EQ(local->built()[0].start_location, "https://example.com/");
}

}  // namespace
