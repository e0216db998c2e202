/*
 * Checks the widgets that accompany the image view: thumbnail lists of pictures, folders and
 * layers, a histogram, a colour picker and rulers. Each test builds its own widgets, drives them
 * by calls or simulated clicks and reads their state back. Where clicks or on-screen positions
 * matter, the window is shown and awaited first. The layer list, the rulers and the histogram work
 * on a view or bitmap they are attached to, and the tests detach them again to check what remains.
 */
#include "imaging/view/TImageEnView.h"
#include "imaging/widgets/TIEFolderThumbnailView.h"
#include "imaging/widgets/TIEHistogramBox.h"
#include "imaging/widgets/TIEHsvBox.h"
#include "imaging/widgets/TIELayerThumbnailView.h"
#include "imaging/widgets/TIERulerBox.h"
#include "imaging/widgets/TIEThumbnailView.h"

#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TIEBitmap solid(int w, int h, TColor c) {
    TIEBitmap b(w, h);
    b.Fill(c);
    return b;
}

// The rectangle is in viewport coordinates, so clicks at this point must be sent to viewport(),
// not to the view itself.
QPoint centreOf(TIEThumbnailView& v, int i) { return v.visualRect(v.model()->index(i, 0)).center(); }

}  // namespace

TEST(TIEWidgetsTest, ThumbnailViewKeepsEntriesAndSelection) {
    TIEThumbnailView v;
    v.resize(400, 300);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    int a = 1, b = 2, c = 3;
    v.AppendImage(solid(120, 60, clWhite), &a);
    v.AppendImage(solid(30, 90, clBlack), &b);
    v.AppendImage(TIEBitmap(), &c);  // nothing to show: an empty cell
    EXPECT_EQ(v.ImageCount(), 3);
    EXPECT_EQ(v.ImageUserPointer(1), &b);
    // Index 3 is one past the last entry: null comes back instead of a failure.
    EXPECT_EQ(v.ImageUserPointer(3), nullptr);
    // Fitted into 60 x 60, aspect kept.
    EXPECT_EQ(v.ThumbnailImage(0).size(), QSize(60, 30));
    // The taller side decides: 30 x 90 scaled by 60 / 90 gives 20 x 60.
    EXPECT_EQ(v.ThumbnailImage(1).size(), QSize(20, 60));
    EXPECT_TRUE(v.ThumbnailImage(2).isNull());
    EXPECT_EQ(v.SelectionColor(), TColor(0x6CD0FF));

    std::vector<int> events;
    v.OnImageSelect = [&](TIEThumbnailView*, int i) { events.push_back(i); };
    v.SetSelectedImage(1);
    EXPECT_EQ(v.SelectedImage(), 1);
    // Fatal on purpose, since back() on an empty vector is undefined. The number of events is left
    // open; only the last one counts.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), 1);
    QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, centreOf(v, 0));
    EXPECT_EQ(v.SelectedImage(), 0);
    EXPECT_EQ(events.back(), 0);
    // Empty space keeps one selected.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, QPoint(390, 290));
    EXPECT_EQ(v.MultiSelectedImages(), std::vector<int>{0});

    v.SetMultiSelect(true);
    // Shift extends from entry 0, still selected by the earlier click, to entry 2; the Ctrl click
    // after it takes entry 1 out of that range.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(v, 2));
    EXPECT_EQ(v.MultiSelectedImages(), (std::vector<int>{0, 1, 2}));
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(v, 1));
    EXPECT_EQ(v.MultiSelectedImages(), (std::vector<int>{0, 2}));
    // A right click on an unselected entry selects it alone.
    QTest::mouseClick(v.viewport(), Qt::RightButton, {}, centreOf(v, 1));
    EXPECT_EQ(v.MultiSelectedImages(), std::vector<int>{1});

    v.LockUpdate();
    // Locks nest: after two locks the first unlock must leave updates off, and only the second
    // turns them on.
    v.LockUpdate();
    v.UnLockUpdate();
    EXPECT_FALSE(v.updatesEnabled());
    v.UnLockUpdate();
    EXPECT_TRUE(v.updatesEnabled());
    v.Clear();
    EXPECT_EQ(v.ImageCount(), 0);
    EXPECT_EQ(v.SelectedImage(), -1);
}

