/*
 * Drives the selection, the magic wand and the rotate tool with simulated mouse events on the
 * viewport and reads the outcome back through the view. Each test starts from the white 200 x 100
 * page its set-up shows, where client and picture coordinates coincide. Inside a test the steps
 * depend on each other: a feathered, inverted or dropped selection is brought back before the next
 * check counts its pixels.
 */
#include "ShownWhiteView.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/view/TImageEnView.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The selection and mouse interactions as the program reaches them: through the view.
struct ViewSelectionFixture : testing::Test {
    TImageEnVect view;
    int changes = 0;
    void SetUp() override {
        // A fatal failure in a helper only leaves that helper; the wrapper makes it end SetUp too,
        // and gtest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(showWhiteView(view));
        view.OnSelectionChange = [this](TImageEnView*) { ++changes; };
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(view.viewport(), Qt::LeftButton, mods, from);
        QTest::mouseMove(view.viewport(), to);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, mods, to);
    }
};

}  // namespace

TEST_F(ViewSelectionFixture, TheViewCarriesTheSelection) {
    EXPECT_FALSE(view.Selected());
    EXPECT_EQ(view.MouseInteract(), 0u);
    view.SetMouseInteract(miSelect);
    EXPECT_EQ(view.MouseInteract(), unsigned(miSelect));
    drag(QPoint(10, 10), QPoint(50, 30));
    EXPECT_TRUE(view.Selected());
    EXPECT_GT(changes, 0);
    // Right and bottom are exclusive: 50 - 10 by 30 - 10 gives the 40 x 20 = 800 pixels of the
    // area below.
    EXPECT_EQ(view.GetSelectedRect(), TRect(10, 10, 50, 30));
    EXPECT_TRUE(view.IsPointInsideSelection(10, 10));
    ASSERT_NE(view.SelectionMask(), nullptr);
    EXPECT_EQ(view.SelectionMask()->Width(), 200);
    EXPECT_EQ(view.SelectionArea(), 800);
    // Measured from corner pixel to corner pixel, so each side is one less than its pixel count:
    // 39 and 19, 116 in all.
    EXPECT_DOUBLE_EQ(view.SelectionPerimeter(), 2.0 * (39 + 19));

    // The feather and restore pairs of an apply on the selection.
    view.SaveSelection();
    view.SetVisibleSelection(false);
    view.MakeSelectionFeather(3.0);
    // The corner pixel has unselected neighbours on two sides, so a feather must pull it below
    // 255.
    EXPECT_LT(view.SelectionMask()->ScanLine(10)[10], 255);
    view.MakeSelectionFeather(0);
    EXPECT_TRUE(view.RestoreSelection(true, iersMoveToAdapt));
    view.SetVisibleSelection(true);
    // Full strength at the corner again shows that the mask saved before the feather came back.
    EXPECT_EQ(view.SelectionMask()->ScanLine(10)[10], 255);

    view.InvertSelection();
    // 20000 - 800 = 19200; the second inversion returns the rectangle that the file and stream
    // checks need.
    EXPECT_EQ(view.SelectionArea(), 200 * 100 - 800);
    view.InvertSelection();

    QTemporaryDir dir;
    const QString path = dir.filePath("page.sel");
    ASSERT_TRUE(view.SaveSelectionToFile(path));
    // Dropped first, so that the rectangle found after loading can only come from the file.
    view.Deselect();
    EXPECT_FALSE(view.Selected());
    ASSERT_TRUE(view.LoadSelectionFromFile(path, iersMoveToAdapt));
    EXPECT_EQ(view.GetSelectedRect(), TRect(10, 10, 50, 30));
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ASSERT_TRUE(view.SaveSelectionToStream(buf));
    view.Deselect();
    // Writing left the position at the end; without the rewind the load would find no data.
    buf.seek(0);
    ASSERT_TRUE(view.LoadSelectionFromStream(buf));
    EXPECT_EQ(view.SelectionArea(), 800);

    // Polygons from the selection become vector objects.
    EXPECT_EQ(view.CreatePolygonsFromSelection(), 1);
    EXPECT_EQ(view.ObjKind(view.GetObjFromIndex(view.ObjectsCount() - 1)), iekPOLYLINE);

    // A new image size drops the selection.
    *view.IEBitmap() = TIEBitmap(120, 80);
    view.Update();
    EXPECT_FALSE(view.Selected());
}

TEST_F(ViewSelectionFixture, WandSettingsAndClipboardCopy) {
    view.IEBitmap()->FillRect(TRect(20, 20, 40, 30), TColor(0x0000F0));
    // At tolerance 0 the wand stops where the patch meets the white page, which leaves 20 x 10 =
    // 200 pixels.
    view.SetMagicWandSettings(0, iewExclusive, false);
    EXPECT_EQ(view.MagicWandTolerance(), 0);
    view.SetMouseInteract(miSelectMagicWand);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(view.SelectionArea(), 200);
    ASSERT_TRUE(view.SelCopyToClip(true));
    const QImage clip = QGuiApplication::clipboard()->image();
    // The copy is cut to the selection's bounds, not the size of the page.
    EXPECT_EQ(clip.size(), QSize(20, 10));
    view.Deselect();
    EXPECT_FALSE(view.SelCopyToClip(true));
}

TEST_F(ViewSelectionFixture, RotateToolThroughTheView) {
    view.SetMouseInteract(miRotateTool);
    // From right of the page's centre (100, 50) to straight above it: a quarter turn, counted
    // positive counter-clockwise.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(150, 50));
    QTest::mouseMove(view.viewport(), QPoint(100, 1));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(100, 1));
    EXPECT_NEAR(view.RotateToolAngle(), 90.0, 0.01);
    view.CancelRotateTool();
    EXPECT_EQ(view.RotateToolAngle(), 0.0);
}
