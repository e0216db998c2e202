// The bars, the operation modes and the file commands, driven through the real window.
#include "QuillmoorTestSupport.h"
#include "actions/TActionBasic.h"
#include "actions/TActionShapeHand.h"
#include "actions/TActionShapeRectangle.h"
#include "bus/BusMessages.h"
#include "app/TDelegateAction.h"
#include "app/TDelegateLEB.h"
#include "app/TDelegateOperMode.h"
#include "app/TDelegateRIB.h"
#include "app/TDelegateTool.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmNewImage.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/actions/TFormActionBasic.h"
#include "forms/tools/TFormRIBBasic.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/io/TOpenImageEnDialog.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QAction>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A shown main window with its own program folder and message box.
struct Window {
    // The program's own file dialogs come back when the case ends.
    const decltype(TDelegateTool::ChooseSaveFile) ownSave = TDelegateTool::ChooseSaveFile;
    // Taken as member initialisers, both choosers are saved before the constructor body runs, so
    // no case can have replaced them yet.
    const decltype(TDelegateTool::ChooseOpenFile) ownOpen = TDelegateTool::ChooseOpenFile;
    // Declared before w, so it is destroyed after it: the window closes while its program folder
    // and the redirected configuration and data folders are still in place.
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    Window() {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        // The pointer is not kept. Cases reach the message box as the active modal widget
        // (whenDialog) or through qilDialog (answerNextDialog).
        new TfrmDialog(w.get());
        w->show();
        QApplication::setActiveWindow(w.get());
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    // The choosers are static and the lambdas the cases put there refer to the cases' local
    // variables. Without this a later case would call into variables that are gone.
    ~Window() {
        TDelegateTool::ChooseSaveFile = ownSave;
        TDelegateTool::ChooseOpenFile = ownOpen;
    }
    TfrmPaint* page() const { return w->paintBook->ActivePaintForm(); }
    // Gives null while no page is open, so a case can check for a layer before reading its pixels.
    TImageContainer* layer() const { return page() ? page()->CurrentContainer : nullptr; }
};

// Press and release are sent straight to the button. When the button opens a modal dialog, this
// does not return until the dialog closes, so whatever answers the dialog has to be set up before
// the click.
void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

// Answers the next modal dialog of type D with `act` once it is up.
template <class D>
void whenDialog(std::function<void(D*)> act) {
    // On the heap and owned by the application, because the timer must outlive this function: it
    // ticks later, inside the event loop that the modal dialog runs.
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    // The lambda keeps its own count of tries. After 400 ticks of 5 ms, about two seconds, it
    // stops without having called act, and the case's own checks then show that nothing was
    // answered.
    QObject::connect(poll, &QTimer::timeout, poll, [act, poll, tries = 400]() mutable {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (d || --tries <= 0) {
            // Stopped before act runs, since act may run an event loop itself and the next tick
            // would answer the dialog twice. The timer is inside its own signal here, hence
            // deleteLater and not delete.
            poll->stop();
            poll->deleteLater();
        }
        if (d) act(d);
    });
    poll->start();
}

// Copies width times channel count bytes of each row, so padding at the end of a row stays out of
// comparisons. A 40 by 30 picture with three channels gives 3600 bytes. The size is not part of
// the result, nor is a separate alpha bitmap.
QByteArray pixelsOf(const TIEBitmap& b) {
    QByteArray out;
    for (int y = 0; y < b.Height(); ++y)
        out.append(reinterpret_cast<const char*>(b.ScanLine(y)), b.Width() * b.ChannelCount());
    return out;
}

QString writePng(const QString& path, int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    // The middle row is a gradient, so the picture is not one flat colour and a shifted or
    // mirrored row would show in a comparison. At 40 by 30 this is row 15, with red running from 0
    // to 39; the remainder keeps red within a byte for wider pictures.
    for (int x = 0; x < w; ++x) img.setPixel(x, h / 2, qRgb(x % 256, 40, 200));
    img.save(path, "png");
    return path;
}

// Paints a red rectangle on the current layer through the rectangle mode.
void paintRect(TfrmPaint* page, int x0, int y0, int x1, int y1) {
    // Nothing here sets shape or colour: the figure comes from the mode and brush the case chose
    // before. The assertion below leaves this helper only, and the calling case goes on.
    TActionBasic* a = page->CurrentAction;
    ASSERT_NE(a, nullptr);
    a->OnMouseDown({TShiftFlag::ssLeft}, x0, y0);
    a->OnMouseMove({TShiftFlag::ssLeft}, (x0 + x1) / 2, (y0 + y1) / 2);
    a->OnMouseMove({TShiftFlag::ssLeft}, x1, y1);
    // The shift set is empty because the left button is no longer held at the release. The end
    // point is the same as in the last move.
    a->OnMouseUp({}, x1, y1);
}

} // namespace

