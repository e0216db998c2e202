#!/usr/bin/env python3
"""Draws the program's 32 x 32 cursors as XPM pictures in resources/cursors/ and
writes resources/cursors.qrc. Black strokes with a white rim, so every cursor shows
on light and dark images. Hot spots are kept in the main window's cursor table."""
import math
import os

N = 32
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "cursors")


class Canvas:
    def __init__(self):
        self.ink = [[False] * N for _ in range(N)]

    def dot(self, x, y):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < N and 0 <= y < N:
            self.ink[y][x] = True

    def line(self, x0, y0, x1, y1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            self.dot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t)

    def ellipse(self, cx, cy, rx, ry, filled=False):
        for y in range(N):
            for x in range(N):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                edge = abs(math.sqrt(d) - 1.0) * min(rx, ry) < 0.6
                if edge or (filled and d <= 1.0):
                    self.ink[y][x] = True

    def rect(self, x0, y0, x1, y1, filled=False):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if filled or x in (x0, x1) or y in (y0, y1):
                    self.dot(x, y)

    def poly(self, pts, closed=True):
        for i in range(len(pts) - 1 + (1 if closed else 0)):
            a, b = pts[i], pts[(i + 1) % len(pts)]
            self.line(a[0], a[1], b[0], b[1])

    def cross(self, cx=15, cy=15, arm=5, gap=1):
        self.line(cx - arm, cy, cx - gap - 1, cy)
        self.line(cx + gap + 1, cy, cx + arm, cy)
        self.line(cx, cy - arm, cx, cy - gap - 1)
        self.line(cx, cy + gap + 1, cx, cy + arm)

    def xpm(self, name):
        rows = []
        for y in range(N):
            row = ""
            for x in range(N):
                if self.ink[y][x]:
                    row += "#"
                elif any(self.ink[j][i] for j in range(max(0, y - 1), min(N, y + 2))
                         for i in range(max(0, x - 1), min(N, x + 2))):
                    row += "."
                else:
                    row += " "
            rows.append(row)
        body = ",\n".join('"%s"' % r for r in rows)
        return ('/* XPM */\nstatic const char* %s[] = {\n"%d %d 3 1",\n" \tc None",\n".\tc #FFFFFF",\n'
                '"#\tc #000000",\n%s};\n' % (name.lower(), N, N, body))


def small_cross(c):
    c.cross(15, 15, 3, 0)


def text_glyph(c, x, y):
    c.line(x, y, x + 8, y)
    c.line(x + 4, y, x + 4, y + 10)


