// The analysis dialog in the real main window, opened from the Extras menu over a known
// 640 x 480 image: statistics, live profiles and histograms of the row and column under
// the pointer (their arrays and plot points), the aperture, the Fourier spectrum, the
// worker taking only the last of many moves and ending promptly when the dialog closes.
#include "../app/QuillmoorTestSupport.h"
#include "app/TDelegateMOB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlAperture.h"
#include "controls/TqlCheckLabel.h"
#include "dialogs/TAnalyzeThread.h"
#include "dialogs/TfrmDialogAnalyze.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "forms/tools/TfrmLayersTool.h"
#include "app/TDelegateRIB.h"
#include "imaging/view/TIELayer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIEHistogramBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Dialog = TfrmDialogAnalyze;

std::vector<std::uint8_t> bytesOf(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return out;
}

struct Window {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;

    // Pixel (x, y) is red x, green y, blue x + y (each modulo 256).
    Window() {
        w.show();
        page = w.paintBook->AddImage(640, 480, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        TIEBitmap* b = bg()->Bitmap;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) b->SetPixel(x, y, RGB(x % 256, y % 256, (x + y) % 256));
        kreSelectSurfaceById(bg()->SurfaceId);
        bg()->UpdateSurface();
    }
    TImageContainer* bg() { return page->BackgroundContainer; }
    void run(const std::function<void(Dialog*)>& drive) {
        EXPECT_TRUE(driveNextModal<Dialog>([this] { w.delegateMOB->MenuSelection(QStringLiteral("ActionAnalyze")); }, drive));
    }
};

