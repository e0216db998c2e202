// The shadow caster in the real main window, opened from the Extras menu over a selection
// and driven by mouse clicks and drags on its view: folds, spacers, removal, sections,
// styles and gradient, the linear cast history, and what the opener keeps or reverts.
#include "../app/QuillmoorTestSupport.h"
#include "../document/StepHeldOnce.h"
#include "app/TDelegateMOB.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogShadowCaster.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmLayersTool.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/widgets/TIELayerThumbnailView.h"
#include <QTemporaryDir>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytesOf(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return out;
}

using Dialog = TfrmDialogShadowCaster;

struct Window {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmDialog dialog{&w};
    TfrmPaint* page = nullptr;

    // A white 300 x 260 image with a red object in the selection (50, 30) - (150, 130).
    Window() {
        w.show();
        page = w.paintBook->AddImage(300, 260, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        bg()->Bitmap->FillRect(TRect(70, 50, 130, 130), clRed);
        kreSelectSurfaceById(bg()->SurfaceId);
        bg()->UpdateSurface();
        page->PaintView->Selection().SelectRect(TRect(50, 30, 150, 130));
        page->SyncEngineSelection(true);
    }
    TImageContainer* bg() { return page->BackgroundContainer; }
    // Opens the dialog from the Extras menu and drives it; its modal result.
    int run(const std::function<void(Dialog*)>& drive) {
        int result = -1;
        EXPECT_TRUE(driveNextModal<Dialog>([this] { w.delegateMOB->MenuSelection(QStringLiteral("ActionMFSCaster")); }, [&](Dialog* d) {
            drive(d);
            result = d->CloseResult;
        }));
        return result;
    }
};

QPoint at(Dialog* d, int x, int y) { return QPoint(d->PaintView->XBmp2Scr(x), d->PaintView->YBmp2Scr(y)); }
void click(Dialog* d, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseClick(d->PaintView->viewport(), b, {}, at(d, x, y));
}
// A pointer move over the view, with the buttons held.
void move(Dialog* d, int x, int y, Qt::MouseButtons held) {
    QWidget* vp = d->PaintView->viewport();
    const QPoint p = at(d, x, y);
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(vp->mapToGlobal(p)), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}
void drag(Dialog* d, int x0, int y0, int x1, int y1) {
    QWidget* vp = d->PaintView->viewport();
    move(d, x0, y0, Qt::NoButton);
    QTest::mousePress(vp, Qt::LeftButton, {}, at(d, x0, y0));
    move(d, (x0 + x1) / 2, (y0 + y1) / 2, Qt::LeftButton);
    move(d, x1, y1, Qt::LeftButton);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(d, x1, y1));
}
// Three folds below the box, each further down, at zoom 100: quadrangle 1 spans rows
// 130-160, 2 rows 160-190, 3 rows 190-220.
void threeFolds(Dialog* d) {
    d->PaintView->SetZoom(100.0);
    d->PageControl->setCurrentIndex(1);
    click(d, 220, 160);
    click(d, 230, 190);
    click(d, 240, 220);
    d->PageControl->setCurrentIndex(2);
}

} // namespace