TEST(Routing, NewImageFromTheToolBarMakesAPageOfTheChosenSizeAndColour) {
    Window win;
    // Set up before the click on toolNew, which returns once the dialog has closed.
    whenDialog<TfrmNewImage>([](TfrmNewImage* d) {
        d->editWidth->setIntValue(123);
        d->editHeight->setIntValue(45);
        d->comboColor->SetSelectedColor(TColor(0x00FF00));
        click(d->btnAccept);
    });
    click(win.w->toolNew);
    ASSERT_NE(win.page(), nullptr);
    EXPECT_EQ(win.layer()->Width, 123);
    EXPECT_EQ(win.layer()->Height, 45);
    // Rows hold blue, green, red, so byte 1 is the green of the first pixel in row 10.
    EXPECT_EQ(win.layer()->Bitmap->ScanLine(10)[1], 255);
    EXPECT_EQ(win.w->paintBook->tabText(0), QStringLiteral("Untitled 1"));
    // The page paints at once: it got its action and the standard-shapes mode.
    ASSERT_NE(win.page()->CurrentAction, nullptr);
    EXPECT_EQ(win.page()->CurrentAction->ClassName(), QStringLiteral("TActionDraw"));

    // The second dialog is discarded, so the page count must stay at one.
    whenDialog<TfrmNewImage>([](TfrmNewImage* d) { click(d->btnDiscard); });
    click(win.w->toolNew);
    EXPECT_EQ(win.w->paintBook->getPC(), 1);
}

TEST(Routing, OpenSaveAsPngAndOpenRasterAndOpenAgain) {
    Window win;
    QTemporaryDir dir;
    const QString source = writePng(dir.filePath("a.png"), 40, 30, qRgb(10, 120, 250));
    TDelegateTool::ChooseOpenFile = [&](QWidget*, int* frame) {
        *frame = 0;
        return source;
    };
    click(win.w->toolOpen);
    ASSERT_NE(win.page(), nullptr);
    // Taken from the loaded page and not from the source file, so later comparisons are between
    // bitmaps in the program's own layout.
    const QByteArray original = pixelsOf(*win.layer()->Bitmap);

    // A second layer, painted, then saved as OpenRaster: both layers come back.
    win.page()->PaintView->LayersAdd();
    // The opened page had one layer, so the added one has index 1.
    TIEBitmap* top = win.page()->PaintView->Layers(1)->Bitmap();
    top->Fill(TColor(0x0000FF));
    const QString ora = dir.filePath("b.ora");
    TDelegateTool::ChooseSaveFile = [&](QWidget*, const QString&, const QString&) { return ora; };
    click(win.w->toolSaveAs);
    EXPECT_EQ(win.page()->BackgroundContainer->FileName, ora);
    EXPECT_EQ(win.w->paintBook->tabText(win.w->paintBook->currentIndex()), QStringLiteral("b.ora"));
    ASSERT_TRUE(QFileInfo::exists(ora));

    TDelegateTool::ChooseOpenFile = [&](QWidget*, int*) { return ora; };
    click(win.w->toolOpen);
    // The reopened file becomes the active page, so page() now gives a different form from the one
    // that was saved.
    TfrmPaint* reopened = win.page();
    ASSERT_EQ(reopened->PaintView->LayersCount(), 2);
    EXPECT_EQ(pixelsOf(*reopened->PaintView->Layers(0)->Bitmap()), original);
    // TColor has red in its low byte while rows hold blue, green, red: the fill 0x0000FF reads
    // back as 255 in byte 2 of a pixel.
    EXPECT_EQ(reopened->PaintView->Layers(1)->Bitmap()->ScanLine(3)[2], 255);

    // Plain PNG of a one-layer page: equal pixels, and compressed.
    TDelegateTool::ChooseOpenFile = [&](QWidget*, int*) { return source; };
    // Opening the source again gives a page with a single layer, whose PNG can be compared byte
    // for byte with the first load because the format is lossless.
    click(win.w->toolOpen);
    const QString png = dir.filePath("c.png");
    TDelegateTool::ChooseSaveFile = [&](QWidget*, const QString&, const QString&) { return png; };
    click(win.w->toolSaveAs);
    TImageEnIO io;
    TIEBitmap back;
    TImageEnIO reader(&back);
    ASSERT_TRUE(reader.LoadFromFile(png));
    EXPECT_EQ(pixelsOf(back), original);
}