void moveTo(Dialog* d, int x, int y) {
    QWidget* vp = d->PaintView->viewport();
    const QPoint p(d->PaintView->XBmp2Scr(x), d->PaintView->YBmp2Scr(y));
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(vp->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

// Waits until the worker has taken one more request than `before`.
bool waitPass(Dialog* d, int before) {
    QElapsedTimer t;
    t.start();
    while (d->Worker->Passes.load() <= before && t.elapsed() < 3000) QTest::qWait(10);
    QTest::qWait(20);   // the draw is served on this thread
    return d->Worker->Passes.load() > before;
}

}  // namespace

TEST(TfrmDialogAnalyze, StatisticsAndNoChangeToTheLayer) {
    Window win;
    const auto before = bytesOf(win.bg()->Bitmap);
    const int undo = win.bg()->UndoCount();
    win.run([&](Dialog* d) {
        EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(d->parentWidget(), nullptr);
        EXPECT_EQ(d->PageControl->tabText(0), QStringLiteral("Statistics && measure"));
        QTest::qWait(50);
        EXPECT_FALSE(d->labInfo->isVisible());
        EXPECT_EQ(d->gridImageGeneral->item(0, 1)->text(), QStringLiteral("640"));
        EXPECT_EQ(d->gridImageGeneral->item(1, 1)->text(), QStringLiteral("480"));
        // Red and green each take all 256 values and blue follows from them.
        EXPECT_EQ(d->gridImageGeneral->item(2, 1)->text(), QStringLiteral("65536"));
        EXPECT_FALSE(d->gridImageMoments->item(1, 1)->text().isEmpty());
        EXPECT_TRUE(d->gridRegionGeneral->item(0, 1)->text().isEmpty());   // no selection yet
        // A selection on the Statistics page fills the region grids.
        d->PaintView->Selection().SelectRect(TRect(10, 20, 50, 60));
        EXPECT_EQ(d->gridRegionGeneral->item(0, 1)->text(), QStringLiteral("10, 49"));
        EXPECT_EQ(d->gridRegionGeneral->item(0, 2)->text(), QStringLiteral("40"));
        EXPECT_EQ(d->gridRegionGeneral->item(10, 1)->text(), QStringLiteral("1600"));
        EXPECT_EQ(d->gridRegionGeneral->item(2, 1)->text(), QStringLiteral("1600"));   // all distinct
        EXPECT_FALSE(d->gridRegionMoments->item(1, 1)->text().isEmpty());
        // "Polygon" makes the next selection a polygon; the item stays checked.
        for (QAction* a : d->popSelection->actions())
            if (a->text() == QStringLiteral("Polygon")) a->trigger();
        EXPECT_EQ(d->SelectMode, 3);
        EXPECT_EQ(d->PaintView->MouseInteract(), TIEMouseInteractItems(miSelectPolygon));
        for (QAction* a : d->popSelection->actions()) EXPECT_EQ(a->isChecked(), a->text() == QStringLiteral("Polygon"));
        // The region histogram counts the selected pixels only.
        d->PageControl->setCurrentWidget(d->tabHisto);
        std::int64_t counted = 0;
        for (auto n : d->HistoBoxRegion->Histogram(hkRed)) counted += n;
        EXPECT_EQ(counted, 1600);
        // The Fourier page: the real spectrum, the layer's size, brightest at the centre.
        d->PageControl->setCurrentWidget(d->tabFourier);
        d->btnFourierClick();
        const TIEBitmap* f = d->ievFourier->IEBitmap();
        ASSERT_EQ(f->Width(), 640);
        ASSERT_EQ(f->Height(), 480);
        EXPECT_EQ(f->Pixel(320, 240), RGB(255, 255, 255));
    });
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
    EXPECT_EQ(win.bg()->UndoCount(), undo);
}

TEST(TfrmDialogAnalyze, ProfilesHistogramsAndPlotPoints) {
    Window win;
    win.run([&](Dialog* d) {
        d->PageControl->setCurrentWidget(d->tabHisto);
        EXPECT_TRUE(d->panHistoHor->isVisible());
        TAnalyzeThread* t = d->Worker.get();
        // "Profile XY" on row 10, column 100.
        d->rgpHistoMouse->SetItemIndex(1);
        d->rgpHistoMousePropertiesChange();
        int passes = t->Passes.load();
        moveTo(d, 100, 10);
        ASSERT_TRUE(waitPass(d, passes));
        EXPECT_EQ(d->PaintView->ObjTop(d->CrossH), 10);
        EXPECT_EQ(d->PaintView->ObjLeft(d->CrossV), 100);
        ASSERT_EQ(t->ProfileH.size(), 640u);
        EXPECT_EQ(t->ProfileH[300].Red, 300 % 256);
        EXPECT_EQ(t->ProfileH[300].Green, 10);
        EXPECT_EQ(t->ProfileH[300].Blue, 310 % 256);
        EXPECT_EQ(t->ProfileV[200].Red, 100);
        EXPECT_EQ(t->ProfileV[200].Green, 200);
        EXPECT_EQ(t->ProfileHMax, 255u);
        EXPECT_TRUE(t->HorzCurves[0].empty());
        for (int c = 1; c <= 3; ++c) {
            EXPECT_EQ(t->HorzCurves[std::size_t(c)].size(), 641u) << c;
            EXPECT_EQ(t->VertCurves[std::size_t(c)].size(), 481u) << c;
        }
        // The red curve's point for column 300: x = (301 * step), y = H - value * scale.
        const int W = d->pbHistoHor->pixmap().width(), H = d->pbHistoHor->pixmap().height() - 2;
        const float step = float(W - 2) / 640.0f, scale = float(H) / 255.0f;
        EXPECT_EQ(t->HorzCurves[1][301], QPoint(int(301 * step), H - int(float(300 % 256) * scale)));

        // "Histogram XY" with "Intensity" alone: one curve in each plot.
        d->chkHistoRed->SetFChecked(false);
        d->chkHistoGreen->SetFChecked(false);
        d->chkHistoBlue->SetFChecked(false);
        d->chkHistoGray->SetFChecked(true);
        d->chkHistoChange();
        d->rgpHistoMouse->SetItemIndex(0);
        d->rgpHistoMousePropertiesChange();
        passes = t->Passes.load();
        moveTo(d, 100, 10);
        ASSERT_TRUE(waitPass(d, passes));
        unsigned sum = 0;
        for (auto& bin : t->HistoH) sum += bin[0];
        EXPECT_EQ(sum, 640u);
        // Pixel (0, 10): (0 + 10 + 10) / 3 = 6.
        EXPECT_GE(t->HistoH[6][0], 1u);
        EXPECT_EQ(t->HorzCurves[0].size(), 257u);
        EXPECT_EQ(t->VertCurves[0].size(), 257u);
        for (int c = 1; c <= 3; ++c) EXPECT_TRUE(t->HorzCurves[std::size_t(c)].empty());
        // All four unchecked: nothing but the background.
        d->chkHistoGray->SetFChecked(false);
        d->chkHistoChange();
        passes = t->Passes.load();
        moveTo(d, 101, 11);
        ASSERT_TRUE(waitPass(d, passes));
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(t->HorzCurves[std::size_t(c)].empty());
        // Outside the image: empty arrays, curves on the base line.
        d->chkHistoGray->SetFChecked(true);
        d->chkHistoChange();
        passes = t->Passes.load();
        moveTo(d, -5, -5);
        ASSERT_TRUE(waitPass(d, passes));
        EXPECT_EQ(t->HistoHMax[0], 0u);
        for (const QPoint& p : t->HorzCurves[0]) EXPECT_EQ(p.y(), H);
    });
}

TEST(TfrmDialogAnalyze, ApertureGreyBeyondTheEdges) {
    Window win;
    win.run([&](Dialog* d) {
        d->PageControl->setCurrentWidget(d->tabAperture);
        EXPECT_EQ(d->ApertureCells, 9 * 19);
        moveTo(d, 2, 3);
        // Cell i shows pixel (x + 4 - i mod 9, y + 9 - i div 9).
        EXPECT_EQ(d->pxaAperture->ApertureColor(0), RGB(6, 12, 18));
        EXPECT_EQ(d->pxaAperture->ApertureColor(8), TColor(0x808080));                 // column -2
        EXPECT_EQ(d->pxaAperture->ApertureColor(9 * 18), TColor(0x808080));            // row -6
        EXPECT_EQ(d->pxaAperture->ApertureColor(4 + 9 * 9), RGB(2, 3, 5));             // the pointer's pixel
        moveTo(d, 639, 479);
        EXPECT_EQ(d->pxaAperture->ApertureColor(0), TColor(0x808080));
        EXPECT_EQ(d->pxaAperture->ApertureColor(4 + 9 * 9), RGB(639 % 256, 479 % 256, (639 + 479) % 256));
    });
}

TEST(TfrmDialogAnalyze, MovesCollapseToTheLastAndClosingEndsTheWorkerPromptly) {
    Window win;
    QElapsedTimer clock;
    win.run([&](Dialog* d) {
        d->PageControl->setCurrentWidget(d->tabHisto);
        d->rgpHistoMouse->SetItemIndex(1);
        d->rgpHistoMousePropertiesChange();
        TAnalyzeThread* t = d->Worker.get();
        QTest::qWait(250);
        const int passes = t->Passes.load();
        for (int i = 0; i < 50; ++i) moveTo(d, i, i);
        ASSERT_TRUE(waitPass(d, passes));
        QTest::qWait(250);
        EXPECT_EQ(t->Passes.load(), passes + 1);
        EXPECT_EQ(t->ProfileH[5].Green, 49);
        EXPECT_EQ(t->ProfileV[5].Red, 49);
        // Close while the pointer keeps moving.
        QTimer mover;
        int k = 0;
        QObject::connect(&mover, &QTimer::timeout, [&] { moveTo(d, k % 600, k % 400), ++k; });
        mover.start(3);
        QTest::qWait(120);
        clock.start();
        d->btnDiscardClick();
        mover.stop();
    });
    // The opener has freed the dialog and awaited its worker: within about one sleep.
    EXPECT_LT(clock.elapsed(), 1000);
}

// A selection made on the page before the dialog opens is the dialog's selection over the layer
// measured: the region grids show it from the start, moved into a layer that sits away from the
// page's corner.
TEST(TfrmDialogAnalyze, ThePageSelectionFillsTheRegionGrids) {
    Window win;
    TImageEnVect* view = win.page->PaintView;
    view->Selection().SelectRect(TRect(10, 20, 50, 60));
    ASSERT_TRUE(view->Selected());
    win.run([&](Dialog* d) {
        QTest::qWait(50);
        EXPECT_EQ(d->PageControl->currentWidget(), d->tabStatistics);
        EXPECT_EQ(d->gridRegionGeneral->item(0, 1)->text(), QStringLiteral("10, 49"));
        EXPECT_EQ(d->gridRegionGeneral->item(1, 1)->text(), QStringLiteral("20, 59"));
        EXPECT_EQ(d->gridRegionGeneral->item(10, 1)->text(), QStringLiteral("1600"));
        EXPECT_FALSE(d->gridRegionMoments->item(1, 1)->text().isEmpty());
    });
    EXPECT_TRUE(view->Selected());

    // A 40 x 30 layer at (100, 50) on the page, current; the selection (110, 60)-(130, 70) of the page.
    auto* panel = qobject_cast<TfrmLayersTool*>(win.w.delegateRIB->LayersPanel);
    ASSERT_NE(panel, nullptr);
    panel->Confirm = [](const QString&) { return true; };
    panel->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
        width = 40, height = 30, colour = clRed, transparent = false;
        return true;
    };
    panel->btnLayerEmtyClick(panel->btnLayerEmty);
    ASSERT_EQ(view->LayersCount(), 2);
    ASSERT_EQ(view->LayersCurrent(), 1);
    view->Layers(1)->PosX = 100;
    view->Layers(1)->PosY = 50;
    view->Selection().SelectRect(TRect(110, 60, 130, 70));
    win.run([&](Dialog* d) {
        QTest::qWait(50);
        ASSERT_EQ(d->PaintView->IEBitmap()->Width(), 40);
        EXPECT_EQ(d->gridRegionGeneral->item(0, 1)->text(), QStringLiteral("10, 29"));
        EXPECT_EQ(d->gridRegionGeneral->item(0, 2)->text(), QStringLiteral("20"));
        EXPECT_EQ(d->gridRegionGeneral->item(1, 1)->text(), QStringLiteral("10, 19"));
        EXPECT_EQ(d->gridRegionGeneral->item(10, 1)->text(), QStringLiteral("200"));
        EXPECT_EQ(d->gridRegionGeneral->item(2, 1)->text(), QStringLiteral("1"));   // all red
    });
}
