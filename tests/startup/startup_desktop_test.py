#!/usr/bin/env python3
"""The real program on the virtual desktop, built for a test site on
127.0.0.1: its main window as start-up and the setup step make it, the tray
items, the activation shortcut, the close request, and the remembered
geometry.

    startup_desktop_test.py <scenario>     (program: TOVLEN_PROGRAM)
"""
import contextlib
import itertools
import json
import os
import signal
import subprocess
import sys
import threading
import time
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


def is_managed(window):
    """Whether the window manager has the window, shown or minimized (a
    hidden window is withdrawn from it)."""
    output = subprocess.run(["xprop", "-id", str(window.id), "WM_STATE"], capture_output=True,
                            text=True, timeout=10).stdout
    return "window state: Normal" in output or "window state: Iconic" in output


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

    document = None

    def start(self):
        self.app.start()
        window = self.app.window()
        # This run's document, not one of an earlier run of the same test.
        self.document = self.site.wait_document(after=self.document)
        return window, self.document

    def start_without_finding_the_window(self):
        self.app.start()
        self.document = self.site.wait_document(after=self.document)
        return None, self.document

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


    def test_second_instance_refused_the_shortcut_ends_and_leaves_no_tray_folder(self):
        self.start()
        self.tray()
        with e2e.App(e2e.program_from_environment()) as second:
            second.start()
            second.process.wait(60)
            self.assertEqual(second.stop(), 101)
            self.assertRegex(second.stderr(),
                             r"(^|\n)Error registering global evoke shortcuts!: .*refused.*\n$")
            self.assertEqual(tray_folders(second.runtime_dir), [])
        self.assertEqual(len(tray_folders(self.app.runtime_dir)), 1, "the first keeps its own")

    def test_a_killed_runs_tray_folder_goes_at_the_next_start(self):
        tmp = self.app.root / "tmp"
        tmp.mkdir()
        self.app.extra_env.update(TMPDIR=str(tmp))
        # A look-alike that is not the program's: no lock inside.
        for folder in (self.app.runtime_dir, tmp):
            (folder / "app.tovlen.desktop-tray-Mine01").mkdir()
        users = ["app.tovlen.desktop-tray-Mine01"]
        # Where the icon goes: the runtime folder, else the temporary folder.
        for place, runtime in (("runtime", self.app.runtime_dir), ("temporary", tmp)):
            with self.subTest(place=place):
                if place == "temporary":
                    self.app.extra_env.update(XDG_RUNTIME_DIR=str(self.app.root / "gone"))
                self.start()
                self.tray()
                os.killpg(self.app.pid, signal.SIGKILL)
                self.app.process.wait(20)
                self.app.stop()
                killed = set(tray_folders(runtime)) - set(users)
                self.assertEqual(len(killed), 1, "the killed run's folder is left")
                self.start()
                self.tray()
                self.assertFalse(killed & set(tray_folders(runtime)), "the killed run's folder is gone")
                self.tray().click("Quit")
                self.assertEqual(self.exit_status(), 0)
                self.assertEqual(tray_folders(runtime), users)
        self.assertEqual(tray_folders(self.app.runtime_dir), users)


class BadShortcut(ProgramTest):
    def test_invalid_shortcut_ends_the_program_after_the_window_was_shown(self):
        self.app.start()
        self.assertEqual(self.exit_status(), 101)
        self.assertRegex(self.app.stderr(), r"^Error registering global evoke shortcuts!: .+\n$")
        self.assertEqual(tray_folders(self.app.runtime_dir), [])


def toggle_maximized(window):
    """A double click on the title bar, which the window manager answers by
    maximizing or restoring the window."""
    x, y, width, _ = window.geometry()
    e2e.xdotool("mousemove", "--sync", x + width // 2, max(y - 8, 1))
    e2e.xdotool("click", "--repeat", 2, "--delay", 80, 1)


def wmctrl(window, change):
    """A state change asked of the window manager, as its keys or a pager ask."""
    subprocess.run(["wmctrl", "-i", "-r", str(window.id), "-b", change], check=True, timeout=30)


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rpartition(")")[2].split()[1])