TEST(Routing, PngIsWrittenCompressed) {
    Window win;
    QTemporaryDir dir;
    TIEBitmap flat(400, 300, ie24RGB);
    flat.Fill(TColor(0x336699));
    TImageEnIO io(&flat);
    ASSERT_TRUE(io.SaveToFile(dir.filePath("flat.png")));
    // The limit is one eighteenth of the raw size. A flat colour packs far below it, so the check
    // tells compressed from raw without depending on the exact size the encoder gives.
    EXPECT_LT(QFileInfo(dir.filePath("flat.png")).size(), 20000);   // 360 KB uncompressed
}

TEST(Routing, SaveKeepsTheOldFileWhenTheWriteFailsAndSendsMultiPictureSourcesToSaveAs) {
    Window win;
    QTemporaryDir dir;
    const QString source = writePng(dir.filePath("a.png"), 20, 20, qRgb(1, 2, 3));
    TDelegateTool::ChooseOpenFile = [&](QWidget*, int*) { return source; };
    click(win.w->toolOpen);
    ASSERT_NE(win.page(), nullptr);

    // A folder nothing can be written into: the error box, and the page keeps its name.
    const QString before = win.page()->BackgroundContainer->FileName;
    // The proc file system refuses new files even to root, so the write fails whatever user runs
    // the tests.
    TDelegateTool::ChooseSaveFile = [&](QWidget*, const QString&, const QString&) { return QStringLiteral("/proc/quillmoor-x.png"); };
    // Must come before the click: the error box is modal and holds up the click until it is
    // answered.
    answerNextDialog(true);
    click(win.w->toolSaveAs);
    EXPECT_EQ(win.page()->BackgroundContainer->FileName, before);
    EXPECT_EQ(win.w->paintBook->tabText(win.w->paintBook->currentIndex()), QStringLiteral("a.png"));

    // A format that cannot be written: the old file stays byte for byte.
    const QString old = dir.filePath("old.xyz");
    {
        // The enclosing block closes the file, which flushes its bytes to disk before the program
        // is asked to save over it.
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    TDelegateTool::ChooseSaveFile = [&](QWidget*, const QString&, const QString&) { return old; };
    answerNextDialog(true);
    click(win.w->toolSaveAs);
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
    // The two files are a.png and old.xyz. Hidden files are listed too, so a temporary file whose
    // name starts with a dot would be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);   // no temporary left

    // A page read from a two-page TIFF: Save goes to Save As instead of writing one page over it.
    TIEMultiBitmap frames;
    for (int i = 0; i < 2; ++i) {
        TIEBitmap b(16, 16, ie24RGB);
        // The frames are 0x112233 and 0x224466, so they differ from each other.
        b.Fill(TColor(0x112233 * (i + 1)));
        frames.AppendImage(b);
    }
    const QString tiff = dir.filePath("two.tif");
    TImageEnIO writer;
    ASSERT_TRUE(writer.SaveFramesToTIFF(tiff, frames));
    // Read before the program opens the file, as the measure for the comparison at the end.
    const QByteArray tiffBytes = [&] {
        QFile t(tiff);
        t.open(QIODevice::ReadOnly);
        return t.readAll();
    }();
    TDelegateTool::ChooseOpenFile = [&](QWidget*, int*) { return tiff; };
    click(win.w->toolOpen);
    // Counts the calls of the chooser: one call shows that Save asked for a name, and the
    // unchanged bytes below show that the cancelled question wrote nothing to the source.
    int asked = 0;
    TDelegateTool::ChooseSaveFile = [&](QWidget*, const QString&, const QString&) {
        ++asked;
        return QString();   // cancelled
    };
    click(win.w->toolSave);
    EXPECT_EQ(asked, 1);
    QFile t(tiff);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), tiffBytes);
}

