// A lasso on the real X11 platform, driven as a painter does: a picture named on the command
// line, a stroke taken back with the bar's Undo, Selections on the bar, then loops whose path
// comes straight from the press (or goes straight off the loop before the release). Each
// selects the loop alone, with no hairline hole across it or stray pixels beside it (which the
// outline showed as a black line from the press to the loop), and the layer keeps its pixels.
#include "X11Session.h"
#include "app/TfrmQuillmoor.h"
#include "controls/TqlButton.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TIESelection.h"
#include "imaging/view/TImageEnVect.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

std::vector<std::uint8_t> colourBytes(const TIEBitmap& b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    return out;
}

int differing(const TIEBitmap& a, const TIEBitmap& b) {
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) n += (a.ScanLine(y)[x] != 0) != (b.ScanLine(y)[x] != 0);
    return n;
}

class LassoOnX11 : public PictureOnX11<> {
protected:
    XTestInput& input() { return program->input; }
    QWidget* viewport() { return page()->PaintView->viewport(); }
    const TIEBitmap& layer() { return *page()->BackgroundContainer->Bitmap; }
    QPoint at(int x, int y) { return QPoint(page()->PaintView->XBmp2Scr(x), page()->PaintView->YBmp2Scr(y)); }
    TPoint bitmap(QPoint c) { return TPoint(page()->PaintView->XScr2Bmp(c.x()), page()->PaintView->YScr2Bmp(c.y())); }

    void walk();
};

}  // namespace

// The walk runs inside the application's own loop, as every click of the program does.
TEST_F(LassoOnX11, AStraightLeadToTheLoopSelectsTheLoopAloneAndPaintsNothing) {
    QTimer::singleShot(0, [this] {
        walk();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
}

void LassoOnX11::walk() {
    const std::vector<std::uint8_t> original = colourBytes(layer());
    input().Click(program->w->lebDraw);
    QTest::qWait(200);  // the view takes its new place beside the form
    std::vector<QPoint> stroke;
    for (int i = 0; i <= 12; ++i) stroke.push_back(at(200 + 30 * i, 250 + 10 * i));
    input().Drag(viewport(), stroke);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colourBytes(layer()) != original; }, 3000)) << "the stroke painted nothing";
    input().Click(program->w->toolUndo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colourBytes(layer()) == original; }, 3000)) << "Undo did not take the stroke back";
    input().Click(program->w->omSelection);
    QTest::qWait(200);

    // A loop around (450, 300) from its rightmost point, met again one pixel above.
    std::vector<QPoint> loop;
    for (int i = 0; i < 48; ++i) {
        const double a = i * 2 * std::numbers::pi / 48;
        loop.push_back(at(450 + int(std::lround(200 * std::cos(a))), 300 + int(std::lround(150 * std::sin(a)))));
    }
    loop.push_back(loop.front() - QPoint(0, 1));
    TIESelection expected;
    expected.SetImageSize(900, 600);
    std::vector<TPoint> loopPixels;
    for (const QPoint& p : loop) loopPixels.push_back(bitmap(p));
    expected.SelectPolygon(loopPixels);

    struct Lead {
        const char* name;
        std::vector<QPoint> before, after;
    };
    const Lead leads[] = {
        {"pressed inside the loop, dragged straight out to it", {at(450, 300)}, {}},
        {"pressed outside the loop, dragged straight across it to its start", {at(150, 500)}, {}},
        {"pressed on the loop, dragged off it before the release", {}, {at(800, 300)}},
    };
    for (const Lead& lead : leads) {
        SCOPED_TRACE(lead.name);
        std::vector<QPoint> path = lead.before;
        path.insert(path.end(), loop.begin(), loop.end());
        path.insert(path.end(), lead.after.begin(), lead.after.end());
        page()->PaintView->Deselect();
        input().Drag(viewport(), path);
        ASSERT_TRUE(QTest::qWaitFor([this] { return page()->PaintView->Selected(); }, 3000)) << "the lasso made no selection";
        EXPECT_EQ(differing(*page()->PaintView->SelectionMask(), expected.SelectionMask()), 0)
            << "pixels differ from the loop's selection";
        EXPECT_EQ(colourBytes(layer()), original) << "the lasso changed the layer's pixels";
    }
}