TEST(TfrmDialogShadowCaster, OpenerRefusesWithoutSelection) {
    Window win;
    win.page->PaintView->Deselect();
    bool warned = false;
    QTimer::singleShot(20, [&] {
        warned = qilDialog && qilDialog->isVisible();
        if (qilDialog) qilDialog->btnAcceptClick();
    });
    win.w.delegateMOB->MenuSelection(QStringLiteral("ActionMFSCaster"));
    EXPECT_TRUE(warned);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(TfrmDialogShadowCaster, FoldsSpacersAndRemovalThroughTheView) {
    Window win;
    const auto before = bytesOf(win.bg()->Bitmap);
    win.run([&](Dialog* d) {
        EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(d->parentWidget(), nullptr);
        // A new dialog: the box on the selection, the base on its bottom edge, no folds.
        const TRect box = d->Box();
        EXPECT_EQ(box, TRect(50, 30, 150, 130));
        EXPECT_EQ(d->FoldCount, 0);
        EXPECT_EQ(d->Folds[0].Y1, 130);
        EXPECT_EQ(d->Folds[0].X1, 50);
        EXPECT_EQ(d->Folds[0].X2, 150);
        EXPECT_EQ(d->FoldPoints[0], TPoint(100, 130));
        d->btnCastShadowClick();   // nothing without folds
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);

        // Shorten 50 %: folds of 50, 2 and 2 pixels.
        d->editShortenPerc->setIntValue(50);
        threeFolds(d);
        ASSERT_EQ(d->FoldCount, 3);
        EXPECT_EQ(d->Folds[1].X2 - d->Folds[1].X1, 50);
        EXPECT_EQ(d->Folds[2].X2 - d->Folds[2].X1, 2);
        EXPECT_EQ(d->Folds[3].X2 - d->Folds[3].X1, 2);
        EXPECT_EQ(d->FoldPoints[2], TPoint(230, 190));
        // Spacers 33 and 66 above the bottom; the top one hidden on the top edge.
        EXPECT_EQ(d->Spacers[1].Y1, 130 - 33);
        EXPECT_EQ(d->Spacers[2].Y1, 130 - 66);
        EXPECT_EQ(d->Spacers[3].Y1, 30);
        EXPECT_EQ(d->PaintView->ObjName(d->Spacers[3].Handle), QStringLiteral("UNVISIBLE"));
        EXPECT_FALSE(d->PaintView->ObjStyle(d->Spacers[3].Handle) & ievsVisible);
        EXPECT_TRUE(d->PaintView->ObjStyle(d->Spacers[1].Handle) & ievsVisible);
        EXPECT_EQ(d->listSections->count(), 3);

        // A spacer dragged inside the box moves; outside it stays.
        drag(d, 100, 97, 100, 110);
        EXPECT_EQ(d->Spacers[1].Y1, 110);
        drag(d, 100, 110, 100, 20);
        EXPECT_EQ(d->Spacers[1].Y1, 65) << "the last point inside the box; beyond it the spacer stays";
        // A fold's centre grip dragged moves the fold with its ends and the quadrangles.
        drag(d, 220, 160, 225, 170);
        EXPECT_EQ(d->FoldPoints[1], TPoint(225, 170));
        EXPECT_EQ(d->Quads[1][0].X2, d->Folds[1].X1);
        EXPECT_EQ(d->Quads[2][0].X1, d->Folds[1].X1);
        // An end grip turns the fold about its centre.
        const int rx = d->FoldEndGrips[1][1].X, ry = d->FoldEndGrips[1][1].Y, lx = d->FoldEndGrips[1][0].X;
        drag(d, rx, ry, rx + 4, ry - 6);
        EXPECT_EQ(d->FoldEndGrips[1][1].Y, ry - 6);
        EXPECT_EQ(d->FoldEndGrips[1][0].X, lx - 4);

        // Right clicks in Step 2: the base stays; fold 2 of 3 goes and fold 3 becomes fold 2.
        d->PageControl->setCurrentIndex(1);
        click(d, d->FoldPoints[0].X, d->FoldPoints[0].Y, Qt::RightButton);
        EXPECT_EQ(d->FoldCount, 3);
        const TPoint third = d->FoldPoints[3], first = d->FoldPoints[1];
        click(d, 230, 190, Qt::RightButton);
        ASSERT_EQ(d->FoldCount, 2);
        EXPECT_EQ(d->FoldPoints[1], first);
        EXPECT_EQ(d->FoldPoints[2], third);
        EXPECT_EQ(d->Quads[2][0].X1, d->Folds[1].X1);
        EXPECT_EQ(d->Spacers[2].Y1, 30);

        // The hundredth fold is made, the next click adds nothing.
        d->btnDeleteFoldClick();
        EXPECT_EQ(d->FoldCount, 0);
        d->editShortenPerc->setIntValue(0);
        for (int i = 0; i < 101; ++i) click(d, 10 + i * 2, 250 - i);
        EXPECT_EQ(d->FoldCount, 100);
        EXPECT_EQ(d->Spacers[1].Y1, 130 - 1);   // a step of 100 / 100
    });
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
}

