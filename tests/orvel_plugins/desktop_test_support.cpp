/*
 * Gives the desktop tests a display and a way to wait on it. have_desktop initialises GTK once per
 * process and caches the result; the other helpers use GDK's default display or the default main
 * context, so it should run first. run_main_loop_until turns the default main context by hand
 * until a condition holds or a deadline passes. run_program and settle_synthetic_keyboard are
 * built on that loop. ForeignKeyGrab holds a Ctrl+Alt key grab on the root window through its own
 * X connection for as long as the object lives.
 */
#include "desktop_test_support.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace orvel_test {

bool have_desktop() {
  // A function-local static, so gtk_init_check runs only on the first call and later calls return
  // the cached answer.
  static const bool ready = [] {
    if (gtk_init_check(nullptr, nullptr)) return true;
    std::fprintf(stderr, "no display: run this test under scripts/with-desktop\n");
    return false;
  }();
  return ready;
}

bool run_main_loop_until(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // done is checked before the deadline, so a condition that is already true at the deadline still
  // counts as success.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Non-blocking iteration: when nothing was ready, the 2 ms sleep keeps the wait from spinning
    // a core at full speed.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

void settle_synthetic_keyboard() {
  // Runs once per process; later calls return at once, even if the first call's key press was not
  // seen.
  static bool settled = false;
  if (settled) return;
  settled = true;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  // Asking for an entry makes GDK read the keymap and listen for changes.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(keymap, GDK_KEY_Shift_L, &keys, &count);
  g_free(keys);
  bool changed = false;
  const gulong handler = g_signal_connect(
      keymap, "keys-changed", G_CALLBACK(+[](GdkKeymap*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
      &changed);
  // xdotool pressing shift makes the X server report a keymap change. The helper waits up to 5 s
  // for that change, so later synthetic keys meet a keymap GDK has already read. If the program
  // cannot run, the wait is skipped.
  if (run_program({"xdotool", "key", "shift"}) == 0) {
    (void)run_main_loop_until([&] { return changed; }, 5);
  }
  g_signal_handler_disconnect(keymap, handler);
}

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD is needed because g_child_watch_add below does the reaping; without
  // it there would be no exit status to watch for.
  if (!g_spawn_async(nullptr, args.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, &error)) {
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0].c_str(), error->message);
    g_error_free(error);
    return -1;
  }
  int status = -1;
  bool ended = false;
  // The callback gets the child's status, stores 0 for a normal exit with status 0 and 1 for
  // anything else, marks the run ended, then frees the heap pair it was given.
  g_child_watch_add(pid, [](GPid child, gint wait_status, gpointer data) {
    auto* result = static_cast<std::pair<int*, bool*>*>(data);
    *result->first = g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
    *result->second = true;
    g_spawn_close_pid(child);
    delete result;
  }, new std::pair<int*, bool*>(&status, &ended));
  if (!run_main_loop_until([&] { return ended; }, 60)) {
    // The watch writes into this frame: it must have fired before we leave.
    kill(pid, SIGKILL);
    while (!ended) g_main_context_iteration(nullptr, TRUE);
  }
  return status;
}

ForeignKeyGrab::ForeignKeyGrab(const char* keysym) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  // If the keysym name is unknown, keycode_ holds whatever XKeysymToKeycode gives for it, and the
  // grab is still attempted with that value.
  keycode_ = XKeysymToKeycode(display, XStringToKeysym(keysym));
  XGrabKey(display, keycode_, ControlMask | Mod1Mask, DefaultRootWindow(display), True,
           GrabModeAsync, GrabModeAsync);
  // XSync makes sure the grab is in place on the server before the constructor returns, so the
  // test's next step already meets it.
  XSync(display, False);
  // display_ is set only once the grab is made, so if XOpenDisplay fails the destructor does
  // nothing.
  display_ = display;
}

ForeignKeyGrab::~ForeignKeyGrab() {
  if (!display_) return;
  auto* display = static_cast<Display*>(display_);
  // The ungrab must use the same keycode, modifiers and root window as the grab. Closing this
  // connection would also end the grab.
  XUngrabKey(display, keycode_, ControlMask | Mod1Mask, DefaultRootWindow(display));
  XCloseDisplay(display);
}

}  // namespace orvel_test
