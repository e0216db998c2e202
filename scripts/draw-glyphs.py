#!/usr/bin/env python3
"""Draws the glyphs of the main window's bar buttons as SVG pictures in
resources/glyphs/ (one file per button, named after it) and writes
resources/glyphs.qrc. One set: a 24 x 24 grid, white lines 2 units wide with round
ends and joins, a few small filled accents. The buttons recolour a glyph to their
outline colour, so only its shape (the alpha) counts; the window renders each glyph
at 21 x 21 pixels and at twice that for high-density screens."""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "resources")
OUT = os.path.join(ROOT, "glyphs")
W = "#ffffff"


def f(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")


def line(x1, y1, x2, y2):
    return '<line x1="%s" y1="%s" x2="%s" y2="%s"/>' % (f(x1), f(y1), f(x2), f(y2))


def rect(x, y, w, h, r=1.5, fill=False, dash=False):
    extra = ' fill="%s"' % W if fill else ""
    if dash:
        extra += ' stroke-dasharray="2.5 2.5"'
    return '<rect x="%s" y="%s" width="%s" height="%s" rx="%s"%s/>' % (f(x), f(y), f(w), f(h), f(r), extra)


def circle(cx, cy, r, fill=False):
    extra = ' fill="%s"' % W if fill else ""
    return '<circle cx="%s" cy="%s" r="%s"%s/>' % (f(cx), f(cy), f(r), extra)


def poly(pts, closed=False, fill=False):
    tag = "polygon" if closed else "polyline"
    extra = ' fill="%s"' % W if fill else ""
    return '<%s points="%s"%s/>' % (tag, " ".join("%s,%s" % (f(x), f(y)) for x, y in pts), extra)


def path(d, fill=False, dash=False):
    extra = ' fill="%s"' % W if fill else ""
    if dash:
        extra += ' stroke-dasharray="2.5 2.5"'
    return '<path d="%s"%s/>' % (d, extra)


def arrow_head(x, y, angle_deg, size=3.5):
    a = math.radians(angle_deg)
    pts = []
    for side in (150, -150):
        b = a + math.radians(side)
        pts.append((x + size * math.cos(b), y + size * math.sin(b)))
    return poly([pts[0], (x, y), pts[1]])


def magnifier(extra):
    return [circle(10, 10, 6), line(14.5, 14.5, 20.5, 20.5)] + extra


def layers_stack(dy=0):
    return [poly([(12, 4 + dy), (21, 8.5 + dy), (12, 13 + dy), (3, 8.5 + dy)], closed=True),
            poly([(5.5, 12 + dy), (3, 13.5 + dy), (12, 18 + dy), (21, 13.5 + dy), (18.5, 12 + dy)])]


def play_in(frame):
    # The "apply" mark: a filled triangle at the lower right of what it applies to.
    return frame + [poly([(14, 13), (21, 17), (14, 21)], closed=True, fill=True)]


def curved_arrow(left):
    if left:
        return [path("M8 9 H15 a5 5 0 0 1 0 10 H10"), arrow_head(5, 9, 180)]
    return [path("M16 9 H9 a5 5 0 0 0 0 10 H14"), arrow_head(19, 9, 0)]


def gear():
    parts = [circle(12, 12, 3)]
    pts = []
    for i in range(16):
        a = math.radians(i * 22.5)
        r = 9 if i % 2 == 0 else 6.5
        pts.append((12 + r * math.cos(a), 12 + r * math.sin(a)))
    parts.append(poly(pts, closed=True))
    return parts


def star(cx, cy, ro, ri, n=5):
    pts = []
    for i in range(2 * n):
        a = math.radians(-90 + i * 180 / n)
        r = ro if i % 2 == 0 else ri
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return poly(pts, closed=True)


def spiral():
    pts = []
    for i in range(60):
        t = i / 59 * 3.2 * math.pi
        r = 1 + 2.6 * t / math.pi
        pts.append((12 + r * math.cos(t), 12 + r * math.sin(t)))
    return poly(pts)


GLYPHS = {
    # ---- top bar: files
    "toolNew": [path("M6 3 H14 L19 8 V21 H6 Z"), path("M14 3 V8 H19"), line(12.5, 11, 12.5, 18), line(9, 14.5, 16, 14.5)],
    "toolOpen": [path("M3 7 V19 H18 L21 11 H7 L4 19"), path("M3 7 V5 H9 L11 7 H17 V11")],
    "toolSave": [path("M4 4 H17 L20 7 V20 H4 Z"), rect(8, 4, 8, 5, 0.5), rect(7, 13, 10, 7, 0.5)],
    "toolSaveAs": [path("M4 4 H15 L18 7 V11"), path("M4 4 V20 H11"), rect(8, 4, 6, 4, 0.5),
                   path("M14 20 L14.5 17 L20 11.5 L22.5 14 L17 19.5 Z")],
    "toolPrint": [rect(3, 9, 18, 8, 1.5), path("M7 9 V3 H17 V9"), rect(7, 14, 10, 7, 0.5), circle(17.5, 11.5, 0.6, True)],
    "toolAcquire": [rect(3, 12, 18, 7, 1.5), line(6, 15.5, 18, 15.5), path("M5 12 L17 4 L19 7")],
    "toolPaste": [rect(5, 5, 14, 16, 1.5), rect(9, 3, 6, 4, 1), line(9, 12, 15, 12), line(9, 16, 13, 16)],
    "toolSettings": gear(),
    # ---- top bar: history
    "toolUndo": curved_arrow(True),
    "toolRedo": curved_arrow(False),
    "toolRevert": [path("M6.5 7.5 A8 8 0 1 1 4 12"), poly([(3, 4), (6.5, 7.5), (10.5, 6)])],
    # ---- top bar: zoom and centring
    "toolZoomPlus": magnifier([line(7, 10, 13, 10), line(10, 7, 10, 13)]),
    "toolZoomMinus": magnifier([line(7, 10, 13, 10)]),
    "toolZoomReset": magnifier([rect(8, 8, 4, 4, 0.3, fill=True)]),
    "toolZoomFit": [path("M3 8 V3 H8"), path("M16 3 H21 V8"), path("M21 16 V21 H16"), path("M8 21 H3 V16"),
                    rect(8, 8, 8, 8, 1)],
    "toolScreenCenter": [rect(3, 3, 18, 18, 2), line(12, 6, 12, 9.5), line(12, 14.5, 12, 18), line(6, 12, 9.5, 12),
                         line(14.5, 12, 18, 12), circle(12, 12, 1, True)],
    # ---- top bar: operation modes
    "omStandard": [rect(3, 9, 11, 11, 1), circle(15, 9, 6)],
    "omSpecial": [star(12, 12.5, 9.5, 4)],
    "omSelection": [rect(3, 5, 18, 14, 0.5, dash=True)],
    "omPicker": [path("M14 4 L20 10"), path("M17 7 L8 16 L5 19 L4 20"), path("M15.5 5.5 L18.5 8.5"),
                 path("M11 9 L15 13"), circle(4.5, 19.5, 0.8, True)],
    "omPan": [line(12, 3, 12, 21), line(3, 12, 21, 12), arrow_head(12, 3, -90), arrow_head(12, 21, 90),
              arrow_head(3, 12, 180), arrow_head(21, 12, 0)],
    "omZoomSelect": [rect(2.5, 2.5, 12, 12, 0.5, dash=True), circle(15, 15, 4), line(18, 18, 21.5, 21.5)],
    "omLayer": layers_stack(1),
    # ---- top bar: apply
    "toolApplyImage": play_in([rect(3, 3, 14, 14, 1.5), path("M5 14 L9 9 L12 12 L14 10 L17 13")]),
    "toolApplySelection": play_in([rect(3, 3, 14, 14, 0.5, dash=True)]),
    "toolApplyContour": play_in([path("M4 14 C2 8 6 3 11 4 C16 5 18 9 15 12 C12 15 7 17 4 14 Z")]),
    "toolApplyMask": play_in([circle(9.5, 9.5, 6.5), path("M9.5 3 A6.5 6.5 0 0 0 9.5 16 Z", fill=True)]),
    "toolApplyLayers": play_in([poly([(9, 2), (17, 6), (9, 10), (1, 6)], closed=True), poly([(3, 9), (1, 10), (9, 14), (12, 12.5)])]),
    "toolUndoLayers": [path("M7 5 H13 a4.5 4.5 0 0 1 0 9 H9"), arrow_head(4, 5, 180),
                       poly([(3, 16), (12, 20.5), (21, 16)])],
    "toolHelp": [circle(12, 12, 9.5), path("M9 9.5 a3 3 0 1 1 4.2 2.7 C12.4 12.6 12 13.2 12 14.5"), circle(12, 17.5, 0.9, True)],
    # ---- left bar: the actions
    "lebDraw": [path("M4 20 L5 15 L16 4 L20 8 L9 19 Z"), line(14, 6, 18, 10), line(5, 15, 9, 19)],
    "lebColor": [path("M12 3 C15 8 18 11 18 14.5 A6 6 0 0 1 6 14.5 C6 11 9 8 12 3 Z"), path("M9 15 A3 3 0 0 0 12 18")],
    "lebShift": [rect(3, 8, 5, 5, 0.5, fill=True), rect(10, 8, 5, 5, 0.5), line(16, 17, 21, 17), arrow_head(21, 17, 0),
                 line(3, 17, 11, 17)],
    "lebF33": [rect(3, 3, 18, 18, 1), line(9, 3, 9, 21), line(15, 3, 15, 21), line(3, 9, 21, 9), line(3, 15, 21, 15),
               rect(10.5, 10.5, 3, 3, 0.3, fill=True)],
    "lebOrna": [spiral()],
    "lebSpreader": [circle(6, 6, 1, True), circle(11, 4, 1, True), circle(16, 6, 1, True), circle(8, 10, 1, True),
                    circle(14, 10, 1, True), circle(18, 12, 1, True), circle(5, 14, 1, True), circle(11, 14, 1, True),
                    circle(16, 17, 1, True), circle(8, 19, 1, True), circle(13, 20, 1, True), circle(19, 19, 1, True)],
    "lebNozzle": [path("M9 3 H15 V8 L13 11 H11 L9 8 Z"), circle(12, 15, 1, True), circle(8.5, 17, 1, True),
                  circle(15.5, 17, 1, True), circle(6, 20.5, 1, True), circle(12, 20.5, 1, True), circle(18, 20.5, 1, True)],
    "lebWarp": [path("M3 5 C8 2 10 8 14 6 S19 3 21 5"), path("M3 12 C8 9 10 15 14 13 S19 10 21 12"),
                path("M3 19 C8 16 10 22 14 20 S19 17 21 19"), path("M7 4 C5 9 9 14 7 20"), path("M16 4 C14 9 18 14 16 20")],
    "lebMarker": [rect(3, 5, 18, 14, 0.5, dash=True), path("M7 15 L17 9"), circle(7, 15, 1.5), circle(17, 9, 1.5)],
    "lebIPL": [path("M3 4 H21 L14 12 V19 L10 21 V12 Z")],
    "lebTwister": [path("M12 3 C18 3 21 8 18 11 C15 14 9 10 6 13 C3 16 6 21 12 21"), arrow_head(12, 21, 0),
                   path("M12 3 C6 3 3 7 5 9"), circle(12, 12, 1, True)],
    "lebConvolve": [circle(6, 6, 1.6), circle(12, 6, 1.6), circle(18, 6, 1.6), circle(6, 12, 1.6), circle(12, 12, 2.4, True),
                    circle(18, 12, 1.6), circle(6, 18, 1.6), circle(12, 18, 1.6), circle(18, 18, 1.6)],
    "lebCompound": [path("M2 3 H13 L9 8 V13 L6 14.5 V8 Z"), path("M11 10 H22 L18 15 V20 L15 21.5 V15 Z")],
    "lebCell": [rect(3, 3, 8, 8, 1), rect(13, 3, 8, 8, 1), rect(3, 13, 8, 8, 1), rect(13, 13, 8, 8, 1, fill=True)],
    "lebExtensions": [path("M4 8 H9 a2.5 2.5 0 1 1 5 0 H19 V13 a2.5 2.5 0 1 0 0 5 V21 H4 Z")],
    # ---- right bar: the panels and the two dialogs
    "ribBrush": [path("M20 3 L11 13"), path("M11 13 C8 12 5 14 5 17 C5 19 4 20 3 21 C7 21 11 20 12 17 C12.5 15.5 12 14 11 13 Z"),
                 line(14, 10, 16.5, 12.5)],
    "ribText": [path("M5 6 V4 H19 V6"), line(12, 4, 12, 20), line(9, 20, 15, 20)],
    "ribSelShadow": [rect(3, 3, 13, 13, 0.5, dash=True), path("M19 8 V19 H8"), path("M21.5 10 V21.5 H10")],
    "ribImageProc": [line(4, 6, 20, 6), line(4, 12, 20, 12), line(4, 18, 20, 18), circle(9, 6, 2, True),
                     circle(15, 12, 2, True), circle(7, 18, 2, True)],
    "ribPlugins": [path("M7 9 H17 V13 A5 5 0 0 1 7 13 Z"), line(9.5, 9, 9.5, 4), line(14.5, 9, 14.5, 4), path("M12 18 V21")],
    "ribAssistant": [path("M12 4 L5 20"), path("M12 4 L19 20"), circle(12, 4, 1.5, True), path("M7 15 A7 7 0 0 0 17 15")],
    "ribAutoBrush": [path("M17 7 L9 15"), path("M9 15 C6.5 14 4 16 4 18.5 C4 20 3 21 2.5 21.5 C6 21.5 9.5 20.5 10 18 C10.5 17 10 16 9 15 Z"),
                     path("M18 2 V6 M16 4 H20"), path("M21 9 V11 M20 10 H22")],
    "ribLayers": layers_stack(0) + [poly([(5.5, 16), (3, 17.5), (12, 22), (21, 17.5), (18.5, 16)])],
    "mobShadowCaster": [rect(3, 3, 10, 10, 1), path("M13 6 L21 14 V21 H14 L6 13"), path("M13 13 L21 21")],
    "mobAnalyze": [line(3, 21, 21, 21), rect(4.5, 13, 3, 8, 0.3, fill=True), rect(9.5, 7, 3, 14, 0.3, fill=True),
                   rect(14.5, 10, 3, 11, 0.3, fill=True), rect(19, 15, 2, 6, 0.3, fill=True)],
    # ---- the layers panel's commands: a layer (a flat diamond) with the command's mark
    "btnLayerEmty": layers_stack(3) + [line(19, 1, 19, 7), line(16, 4, 22, 4)],
    "btnLayerImport": [poly([(12, 11), (21, 15.5), (12, 20), (3, 15.5)], closed=True), line(12, 2, 12, 11),
                       arrow_head(12, 11, 90)],
    "btnLayerPaste": [rect(6, 5, 12, 15, 1.5), rect(9.5, 3, 5, 3.5, 1),
                      poly([(12, 10), (16, 12.5), (12, 15), (8, 12.5)], closed=True)],
    "btnLayerSelection": [rect(2.5, 2.5, 11, 9, 0.5, dash=True),
                          poly([(12, 12), (21, 16.5), (12, 21), (3, 16.5)], closed=True)],
    "btnLayerFix": layers_stack(3) + [path("M15 4 L17 6 L22 1.5")],
    "btnLayerStamp": [path("M9 3 H15 V8 L13 10 H11 L9 8 Z"), rect(5, 10, 14, 4, 1), line(3, 19, 21, 19),
                      line(3, 22, 21, 22)],
    "btnLayerStampNew": [path("M7 3 H12 V7 L10.5 8.5 H8.5 L7 7 Z"), rect(4, 8.5, 11, 3.5, 1),
                         path("M5 14 V21 H14 V14"), line(19, 3, 19, 9), line(16, 6, 22, 6)],
    "btnLayerMerge": [poly([(12, 15), (21, 19), (12, 23), (3, 19)], closed=True), path("M5 3 L12 11 L19 3"),
                      arrow_head(12, 11, 90)],
    "btnLayerDuplicate": [rect(3, 3, 12, 12, 1.5), rect(9, 9, 12, 12, 1.5)],
    "btnLayerDelete": [path("M5 7 H19"), path("M10 7 V4 H14 V7"), path("M7 7 L8 21 H16 L17 7"), line(10.5, 11, 10.5, 17),
                       line(13.5, 11, 13.5, 17)],
    # The master/slave window's strip: master on the left, slave on the right.
    "btnSlaveCopySelection": [rect(2, 4, 9, 8, 0.5, dash=True), line(8, 16, 16, 16), arrow_head(16, 16, 0),
                              rect(14, 4, 8, 8, 1)],
    "btnSlaveCopyMarked": [path("M2 10 C4 5 7 5 8 9 S11 13 12 8"), line(8, 16, 16, 16), arrow_head(16, 16, 0),
                           rect(14, 4, 8, 8, 1)],
    "btnSlaveCopyLayer": [poly([(7, 3), (12, 5.5), (7, 8), (2, 5.5)], closed=True),
                          poly([(3.5, 8), (2, 9), (7, 11.5), (12, 9), (10.5, 8)]), line(8, 16, 16, 16),
                          arrow_head(16, 16, 0), rect(14, 4, 8, 8, 1)],
    "btnMasterToSlave": [rect(2, 4, 8, 8, 1), rect(14, 12, 8, 8, 1), path("M6 14 V18 H11"), arrow_head(11, 18, 0)],
    "btnSlaveToMaster": [rect(2, 12, 8, 8, 1), rect(14, 4, 8, 8, 1), path("M18 14 V18 H13"), arrow_head(13, 18, 180)],
    "btnSlaveExchange": [rect(2, 2, 8, 8, 1), rect(14, 14, 8, 8, 1), path("M13 5 H18 V10"), arrow_head(18, 10, 90),
                         path("M11 19 H6 V14"), arrow_head(6, 14, -90)],
    "btnSlaveImport": [path("M3 8 V19 H21 V10 H12 L10 8 Z"), line(12, 2, 12, 14), arrow_head(12, 14, 90)],
    "btnSlavePaste": [rect(6, 5, 12, 15, 1.5), rect(9.5, 3, 5, 3.5, 1), rect(9, 10, 6, 6, 0.5)],
    "btnSlaveImportLayer": [path("M2 6 V14 H12 V8 H7 L6 6 Z"), poly([(15, 13), (22, 16.5), (15, 20), (8, 16.5)], closed=True),
                            line(17, 2, 17, 10), arrow_head(17, 10, 90)],
    "btnSlavePasteLayer": [rect(3, 4, 10, 13, 1.5), rect(6, 2.5, 4, 3, 1),
                           poly([(16, 12), (22, 15), (16, 18), (10, 15)], closed=True)],
    "btnSlaveCorrectColor": [path("M12 3 C8 9 5 12 5 15 A7 7 0 0 0 19 15 C19 12 16 9 12 3 Z"),
                             path("M12 10 V21", dash=True)],
    "btnSlaveLayerUndo": [path("M8 7 H15 A5 5 0 0 1 15 17 H9"), arrow_head(8, 7, 180),
                          poly([(6, 17), (10, 19), (6, 21), (2, 19)], closed=True)],
    "btnSlaveDelete": [path("M5 7 H19"), path("M10 7 V4 H14 V7"), path("M7 7 L8 21 H16 L17 7"),
                       poly([(12, 10), (15, 12.5), (12, 15), (9, 12.5)], closed=True)],
    "btnSlaveStamp": [path("M9 3 H15 V8 L13 10 H11 L9 8 Z"), rect(5, 10, 14, 4, 1), rect(3, 17, 18, 5, 1)],
    "btnSlaveBlendMode": [circle(9, 10, 6), circle(15, 14, 6)],
    "btnSlaveSettings": [line(4, 6, 20, 6), line(4, 12, 20, 12), line(4, 18, 20, 18), circle(9, 6, 2, fill=True),
                         circle(15, 12, 2, fill=True), circle(7, 18, 2, fill=True)],
    "btnSlaveDyadic": [rect(2, 2, 13, 13, 1.5), rect(9, 9, 13, 13, 1.5), line(15.5, 12.5, 15.5, 18.5),
                       line(12.5, 15.5, 18.5, 15.5)],
}


def svg(parts):
    body = "\n  ".join(parts)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" '
            'stroke="%s" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">\n  %s\n</svg>\n' % (W, body))


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, parts in sorted(GLYPHS.items()):
        with open(os.path.join(OUT, name + ".svg"), "w") as fh:
            fh.write(svg(parts))
    with open(os.path.join(ROOT, "glyphs.qrc"), "w") as fh:
        fh.write("<RCC>\n  <qresource prefix=\"/\">\n")
        for name in sorted(GLYPHS):
            fh.write("    <file>glyphs/%s.svg</file>\n" % name)
        fh.write("  </qresource>\n</RCC>\n")
    print("%d glyphs written to %s" % (len(GLYPHS), os.path.normpath(OUT)))


if __name__ == "__main__":
    main()
