// What the tests of the real tray and shortcuts share: GTK on the virtual
// desktop, and waiting on the main loop while something outside acts.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvel_test {

// Initialises GTK once; false (with the reason written out) when there is no
// display, that is when the test is not run under scripts/with-desktop.
bool have_desktop();

// Iterates the default main loop until `done` answers true or the deadline
// (generous: it only bounds a broken run) has passed.
bool run_main_loop_until(const std::function<bool()>& done, int seconds = 20);

// Runs a program to its end while the main loop goes on, so that what it
// causes (key presses, D-Bus calls) can reach this process; its exit status.
int run_program(const std::vector<std::string>& argv);

// Lets the virtual desktop switch its keyboard to the synthetic one that
// xdotool types on, before the presses that a test counts. The first
// synthetic key on a fresh display makes the server report a new keyboard;
// GDK then reports the keymap as changed, and the shortcut backend lets go of
// every grab and takes it again: a press that reaches the server in between
// goes past the grab and is lost. A harmless Shift is pressed, and the change
// waited for (bounded; it is not required to come).
void settle_synthetic_keyboard();

// Another X client that holds the grab of Ctrl+Alt+<keysym>, as another
// program would, until it is destroyed.
class ForeignKeyGrab {
 public:
  explicit ForeignKeyGrab(const char* keysym);
  ~ForeignKeyGrab();
  ForeignKeyGrab(const ForeignKeyGrab&) = delete;
  ForeignKeyGrab& operator=(const ForeignKeyGrab&) = delete;
  bool held() const { return display_ != nullptr; }

 private:
  void* display_ = nullptr;
  unsigned keycode_ = 0;
};

}  // namespace orvel_test
