# SPDX-License-Identifier: MIT
"""Keys for a headless mutter, through its RemoteDesktop D-Bus interface: one
line on standard input is one chord (alt+e, m, F10, Return), pressed and let
go; "ok" on standard output when mutter has it. The session lives as long
as this process."""
import sys

from gi.repository import Gio, GLib

KEYSYMS = {"alt": 0xFFE9, "ctrl": 0xFFE3, "shift": 0xFFE1, "super": 0xFFEB, "Return": 0xFF0D, "Tab": 0xFF09,
           "Escape": 0xFF1B, "BackSpace": 0xFF08, "Down": 0xFF54, "Up": 0xFF52, "space": 0x20}
KEYSYMS.update({"F%d" % n: 0xFFBD + n for n in range(1, 13)})

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, args=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args, None,
                         Gio.DBusCallFlags.NONE, -1, None)


session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession").unpack()[0]
call(session, "org.gnome.Mutter.RemoteDesktop.Session", "Start")
print("ready", flush=True)


def key(keysym, pressed):
    call(session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
         GLib.Variant("(ub)", (keysym, pressed)))


for line in sys.stdin:
    names = line.strip().split("+")
    syms = [KEYSYMS.get(name, ord(name) if len(name) == 1 else None) for name in names]
    if None in syms:
        print("unknown key " + line.strip(), flush=True)
        continue
    for sym in syms:
        key(sym, True)
    for sym in reversed(syms):
        key(sym, False)
    print("ok", flush=True)
