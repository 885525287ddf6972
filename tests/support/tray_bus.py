"""The program's tray item as a tray host sees it on the session bus: its
menu read and clicked through the exported menu interface (gdbus)."""
import re
import subprocess

ITEM_INTERFACE = "org.kde.StatusNotifierItem"


def _gdbus(*args):
    result = subprocess.run(["gdbus", *args], capture_output=True, text=True, timeout=10)
    return result.stdout if result.returncode == 0 else None


def _names_of(pid):
    listing = _gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames") or ""
    for name in re.findall(r"'(:[0-9.]+)'", listing):
        owner = _gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                       "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        if owner and re.search(r"\b%d\b" % pid, owner):
            yield name


class TrayItem:
    def __init__(self, bus_name, item_path, menu_path):
        self.bus_name = bus_name
        self.item_path = item_path
        self.menu_path = menu_path

    @staticmethod
    def find(pid, item_path):
        """The tray item that process `pid` exports at `item_path`, or None."""
        for name in _names_of(pid):
            menu = _gdbus("call", "--session", "--dest", name, "--object-path", item_path,
                          "--method", "org.freedesktop.DBus.Properties.Get", ITEM_INTERFACE, "Menu")
            if menu:
                path = re.search(r"objectpath '([^']+)'", menu) or re.search(r"'(/[^']+)'", menu)
                if path:
                    return TrayItem(name, item_path, path.group(1))
        return None

    def menu(self):
        """[(numeric id, title)] of the menu's top level, in order."""
        layout = _gdbus("call", "--session", "--dest", self.bus_name, "--object-path",
                        self.menu_path, "--method", "com.canonical.dbusmenu.GetLayout", "0", "1", "[]")
        return [(int(i), title) for i, title in
                re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout or "")]

    def click(self, title):
        ids = [i for i, t in self.menu() if t == title]
        if not ids:
            raise AssertionError(f"no menu item {title!r} in {self.menu()}")
        # Quit ends the program before it answers: do not wait long for a reply.
        _gdbus("call", "--session", "--timeout", "3", "--dest", self.bus_name, "--object-path",
               self.menu_path, "--method", "com.canonical.dbusmenu.Event", str(ids[0]), "clicked",
               "<0>", "0")
