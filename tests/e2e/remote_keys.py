# SPDX-License-Identifier: MIT
"""Keys for a headless mutter, through its RemoteDesktop D-Bus interface: one
line on standard input is one chord (alt+e, m, F10, Return, 0xe9 for a keysym
by its number), pressed and let go; "ok" on standard output when mutter has
it. The session lives as long
as this process."""
import sys
import time

from gi.repository import Gio, GLib

KEYSYMS = {"alt": 0xFFE9, "ctrl": 0xFFE3, "shift": 0xFFE1, "super": 0xFFEB, "Return": 0xFF0D, "Tab": 0xFF09,
           "Escape": 0xFF1B, "BackSpace": 0xFF08, "Down": 0xFF54, "Up": 0xFF52, "space": 0x20,
           "Left": 0xFF51, "Right": 0xFF53, "Home": 0xFF50, "End": 0xFF57, "Page_Up": 0xFF55,
           "Page_Down": 0xFF56, "Delete": 0xFFFF, "KP_Enter": 0xFF8D, "Shift_L": 0xFFE1}
KEYSYMS.update({"F%d" % n: 0xFFBD + n for n in range(1, 13)})

# A chord is held down as a hand holds it, well under the repeat delay: a
# menu opened by a key press asks mutter for its grab with that press's
# serial, and mutter 48 ends the grab and the menu at once (popup_done)
# when the key is up again by then (press and release sent together, the
# program slowed by other tests).
HOLD = 0.15

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, args=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args, None,
                         Gio.DBusCallFlags.NONE, -1, None)


session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession").unpack()[0]
call(session, "org.gnome.Mutter.RemoteDesktop.Session", "Start")


def key(keysym, pressed):
    call(session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
         GLib.Variant("(ub)", (keysym, pressed)))


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1:
        return ord(name)
    if name.startswith("0x"):
        return int(name, 16)
    return None


# The session's keyboard device comes with its first key, which is lost:
# a Shift, before any window has the focus, so that no key of a test is.
key(KEYSYMS["Shift_L"], True)
time.sleep(HOLD)
key(KEYSYMS["Shift_L"], False)
time.sleep(0.5)
print("ready", flush=True)


for line in sys.stdin:
    names = line.strip().split("+")
    syms = [keysym(name) for name in names]
    if None in syms:
        print("unknown key " + line.strip(), flush=True)
        continue
    for sym in syms:
        key(sym, True)
    time.sleep(HOLD)
    for sym in reversed(syms):
        key(sym, False)
    print("ok", flush=True)
