#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks from a window's accessible controls and a picture of the screen
that every label and box shows its whole text and that nothing overlaps.

  text_fit_check.py APP WINDOW SCREEN.ppm DESIGN_W DESIGN_H [WIDTH]

APP is the application's accessible name, WINDOW the window's title, SCREEN
a picture of the whole screen (binary PPM), DESIGN_W x DESIGN_H the twips of
the window's client area, WIDTH the window's width in the screen's pixels
(which differ from Qt's own under QT_SCALE_FACTOR). Each control's place comes from the accessibility tree.
Text that does not fit is clipped at the control's edge, so its ink reaches
the edge: a label's last column, or a box's first row, column or line inside
its border. Prints one line per fault and exits 1 when there is any."""
import sys

import pyatspi

# Ink: a pixel this far (0-255, in one channel) from the area's background.
INK = 90
# A text box's border, and its focus ring, are lines of one colour inside its
# extents, this many pixels at most; the extents may be this far off.
BORDER = 6
AROUND = 3


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit(f"{path}: not an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[at + 1:]


class Picture:
    def __init__(self, path):
        self.width, self.height, self.pixels = read_ppm(path)

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return self.pixels[i:i + 3]

    def background(self, x0, y0, x1, y1):
        counts = {}
        for y in range(y0, y1):
            for x in range(x0, x1):
                key = bytes(self.at(x, y))
                counts[key] = counts.get(key, 0) + 1
        return max(counts, key=counts.get)

    def ink(self, x, y, background):
        return max(abs(a - b) for a, b in zip(self.at(x, y), background)) > INK


def near(one, other, within=40):
    return max(abs(a - b) for a, b in zip(one, other)) <= within


def inside(picture, x, y, w, h):
    """The box's inside: from a little around its extents (which Qt rounds
    its own way at fractional scales), inwards past the lines of one colour
    that are not the inside's: the window around the box, its border, its
    focus ring and their smoothed edges."""
    centre = picture.background(x + w // 4, y + h // 4, x + w - w // 4, y + h - h // 4)
    x, y, w, h = x - AROUND, y - AROUND, w + 2 * AROUND, h + 2 * AROUND

    def line(pixels):
        # Corners aside, one colour, and not the inside's.
        pixels = pixels[BORDER:-BORDER]
        first = picture.at(*pixels[0])
        return all(near(picture.at(px, py), first) for px, py in pixels) and not near(first, centre, 8)

    limit = BORDER + AROUND
    top, bottom, left, right = 0, 0, 0, 0
    while top < limit and line([(xx, y + top) for xx in range(x, x + w)]):
        top += 1
    while bottom < limit and line([(xx, y + h - 1 - bottom) for xx in range(x, x + w)]):
        bottom += 1
    while left < limit and line([(x + left, yy) for yy in range(y, y + h)]):
        left += 1
    while right < limit and line([(x + w - 1 - right, yy) for yy in range(y, y + h)]):
        right += 1
    return x + left, y + top, x + w - 1 - right, y + h - 1 - bottom


def walk(node, parent, found):
    role = node.getRole()
    states = node.getState()
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    found.append({"node": node, "role": role, "name": node.name, "parent": parent,
                  "rect": (extents.x, extents.y, extents.width, extents.height),
                  "single": states.contains(pyatspi.STATE_SINGLE_LINE)})
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, node, found)


def find_window(app_name, title):
    desktop = pyatspi.Registry.getDesktop(0)
    for a in range(desktop.childCount):
        app = desktop.getChildAtIndex(a)
        if app is None or app.name != app_name:
            continue
        for w in range(app.childCount):
            window = app.getChildAtIndex(w)
            # A screen reader may be told the window's page with its caption
            # ("Record  1 of  3, Quigley Haulage").
            if window is not None and (window.name == title or window.name.startswith(title + ", ")):
                return window
    return None


def text_of(control):
    try:
        text = control["node"].queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""


def main():
    app_name, title, screen, design_w, design_h = sys.argv[1:6]
    window = find_window(app_name, title)
    if window is None:
        raise SystemExit(f"no accessible window \"{title}\" of {app_name}")
    frame = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    scale = int(sys.argv[6]) / frame.width if len(sys.argv) > 6 else 1.0
    picture = Picture(screen)
    found = []
    walk(window, None, found)
    faults = []
    # Qt 6.4 gives every place in its own pixels; Qt 6.8 gives the window's
    # so, but its controls' in the screen's, which reach past the window's.
    if abs(scale - 1) < 0.02 or max(c["rect"][0] + c["rect"][2] for c in found) > frame.x + frame.width + 2:
        scale = 1.0

    def device(rect):
        # Qt gives the places in its own pixels; the picture has the screen's.
        x, y, w, h = rect
        return (round(x * scale), round(y * scale), round(w * scale), round(h * scale))

    labels = [c for c in found if c["role"] == pyatspi.ROLE_LABEL]
    boxes = [c for c in found if c["role"] in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)]
    buttons = [c for c in found if c["role"] == pyatspi.ROLE_PUSH_BUTTON]
    if not labels or not boxes or not buttons:
        raise SystemExit(f"\"{title}\": {len(labels)} labels, {len(boxes)} boxes, {len(buttons)} buttons in the tree")

    for control in labels + boxes + buttons:
        x, y, w, h = device(control["rect"])
        if x < 0 or y < 0 or x + w > picture.width or y + h > picture.height:
            raise SystemExit(f"\"{title}\": \"{control['name']}\" at {x},{y} {w}x{h} lies off the screen")

    for label in labels:
        x, y, w, h = device(label["rect"])
        background = picture.background(x, y, x + w, y + h)
        inked = [yy for yy in range(y, y + h) if picture.ink(x + w - 1, yy, background)]
        if not any(picture.ink(xx, yy, background) for xx in range(x, x + w) for yy in range(y, y + h)):
            faults.append(f"label \"{label['name']}\" shows no text at {x},{y} {w}x{h}")
        elif inked:
            faults.append(f"label \"{label['name']}\" is cut at its right edge ({x},{y} {w}x{h})")

    for box in boxes:
        if not text_of(box).strip():
            continue
        x, y, w, h = device(box["rect"])
        x0, y0, x1, y1 = inside(picture, x, y, w, h)
        background = picture.background(x0, y0, x1 + 1, y1 + 1)
        # The box clips its text a pixel or two inside its border line, so
        # text that is cut reaches the two lines along it.
        edges = {"top": [(xx, yy) for xx in range(x0, x1 + 1) for yy in (y0, y0 + 1)],
                 "left": [(xx, yy) for yy in range(y0, y1 + 1) for xx in (x0, x0 + 1)],
                 "right": [(xx, yy) for yy in range(y0, y1 + 1) for xx in (x1, x1 - 1)]}
        # A multi-line box that holds more lines than it shows may cut its
        # last one; a one-line box may not.
        if box["single"] or "\n" not in text_of(box):
            edges["bottom"] = [(xx, yy) for xx in range(x0, x1 + 1) for yy in (y1, y1 - 1)]
        for edge, pixels in edges.items():
            if any(picture.ink(px, py, background) for px, py in pixels):
                faults.append(f"box \"{box['name']}\" ({text_of(box)!r}) is cut at its {edge} edge "
                              f"({x},{y} {w}x{h})")

    # Controls side by side (one parent), the design's one-pixel overlap of
    # neighbouring buttons aside, never overlap.
    controls = labels + boxes + buttons
    for i, one in enumerate(controls):
        for other in controls[i + 1:]:
            if one["parent"] != other["parent"] or (one in buttons and other in buttons):
                continue
            ax, ay, aw, ah = one["rect"]
            bx, by, bw, bh = other["rect"]
            if ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah:
                faults.append(f"\"{one['name']}\" overlaps \"{other['name']}\"")

    # The client area keeps the design's proportions.
    parents = {id(c["parent"]): c["parent"] for c in labels}
    for parent in parents.values():
        extents = parent.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        want = float(design_w) / float(design_h)
        have = extents.width / extents.height if extents.height else 0
        if abs(have - want) > 0.03 * want:
            faults.append(f"the client area is {extents.width}x{extents.height}, not in the design's "
                          f"proportion {design_w}:{design_h}")
        print(f"{title}: client area {extents.width}x{extents.height}, {len(labels)} labels, "
              f"{len(boxes)} boxes, {len(buttons)} buttons")

    for fault in faults:
        print(f"{title}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