// "Open..." shows how many pictures a file holds and opens the one picked.
TEST(Routing, OpenOpensTheFramePickedInTheDialog) {
    Window win;
    // This case works the program's own dialog, so it needs the chooser that Window puts back
    // after the cases that replace it.
    ASSERT_TRUE(TDelegateTool::ChooseOpenFile);
    QTemporaryDir dir;
    const QString tiff = dir.filePath("three.tif");
    TIEMultiBitmap frames;
    for (int i = 0; i < 3; ++i) {
        // The widths are 10, 20 and 30 and only the middle frame is lime, so both size and colour
        // tell which frame was opened.
        TIEBitmap b(10 + 10 * i, 8, ie24RGB);
        b.Fill(i == 1 ? clLime : clNavy);
        frames.AppendImage(std::move(b));
    }
    TImageEnIO writer;
    ASSERT_TRUE(writer.SaveFramesToTIFF(tiff, frames)) << writer.LastError().toStdString();
    QString seen;
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    // Unlike whenDialog, this poll has no limit of tries. Taking seen by reference works because
    // the click below returns after the dialog has closed, while seen still exists.
    QObject::connect(poll, &QTimer::timeout, poll, [&seen, tiff, poll] {
        auto* d = qobject_cast<TOpenImageEnDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        poll->stop();
        poll->deleteLater();
        d->selectFile(tiff);
        // The frame count may arrive some time after the file is selected, so this waits up to
        // five seconds with events running. The timer is already stopped, so those events cannot
        // start this handler a second time.
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->spinFrame->maximum() == 3; }, 5000));
        seen = d->labelFrames->text();
        // The dialog counts frames from one: 2 is the frame made with i == 1, 20 pixels wide and
        // lime.
        d->spinFrame->setValue(2);
        // Called by name through the meta-object system, which reaches a slot whatever its C++
        // access.
        QMetaObject::invokeMethod(d, "accept");
    });
    poll->start();
    click(win.w->toolOpen);
    EXPECT_EQ(seen, QStringLiteral("3 frames"));
    ASSERT_NE(win.layer(), nullptr);
    EXPECT_EQ(win.layer()->Bitmap->Width(), 20);
    EXPECT_EQ(win.layer()->Bitmap->Pixel(3, 3), clLime);
}

