#!/usr/bin/env python3
"""The program's icon where the desktop shows it: the main window's icon list
(_NET_WM_ICON, which window managers and task bars read) holds the seven
sizes, pixel for pixel the shipped PNGs, and the tray item shows the 16x16
image.

    program_icon_test.py <icons-dir>     (program: TOVLEN_PROGRAM)
"""
import os
import re
import subprocess
import sys
import unittest

import e2e
from icon_files import EXPECTED_SIZES, read_png
from tray_bus import ITEM_INTERFACE, TrayItem

ICONS_DIR = sys.argv.pop(1)
ITEM_PATH = "/org/ayatana/NotificationItem/app_tovlen_desktop"


def argb(rows):
    """The rows as _NET_WM_ICON holds a pixel: alpha, red, green, blue."""
    return [a << 24 | r << 16 | g << 8 | b for row in rows for r, g, b, a in row]


def shipped(size):
    return read_png(os.path.join(ICONS_DIR, f"tovlen-{size}.png"))[1]


def window_icons(window):
    """{size: ARGB pixels} of the window's _NET_WM_ICON property."""
    output = subprocess.run(
        ["xprop", "-id", str(window.id), "-len", "100000000", "-notype", "-f", "_NET_WM_ICON",
         "32c", "_NET_WM_ICON"], capture_output=True, text=True, timeout=30).stdout
    values = [int(v) for v in re.findall(r"\d+", output.partition("=")[2])]
    icons = {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        if width != height:
            raise AssertionError(f"a {width}x{height} icon in the window's list")
        icons[width] = values[2:2 + width * height]
        values = values[2 + width * height:]
    return icons


class ProgramIcon(unittest.TestCase):
    def setUp(self):
        self.site = e2e.Site(e2e.site_port_from_environment(), pages={"/": "<p>icon</p>"})
        self.addCleanup(self.site.close)
        self.app = e2e.App(e2e.program_from_environment())
        self.addCleanup(self.app.__exit__, None, None, None)
        self.app.start()

    def test_window_icon_list_holds_every_size(self):
        window = self.app.window()
        icons = e2e.wait_until(lambda: window_icons(window),
                               message="the window's icon list")
        self.assertEqual(sorted(icons), list(EXPECTED_SIZES))
        for size in EXPECTED_SIZES:
            with self.subTest(size=size):
                self.assertTrue(icons[size] == argb(shipped(size)),
                                f"the {size}x{size} window icon differs from tovlen-{size}.png")

    def test_tray_shows_the_small_image(self):
        item = e2e.wait_until(lambda: TrayItem.find(self.app.pid, ITEM_PATH),
                              message="the program's tray item on the session bus")
        reply = subprocess.run(
            ["gdbus", "call", "--session", "--dest", item.bus_name, "--object-path", ITEM_PATH,
             "--method", "org.freedesktop.DBus.Properties.Get", ITEM_INTERFACE, "IconName"],
            capture_output=True, text=True, timeout=10).stdout
        name = re.search(r"'([^']*)'", reply).group(1)
        # The indicator names its icon by a file that the shell wrote.
        self.assertTrue(os.path.isabs(name) and name.endswith(".png"), reply)
        self.assertEqual(read_png(name), (16, shipped(16)))


if __name__ == "__main__":
    unittest.main()