def window_manager_pid():
    """The window manager of this desktop: the one that scripts/with-desktop,
    an ancestor of this test, started (other desktops of the same display
    name may run in other namespaces)."""
    ancestors, pid = set(), os.getpid()
    while pid > 1:
        pid = parent_of(pid)
        ancestors.add(pid)
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/comm") as comm:
                if comm.read().strip() == "openbox" and parent_of(entry) in ancestors:
                    return int(entry)
        except (OSError, ValueError):
            continue
    raise e2e.HarnessError("no window manager started for this desktop")


@contextlib.contextmanager
def window_manager_slowed():
    """This desktop's window manager given a trickle of the processor, as on
    a heavily loaded machine: what it does for a new window is spread out."""
    pid = window_manager_pid()
    done = threading.Event()

    def throttle():
        while not done.is_set():
            os.kill(pid, signal.SIGSTOP)
            done.wait(0.05)
            os.kill(pid, signal.SIGCONT)
            time.sleep(0.0003)
    thread = threading.Thread(target=throttle)
    thread.start()
    try:
        yield
    finally:
        done.set()
        thread.join()
        os.kill(pid, signal.SIGCONT)


def tray_folders(folder):
    return sorted(p.name for p in folder.glob("*-tray-*")) if folder.is_dir() else []


class GeometryTest(ProgramTest):
    STATE = ("app.tovlen.desktop", "window-state.json")

    def state_file(self):
        return self.app.config_home.joinpath(*self.STATE)

    def place(self, window, x, y, width, height):
        e2e.xdotool("windowactivate", "--sync", window.id)
        e2e.xdotool("windowmove", "--sync", window.id, x, y)
        e2e.xdotool("windowsize", "--sync", window.id, width, height)
        return settled_geometry(window, (width, height))

    def quit(self):
        self.tray().click("Quit")
        self.assertEqual(self.exit_status(), 0)

    def saved(self):
        return json.loads(self.state_file().read_text())["wexo"]

    def restart_and_wait_for(self, normal, leave_state):
        """Starts again; the window comes in its saved state, and leaving
        that state gives the normal rectangle of the run before."""
        window, document = self.start()
        leave_state(window, document)
        e2e.wait_until(lambda: window.geometry() == normal,
                       message=f"the normal rectangle {normal} (now {window.geometry()})")
        return window

    def start_afresh(self):
        """Ends what the row before left running and forgets its state: the
        end of that row (a stop at any moment) may have saved a state that the
        window manager had not yet taken back, and a window that starts full
        screen or maximized cannot be placed."""
        self.app.stop()
        self.state_file().unlink(missing_ok=True)

    def write_state(self, state):
        self.state_file().parent.mkdir(parents=True, exist_ok=True)
        self.state_file().write_text(json.dumps({"wexo": state}))


