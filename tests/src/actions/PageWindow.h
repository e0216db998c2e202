#pragma once
// The real main window on a program folder of its own, with one white page at 100 %
// in view: what every page test opens before it sets up its own brush and action.
#include "actions/TActionShapeHand.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "vcl/TThread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// Serves events and the calls handed to the user-interface thread until pred holds or ms
// milliseconds have passed; returns pred.
inline bool waitUntil(const std::function<bool()>& pred, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        TThread::CheckSynchronize();
    }
    return pred();
}

// What the view shows now, drawn afresh into a picture of its viewport's size.
inline QImage shownByView(TImageEnView* v) {
    QImage img(v->viewport()->size(), QImage::Format_RGB32);
    QPainter painter(&img);
    v->PaintTo(painter, img.rect());
    return img;
}

struct PageWindow {
    QTemporaryDir dir;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmPaint* page = nullptr;
    bool exposed = false;

    // beforeShow: settings the window must have before it is shown.
    explicit PageWindow(int width, int height, QSize window = QSize(1200, 800),
                        const std::function<void(TfrmQuillmoor&)>& beforeShow = {}) {
        QDir(dir.path()).mkpath(QStringLiteral("userdef_xml"));
        QFile cfg(dir.path() + QStringLiteral("/Quillmoor.cfg"));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Body><Description>Config-Settings</Description>"
                  "<CenterImage>0</CenterImage><CloseImageWW>-1</CloseImageWW></Body>");
        cfg.close();
        w = std::make_unique<TfrmQuillmoor>(nullptr, dir.path() + QLatin1Char('/'));
        new TfrmDialog(w.get());
        if (beforeShow) beforeShow(*w);
        w->resize(window);
        w->show();
        QApplication::setActiveWindow(w.get());
        exposed = QTest::qWaitForWindowExposed(w.get());
        page = w->paintBook->AddImage(width, height, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
        QApplication::processEvents();
        page->PaintView->SetZoom(100);
        page->PaintView->SetViewXY(0, 0);
        QApplication::processEvents();
    }

    // The engine's brush as set now, written into the pressed brush slot: the brush panel shows
    // it, so that the mouse-ups that store the panel back into the slot leave it unchanged.
    void loadBrush() const {
        kreUpdateBrush();
        int pressed = w->PressedBrushSlotIndex();
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SELECT_BRUSH_SLOT_LOAD, &pressed);
    }
    // Strokes painted in the plain draw mode, each recorded for undo, applies committed.
    void recordStrokes() const {
        kreGetDrawParams()->DrawMode = 0;
        w->dataKeeper->RenderParams->RecordUndo = true;
        w->dataKeeper->RenderParams->CommitAfterApply = true;
    }

    QWidget* viewport() const { return page->PaintView->viewport(); }
    TImageContainer* layer() const { return page->CurrentContainer; }
    TActionShapeHand* hand() const {
        return page->CurrentAction ? dynamic_cast<TActionShapeHand*>(page->CurrentAction->GetSubAction()) : nullptr;
    }

    // The page dragged by mouse events sent to its view, at points of the layer.
    QPoint at(TPoint p) const { return QPoint(page->PaintView->XBmp2Scr(p.X), page->PaintView->YBmp2Scr(p.Y)); }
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
    // What the view shows now, and what it shows once composed afresh from the layers.
    QImage shown() const { return viewport()->grab().toImage(); }
    QImage composedAfresh() const {
        page->PaintView->Update();
        return viewport()->grab().toImage();
    }
    // Pixels of a white 24-bit layer painted dark (green below 128) that the view still shows
    // light, the view at 100 %.
    int paintedUnshown() const {
        const QImage view = shown();
        const TIEBitmap* b = layer()->Bitmap;
        int unshown = 0;
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x)
                unshown += b->ScanLine(y)[3 * x + 1] < 128 && qGray(view.pixel(at(TPoint{x, y}))) >= 128;
        return unshown;
    }
};
