#!/usr/bin/env python3
"""Installs the build tree into a fresh prefix, as a packager would, and checks
that the program, its desktop entry and the icon in every hicolor size land
where the desktop looks for them.

    check_install.py <cmake> <build-dir> <desktop-file-validate>
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from icon_files import EXPECTED_SIZES, read_png  # noqa: E402


def main():
    cmake, build_dir, validate = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as prefix:
        installed = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                                   capture_output=True, text=True)
        if installed.returncode != 0:
            print(f"cmake --install failed:\n{installed.stdout}{installed.stderr}",
                  file=sys.stderr)
            return 1
        program = os.path.join(prefix, "bin", "tovlen")
        if not os.access(program, os.X_OK):
            failures.append("bin/tovlen is missing or not executable")

        entry = os.path.join(prefix, "share", "applications", "tovlen.desktop")
        if os.path.isfile(entry):
            checked = subprocess.run([validate, entry], capture_output=True, text=True)
            if checked.returncode != 0 or checked.stdout.strip():
                failures.append(f"desktop entry does not validate: {checked.stdout}")
            with open(entry, encoding="utf-8") as f:
                lines = set(f.read().splitlines())
            for line in ("Exec=tovlen", "Icon=tovlen"):
                if line not in lines:
                    failures.append(f"desktop entry lacks {line}")
        else:
            failures.append("share/applications/tovlen.desktop is missing")

        for size in EXPECTED_SIZES:
            icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}",
                                "apps", "tovlen.png")
            try:
                width, _ = read_png(icon)
                if width != size:
                    failures.append(f"{size}x{size} theme icon is {width} pixels wide")
            except (OSError, ValueError) as error:
                failures.append(f"{size}x{size} theme icon: {error}")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
