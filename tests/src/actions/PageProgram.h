/*
 * Turns points given in layer pixels into mouse events on the page's view, and reads the outcome
 * back from the layer's bitmap. The constructor sets up the brush, so a test can paint straight
 * away. A stroke is a press(), then moves, then a release(), each mapped by at(). Events go
 * straight to the viewport's handlers, which have returned by the time a call ends.
 */
#pragma once
// The real main window with one white page at 100 %, driven by mouse events on the page's
// view: the fixture of the shape tests that paint through the page.
#include "PageWindow.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <memory>
#include <vector>

struct PageProgram : PageWindow {
    explicit PageProgram(int width = 240, int height = 180) : PageWindow(width, height) {
        // An opaque black round brush of 5 px in the pressed slot.
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = 5;
        b->Capacity = 100;
        // Variation and jitter are off so that dabs keep one size and stay on the path. All fields
        // are set before loadBrush(); a test that changes the brush afterwards calls it again.
        b->SizeVary = b->CapVary = b->ColorVary = 0;
        b->JitterOn = false;
        b->PrimaryColor = 0x000000;
        b->PolyColor = 0x000000;
        b->PolyColorIndex = 0;
        b->SchemeIndex = 0;
        loadBrush();
        recordStrokes();
    }

    TImageEnVect* view() const { return page->PaintView; }
    QWidget* viewport() const { return view()->viewport(); }
    // Screen point of a point of the current layer.
    QPoint at(int x, int y) const {
        const TIELayer* l = view()->CurrentLayer();
        // The layer's offset is added before the view's mapping: with PosX 10, x = 5 maps bitmap
        // column 15. Without a current layer the offset is 0.
        return QPoint(view()->XBmp2Scr(x + (l ? l->PosX : 0)), view()->YBmp2Scr(y + (l ? l->PosY : 0)));
    }

    static void click(TqlButton* b) {
        const QPoint c = b->rect().center();
        QTest::mousePress(b, Qt::LeftButton, {}, c);
        QTest::mouseRelease(b, Qt::LeftButton, {}, c);
    }
    static bool trigger(QMenu* m, int tag) {
        for (QAction* a : m->actions())
            if (TfrmMenuHolder::TagOf(a) == tag) {
                a->trigger();
                return true;
            }
        return false;
    }

    void press(int x, int y, Qt::KeyboardModifiers mods = {}) { QTest::mousePress(viewport(), Qt::LeftButton, mods, at(x, y)); }
    void move(int x, int y, Qt::KeyboardModifiers mods = {}, Qt::MouseButtons buttons = Qt::LeftButton) {
        const QPoint p = at(x, y);
        // A move has no button of its own, so the held ones go in the buttons state; hover()
        // passes none there.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), viewport()->mapToGlobal(QPointF(p)), Qt::NoButton, buttons, mods);
        QApplication::sendEvent(viewport(), &e);
    }
    void hover(int x, int y) { move(x, y, {}, Qt::NoButton); }
    void release(int x, int y, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(viewport(), Qt::LeftButton, mods, at(x, y));
    }
    void click(int x, int y) {
        hover(x, y);
        press(x, y);
        release(x, y);
    }
    void doubleClick(int x, int y) {
        press(x, y);
        release(x, y);
        // Qt reports the second press as the double-click event, which needs its own release.
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at(x, y));
        release(x, y);
    }
    // Drag with the button from a to b in steps of about 2 pixels.
    void drag(QPoint a, QPoint b, Qt::KeyboardModifiers mods = {}) {
        // Sends moves only: the caller presses at a and releases at b. From (0,0) to (10,4) there
        // are 5 steps, the first at (2,0) and the last exactly on b. The minimum of 1 gives even a
        // zero-length drag one move.
        const int steps = std::max(1, std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())) / 2);
        for (int k = 1; k <= steps; ++k)
            move(a.x() + (b.x() - a.x()) * k / steps, a.y() + (b.y() - a.y()) * k / steps, mods);
    }

    std::vector<std::uint8_t> pixels() const {
        const TIEBitmap* b = layer()->Bitmap;
        std::vector<std::uint8_t> out;
        // Copies Width * 3 bytes a row, leaving out any row padding, so two snapshots compare
        // exactly.
        for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + b->Width() * 3);
        return out;
    }
    // Tests the middle one of the pixel's three bytes; x and y must lie inside the bitmap.
    bool painted(int x, int y) const { return layer()->Bitmap->ScanLine(y)[3 * x + 1] < 128; }
    int objectsNamed(const QString& name) const {
        int n = 0;
        for (int i = 0; i < view()->ObjectsCount(); ++i) n += view()->ObjName(view()->GetObjFromIndex(i)) == name;
        return n;
    }
    void undoByKey() {
        QApplication::setActiveWindow(w.get());
        QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    }
};
