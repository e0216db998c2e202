#pragma once
// The page window with the engine's brush set to a soft round neon tip of `size` px at
// `capacity`, one dab a pixel, with no variations, written into the pressed brush slot so
// that mouse-ups store it back unchanged. Undo is recorded and applies are committed. The
// engine's brush slots are the process's: the brush the next tests find comes back at the end.
// The page is dragged by mouse events sent to its view, at points of the layer.
#include "PageWindow.h"
#include "PaintedArea.h"
#include "actions/TActionShapeHand.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"

#include <QMouseEvent>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

struct SoftNeonWindow : PageWindow {
    SoftNeonWindow(int width, int height, int size, int capacity) : PageWindow(width, height) {
        EXPECT_TRUE(exposed);
        savedCommon = *kreGetBrushCommon();
        kreSetBrush(kbtNeon);
        auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
        savedNeon = *neon;
        neon->FallofIndex = 0;
        neon->LinearValue = 50;
        TkreBrushCommon* b = kreGetBrushCommon();
        b->Size = size;
        b->Capacity = capacity;
        b->Step = 1;
        b->SizeVary = b->CapVary = b->ColorVary = 0;
        b->JitterOn = false;
        b->PrimaryColor = 0x2040C0;
        b->SchemeIndex = 0;
        loadBrush();
        recordStrokes();
    }
    ~SoftNeonWindow() {
        kreSetBrush(kbtNeon);
        *static_cast<TkreBrushNeon*>(kreGetBrushSpecific()) = savedNeon;
        kreSetBrush(savedCommon.BrushType);
        *kreGetBrushCommon() = savedCommon;
        kreUpdateBrush();
    }

    TImageContainer* layer() const { return page->CurrentContainer; }
    QPoint at(TPoint p) const { return QPoint(page->PaintView->XBmp2Scr(p.X), page->PaintView->YBmp2Scr(p.Y)); }
    TActionShapeHand* hand() const {
        return page->CurrentAction ? dynamic_cast<TActionShapeHand*>(page->CurrentAction->GetSubAction()) : nullptr;
    }
    std::vector<std::uint8_t> pixels() const { return layerBytes(*layer()->Bitmap); }

    void send(QEvent::Type type, TPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPoint q = at(p);
        QMouseEvent e(type, QPointF(q), viewport()->mapToGlobal(QPointF(q)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &e);
    }
    void press(TPoint p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void move(TPoint p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(TPoint p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    // A move that waits until it has been handed to the engine (as the event loop serves it
    // before the next report comes).
    bool handMove(TPoint p) {
        const int before = hand()->HandedMoves();
        move(p);
        return waitUntil([&] { return hand()->HandedMoves() > before && !hand()->HandData.Pending; });
    }

    TkreBrushCommon savedCommon{};
    TkreBrushNeon savedNeon{};
};