TEST(Routing, UndoAndRedoFromTheToolBarAndTheKeysSeveralStepsDeep) {
    Window win;
    TfrmPaint* page = win.w->paintBook->AddImage(60, 40, clWhite, false);
    // AddImage is called directly here, so the case itself sends the message that announces the
    // page. The lines below depend on the page having its CurrentAction.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    // Rectangle filled mode: each figure is one undo step.
    win.w->menuHolder->popShapeClassic->actions()[0]->trigger();
    for (QAction* a : win.w->menuHolder->popShapeClassic->actions())
        if (TfrmMenuHolder::TagOf(a) == 3) a->trigger();
    ASSERT_EQ(win.page()->CurrentAction->GetSubAction()->ClassName(), QStringLiteral("TActionShapeRectangle"));
    kreGetBrushCommon()->PrimaryColor = 0x0000FF;
    kreGetBrushCommon()->PolyColor = 0x0000FF;
    kreGetBrushCommon()->PolyColorIndex = 0;
    const QByteArray blank = pixelsOf(*win.layer()->Bitmap);
    paintRect(page, 5, 5, 20, 20);
    const QByteArray one = pixelsOf(*win.layer()->Bitmap);
    paintRect(page, 30, 10, 50, 30);
    const QByteArray two = pixelsOf(*win.layer()->Bitmap);
    // Without these two checks, figures that painted nothing would let the undo and redo
    // comparisons below pass.
    ASSERT_NE(one, blank);
    ASSERT_NE(two, one);

    click(win.w->toolUndo);
    EXPECT_EQ(pixelsOf(*win.layer()->Bitmap), one);
    // Qt matches window shortcuts against the active window, so the window is made active again
    // before the keys are sent.
    QApplication::setActiveWindow(win.w.get());
    QTest::keyClick(win.w.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pixelsOf(*win.layer()->Bitmap), blank);
    QTest::keyClick(win.w.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(pixelsOf(*win.layer()->Bitmap), one);
    click(win.w->toolRedo);
    EXPECT_EQ(pixelsOf(*win.layer()->Bitmap), two);
    // Both figures are on the page here, so one Revert takes back two steps at once.
    click(win.w->toolRevert);
    EXPECT_EQ(pixelsOf(*win.layer()->Bitmap), blank);
}

TEST(Routing, ApplyOnTheImageAndOnAFeatheredSelectionInOneUndoStep) {
    Window win;
    TfrmPaint* page = win.w->paintBook->AddImage(80, 60, TColor(0x808080), false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    kreSetAction(kreActionDraw);
    kreGetBrushCommon()->PrimaryColor = 0x0000FF;
    kreGetBrushCommon()->Capacity = 100;
    win.w->dataKeeper->SelectionSettings->Feather = 4;
    page->PaintView->Selection().SelectRect(TRect(20, 20, 60, 40));
    // The selection is handed to the engine after it is made and before the apply, the same order
    // runSequence keeps.
    page->SyncEngineSelection(true);
    const QByteArray before = pixelsOf(*win.layer()->Bitmap);
    click(win.w->toolApplySelection);
    const TIEBitmap& b = *win.layer()->Bitmap;
    // The index is three bytes per pixel times the column, plus 2 for red. Column 40 of row 30 is
    // the middle of the selection, at least 10 pixels from its borders and so beyond the feather
    // of 4.
    EXPECT_EQ(b.ScanLine(30)[3 * 40 + 2], 255);       // inside
    EXPECT_EQ(b.ScanLine(5)[3 * 5 + 2], 0x80);         // outside
    EXPECT_EQ(b.ScanLine(50)[3 * 70 + 2], 0x80);
    // Column 20 is the left border of the selection, where the feather mixes red into the grey:
    // the value must lie strictly between 0x80 and 255.
    const int edge = b.ScanLine(30)[3 * 20 + 2];
    EXPECT_GT(edge, 0x80);                              // feathered edge: part way
    EXPECT_LT(edge, 255);
    EXPECT_EQ(win.layer()->UndoCount(), 1);
    EXPECT_EQ(page->PaintView->GetSelectedRect(), TRect(20, 20, 60, 40));   // the selection is back unfeathered
    click(win.w->toolUndo);
    EXPECT_EQ(pixelsOf(*win.layer()->Bitmap), before);

    page->PaintView->Deselect();
    click(win.w->toolApplyImage);
    // The same pixel was outside the selection and stayed 0x80 above; with the selection gone the
    // apply reaches it.
    EXPECT_EQ(win.layer()->Bitmap->ScanLine(5)[3 * 5 + 2], 255);
    // Contour and mask applies need their images: nothing happens without.
    const QByteArray applied = pixelsOf(*win.layer()->Bitmap);
    click(win.w->toolApplyContour);
    click(win.w->toolApplyMask);
    EXPECT_EQ(pixelsOf(*win.layer()->Bitmap), applied);
}

TEST(Routing, AnApplyDuringAPreviewEndsThePreviewAndStays) {
    Window win;
    TfrmPaint* page = win.w->paintBook->AddImage(30, 30, TColor(0x808080), false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    kreSetAction(kreActionDraw);
    kreGetBrushCommon()->PrimaryColor = 0x0000FF;
    kreGetBrushCommon()->Capacity = 100;   // whatever an earlier test left
    win.w->dataKeeper->GeneralOptions->PreviewMode = 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PREVIEW_ON, page);
    EXPECT_TRUE(win.w->delegateAction->PreviewOn());
    // While the preview is on, applies are left uncommitted so that its end can take them back.
    // The apply sent next must switch this on again, or its own pixels would go with the preview.
    EXPECT_FALSE(win.w->dataKeeper->RenderParams->CommitAfterApply);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_APPLY_ON_IMAGE, page);
    EXPECT_FALSE(win.w->delegateAction->PreviewOn());
    EXPECT_TRUE(win.w->dataKeeper->RenderParams->CommitAfterApply);
    // Committed: a rollback (as a later preview's end) does not take it back.
    win.layer()->Rollback();
    EXPECT_EQ(win.layer()->Bitmap->ScanLine(10)[3 * 10 + 2], 255);
}

TEST(Routing, ZoomAndCentring) {
    Window win;
    TfrmPaint* page = win.w->paintBook->AddImage(100, 100, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    page->PaintView->SetZoom(150);
    click(win.w->toolZoomPlus);
    EXPECT_DOUBLE_EQ(page->PaintView->Zoom(), 300);
    // Set back to 150 so the halving starts from the same value as the doubling: 150 gives 300 one
    // way and 75 the other. The reset then has to move from 75 to 100.
    page->PaintView->SetZoom(150);
    click(win.w->toolZoomMinus);
    EXPECT_DOUBLE_EQ(page->PaintView->Zoom(), 75);
    click(win.w->toolZoomReset);
    EXPECT_DOUBLE_EQ(page->PaintView->Zoom(), 100);
    // Read first, so the case checks that the command flips the option and not that it reaches a
    // fixed value. Nonzero counts as on.
    const bool centred = win.w->dataKeeper->GeneralOptions->CenterImage != 0;
    // The bus passes data as an untyped pointer, so the command has to be a QString variable that
    // lives through the Emit.
    QString cmd = QStringLiteral("ActionCenter");
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MENU_COMMAND, &cmd);
    EXPECT_EQ(win.w->dataKeeper->GeneralOptions->CenterImage != 0, !centred);
    EXPECT_EQ(win.w->toolScreenCenter->Down(), !centred);
}

TEST(Routing, EachOperationModeInstallsItsCursorPopupAndInteraction) {
    Window win;
    TfrmPaint* page = win.w->paintBook->AddImage(50, 50, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    TfrmMenuHolder* h = win.w->menuHolder;
    struct Case {
        TqlButton* button;
        int cursor;
        QMenu* popup;
        TIEMouseInteractItems interact;
        int drawingMode;
    };
    const Case cases[] = {
        {win.w->omSelection, 2204, h->popSelection, miSelectLasso, 0},
        {win.w->omPicker, 2051, h->popColorPicker, 0, 0},
        {win.w->omPan, 2053, nullptr, 0, 0},
        {win.w->omZoomSelect, 2206, nullptr, miSelectZoom, 0},
        {win.w->omLayer, 0, h->popLayer, miMoveLayers | miResizeLayers, 0},
        {win.w->omSpecial, 2101, h->popSpecial, 0, 30},
        {win.w->omStandard, 2101, h->popShapeClassic, 0, 1},
    };
    // The modes run one after another on the same page, so a row also shows that the mode before
    // it was cleared away: omPan, for example, must replace the picker's popup with none.
    for (const Case& c : cases) {
        click(c.button);
        EXPECT_EQ(page->PaintView->CursorId(), c.cursor) << c.button->objectName().toStdString();
        EXPECT_EQ(page->PopupMenu, c.popup) << c.button->objectName().toStdString();
        EXPECT_EQ(page->PaintView->MouseInteract(), c.interact) << c.button->objectName().toStdString();
        EXPECT_EQ(win.w->dataKeeper->DrawParams->DrawingMode, c.drawingMode) << c.button->objectName().toStdString();
    }
    // The selection menu's rectangle: the mode keeps it the next time it is chosen.
    for (QAction* a : h->popSelection->actions())
        if (TfrmMenuHolder::TagOf(a) == 52) a->trigger();
    // Leaving the mode and coming back shows that the choice was stored: the first visit gave the
    // lasso with cursor 2204, this one gives the rectangle with 2201.
    click(win.w->omStandard);
    click(win.w->omSelection);
    EXPECT_EQ(page->PaintView->MouseInteract(), miSelect);
    EXPECT_EQ(page->PaintView->CursorId(), 2201);
    // The operation-mode commands do nothing while special shapes are switched off.
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_DISABLE_SPECIAL_SHAPES, nullptr);
    QString cmd = QStringLiteral("ActionSpecialShapes");
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MENU_COMMAND, &cmd);
    // The selection mode is the one in force here, so this button would be down only if the
    // command had been obeyed.
    EXPECT_FALSE(win.w->omSpecial->Down());
}