def draw_all():
    shapes = {}

    def shape(name):
        def reg(f):
            shapes[name] = f
            return f
        return reg

    @shape("QL_CIRCLE")
    def _(c): c.ellipse(15, 15, 9, 9); small_cross(c)
    @shape("QL_CIRCLE_FILLED")
    def _(c): c.ellipse(15, 15, 9, 9, True)
    @shape("QL_ELLIPSE")
    def _(c): c.ellipse(15, 15, 12, 7); small_cross(c)
    @shape("QL_ELLIPSE_FILLED")
    def _(c): c.ellipse(15, 15, 12, 7, True)
    @shape("QL_RECTANGLE")
    def _(c): c.rect(5, 8, 25, 22); small_cross(c)
    @shape("QL_RECTANGLE_FILLED")
    def _(c): c.rect(5, 8, 25, 22, True)
    @shape("QL_LINE")
    def _(c): c.cross(15, 15, 6, 1); c.line(19, 11, 29, 1)
    @shape("QL_TEXT")
    def _(c): c.cross(15, 15, 4, 1); text_glyph(c, 20, 3)
    @shape("QL_TEXT_CURVED")
    def _(c):
        c.cross(15, 15, 4, 1); text_glyph(c, 20, 3)
        for i in range(12): c.dot(18 + i, 24 - 3 * math.sin(i / 11 * math.pi))
    @shape("QL_TEXT_SHAPED")
    def _(c): c.cross(15, 15, 4, 1); text_glyph(c, 20, 3); c.rect(18, 20, 30, 28)
    @shape("QL_CROSS1")
    def _(c): c.cross(15, 15, 10, 2)
    @shape("QL_CROSS2")
    def _(c): c.cross(15, 15, 10, 2); c.ellipse(15, 15, 5, 5)
    @shape("QL_SELECT_RECTANGLE")
    def _(c):
        c.cross(15, 15, 5, 1)
        for i in range(20, 31, 2): c.dot(i, 20); c.dot(i, 30); c.dot(20, i); c.dot(30, i)
    @shape("QL_SELECT_ELLIPSE")
    def _(c):
        c.cross(15, 15, 5, 1)
        for k in range(16):
            a = k / 16 * 2 * math.pi
            c.dot(25 + 5 * math.cos(a), 25 + 4 * math.sin(a))
    @shape("QL_SELECT_MAGIC")
    def _(c):
        c.cross(15, 15, 5, 1); c.line(20, 30, 29, 21)
        c.line(27, 17, 27, 19); c.line(26, 18, 28, 18)
    @shape("QL_SELECT_LASSO")
    def _(c): c.cross(15, 15, 5, 1); c.ellipse(25, 22, 5, 3); c.line(22, 25, 21, 30)
    @shape("QL_SELECT_POLY")
    def _(c): c.cross(15, 15, 5, 1); c.poly([(20, 29), (23, 19), (30, 22), (28, 30)])
    @shape("QL_SELECT_ZOOM_IN")
    def _(c):
        c.ellipse(13, 13, 8, 8); c.line(19, 19, 28, 28); c.line(20, 20, 29, 29)
        c.line(9, 13, 17, 13); c.line(13, 9, 13, 17)
    @shape("QL_BIRD")
    def _(c): c.poly([(3, 12), (15, 15), (27, 12)], closed=False); c.poly([(8, 11), (15, 15), (22, 11)], closed=False); c.dot(15, 15)
    @shape("QL_EYEDROPPER1")
    def _(c): c.line(1, 30, 18, 13); c.line(3, 30, 19, 14); c.ellipse(23, 8, 5, 5, True)
    @shape("QL_EYEDROPPER2")
    def _(c): c.line(1, 30, 18, 13); c.line(3, 30, 19, 14); c.ellipse(23, 8, 5, 5); c.line(20, 11, 26, 5)
    @shape("QL_HAND1")
    def _(c):
        for x in (9, 13, 17, 21): c.line(x, 6, x, 17)
        c.line(6, 15, 9, 19); c.rect(9, 17, 23, 26)
    @shape("QL_HAND2")
    def _(c):
        for x in (9, 13, 17, 21): c.line(x, 12, x, 17)
        c.rect(9, 17, 23, 26, True)
    @shape("QL_MOVE")
    def _(c):
        c.line(15, 2, 15, 28); c.line(2, 15, 28, 15)
        c.poly([(12, 5), (15, 2), (18, 5)], False); c.poly([(12, 25), (15, 28), (18, 25)], False)
        c.poly([(5, 12), (2, 15), (5, 18)], False); c.poly([(25, 12), (28, 15), (25, 18)], False)
    @shape("QL_RESIZE")
    def _(c):
        c.line(5, 5, 25, 25); c.poly([(5, 11), (5, 5), (11, 5)], False); c.poly([(19, 25), (25, 25), (25, 19)], False)
    @shape("QL_ROTATE")
    def _(c):
        for k in range(40):
            a = k / 40 * 1.6 * math.pi
            c.dot(15 + 9 * math.cos(a), 15 - 9 * math.sin(a))
        c.poly([(20, 23), (24, 21), (24, 26)], False); small_cross(c)
    return shapes


def main():
    os.makedirs(OUT, exist_ok=True)
    shapes = draw_all()
    names = []
    for name, f in shapes.items():
        c = Canvas()
        f(c)
        with open(os.path.join(OUT, name + ".xpm"), "w") as fh:
            fh.write(c.xpm(name))
        names.append(name)
    with open(os.path.join(OUT, "..", "cursors.qrc"), "w") as fh:
        fh.write('<RCC>\n  <qresource prefix="/">\n')
        for n in sorted(names):
            fh.write("    <file>cursors/%s.xpm</file>\n" % n)
        fh.write("  </qresource>\n</RCC>\n")
    print(len(names), "cursors")


main()
