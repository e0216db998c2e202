/*
 * Drives the curve dialog with synthetic mouse and button input and checks the curve points it
 * edits in the keeper's TColorCurve, the messages it sends on signal 0 and the error text it
 * shows. The fixture first opens the bus, connects a recorder to it and fills the keeper; a test
 * then calls open(), which builds and shows the dialog on those shared objects. Assertions read
 * the keeper, the recorder and the dialog's widgets. TearDown destroys the dialog before the
 * objects it works on.
 */
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "dialogs/TfrmDialogCurve.h"
#include "document/TColorCurve.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TfrmPaint.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>


namespace {

// Stands in for the main window on the bus. slot() stores each code with its data pointer in order
// of arrival and answers null, so a test can count one code or look at the latest message.
struct MainWindow {
    std::vector<std::pair<int, void*>> calls;
    void* slot(int code, void* data) {
        calls.emplace_back(code, data);
        return nullptr;
    }
    int count(int code) const {
        int n = 0;
        for (const auto& c : calls) n += c.first == code;
        return n;
    }
};

class CurveDialog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        sigbus::Open();
        sigbus::RegisterSignal(0);
        sigbus::Connect(0, sigbus::TSlotMethod(&main, &MainWindow::slot));
        keeper.CommonBlock->CurvesDir = dir.path() + "/";
        keeper.CurveFiles = new QStringList();
        keeper.ColorCurve = new TColorCurve();
        page = new TfrmPaint();
        view = page->PaintView;
        // One flat grey puts all 40 * 30 = 1200 pixels into histogram bin 0x40, which gives the
        // tests an exact number to expect.
        bitmap.Allocate(40, 30);
        bitmap.Fill(0x404040);
        ASSERT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
        layer.View = view;
        keeper.GeneralOptions->PreviewMode = 1;
    }
    void TearDown() override {
        // The dialog was built on the keeper and the layer, so it must go before anything it
        // points to is deleted.
        dialog.reset();
        // The view came from the page, while the layer is a fixture member that outlives TearDown.
        // Clearing the pointer keeps the layer from holding a deleted view.
        layer.View = nullptr;
        delete page;
        delete keeper.ColorCurve;
        keeper.ColorCurve = nullptr;
        delete keeper.CurveFiles;
        keeper.CurveFiles = nullptr;
        sigbus::Close();
    }
    TfrmDialogCurve* open(TImageContainer* container) {
        dialog = std::make_unique<TfrmDialogCurve>(nullptr, container, &keeper, 20, 30);
        dialog->show();
        return dialog.get();
    }
    // Turns curve coordinates into widget pixels: x starts 8 pixels from the left and y runs
    // upwards from pixel row 263. The point (100, 60) becomes pixel (108, 203).
    QPoint at(int x, int y) const { return QPoint(8 + x, 263 - y); }

    QTemporaryDir dir;
    MainWindow main;
    TDataKeeper keeper;
    TIEBitmap bitmap;
    TImageContainer layer;
    TfrmPaint* page = nullptr;
    TImageEnVect* view = nullptr;
    std::unique_ptr<TfrmDialogCurve> dialog;
};

TEST_F(CurveDialog, ShowingCountsTheLayerAndStartsThePreview) {
    open(&layer);
    EXPECT_EQ(keeper.ColorCurve->Histogram[0][0x40], 40 * 30);
    EXPECT_EQ(main.count(55), 1);
    EXPECT_EQ(main.calls.back().second, page);
    EXPECT_EQ(dialog->CurveImage.pixel(8 + 0x40, 100) != qRgb(255, 255, 255), true);
    EXPECT_EQ(dialog->rgbChannels->ItemIndex(), 0);
    EXPECT_EQ(dialog->rgbPreviewStyle->ItemIndex(), 0);
    EXPECT_TRUE(dialog->labError->text().isEmpty());
}

TEST_F(CurveDialog, WithoutALayerNothingIsCountedOrPreviewed) {
    // A marker value: a recount of the histogram would replace the 7.
    keeper.ColorCurve->Histogram[0][5] = 7;
    open(nullptr);
    EXPECT_EQ(keeper.ColorCurve->Histogram[0][5], 7);
    EXPECT_EQ(main.count(55), 0);
    QTest::mouseClick(dialog->imgCurve, Qt::LeftButton, {}, at(100, 100));
    EXPECT_EQ(keeper.ColorCurve->PointCount[0], 2);
}

