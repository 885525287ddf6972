#!/usr/bin/env python3
"""The real program on the virtual desktop, built for a test site on
127.0.0.1: its main window as start-up and the setup step make it, the tray
items, the activation shortcut, the close request, and the remembered
geometry.

    startup_desktop_test.py <scenario>     (program: TOVLEN_PROGRAM)
"""
import json
import os
import subprocess
import sys
import unittest

import e2e
from tray_bus import TrayItem

LINUX_AGENT = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/108.0.0.0 Safari/537.36")
ITEM_PATH = "/org/ayatana/NotificationItem/app_tovlen_desktop"
PAGE = "<!doctype html><title>start</title><script src='/harness.js'></script><p>start page</p>"


def window_state(window):
    """The window's _NET_WM_STATE atoms as the window manager keeps them."""
    output = subprocess.run(["xprop", "-id", str(window.id), "_NET_WM_STATE"],
                            capture_output=True, text=True, timeout=10).stdout
    return output


def is_viewable(window):
    output = subprocess.run(["xwininfo", "-id", str(window.id)], capture_output=True, text=True,
                            timeout=10).stdout
    return "IsViewable" in output


def settled_geometry(window, size):
    """The window's geometry once it has the given size and the window
    manager has stopped moving it (the same three reads in a row)."""
    reads = []

    def settled():
        reads.append(window.geometry())
        last = reads[-3:]
        return len(last) == 3 and last[0] == last[1] == last[2] and last[0][2:] == size and last[0]

    return e2e.wait_until(settled, interval=0.2, message=f"the window settled at size {size}")


class ProgramTest(unittest.TestCase):
    def setUp(self):
        self.site = e2e.Site(e2e.site_port_from_environment(), pages={"/": PAGE})
        self.addCleanup(self.site.close)
        self.app = e2e.App(e2e.program_from_environment())
        self.addCleanup(self.app.__exit__, None, None, None)

    def start(self):
        self.app.start()
        window = self.app.window()
        document = self.site.wait_document()
        return window, document

    def tray(self):
        return e2e.wait_until(lambda: TrayItem.find(self.app.pid, ITEM_PATH),
                              message="the program's tray item on the session bus")

    def exit_status(self):
        self.app.process.wait(20)
        return self.app.stop()


class MainWindow(ProgramTest):
    def test_main_window_as_configured(self):
        window, document = self.start()
        expected = {"url": self.site.url("/"), "hide_title_bar": False, "fullscreen": False,
                    "width": 1200, "height": 780, "resizable": True, "url_type": "web",
                    "always_on_top": False, "disabled_web_shortcuts": False,
                    "activation_shortcut": ""}
        # Members in declaration order, the values as configured.
        self.assertEqual(document.eval("return JSON.stringify(window.wexoConfig)"),
                         json.dumps(expected, separators=(",", ":")))
        self.assertEqual(document.eval("return navigator.userAgent"), LINUX_AGENT)
        self.assertEqual(document.eval("return [innerWidth, innerHeight]"), [1200, 780])
        self.assertEqual(window.geometry()[2:], (1200, 780))
        self.assertEqual(e2e.xdotool("getwindowname", window.id).strip(), "")
        self.assertNotIn("FULLSCREEN", window_state(window))
        self.assertNotIn("ABOVE", window_state(window))
        self.assertTrue((self.app.data_home / "Tovlen").is_dir())

    def test_file_at_the_data_directory_path_is_left_alone(self):
        blocker = self.app.data_home / "Tovlen"
        blocker.write_text("not a folder")
        self.start()
        self.assertEqual(blocker.read_text(), "not a folder")

    def test_tray_hide_minimizes_show_shows_and_quit_saves_and_exits(self):
        window, _ = self.start()
        tray = self.tray()
        self.assertEqual([title for _, title in tray.menu()], ["Show", "Hide", "Quit"])

        tray.click("Hide")
        e2e.wait_until(lambda: "HIDDEN" in window_state(window), message="the window minimized")
        # Show applies the show operation only: a minimized window stays so.
        tray.click("Show")
        self.assertEqual(self.site.latest_document().eval("return 1"), 1)
        self.assertIn("HIDDEN", window_state(window))

        e2e.xdotool("windowactivate", "--sync", window.id)
        e2e.xdotool("windowmove", "--sync", window.id, 150, 120)
        e2e.xdotool("windowsize", "--sync", window.id, 900, 640)
        moved = settled_geometry(window, (900, 640))

        tray.click("Quit")
        self.assertEqual(self.exit_status(), 0)
        state_file = self.app.config_home / "app.tovlen.desktop" / "window-state.json"
        self.assertTrue(state_file.exists())

        # A second start restores what the first saved.
        window, _ = self.start()
        e2e.wait_until(lambda: window.geometry() == moved,
                       message=f"the saved geometry {moved} (now {window.geometry()})")

    def test_close_request_closes_the_window_and_ends_the_program(self):
        window, _ = self.start()
        # The window manager turns Alt+F4 into a close request for the active
        # window, as a user's press would.
        window.activate()
        e2e.xdotool("keydown", "alt", "key", "F4", "keyup", "alt")
        self.assertEqual(self.exit_status(), 0)


class NoTray(ProgramTest):
    def test_no_tray_item_when_the_switch_is_off(self):
        self.start()
        self.assertIsNone(TrayItem.find(self.app.pid, ITEM_PATH))


class Shortcut(ProgramTest):
    def test_shortcut_hides_then_shows_and_focuses(self):
        window, _ = self.start()
        e2e.xdotool("keydown", "ctrl", "alt", "key", "k", "keyup", "alt", "ctrl")
        e2e.wait_until(lambda: not is_viewable(window), message="the window hidden")
        e2e.xdotool("keydown", "ctrl", "alt", "key", "k", "keyup", "alt", "ctrl")
        e2e.wait_until(lambda: is_viewable(window), message="the window shown")
        e2e.wait_until(lambda: e2e.xdotool("getactivewindow", check=False).strip() == str(window.id),
                       message="the window focused")


class BadShortcut(ProgramTest):
    def test_invalid_shortcut_ends_the_program_after_the_window_was_shown(self):
        self.app.start()
        self.assertEqual(self.exit_status(), 101)
        self.assertRegex(self.app.stderr(), r"^Error registering global evoke shortcuts!: .+\n$")


SCENARIOS = {"main-window": MainWindow, "no-tray": NoTray, "shortcut": Shortcut,
             "bad-shortcut": BadShortcut}

if __name__ == "__main__":
    scenario = SCENARIOS[sys.argv.pop(1)]
    suite = unittest.TestLoader().loadTestsFromTestCase(scenario)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