class Geometry(GeometryTest):
    """What a user does with the window in one run comes back in the next:
    the normal rectangle, whatever state the window was in at Quit."""

    def test_maximized_at_quit_gives_the_normal_rectangle_back(self):
        window, _ = self.start()
        # A rectangle of an earlier move in this run, then the one that counts.
        self.place(window, 300, 260, 700, 500)
        normal = self.place(window, 150, 120, 900, 640)
        toggle_maximized(window)
        e2e.wait_until(lambda: "MAXIMIZED_VERT" in window_state(window), message="maximized")
        self.quit()
        saved = self.saved()
        self.assertTrue(saved["maximized"])
        self.assertEqual((saved["width"], saved["height"]), (900, 640), saved)

        def leave_maximized(window, _):
            e2e.wait_until(lambda: "MAXIMIZED_VERT" in window_state(window),
                           message="the window restored maximized")
            toggle_maximized(window)
        self.restart_and_wait_for(normal, leave_maximized)

    def test_full_screen_at_quit_gives_the_normal_rectangle_back(self):
        window, document = self.start()
        normal = self.place(window, 160, 130, 880, 620)
        document.eval("await window.__ORVEL__.window.appWindow.setFullscreen(true)")
        e2e.wait_until(lambda: "FULLSCREEN" in window_state(window), message="full screen")
        self.quit()
        self.assertTrue(self.saved()["fullscreen"])

        def leave_full_screen(window, document):
            e2e.wait_until(lambda: "FULLSCREEN" in window_state(window),
                           message="the window restored full screen")
            document.eval("await window.__ORVEL__.window.appWindow.setFullscreen(false)")
        self.restart_and_wait_for(normal, leave_full_screen)

    def test_hidden_or_minimized_at_quit_keeps_the_place(self):
        window, _ = self.start()
        normal = self.place(window, 170, 140, 860, 600)
        # Hidden with the activation shortcut.
        e2e.xdotool("keydown", "ctrl", "alt", "key", "j", "keyup", "alt", "ctrl")
        e2e.wait_until(lambda: not is_viewable(window), message="the window hidden")
        self.quit()
        window = self.restart_and_wait_for(normal, lambda *_: None)

        # Minimized from the tray, then Quit.
        self.tray().click("Hide")
        e2e.wait_until(lambda: "HIDDEN" in window_state(window), message="the window minimized")
        self.quit()
        self.restart_and_wait_for(normal, lambda *_: None)

    def press_shortcut(self):
        e2e.xdotool("keydown", "ctrl", "alt", "key", "j", "keyup", "alt", "ctrl")

    def test_hidden_and_shown_again_comes_back_where_it_was(self):
        window, _ = self.start()
        normal = self.place(window, 170, 140, 860, 600)
        for round in range(1, 6):
            with self.subTest(round=round, hidden_by="the shortcut"):
                self.press_shortcut()
                e2e.wait_until(lambda: not is_viewable(window), message="the window hidden")
                self.press_shortcut()
                e2e.wait_until(lambda: is_viewable(window), message="the window shown")
                self.assertEqual(settled_geometry(window, normal[2:]), normal)
            with self.subTest(round=round, hidden_by="the tray"):
                self.tray().click("Hide")
                e2e.wait_until(lambda: "HIDDEN" in window_state(window),
                               message="the window minimized")
                # Minimized, it counts as shown: the shortcut hides it, then
                # shows it again.
                self.press_shortcut()
                e2e.wait_until(lambda: not is_managed(window), message="the window hidden")
                self.press_shortcut()
                e2e.wait_until(lambda: is_viewable(window), message="the window shown")
                self.assertEqual(settled_geometry(window, normal[2:]), normal)
        self.quit()
        self.restart_and_wait_for(normal, lambda *_: None)

    def test_termination_signal_saves_the_place_as_quit_does(self):
        for n, number in enumerate((signal.SIGTERM, signal.SIGINT, signal.SIGHUP)):
            with self.subTest(signal=number.name):
                self.app.stop()  # what a failed round left running
                window, _ = self.start()
                self.tray()
                # A place of this round's own, not one an earlier round saved.
                normal = self.place(window, 150 + 40 * n, 120 + 30 * n, 880 - 20 * n, 620)
                self.app.process.send_signal(number)
                self.assertEqual(self.app.process.wait(20), -number, "it dies of the signal")
                self.app.stop()
                self.assertEqual(tray_folders(self.app.runtime_dir), [])
                self.restart_and_wait_for(normal, lambda *_: None)
                self.app.stop()

    def test_display_gone_keeps_what_was_known_and_leaves_no_tray_folder(self):
        display = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                    "-nolisten", "tcp"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(display.wait)
        self.addCleanup(display.kill)
        # A display of this test's own, without a window manager, to take away.
        self.app.extra_env["DISPLAY"] = ":" + display.stdout.readline().decode().strip()
        _, document = self.start_without_finding_the_window()
        self.tray()
        # Answered on the program's main loop, which by then has taken in the
        # desktop's first reports of the window.
        self.assertFalse(document.eval("return await window.__ORVEL__.window.appWindow.isFullscreen()"))
        display.kill()
        self.assertEqual(self.app.process.wait(20), 1)
        self.assertEqual(tray_folders(self.app.runtime_dir), [])
        saved = self.saved()
        self.assertEqual((saved["width"], saved["height"]), (1200, 780), saved)

    def test_state_asked_by_anyone_survives_hide_and_show(self):
        rows = (
            ("the window manager", "FULLSCREEN",
             lambda window, _: wmctrl(window, "add,fullscreen"),
             lambda window, _: wmctrl(window, "remove,fullscreen")),
            ("the window manager", "MAXIMIZED_VERT",
             lambda window, _: wmctrl(window, "add,maximized_vert,maximized_horz"),
             lambda window, _: wmctrl(window, "remove,maximized_vert,maximized_horz")),
            ("the page", "FULLSCREEN",
             lambda _, document: document.eval(
                 "await window.__ORVEL__.window.appWindow.setFullscreen(true)"),
             lambda _, document: document.eval(
                 "await window.__ORVEL__.window.appWindow.setFullscreen(false)")),
        )
        for n, (asked_by, atom, enter, leave) in enumerate(rows):
            with self.subTest(asked_by=asked_by, state=atom):
                self.start_afresh()
                window, document = self.start()
                normal = self.place(window, 170 + 30 * n, 140 + 20 * n, 860, 600)
                enter(window, document)
                e2e.wait_until(lambda: atom in window_state(window), message=atom)
                self.press_shortcut()
                e2e.wait_until(lambda: not is_viewable(window), message="the window hidden")
                self.press_shortcut()
                e2e.wait_until(lambda: is_viewable(window), message="the window shown")
                e2e.wait_until(lambda: atom in window_state(window),
                               message=f"{atom} again (now {window_state(window)})")
                self.quit()

                def leave_state(window, document):
                    e2e.wait_until(lambda: atom in window_state(window),
                                   message=f"the window restored with {atom}")
                    leave(window, document)
                # Left, the state gives back the place the user had given it.
                self.restart_and_wait_for(normal, leave_state)

    def test_state_of_a_hidden_window_survives_every_ending(self):
        maximized = ("MAXIMIZED_VERT", "maximized_vert,maximized_horz")
        full_screen = ("FULLSCREEN", "fullscreen")
        for (atom, states), end in ((maximized, "quit"), (maximized, signal.SIGTERM),
                                    (full_screen, signal.SIGINT)):
            with self.subTest(state=atom, end=getattr(end, "name", end)):
                self.start_afresh()
                window, _ = self.start()
                self.tray()
                normal = self.place(window, 180, 150, 840, 580)
                wmctrl(window, "add," + states)
                e2e.wait_until(lambda: atom in window_state(window), message=atom)
                self.press_shortcut()
                e2e.wait_until(lambda: not is_managed(window), message="the window hidden")
                if end == "quit":
                    self.quit()
                else:
                    self.app.process.send_signal(end)
                    self.assertEqual(self.app.process.wait(20), -end, "it dies of the signal")
                    self.app.stop()

                def leave_state(window, _):
                    e2e.wait_until(lambda: atom in window_state(window),
                                   message=f"the next start with {atom} (now {window_state(window)})")
                    wmctrl(window, "remove," + states)
                self.restart_and_wait_for(normal, leave_state)

    def test_termination_early_in_start_up_keeps_the_saved_state(self):
        saved = {"x": 230, "y": 170, "width": 880, "height": 610, "maximized": True,
                 "visible": True, "decorated": True, "fullscreen": False}
        # Moments of start-up: before the window exists, before the window
        # manager has placed it, as it does, and after; with a window manager
        # that answers at once, and one as slow as on a loaded machine.
        # A race with the window manager: a few rounds of each.
        for slowed, after, round in itertools.product((False, True), (0.2, 0.25, 0.3, 0.5, 0.7, 0.9),
                                                      range(1, 4)):
            with self.subTest(seconds_after_start=after, window_manager_slowed=slowed, round=round):
                self.write_state(saved)
                with window_manager_slowed() if slowed else contextlib.nullcontext():
                    self.app.start()
                    time.sleep(after)
                    self.app.process.send_signal(signal.SIGTERM)
                    self.app.process.wait(20)
                self.app.stop()
                self.assertEqual({k: self.saved().get(k) for k in saved}, saved)

    def test_failed_save_at_quit_is_told_and_quit_still_succeeds(self):
        # A folder where the state file should be: nothing can be written.
        self.state_file().mkdir(parents=True)
        self.start()
        self.quit()
        self.assertRegex(self.app.stderr(),
                         r"(^|\n)orvel: window state: cannot write \S*window-state\.json: .+\n")

    def test_off_screen_or_tiny_saved_state_is_corrected(self):
        for saved in ({"x": 5000, "y": 4000, "width": 800, "height": 600},
                      {"x": 300, "y": 200, "width": 1, "height": 1},
                      {"x": -4000, "y": 100, "width": 5000, "height": 3000}):
            with self.subTest(saved=saved):
                self.write_state(dict(saved, maximized=False, visible=True, decorated=False,
                                      fullscreen=False))
                window, _ = self.start()
                x, y, width, height = e2e.wait_until(
                    lambda: (lambda g: g if g[2] >= 320 and g[3] >= 240 else None)(window.geometry()),
                    message=f"a usable size (now {window.geometry()})")
                # On the 1920x1080 screen: whole across, its top on screen.
                self.assertTrue(0 <= x and x + width <= 1920 and 0 <= y < 1080 - 100
                                and height <= 1080, (x, y, width, height))
                # The frame the configuration asks for is still there.
                self.assertGreater(frame_extents(window)[2], 0, "a title bar")
                self.app.stop()

    def test_tray_folder_goes_with_the_program_also_without_a_runtime_folder(self):
        tmp = self.app.root / "tmp"
        tmp.mkdir()
        for end in ("quit", "close", "terminate"):
            with self.subTest(end=end):
                # As after su or sudo -E: the runtime folder named does not
                # exist (the web view may make it; the tray does not wait).
                runtime = self.app.root / f"gone-{end}"
                self.app.extra_env.update(XDG_RUNTIME_DIR=str(runtime), TMPDIR=str(tmp))
                window, _ = self.start()
                self.tray()
                self.assertEqual(len(tray_folders(tmp)), 1, "the icon went to the temporary folder")
                if end == "quit":
                    self.quit()
                elif end == "close":
                    window.activate()
                    e2e.xdotool("keydown", "alt", "key", "F4", "keyup", "alt")
                    self.assertEqual(self.exit_status(), 0)
                else:
                    self.app.process.terminate()
                    self.app.process.wait(20)
                    self.app.stop()
                self.assertEqual(tray_folders(tmp), [])
                self.assertEqual(tray_folders(runtime), [])
        del self.app.extra_env["XDG_RUNTIME_DIR"]
        self.start()
        self.tray()
        self.quit()
        self.assertEqual(tray_folders(self.app.runtime_dir), [], "none left in the runtime folder")


