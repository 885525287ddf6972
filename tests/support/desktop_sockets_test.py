#!/usr/bin/env python3
"""The virtual desktop of scripts/with-desktop for clients inside a network
namespace of their own (as e2e.enter_private_network makes): they reach the
desktop's X server through its socket file alone, while an X server of
another network namespace (another run on the same machine), which cannot
see the desktop's abstract socket, may take the same display number.

The script runs in a mount namespace with a /tmp/.X11-unix of its own, which
stands for the machine's: the X server it starts to take the number touches
no other run's socket files."""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import e2e

WITH_DESKTOP = Path(__file__).resolve().parents[2] / "scripts" / "with-desktop"
MARK = "TOVLEN_SOCKETS_TEST_MACHINE"

# In the desktop: mark its root window, say which display it is, and once
# the other server runs, read the mark from a network namespace of its own.
INNER = r"""
xprop -root -f TOVLEN_DESKTOP 8s -set TOVLEN_DESKTOP ours
echo "$DISPLAY" > "$1/display"
read go < "$1/go"
unshare --net xprop -root TOVLEN_DESKTOP > "$1/seen" 2>&1
"""


def usable():
    return os.geteuid() == 0 and shutil.which("unshare") and subprocess.run(
        ["unshare", "--mount", "--net", "true"], capture_output=True).returncode == 0


class DesktopSocketsTest(unittest.TestCase):
    @unittest.skipUnless(usable(), "needs root for mount and network namespaces")
    def test_private_network_clients_reach_their_desktop_when_another_server_takes_its_number(self):
        work = Path(tempfile.mkdtemp(prefix="tovlen-sockets-"))
        self.addCleanup(shutil.rmtree, work, True)
        os.mkfifo(work / "go")
        desktop = subprocess.Popen([str(WITH_DESKTOP), "sh", "-c", INNER, "sh", str(work)])
        self.addCleanup(desktop.wait)
        self.addCleanup(desktop.kill)
        display = e2e.wait_until(lambda: (work / "display").is_file()
                                 and (work / "display").read_text().strip(),
                                 timeout=120, message="the desktop's display")

        ready, told = os.pipe()
        other = subprocess.Popen(["unshare", "--net", "Xvfb", display, "-displayfd", str(told),
                                  "-screen", "0", "64x64x24", "-nolisten", "tcp"],
                                 pass_fds=[told], stderr=subprocess.DEVNULL)
        os.close(told)
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)
        self.assertTrue(select.select([ready], [], [], 120)[0], "the other server did not start")
        self.assertEqual(os.read(ready, 16).decode().strip(), display.lstrip(":"))
        os.close(ready)

        with open(work / "go", "w") as go:
            go.write("go\n")
        self.assertEqual(desktop.wait(timeout=120), 0)
        self.assertIn('"ours"', (work / "seen").read_text())


if __name__ == "__main__":
    if usable() and os.environ.get(MARK) != "1":
        os.environ[MARK] = "1"
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                              'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"',
                              "sh", sys.executable, *sys.argv])
    unittest.main()