TEST(TfrmDialogShadowCaster, SectionsStylesAndGradient) {
    struct Case {
        const char* name;
        int style;
        bool firstSection;
        int from, to;
        std::function<void(const TIEBitmap&, Dialog*)> check;
    };
    // Pixels below the object: inside quadrangle 1 (between the base and fold 1) at
    // (200, 150), inside quadrangle 2 at (230, 175), inside quadrangle 3 at (240, 205);
    // the object itself at (100, 90).
    const Case cases[] = {
        {"standard", 0, true, 255, 0,
         [](const TIEBitmap& b, Dialog*) {
             const TColor low = b.Pixel(200, 150), high = b.Pixel(240, 205);
             EXPECT_LT(GetRValue(low), 128) << "full strength near the base";
             EXPECT_GT(GetRValue(high), GetRValue(low)) << "fading upwards";
             EXPECT_EQ(b.Pixel(100, 90), clRed);
             EXPECT_EQ(b.Pixel(5, 5), clWhite);
         }},
        {"first section off", 0, false, 255, 255,
         [](const TIEBitmap& b, Dialog*) {
             EXPECT_EQ(b.Pixel(200, 150), clWhite);
             EXPECT_NE(b.Pixel(230, 175), clWhite);
         }},
        {"image as shadow", 1, true, 255, 255,
         [](const TIEBitmap& b, Dialog*) {
             const TColor c = b.Pixel(230, 175);
             EXPECT_GT(GetRValue(c), 200);
             EXPECT_LT(GetGValue(c), 60);
         }},
        {"drop image", 2, true, 255, 255,
         [](const TIEBitmap& b, Dialog*) { EXPECT_EQ(b.Pixel(100, 90), clBlack); }},
        {"rising past 255", 0, true, 200, 255,
         [](const TIEBitmap& b, Dialog*) { EXPECT_NE(b.Pixel(230, 175), clWhite); }},
    };
    for (const Case& c : cases) {
        Window win;
        win.run([&](Dialog* d) {
            threeFolds(d);
            d->rgpShadowStyle->SetItemIndex(c.style);
            d->editAlphaFrom->setIntValue(c.from);
            d->editAlphaTo->setIntValue(c.to);
            d->comboColorShadow->SetSelectedColor(clBlack);
            d->listSections->item(0)->setCheckState(c.firstSection ? Qt::Checked : Qt::Unchecked);
            QTest::mouseClick(d->btnCastShadow, Qt::LeftButton, {},
                              QPoint(d->btnCastShadow->width() / 2, d->btnCastShadow->height() / 2));
            SCOPED_TRACE(c.name);
            c.check(*win.bg()->Bitmap, d);
        });
    }
}

TEST(TfrmDialogShadowCaster, LinearHistoryAcceptAsOneGroupDiscardAndClose) {
    Window win;
    const auto before = bytesOf(win.bg()->Bitmap);
    const int undo = win.bg()->UndoCount();
    std::vector<std::uint8_t> afterTwo;
    const int result = win.run([&](Dialog* d) {
        threeFolds(d);
        d->comboColorShadow->SetSelectedColor(clBlack);
        d->btnCastShadowClick();
        const auto one = bytesOf(win.bg()->Bitmap);
        EXPECT_NE(one, before);
        drag(d, 240, 220, 260, 240);
        d->btnCastShadowClick();
        const auto two = bytesOf(win.bg()->Bitmap);
        EXPECT_NE(two, one);
        d->toolUndoClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), one);
        d->toolUndoClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
        d->toolUndoClick();   // nothing more to take back
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
        d->toolRedoClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), one);
        d->toolRedoClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), two);
        d->toolRedoClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), two);
        // Revert: the layer as before the dialog, no history left.
        d->toolRevertClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
        d->toolUndoClick();
        d->toolRedoClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
        // After an undo a cast drops what was undone.
        d->btnCastShadowClick();
        d->toolUndoClick();
        d->btnCastShadowClick();
        d->btnCastShadowClick();
        afterTwo = bytesOf(win.bg()->Bitmap);
        d->toolRedoClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), afterTwo);
        QTest::mouseClick(d->btnAccept, Qt::LeftButton, {}, QPoint(d->btnAccept->width() / 2, d->btnAccept->height() / 2));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), afterTwo);
    EXPECT_EQ(win.bg()->UndoCount(), undo + 1);
    EXPECT_TRUE(stepHeldOnce(win.bg()));
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->Undo();
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
    win.bg()->Redo();
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), afterTwo);

    // Discard and the close box leave the layer as before; Accept without a cast records nothing.
    for (int way = 0; way < 3; ++way) {
        Window w2;
        const auto b2 = bytesOf(w2.bg()->Bitmap);
        const int u2 = w2.bg()->UndoCount();
        const int r = w2.run([&](Dialog* d) {
            threeFolds(d);
            if (way == 2) {
                d->btnAcceptClick();
                return;
            }
            d->btnCastShadowClick();
            EXPECT_NE(bytesOf(w2.bg()->Bitmap), b2);
            if (way == 0) d->btnDiscardClick();
            else d->close();
        });
        EXPECT_EQ(r, way == 2 ? 1 : 2);
        EXPECT_EQ(bytesOf(w2.bg()->Bitmap), b2);
        EXPECT_EQ(w2.bg()->UndoCount(), u2);
    }
}

