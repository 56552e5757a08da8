# SPDX-License-Identifier: MIT
"""Prints the accessible tree of the program's windows, as a screen reader
or a magnifier sees it through AT-SPI: one line a window, then one a control,
indented by depth: ROLE|NAME|X,Y WxH (screen coordinates).
accessible_tree.py PID --active prints only the names of its active windows;
accessible_tree.py PID --windows one line a shown window: ID|ACTIVE|NAME, the
ID the last part of its AT-SPI object path (the same while the window lives),
ACTIVE 1 or 0; accessible_tree.py PID --focus the control with the keyboard
focus, ROLE|NAME; accessible_tree.py PID --texts each shown control's text,
ROLE|NAME|TEXT, for the controls that have one."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def line(node, depth):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return "%s%s|%s|%d,%d %dx%d" % ("  " * depth, node.get_role_name(), node.get_name(), box.x, box.y,
                                    box.width, box.height)


def walk(node, depth, out):
    out.append(line(node, depth))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1, out)


def focused(node):
    if node.get_state_set().contains(Atspi.StateType.FOCUSED):
        return node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = focused(child) if child is not None else None
        if found is not None:
            return found
    return None


def texts(node, out):
    # Through the interface's own function: newer libatspi's Accessible has a
    # get_text of another kind.
    if node.get_text_iface() is not None and node.get_state_set().contains(Atspi.StateType.SHOWING):
        out.append("%s|%s|%s" % (node.get_role_name(), node.get_name(), Atspi.Text.get_text(node, 0, -1)))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            texts(child, out)


def main():
    pid = int(sys.argv[1])
    active_only = sys.argv[2:] == ["--active"]
    windows_only = sys.argv[2:] == ["--windows"]
    focus_only = sys.argv[2:] == ["--focus"]
    texts_only = sys.argv[2:] == ["--texts"]
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is None:
                continue
            if texts_only:
                texts(window, out)
            elif focus_only:
                if window.get_state_set().contains(Atspi.StateType.ACTIVE):
                    control = focused(window)
                    if control is not None:
                        out.append("%s|%s" % (control.get_role_name(), control.get_name()))
            elif windows_only:
                states = window.get_state_set()
                if states.contains(Atspi.StateType.SHOWING):
                    out.append("%s|%d|%s" % (window.path.rsplit("/", 1)[-1],
                                             states.contains(Atspi.StateType.ACTIVE), window.get_name()))
            elif active_only:
                if window.get_state_set().contains(Atspi.StateType.ACTIVE):
                    out.append(window.get_name())
            else:
                walk(window, 0, out)
    print("\n".join(out))


main()