# What the request came to is kept in the document, and told to the
# document above a frame.
FULL_SCREEN_ON_CLICK = """<!doctype html><script src='/harness.js'></script>
<script>
function answer(text) {
  window.answer = text;
  if (parent !== window) parent.postMessage(text, "*");
}
</script>
<body style='margin:0;height:100vh' onclick='document.documentElement.requestFullscreen()
  .then(() => answer("granted"), () => answer("refused"))'>"""


class PageFullScreen(GeometryTest):
    """A page element's full screen is the page's, not the window's: the
    window's own state, from before it, is what is kept. Whoever in the
    window asks for it, a frame of another origin, a sandboxed frame or a
    page outside the bridge's scope, gets no more."""

    def setUp(self):
        frame = FULL_SCREEN_ON_CLICK.replace("<script src='/harness.js'></script>", "")
        self.site = e2e.Site(e2e.site_port_from_environment(), pages={
            "/": FULL_SCREEN_ON_CLICK, "/frame.html": frame,
            "//example.net/frame.html": frame, "//example.org/page.html": FULL_SCREEN_ON_CLICK})
        self.addCleanup(self.site.close)
        self.app = e2e.App(e2e.program_from_environment(), proxy=self.site)
        self.addCleanup(self.app.__exit__, None, None, None)

    def frame(self, src, sandbox=False):
        def fill(document):
            # Over the whole client area, so that the click lands in it.
            document.eval(f"""
                const frame = document.createElement("iframe");
                frame.allow = "fullscreen";
                {"frame.sandbox = 'allow-scripts';" if sandbox else ""}
                frame.style = "position:fixed;inset:0;width:100%;height:100%;border:0";
                frame.src = {json.dumps(src)};
                addEventListener("message", event => window.answer = event.data);
                const loaded = new Promise(done => frame.onload = done);
                document.body.append(frame);
                await loaded;""")
            return document
        return fill

    def elsewhere(self, document):
        document.eval("location.href = 'http://example.org/page.html'")
        # This run's last document: the next start waits for one after it.
        self.document = self.site.wait_document("example.org/page.html", after=document)
        return self.document

    def test_page_element_full_screen_at_quit_is_not_kept(self):
        rows = (("the page", lambda document: document, "granted"),
                ("a frame of another origin", self.frame("http://example.net/frame.html"),
                 "granted"),
                ("a sandboxed frame", self.frame("/frame.html", sandbox=True), "refused"),
                ("a page outside the bridge's scope", self.elsewhere, "granted"))
        for n, (who, prepare, expected) in enumerate(rows):
            with self.subTest(asked_by=who):
                self.app.stop()
                # Nothing of an earlier row's.
                self.state_file().unlink(missing_ok=True)
                window, document = self.start()
                self.tray()
                normal = self.place(window, 160 + 30 * n, 130 + 20 * n, 880, 620)
                asking = prepare(document)
                x, y, width, height = window.geometry()
                window.click(width // 2, height // 2)
                answer = e2e.wait_until(lambda: asking.eval("return window.answer || null"),
                                        message="the request for full screen answered")
                self.assertEqual(answer, expected)
                if answer == "granted":
                    e2e.wait_until(lambda: "FULLSCREEN" in window_state(window),
                                   message="the page element in full screen")
                self.quit()
                self.assertFalse(self.saved()["fullscreen"])
                window = self.restart_and_wait_for(normal, lambda *_: None)
                self.assertNotIn("FULLSCREEN", window_state(window))


def frame_extents(window):
    """(left, right, top, bottom) of the frame the window manager put around
    the window."""
    def read():
        output = subprocess.run(["xprop", "-id", str(window.id), "_NET_FRAME_EXTENTS"],
                                capture_output=True, text=True, timeout=10).stdout
        _, equals, values = output.partition("=")
        return equals and tuple(int(v) for v in values.split(","))
    return e2e.wait_until(read, message="the window's frame extents")


SCENARIOS = {"main-window": MainWindow, "no-tray": NoTray, "shortcut": Shortcut,
             "bad-shortcut": BadShortcut, "geometry": Geometry, "page-full-screen": PageFullScreen}

if __name__ == "__main__":
    if sys.argv[1] == "page-full-screen":
        # Pages of other host names come through the test site as a proxy.
        e2e.enter_private_network()
    scenario = SCENARIOS[sys.argv.pop(1)]
    suite = unittest.TestLoader().loadTestsFromTestCase(scenario)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
