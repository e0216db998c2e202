// A lasso dragged on a page of the real main window: Selections chosen on the bar, a stroke
// drawn and taken back first, as a painter does. A path that runs straight from the press to
// the loop (or off the loop towards the press before the release) makes the selection of the
// loop alone: no hairline hole across it nor stray pixels beside it, which the outline showed
// as a black line from the press to the loop. The layer's pixels stay as they were.
#include "ShownMainWindow.h"
#include "controls/TqlButton.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIESelection.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QTest>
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

// Coordinates of the selected pixels of a mask, for a readable failure.
std::vector<TPoint> differing(const TIEBitmap& a, const TIEBitmap& b) {
    std::vector<TPoint> out;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if ((a.ScanLine(y)[x] != 0) != (b.ScanLine(y)[x] != 0)) out.emplace_back(x, y);
    return out;
}

enum class Lead { InsideIn, OutsideIn, OffTheLoop };

struct Case {
    const char* name;
    Lead lead;
};

const Case kCases[] = {
    {"pressed inside the loop, dragged straight out to it", Lead::InsideIn},
    {"pressed outside the loop, dragged straight across it to its start", Lead::OutsideIn},
    {"pressed on the loop, dragged off it towards the outside before the release", Lead::OffTheLoop},
};

struct LassoPage {
    ShownMainWindow main;
    TfrmPaint* page = nullptr;

    LassoPage() {
        page = main.w->paintBook->AddImage(900, 600, clWhite, false);
        TIEBitmap* b = page->BackgroundContainer->Bitmap;
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x) b->SetPixel(x, y, TColor(0x404000 | ((x / 4) & 0xFF) | (((y / 3) & 0xFF) << 8)));
        kreSelectSurfaceById(page->BackgroundContainer->SurfaceId);
        kreSyncBackSurface();
        page->PaintView->Update();
        QApplication::processEvents();
    }
    TImageEnVect* view() const { return page->PaintView; }
    QWidget* viewport() const { return view()->viewport(); }
    const TIEBitmap& layer() const { return *page->BackgroundContainer->Bitmap; }
    QPoint client(int bx, int by) const { return QPoint(view()->XBmp2Scr(bx), view()->YBmp2Scr(by)); }
    TPoint bitmap(QPoint c) const { return TPoint(view()->XScr2Bmp(c.x()), view()->YScr2Bmp(c.y())); }
    void click(TqlButton* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
        QApplication::processEvents();
    }
    void drag(const std::vector<QPoint>& path) {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, path.front());
        for (std::size_t i = 1; i < path.size(); ++i) QTest::mouseMove(viewport(), path[i]);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, path.back());
        QApplication::processEvents();
    }
};

}  // namespace

TEST(LassoSelection, AStraightLeadToTheLoopSelectsTheLoopAloneAndPaintsNothing) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LassoPage f;
        const std::vector<std::uint8_t> original = colourBytes(f.layer());

        // A stroke, taken back with the bar's Undo.
        f.click(f.main.w->lebDraw);
        std::vector<QPoint> stroke;
        for (int i = 0; i <= 12; ++i) stroke.push_back(f.client(200 + 30 * i, 250 + 10 * i));
        f.drag(stroke);
        ASSERT_NE(colourBytes(f.layer()), original) << "the stroke painted nothing";
        f.click(f.main.w->toolUndo);
        ASSERT_EQ(colourBytes(f.layer()), original) << "Undo did not take the stroke back";

        // The lasso: a loop of 48 points around (450, 300) from its rightmost point, which
        // the pointer meets again one pixel above, as a hand (or a rounding driver) does.
        f.click(f.main.w->omSelection);
        std::vector<QPoint> loop;
        for (int i = 0; i < 48; ++i) {
            const double a = i * 2 * std::numbers::pi / 48;
            loop.push_back(f.client(450 + int(std::lround(200 * std::cos(a))), 300 + int(std::lround(150 * std::sin(a)))));
        }
        loop.push_back(loop.front() - QPoint(0, 1));
        std::vector<QPoint> path;
        switch (c.lead) {
        case Lead::InsideIn: path.push_back(f.client(450, 300)); break;
        case Lead::OutsideIn: path.push_back(f.client(150, 500)); break;
        case Lead::OffTheLoop: break;
        }
        path.insert(path.end(), loop.begin(), loop.end());
        if (c.lead == Lead::OffTheLoop) path.push_back(f.client(800, 300));
        f.drag(path);

        // What the loop alone selects.
        TIESelection expected;
        expected.SetImageSize(900, 600);
        std::vector<TPoint> loopPixels;
        for (const QPoint& p : loop) loopPixels.push_back(f.bitmap(p));
        expected.SelectPolygon(loopPixels);
        ASSERT_TRUE(f.view()->Selected()) << "the lasso made no selection";
        const std::vector<TPoint> wrong = differing(*f.view()->SelectionMask(), expected.SelectionMask());
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " pixels differ from the loop's selection, the first at "
                                   << wrong.front().X << "," << wrong.front().Y;
        EXPECT_EQ(colourBytes(f.layer()), original) << "the lasso changed the layer's pixels";
    }
}
