#include <gtest/gtest.h>

#include <string>

#include "desktop_test_support.h"
#include "gtk/global_shortcut.h"

namespace {

using orvel::gtk::bind_global_shortcut;

// Key grabs are the X server's, shared by every test process on the display:
// each test uses combinations of its own.
class GlobalShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvel_test::have_desktop());
    orvel_test::settle_synthetic_keyboard();
  }
};

TEST_F(GlobalShortcut, RegisteredCombinationPressedWithXdotoolReachesItsHandler) {
  struct Case {
    const char* accelerator;
    const char* xdotool_keys;
  };
  // Ctrl+Shift+letter is the case that a keymap-translating match misses:
  // Shift turns the letter into its upper case and counts as used up.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+K", "ctrl+shift+k"},
      {"Alt+Super+F7", "alt+super+F7"},
      {"control+alt+space", "ctrl+alt+space"},
      {"Ctrl+Shift+Alt+8", "ctrl+shift+alt+8"},
      {"Ctrl+Alt+/", "ctrl+alt+slash"},
  };
  constexpr std::size_t kCount = std::size(cases);
  int presses[kCount] = {};
  for (std::size_t i = 0; i < kCount; ++i) {
    auto registered = bind_global_shortcut(cases[i].accelerator, [&presses, i] { ++presses[i]; });
    ASSERT_TRUE(registered.ok()) << cases[i].accelerator << ": " << registered.error().message;
  }
  // Each press reaches its own handler and no other.
  for (std::size_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(cases[i].accelerator);
    ASSERT_EQ(orvel_test::run_program({"xdotool", "key", cases[i].xdotool_keys}), 0);
    EXPECT_TRUE(orvel_test::run_main_loop_until([&] { return presses[i] == 1; }));
    for (std::size_t k = 0; k < kCount; ++k) EXPECT_EQ(presses[k], k <= i ? 1 : 0) << k;
  }
  ASSERT_EQ(orvel_test::run_program({"xdotool", "key", cases[0].xdotool_keys}), 0);
  EXPECT_TRUE(orvel_test::run_main_loop_until([&] { return presses[0] == 2; }))
      << "every press counts, not only the first";
}

TEST_F(GlobalShortcut, InvalidAcceleratorIsAnErrorWithItsReason) {
  for (const char* text : {"", "Ctrl+", "Ctrl+Shift", "Hyper+K", "Ctrl+K+L", "   "}) {
    SCOPED_TRACE(text);
    auto registered = bind_global_shortcut(text, [] {});
    ASSERT_FALSE(registered.ok());
    EXPECT_NE(registered.error().message.find("invalid accelerator"), std::string::npos)
        << registered.error().message;
  }
}

TEST_F(GlobalShortcut, CombinationGrabbedByAnotherClientIsAnError) {
  {
    orvel_test::ForeignKeyGrab other("j");
    ASSERT_TRUE(other.held());
    auto registered = bind_global_shortcut("Ctrl+Alt+J", [] {});
    ASSERT_FALSE(registered.ok());
    EXPECT_NE(registered.error().message.find("refused"), std::string::npos)
        << registered.error().message;
  }
  // Once the other program lets go, the combination can be had.
  int presses = 0;
  auto again = bind_global_shortcut("Ctrl+Alt+J", [&] { ++presses; });
  ASSERT_TRUE(again.ok()) << again.error().message;
  ASSERT_EQ(orvel_test::run_program({"xdotool", "key", "ctrl+alt+j"}), 0);
  EXPECT_TRUE(orvel_test::run_main_loop_until([&] { return presses == 1; }));
}

}  // namespace