TEST_F(CurveDialog, MouseAddsDragsAndRemovesPoints) {
    open(&layer);
    dialog->rgbChannels->Button(2)->click();
    TColorCurve* c = keeper.ColorCurve;
    QTest::mousePress(dialog->imgCurve, Qt::LeftButton, {}, at(100, 60));
    ASSERT_EQ(c->PointCount[2], 3);
    QTest::mouseMove(dialog->imgCurve, at(120, 180));
    // Offscreen moves carry no held button: send the drag as the view sees it.
    QMouseEvent move(QEvent::MouseMove, QPointF(at(120, 180)), QPointF(at(120, 180)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(dialog->imgCurve, &move);
    // The point added by the press has index 2, the last of the three, and keeps that index
    // through the drag.
    EXPECT_EQ(c->PointX[2][2], 120);
    EXPECT_EQ(c->PointY[2][2], 180);
    const int previews = main.count(55);
    QTest::mouseRelease(dialog->imgCurve, Qt::LeftButton, {}, at(120, 180));
    EXPECT_EQ(c->SelectedPoint, -1);
    EXPECT_EQ(main.count(55), previews + 1);
    // The table is rebuilt from the dragged point. Its value at input 120 should be near 180, and
    // the bound of 170 leaves room for interpolation.
    EXPECT_GT(c->Tables[2][120], 170);
    // One unit beside the point in both directions still hits it.
    QTest::mouseClick(dialog->imgCurve, Qt::RightButton, {}, at(121, 181));
    EXPECT_EQ(c->PointCount[2], 2);
    // With two points left, a right click at the origin removes nothing.
    QTest::mouseClick(dialog->imgCurve, Qt::RightButton, {}, at(0, 0));
    EXPECT_EQ(c->PointCount[2], 2);
    EXPECT_EQ(c->PointCount[0], 2);   // other channels untouched
}

TEST_F(CurveDialog, ResetAndReloadRestoreCurves) {
    QFile f(dir.filePath("orig.acv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    TColorCurve source;
    source.addPoint(TPoint(50, 200), 0);
    source.addPoint(TPoint(60, 10), 3);
    f.write(source.CurveBytes());
    f.close();
    *keeper.CurveFiles << f.fileName();
    // Selects the file just written, which has three points in channels 0 and 3, as the one to
    // reload.
    keeper.CurveIndex = 0;
    open(&layer);
    TColorCurve* c = keeper.ColorCurve;
    QTest::mouseClick(dialog->qlButton2, Qt::LeftButton);
    EXPECT_EQ(c->PointCount[0], 3);
    EXPECT_EQ(c->PointCount[3], 3);
    // Reset works on the shown channel, here 0, so channel 3 keeps its three loaded points.
    QTest::mouseClick(dialog->btnResetChannel, Qt::LeftButton);
    EXPECT_EQ(c->PointCount[0], 2);
    EXPECT_EQ(c->PointCount[3], 3);
}

TEST_F(CurveDialog, AcceptChecksTheName) {
    // This name exists on disk but not in CurveFiles, while "listed" is in the list but not on
    // disk. Each of the two duplicate checks is thus tested alone.
    QFile other(dir.filePath("ondisk.acv"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    *keeper.CurveFiles << dir.filePath("listed.acv");
    open(&layer);
    struct Case { const char* name; const char* error; } cases[] = {
        {"", "Curve name not specified!"},
        {"  \t ", "Curve name not specified!"},
        {"listed", "Curve under same name already exists!"},
        {"ondisk", "Curve under same name already exists!"},
        {"../up", "Curve name may not contain \"/\", \"\\\" or \"..\"!"},
        {"a/b", "Curve name may not contain \"/\", \"\\\" or \"..\"!"},
    };
    for (const Case& k : cases) {
        // Cleared so that a message left by the previous case cannot satisfy this one.
        dialog->labError->clear();
        dialog->editCurveName->setText(k.name);
        QTest::mouseClick(dialog->btnAccept, Qt::LeftButton);
        EXPECT_EQ(dialog->labError->text(), k.error) << k.name;
        EXPECT_TRUE(dialog->isVisible()) << k.name;
        EXPECT_TRUE(dialog->CurveName.isEmpty());
    }
    dialog->editCurveName->setText(" Listed ");   // letter case makes another file
    QTest::mouseClick(dialog->btnAccept, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(dialog->CurveName, dir.filePath("Listed.acv"));
}

TEST_F(CurveDialog, PreviewStyleIsRestoredOnClose) {
    keeper.GeneralOptions->PreviewMode = 1;
    open(&layer);
    // Button index and mode run opposite ways: button 1 sets PreviewMode 0 and button 0 sets it to
    // 1.
    dialog->rgbPreviewStyle->Button(1)->click();
    EXPECT_EQ(keeper.GeneralOptions->PreviewMode, 0);
    dialog->rgbPreviewStyle->Button(0)->click();
    EXPECT_EQ(keeper.GeneralOptions->PreviewMode, 1);
    // Leaves the mode changed to 0, so that the 1 found after the discard must have been restored.
    dialog->rgbPreviewStyle->Button(1)->click();
    QTest::mouseClick(dialog->btnDiscard, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), 2);
    EXPECT_EQ(keeper.GeneralOptions->PreviewMode, 1);
    EXPECT_EQ(main.count(56), 1);
    EXPECT_EQ(main.calls.back().first, 56);
}

}  // namespace