// Accept tells the layer lists of the change: the layers panel's thumbnail of the layer shows
// the cast at once, as the panel would make it afresh, not the picture from before the dialog.
TEST(TfrmDialogShadowCaster, AcceptShowsTheCastInTheLayersThumbnail) {
    Window win;
    auto* panel = qobject_cast<TfrmLayersTool*>(win.w.delegateRIB->LayersPanel);
    ASSERT_NE(panel, nullptr);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CLICKED, win.page);
    QApplication::processEvents();
    TIELayerThumbnailView* list = panel->PaintLayers;
    auto shown = [&] { return list->ThumbnailImage(list->EntryOfLayer(0)); };
    const QImage before = shown();
    ASSERT_FALSE(before.isNull());
    const int result = win.run([&](Dialog* d) {
        threeFolds(d);
        d->comboColorShadow->SetSelectedColor(clBlack);
        d->btnCastShadowClick();
        QTest::mouseClick(d->btnAccept, Qt::LeftButton, {}, QPoint(d->btnAccept->width() / 2, d->btnAccept->height() / 2));
    });
    ASSERT_EQ(result, 1);
    const QImage after = shown();
    EXPECT_NE(after, before) << "the thumbnail still shows the layer from before the cast";
    panel->RefreshList(true);
    EXPECT_EQ(after, shown());
}

TEST(TfrmDialogShadowCaster, SelectionIsMovedIntoAnOffsetLayerAndClipped) {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmDialog dialog{&w};
    w.show();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/two.ora");
    {
        TImageEnView view;
        TIEBitmap canvas(200, 160, ie24RGB);
        canvas.Fill(clWhite);
        view.Layers(0)->Bitmap()->Assign(canvas);
        TIEBitmap upper(100, 80, ie24RGB);
        upper.Fill(clBlue);
        const int one = view.LayersAdd(ielkImage, &upper);
        view.Layers(one)->PosX = 30;
        view.Layers(one)->PosY = 20;
        TImageEnIO io(&view);
        ASSERT_TRUE(io.LayersSaveToFile(path));
    }
    TfrmPaint* page = w.paintBook->AddImage(path, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Containers.size(), 2);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    page->SelectLayer(1, false);
    struct Case {
        TRect onPage, inLayer;
    };
    const Case cases[] = {
        {TRect(40, 30, 80, 70), TRect(10, 10, 50, 50)},
        {TRect(100, 80, 190, 150), TRect(70, 60, 100, 80)},   // clipped to the layer
    };
    for (const Case& c : cases) {
        page->PaintView->Selection().SelectRect(c.onPage);
        page->SyncEngineSelection(true);
        TRect box;
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (!d) return;
            ran = true;
            box = d->Box();
            EXPECT_EQ(d->PaintView->IEBitmap()->Width(), 100);
            d->btnDiscardClick();
        });
        w.delegateMOB->MenuSelection(QStringLiteral("ActionMFSCaster"));
        EXPECT_TRUE(ran);
        EXPECT_EQ(box, c.inLayer);
    }
}