TEST(Routing, ShapeMenuChoosesTheStrokeShapeAndTheFactoryReusesIt) {
    Window win;
    TfrmPaint* page = win.w->paintBook->AddImage(50, 50, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    // Kept to compare addresses later: a class name alone could not tell a reused action from a
    // new one of the same class.
    TActionBasic* action = page->CurrentAction;
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetSubAction()->ClassName(), QStringLiteral("TActionShapeHand"));
    auto choose = [&](int tag) {
        for (QAction* a : win.w->menuHolder->popShapeClassic->actions())
            if (TfrmMenuHolder::TagOf(a) == tag) a->trigger();
    };
    choose(2);
    TActionBasic* rect = page->CurrentAction->GetSubAction();
    EXPECT_EQ(rect->ClassName(), QStringLiteral("TActionShapeRectangle"));
    choose(4);   // the same class: kept, options rewritten
    EXPECT_EQ(page->CurrentAction->GetSubAction(), rect);
    // The cast itself checks nothing; it rests on the class name compared above.
    EXPECT_TRUE(static_cast<TActionVectLine*>(rect)->ShapeParams.Filled);
    EXPECT_FALSE(static_cast<TActionVectLine*>(rect)->ShapeParams.Outlined);
    EXPECT_EQ(page->CurrentAction, action);   // the action stays while type and layer stay
    choose(13);
    EXPECT_EQ(page->CurrentAction->GetSubAction()->ClassName(), QStringLiteral("TActionShapeLine"));
    EXPECT_EQ(page->CurrentAction->CursorId, 2006);

    // Another action type from the left bar: a new action of its class.
    click(win.w->lebColor);
    EXPECT_EQ(win.w->dataKeeper->ActionType, 2);
    EXPECT_EQ(page->CurrentAction->ClassName(), QStringLiteral("TActionColors"));
    EXPECT_EQ(kreGetAction(), kreActionColors);
    click(win.w->lebWarp);
    EXPECT_EQ(page->CurrentAction->ClassName(), QStringLiteral("TActionWarp"));
    click(win.w->lebDraw);
    EXPECT_EQ(page->CurrentAction->ClassName(), QStringLiteral("TActionDraw"));
}