TEST(TIEWidgetsTest, FolderViewListsTheImagesOfAFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(dir.filePath("b.png")));
    ASSERT_TRUE(img.save(dir.filePath("A.JPG"), "jpeg"));
    {
        // The inner scope closes both files, so their contents are on disk before the folder is
        // read.
        QFile broken(dir.filePath("c.png"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        QFile text(dir.filePath("notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("x");
    }
    TIEFolderThumbnailView v;
    EXPECT_EQ(v.ThumbWidth(), 130);
    ASSERT_TRUE(v.SetFolder(dir.path()));
    // c.png gets an entry although its content can't be decoded, while notes.txt gets none.
    ASSERT_EQ(v.ImageCount(), 3);
    EXPECT_EQ(v.ImageBottomText(0), "A.JPG");
    EXPECT_EQ(v.ImageBottomText(1), "b.png");
    EXPECT_EQ(v.FileName(2), dir.filePath("c.png"));
    // Entries exist as soon as the folder is set, but their pictures arrive later; sizes can be
    // checked only after this wait.
    v.WaitForThumbnails();
    // 200 x 100 fitted to a width of 130: 130 x 65.
    EXPECT_EQ(v.ThumbnailImage(1).size(), QSize(130, 65));
    EXPECT_FALSE(v.ThumbnailImage(0).isNull());
    EXPECT_TRUE(v.ThumbnailImage(2).isNull());  // unreadable: stays empty
    EXPECT_FALSE(v.SetFolder(dir.filePath("missing")));
    // A folder that can't be opened also empties the list, so no entries of the previous one
    // linger.
    EXPECT_EQ(v.ImageCount(), 0);
    // A new folder while the old one still loads: the late pictures are dropped.
    ASSERT_TRUE(v.SetFolder(dir.path()));
    v.SetFolder(QString());
    // Gives pictures still loading for the old folder the chance to arrive, so the count would
    // reveal one that was not dropped.
    v.WaitForThumbnails();
    EXPECT_EQ(v.ImageCount(), 0);
}

TEST(TIEWidgetsTest, LayerViewFollowsTheLayersAndReordersThem) {
    TImageEnView view;
    *view.IEBitmap() = solid(40, 30, clWhite);
    // Layer 0 is the page itself and exists without LayersAdd, so the two added layers become 1
    // and 2.
    view.Layers(0)->Name = "Background";
    const int l1 = view.LayersAdd(solid(10, 10, clBlack));
    view.Layers(l1)->Name = "One";
    view.Layers(l1)->PosX = 5;
    view.Layers(l1)->PosY = 7;
    const int l2 = view.LayersAdd(solid(20, 10, clBlack));
    view.Layers(l2)->Name = "Two";
    view.SetLayersCurrent(l1);

    TIELayerThumbnailView lv;
    EXPECT_EQ(lv.ThumbWidth(), 180);
    lv.SetAttachedView(&view);
    ASSERT_EQ(lv.ImageCount(), 3);
    EXPECT_EQ(lv.ImageTopText(0), "Background");
    EXPECT_EQ(lv.ImageTopText(1), "One");
    EXPECT_EQ(lv.ImageBottomText(1), "10 x 10   5, 7");
    EXPECT_EQ(lv.SelectedImage(), 1);
    EXPECT_EQ(lv.SelectedLayers(), std::vector<int>{1});

    lv.TopFirst = true;
    // TopFirst is a plain field; the entries are read in their new order after this call.
    lv.Update();
    EXPECT_EQ(lv.ImageTopText(0), "Two");
    EXPECT_EQ(lv.LayerOfEntry(0), 2);
    // Layer 1 is the middle one of three, so its entry is 1 in either order.
    EXPECT_EQ(lv.SelectedImage(), 1);

    int movedFrom = -1, movedTo = -1;
    lv.OnLayerMoved = [&](TIELayerThumbnailView*, int f, int t) { movedFrom = f, movedTo = t; };
    // The arguments are layer indexes, not entries. Moving layer 2 to 1 pushes "One" up to 2,
    // which puts it first in the top-first list.
    ASSERT_TRUE(lv.MoveLayer(2, 1));
    EXPECT_EQ(view.Layers(1)->Name, "Two");
    EXPECT_EQ(view.Layers(2)->Name, "One");
    EXPECT_EQ(lv.ImageTopText(0), "One");
    EXPECT_EQ(movedFrom, 2);
    EXPECT_EQ(movedTo, 1);
    // A move onto its own place is refused.
    EXPECT_FALSE(lv.MoveLayer(1, 1));
    lv.SetAttachedView(nullptr);
    EXPECT_EQ(lv.ImageCount(), 0);
}

TEST(TIEWidgetsTest, HistogramBoxCountsChannelsAndGrey) {
    TIEBitmap b(10, 10);
    b.Fill(clWhite);
    b.FillRect(TRect(0, 0, 10, 3), TColor(0x0000FF));  // 30 red pixels
    b.FillRect(TRect(0, 3, 5, 4), TColor(0x808080));   // 5 grey
    TIEHistogramBox box;
    box.SetHistogramKind(hkRed | hkGray);
    box.AttachBitmap(&b);
    // White has full red as well: 65 white and 30 red pixels make 95. Green and blue are read
    // below although only red and grey were chosen, so the kind doesn't limit what is counted.
    EXPECT_EQ(box.Histogram(hkRed)[255], 95);
    EXPECT_EQ(box.Histogram(hkGreen)[0], 30);
    EXPECT_EQ(box.Histogram(hkBlue)[128], 5);
    // What is left of the 100 pixels after the 30 red and 5 grey ones.
    EXPECT_EQ(box.Histogram(hkGray)[255], 65);
    EXPECT_EQ(box.Histogram(hkGray)[76], 30);  // 0.299 x 255
    EXPECT_EQ(box.Histogram(hkGray)[128], 5);
    b.Fill(clBlack);
    // The bitmap was changed behind the box's back; this makes it count again.
    box.Update();
    EXPECT_EQ(box.Histogram(hkGray)[0], 100);
    box.AttachBitmap(nullptr);
    EXPECT_EQ(box.Histogram(hkGray)[0], 0);
    box.resize(100, 50);
    // Painting has to work with no bitmap attached.
    EXPECT_FALSE(box.grab().isNull());
}

TEST(TIEWidgetsTest, HsvBoxPicksAndKeepsColours) {
    TIEHsvBox box;
    box.resize(120, 100);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Each colour must survive the way to hue, saturation and value and back exactly, including
    // white and black, which have no hue of their own.
    for (TColor c : {TColor(0x0000FF), TColor(0x00FF00), TColor(0x336699), clWhite, clBlack}) {
        box.SetColor(c);
        EXPECT_EQ(box.Color(), c) << std::hex << c;
    }
    int changes = 0;
    box.OnChange = [&](TIEHsvBox*) { ++changes; };
    box.SetColor(TColor(0x0000FF));
    // Setting a colour from code does not raise OnChange; a click does, once. The red set here is
    // also the hue the square shows for the next click.
    EXPECT_EQ(changes, 0);
    // Top-right of the square: full saturation and value of the hue shown (red).
    const int sqRight = box.width() - TIEHsvBox::StripWidth - TIEHsvBox::Gap - 1;
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(sqRight, 1));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.Sat(), 255);
    // The click is one pixel below the top, so the value falls just short of full: 255 x 98 / 99
    // is about 252.
    EXPECT_GE(box.Val(), 252);
    // Bottom-left: black.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(1, box.height() - 1));
    EXPECT_EQ(box.Val(), 0);
    // The strip sets the hue: a third down is green-ish.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 4, (box.height() - 1) / 3));
    // Row 33 of 99 is a third of 360 degrees. The value is still 0 from the last click, so the
    // colour stays black and only Hue() can show the change.
    EXPECT_NEAR(box.Hue(), 120, 4);
}

TEST(TIEWidgetsTest, RulersFollowTheViewsZoomAndScroll) {
    QWidget host;
    host.resize(300, 200);
    TImageEnView view(&host);
    view.setGeometry(0, 30, 269, 170);
    view.SetScrollBars(false);
    TIERulerBox top(iroHorizontal, &host), right(iroVertical, &host);
    top.setGeometry(0, 0, 269, 30);
    right.setGeometry(269, 30, 31, 170);
    EXPECT_EQ(top.height(), 30);
    EXPECT_EQ(right.width(), 31);
    EXPECT_EQ(top.RulerColor(), TColor(0xC0DCC0));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    *view.IEBitmap() = solid(1000, 1000, clWhite);
    view.Update();
    top.SetView(&view);
    right.SetView(&view);
    view.SetZoom(200);
    view.SetViewXY(0, 0);
    // The viewport's left edge in host coordinates, which are also the top ruler's, as that starts
    // at x = 0.
    const int vx = view.viewport()->mapTo(&host, QPoint(0, 0)).x();
    EXPECT_DOUBLE_EQ(top.PositionOf(0), vx);
    EXPECT_DOUBLE_EQ(top.PositionOf(10) - top.PositionOf(0), 20.0);
    view.SetViewXY(40, 60);
    // The scroll counts in screen pixels: at 200 % a view position of 40 shifts the zero mark by
    // 40, not 80.
    EXPECT_DOUBLE_EQ(top.PositionOf(0), vx - 40);
    // The right ruler starts 30 below the host's top, so that much comes off to get its own
    // coordinates.
    const int vy = view.viewport()->mapTo(&host, QPoint(0, 0)).y() - 30;
    EXPECT_DOUBLE_EQ(right.PositionOf(0), vy - 60);
    // Far out the ticks thin out instead of filling the ruler.
    view.SetZoom(1);
    const QImage far = top.grab().toImage();
    int dark = 0;
    // Counts dark pixels along the ruler's bottom row. At 1 % the whole 1000 pixel picture spans
    // only 10, so a tick for every few picture pixels would turn the row solid.
    for (int x = 0; x < far.width(); ++x) dark += qGray(far.pixel(x, far.height() - 1)) < 100;
    EXPECT_GT(dark, 0);
    EXPECT_LT(dark, far.width() / 3);
    // A ruler keeps working after its view is gone.
    top.SetView(nullptr);
    // With no view attached a position maps to itself, unscaled and unscrolled.
    EXPECT_DOUBLE_EQ(top.PositionOf(10), 10.0);
    EXPECT_FALSE(top.grab().isNull());
}
