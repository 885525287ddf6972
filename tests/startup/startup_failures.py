#!/usr/bin/env python3
"""Start-up failures of the real program: each ends the process with status
101 and its text on standard error, and leaves the file system as the
start-up order says (nothing created before the data directory step, the
data directory kept after it).

    startup_failures.py <directory of the program variants>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tests/startup"
MAIN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(BIN))), "tovlen")


def run(program, data_home, home):
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=home, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=home)
    preexec = None
    if os.getuid() == 0 and program.endswith("#unprivileged"):
        # Permission checks do not apply to root: run as nobody for this case,
        # from a copy that nobody may run wherever the build tree lies.
        copy = os.path.join(home, "tovlen-unprivileged")
        shutil.copy(program[: -len("#unprivileged")], copy)
        os.chmod(copy, 0o755)
        program = copy
        def preexec():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
    else:
        program = program.replace("#unprivileged", "")
    return subprocess.run([program], env=env, capture_output=True, text=True, timeout=60,
                          preexec_fn=preexec)


class StartupFailures(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tovlen-start-")
        os.chmod(self.home, 0o755)
        self.data_home = os.path.join(self.home, "data")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def check(self, program, pattern, data_home=None):
        result = run(program, data_home or self.data_home, self.home)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertRegex(result.stderr, pattern)
        return result

    def test_failures_in_start_up_order(self):
        data_dir = os.path.join(self.data_home, "Tovlen")
        cases = [
            # (program, expected text, data directory exists afterwards)
            ("tovlen-wrapper-broken",
             r'^Failed to parse wexo config: invalid type: string "1200", expected .+ at line 8 column \d+\n$',
             False),
            ("tovlen-shell-broken", r"^Failed to parse orvel config: .+ at line \d+ column \d+\n$", False),
            ("tovlen-no-product-name", r"^missing value: package > productName\n$", False),
            ("tovlen-no-windows", r"^index out of bounds: the window list is empty but the index is 0\n$", True),
        ]
        for program, pattern, created in cases:
            with self.subTest(program=program):
                shutil.rmtree(self.data_home, ignore_errors=True)
                self.check(os.path.join(BIN, program), pattern)
                self.assertEqual(os.path.isdir(data_dir), created)
                if not created:
                    # Nothing at all before the data directory step.
                    self.assertFalse(os.path.exists(self.data_home))

    def test_data_directory_that_cannot_be_created(self):
        os.makedirs(self.data_home)
        os.chmod(self.data_home, 0o555)
        path = os.path.join(self.data_home, "Tovlen")
        self.check(MAIN + "#unprivileged", "^Can't create dir " + re.escape(path) + r"\n$")
        self.assertFalse(os.path.exists(path))

    def test_data_folder_that_cannot_be_determined(self):
        not_a_folder = os.path.join(self.home, "file")
        open(not_a_folder, "w").close()
        self.check(MAIN, r"^Failed to get data dirname\n$", data_home=not_a_folder)

    def test_url_type_other_than_web_or_local(self):
        self.check(os.path.join(BIN, "tovlen-bad-url-type"), r"url type can only be web or local\n$")


if __name__ == "__main__":
    unittest.main()