TEST(Routing, RightBarKeepsOneDockedPanelOpen) {
    TDelegateRIB rib(nullptr);
    // Declared before the buttons and panels, which are stack objects parented to it. They are
    // destroyed first and leave its child list; the other way round, the host would try to delete
    // them itself.
    QMainWindow host;
    TqlButton a(&host), b(&host);
    for (TqlButton* button : {&a, &b}) {
        button->SetStyle(TqlButton::btsCheckStyle);   // as on the right bar
        button->SetGroupIndex(1);
    }
    TFormRIBBasic pa(&host, nullptr, nullptr), pb(&host, nullptr, nullptr);
    host.addDockWidget(Qt::RightDockWidgetArea, &pa);
    host.addDockWidget(Qt::RightDockWidgetArea, &pb);
    // A child counts as visible only when its window is shown, so the checks below need the host
    // on screen.
    host.show();
    pa.hide();
    pb.hide();
    rib.Add(&a, &pa);
    rib.Add(&b, &pb);
    // The delegate is called directly, without a mouse event, so the case first sets the state
    // that a press would have given the button.
    a.SetFDown(true);
    rib.MouseDown(&a, Qt::LeftButton, {}, 0, 0);
    EXPECT_TRUE(pa.isVisible());
    b.SetFDown(true);
    rib.MouseDown(&b, Qt::LeftButton, {}, 0, 0);
    EXPECT_FALSE(pa.isVisible());
    EXPECT_FALSE(a.Down());
    EXPECT_TRUE(pb.isVisible());
    b.SetFDown(false);
    rib.MouseDown(&b, Qt::LeftButton, {}, 0, 0);
    EXPECT_FALSE(pb.isVisible());
    // A floating panel stays open whatever else opens.
    pa.setFloating(true);
    pa.show();
    // Opens pb without a press of its button. In the docked case above, opening pb closed pa.
    rib.setRIBExternal(&pb);
    EXPECT_TRUE(pa.isVisible());
    // This button was released when pb opened, so it is down here because its panel is shown
    // again, not because of a press.
    EXPECT_TRUE(a.Down());
    EXPECT_TRUE(pb.isVisible());
    // A sender that was never registered changes nothing.
    TqlButton stranger(&host);
    rib.MouseDown(&stranger, Qt::LeftButton, {}, 0, 0);
    EXPECT_TRUE(pb.isVisible());
}

TEST(Routing, ShadowCasterWithoutASelectionWarns) {
    Window win;
    TfrmPaint* page = win.w->paintBook->AddImage(20, 20, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    QString shown;
    // The new page has no selection, so the click brings up the box. Its text is copied before
    // accept closes it, and the click returns after that.
    whenDialog<TfrmDialog>([&](TfrmDialog* d) {
        shown = d->htmlDialog->text();
        d->btnAcceptClick();
    });
    click(win.w->mobShadowCaster);
    EXPECT_TRUE(shown.contains(QStringLiteral("Selection does not exists! Create selection first."))) << shown.toStdString();
}

TEST(Routing, PlugInsPanelOpensFromItsButtonAndItsKey) {
    Window win;
    TFormRIBBasic* panel = win.w->delegateRIB->PlugInsPanel;
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    click(win.w->ribPlugins);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(win.w->ribPlugins->Down());
    click(win.w->ribPlugins);
    EXPECT_FALSE(panel->isVisible());
    // The panel is closed again at this point, so the key has to open it and also press the button
    // that belongs to it.
    QApplication::setActiveWindow(win.w.get());
    QTest::keyClick(win.w.get(), Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(win.w->ribPlugins->Down());
}

TEST(Routing, LeftBarSwapsTheParameterFormAndTogglesItOnASecondPress) {
    Window win;
    click(win.w->lebColor);
    TFormActionBasic* colours = win.w->delegateLEB->CurrentForm;
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(QString(colours->metaObject()->className()), QStringLiteral("TFormActionColor"));
    EXPECT_EQ(win.w->ActionForm(), colours);
    EXPECT_TRUE(colours->isVisible());
    EXPECT_EQ(win.w->htmlActionName->text(), colours->ActionName());
    click(win.w->lebColor);   // the current type again: the same form, hidden
    EXPECT_EQ(win.w->delegateLEB->CurrentForm, colours);
    EXPECT_FALSE(colours->isVisible());
    EXPECT_FALSE(win.w->panActionForm->isVisible());   // the holder goes with it
    // The menu's 3x3 filters: the form is replaced and shown, its button pressed.
    QString cmd = QStringLiteral("ActionF33");
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MENU_COMMAND, &cmd);
    ASSERT_NE(win.w->delegateLEB->CurrentForm, nullptr);
    EXPECT_EQ(QString(win.w->delegateLEB->CurrentForm->metaObject()->className()), QStringLiteral("TFormActionF33"));
    EXPECT_TRUE(win.w->delegateLEB->CurrentForm->isVisible());
    // No one clicked this button: the menu command has to bring the left bar into step with the
    // new form.
    EXPECT_TRUE(win.w->lebF33->Down());
    EXPECT_EQ(win.w->dataKeeper->ActionType, 4);
}

TEST(Routing, APressDoesNotMoveTheImageUnderThePointerWhenFormsAreDocked) {
    Window win;
    // Switches on the hiding of forms during a press, which this case is about, whatever the
    // settings file says.
    win.w->dataKeeper->GeneralOptions->WMode_HideStickyOnMouseDown = 1;
    win.w->dataKeeper->CommonBlock->StickyToggle = 0;
    TfrmPaint* page = win.w->paintBook->AddImage(200, 150, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    click(win.w->lebDraw);          // the draw form shown beside the left bar
    click(win.w->ribPlugins);       // a panel docked beside the right bar
    QApplication::processEvents();
    TFormRIBBasic* panel = win.w->delegateRIB->PlugInsPanel;
    ASSERT_TRUE(panel->isVisible());
    // The x position of the image's left edge in the view. If hiding the forms gave their room to
    // the view, the image would move and this value would change.
    const int before = page->PaintView->XBmp2Scr(0);
    QWidget* vp = page->PaintView->viewport();
    // The middle of the 200 by 150 image, converted to view coordinates so that the press lands on
    // the picture.
    const QPoint at(page->PaintView->XBmp2Scr(100), page->PaintView->YBmp2Scr(75));
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    // Lets pending layout work finish, so a shift of the image would have happened before the
    // position is compared.
    QApplication::processEvents();
    EXPECT_EQ(page->PaintView->XBmp2Scr(0), before);   // the image stays where the painter aims
    // The forms step aside for the press, their room kept.
    EXPECT_TRUE(panel->isVisible());
    // The dock itself stays visible and just its content is hidden, which is how the room beside
    // the view is kept.
    EXPECT_FALSE(panel->widget()->isVisible());
    EXPECT_FALSE(win.w->delegateLEB->CurrentForm->isVisible());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(page->PaintView->XBmp2Scr(0), before);
    EXPECT_TRUE(panel->widget()->isVisible());
    EXPECT_TRUE(win.w->delegateLEB->CurrentForm->isVisible());
}
