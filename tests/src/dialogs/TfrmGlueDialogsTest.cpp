// The canvas-geometry and tessellation dialogs, opened by the image-processing panel's
// "Show" in the real main window and driven through their controls: each Accept undone
// byte-exact at the old size, refusals that change nothing, and Discard or Escape leaving
// pixels, zoom, layers and render flags as they were.
#include "GlueDialogWindow.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmGlueCutOff.h"
#include "dialogs/TfrmGlueEnlargeCanvas.h"
#include "dialogs/TfrmGlueResize.h"
#include "dialogs/TfrmGlueResizeInside.h"
#include "dialogs/TfrmGlueRotate.h"
#include "dialogs/TfrmGlueTessellation.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmImageProc.h"
#include "forms/tools/TfrmLayersTool.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Window = GlueDialogWindow;

// Calls the click handler directly, so the outcome is there when the call returns: a refusal shows
// as a dialog that is still visible, a success as a changed layer.
void accept(TfrmGlueBasic* d) { d->btnAcceptClick(); }

} // namespace

// The default window holds a 96 x 72 picture, and the expected numbers below follow from that
// size. The ratio box is not touched here, so the test relies on it being on when the dialog
// opens.
TEST(TfrmGlueCutOff, ProportionalMarginsFollowAndClampOnALandscapeImage) {
    Window win;
    win.w.delegateRIB->MenuSelection(QStringLiteral("ActionToolProc"));   // the panel shown, as when "Show" is clicked
    QApplication::processEvents();
    ASSERT_TRUE(win.run<TfrmGlueCutOff>(12, [&](TfrmGlueCutOff* d) {
        EXPECT_EQ(d->size(), win.panel->tabGlue->size());
        QPoint inside = win.panel->panOptions->mapToGlobal(win.panel->panOptions->contentsRect().topLeft() + QPoint(2, 2));
        // Where the options lie partly off the screen, the dialog is kept on it.
        const QRect avail = win.w.screen()->availableGeometry();
        // The upper bound goes through std::max because std::clamp needs its low bound not above
        // its high one, which would fail for a dialog wider than the screen. QRect::right() is the
        // last column inside, hence the + 1.
        inside.setX(std::clamp(inside.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - d->width())));
        inside.setY(std::clamp(inside.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - d->height())));
        EXPECT_EQ(d->pos(), inside);
        d->editLeft->setIntValue(40);
        // The change handler is called by hand after the value is set, so the checks below do not
        // depend on whether setIntValue notifies by itself.
        d->editValueChange(d->editLeft);
        // 36 is half of the height of 72, so top and bottom together take all of it: 72 - 36 - 36
        // = 0 for CutHeight, while 96 - 40 - 40 = 16 is left for CutWidth. One empty direction is
        // enough for the refusal that follows.
        EXPECT_EQ(d->editTop->IntValue(), 36);
        EXPECT_EQ(d->editBottom->IntValue(), 36);
        EXPECT_EQ(d->editRight->IntValue(), 40);
        EXPECT_EQ(d->CutWidth, 16);
        EXPECT_EQ(d->CutHeight, 0);
        // Nothing would be left: refused, the dialog stays.
        accept(d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->labMessage->isVisible());
    }));
    EXPECT_EQ(win.bg()->Width, 96);
}

TEST(TfrmGlueCutOff, LeftOnlyCropsTheWidthAndUndoesAtTheOldSize) {
    Window win;
    const auto before = bytesOf(win.bg()->Bitmap);
    const double zoom = win.view()->ZoomX();
    ASSERT_TRUE(win.run<TfrmGlueCutOff>(12, [&](TfrmGlueCutOff* d) {
        // With the ratio off, the left margin moves alone and the height stays at 72.
        d->chkRatio->SetFChecked(false);
        d->editLeft->setIntValue(10);
        d->editValueChange(d->editLeft);
        // The layer itself is not cut yet. The preview scales the horizontal zoom by the share of
        // the width that remains, 96 - 10 = 86 of 96.
        EXPECT_NEAR(win.view()->ZoomX(), zoom * 86 / 96, 1e-9);
        accept(d);
    }));
    EXPECT_EQ(win.bg()->Width, 86);
    EXPECT_EQ(win.bg()->Height, 72);
    // Column 0 now holds what was column 10, which shows that the cut came off the left and not
    // the right. Red 50 is 5 x 10 and green 15 is 3 x 5; the same factors fit the pixel (7, 3)
    // checked in the enlarge test.
    EXPECT_EQ(win.bg()->Bitmap->Pixel(0, 5), RGB(50, 15, 35));
    // The layer's surface is selected in the engine before its Undo; the other undo checks here
    // keep the same order.
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->Undo();
    EXPECT_EQ(win.bg()->Width, 96);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
}

// After Accept the page shows the cut image at the zoom it had before the dialog, in both directions.
TEST(TfrmGlueCutOff, AcceptKeepsThePageZoom) {
    Window win;
    // One zoom above and one below 100 percent. Both passes use the same window with no undo
    // between them, so the second one starts from the picture the first has already cut.
    for (double zoom : {150.0, 37.5}) {
        win.view()->SetZoom(zoom);
        ASSERT_TRUE(win.run<TfrmGlueCutOff>(12, [&](TfrmGlueCutOff* d) {
            d->editTop->setIntValue(8);
            d->editValueChange(d->editTop);
            EXPECT_NE(win.view()->ZoomY(), zoom);   // the preview's squeezed zoom
            accept(d);
        }));
        // The ratio is on, so a top margin of 8 brings a bottom margin of 8 with it: 72 - 16 = 56
        // in the first pass, then 56 - 16 = 40 in the second.
        EXPECT_EQ(win.bg()->Height, zoom == 150.0 ? 56 : 40);
        EXPECT_DOUBLE_EQ(win.view()->ZoomX(), zoom);
        EXPECT_DOUBLE_EQ(win.view()->ZoomY(), zoom);
    }
}

TEST(TfrmGlueEnlargeCanvas, AllNinePositionsWithAndWithoutAlpha) {
    for (bool alpha : {false, true}) {
        // One window serves all nine positions. Each pass undoes its own change, so the next one
        // starts from 60 x 40 again.
        Window win(60, 40, alpha);
        const auto before = bytesOf(win.bg()->Bitmap);
        for (int item = 0; item < 9; ++item) {
            SCOPED_TRACE(std::to_string(item) + (alpha ? " alpha" : ""));
            ASSERT_TRUE(win.run<TfrmGlueEnlargeCanvas>(11, [&](TfrmGlueEnlargeCanvas* d) {
                // The canvas can only grow here: the width runs from the present 60 up to twice
                // that.
                EXPECT_EQ(d->editW->MinInt(), 60);
                EXPECT_EQ(d->editW->MaxInt(), 120);
                d->comboBackgroundColor->SetSelectedColor(clRed);
                d->editW->setIntValue(90);
                d->editWValueChange(d->editW);
                // 90 x 40 / 60 = 60.
                EXPECT_EQ(d->editH->IntValue(), 60);   // the ratio follows
                d->rgpImagePosition->SetItemIndex(item);
                d->rgpImagePositionPropertiesChange();
                accept(d);
            }));
            // These two stop the test on a wrong size, since the pixel positions below are only
            // valid in a 90 x 60 bitmap.
            ASSERT_EQ(win.bg()->Width, 90);
            ASSERT_EQ(win.bg()->Height, 60);
            // Positions are numbered down the columns: item / 3 picks left, middle or right and
            // item % 3 picks top, middle or bottom. The spare room is 30 x 20, so a step is 15
            // across and 10 down; item 5 gives ox = 15 and oy = 20, the middle of the bottom edge.
            const int ox = (item / 3) * 15, oy = (item % 3) * 10;
            EXPECT_EQ(win.bg()->Bitmap->Pixel(ox + 7, oy + 3), RGB(35, 9, 30));
            // A border pixel: red, transparent on a layer with alpha.
            const int bx = ox == 0 ? 89 : 0, by = oy == 0 ? 59 : 0;
            EXPECT_EQ(win.bg()->Bitmap->Pixel(bx, by), clRed);
            EXPECT_EQ(win.bg()->Bitmap->HasAlphaChannel(), alpha);
            if (alpha) {
                EXPECT_EQ(win.bg()->Bitmap->AlphaChannelOrNull()->ScanLine(by)[bx], 0);
            }
            kreSelectSurfaceById(win.bg()->SurfaceId);
            win.bg()->Undo();
            // A failed undo ends the test here, because the remaining positions would start from
            // the wrong size.
            ASSERT_EQ(win.bg()->Width, 60);
            EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
        }
    }
}

TEST(TfrmGlueResize, HalfRoundsToEvenAndUndoes) {
    // Both sides are odd, so both halves end in .5: 50.5 goes to 50 and 25.5 goes to 26. Rounding
    // half up would give 51 for the width, and cutting off the fraction would give 25 for the
    // height, so the pair tells the three rules apart.
    Window win(101, 51);
    const auto before = bytesOf(win.bg()->Bitmap);
    ASSERT_TRUE(win.run<TfrmGlueResize>(9, [&](TfrmGlueResize* d) {
        d->btnHalfClick();
        EXPECT_EQ(d->editW->IntValue(), 50);
        EXPECT_EQ(d->editH->IntValue(), 26);
        // The preview shows the new size through the zoom alone: 100 x 50 / 101, with the bitmap
        // still 101 wide.
        EXPECT_NEAR(win.view()->ZoomX(), 5000.0 / 101, 1e-9);
        accept(d);
    }));
    EXPECT_EQ(win.bg()->Width, 50);
    EXPECT_EQ(win.bg()->Height, 26);
    // The pixels now have the new size, so the zoom must return to 100; keeping the preview's
    // value would shrink the picture a second time.
    EXPECT_DOUBLE_EQ(win.view()->ZoomX(), 100);
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->Undo();
    EXPECT_EQ(win.bg()->Width, 101);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
}

TEST(TfrmGlueResize, TwiceStopsAtTheMaximumAndZeroOrHugeSizesAreRefused) {
    Window win(3000, 2000);
    // Read from the view instead of assumed to be 100, so the last check holds whatever zoom a
    // picture of this size opens with.
    const double zoom = win.view()->ZoomX();
    ASSERT_TRUE(win.run<TfrmGlueResize>(9, [&](TfrmGlueResize* d) {
        // Doubling would give 30000 x 20000, which is over the limit, so the button leaves the
        // values alone and does not cut them down to the maximum. 12000 x 8000 below still
        // doubles, so the button's limit is wider than what Accept lets through.
        d->editW->setIntValue(15000);
        d->editH->setIntValue(10000);
        d->btnTwiceClick();
        EXPECT_EQ(d->editW->IntValue(), 15000);
        d->editW->setIntValue(12000);
        d->editH->setIntValue(8000);
        d->btnTwiceClick();
        EXPECT_EQ(d->editW->IntValue(), 24000);
        EXPECT_EQ(d->editH->IntValue(), 16000);
        // 24000 x 16000 is more than a bitmap may hold: refused, nothing changes.
        accept(d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->labMessage->isVisible());
        // The ratio is switched off so that a width of 0 can stand beside a valid height of 2000:
        // one bad side must be enough for a refusal.
        d->chkRatio->SetFChecked(false);
        d->editW->setIntValue(0);
        d->editH->setIntValue(2000);
        accept(d);
        EXPECT_TRUE(d->isVisible());
    }));
    EXPECT_EQ(win.bg()->Width, 3000);
    EXPECT_EQ(win.bg()->Height, 2000);
    // Discarded: the zoom the page had.
    EXPECT_DOUBLE_EQ(win.view()->ZoomX(), zoom);
}

TEST(TfrmGlueRotate, CropOutKeepsTheSizeAndAdjustGrows) {
    // A 2:1 canvas makes the quarter turn easy to check. Turned about the centre, the picture is
    // 200 wide and covers columns 100 to 299, so columns 50 and 350 are bare and column 200 is
    // not.
    Window win(400, 200);
    const auto before = bytesOf(win.bg()->Bitmap);
    ASSERT_TRUE(win.run<TfrmGlueRotate>(8, [&](TfrmGlueRotate* d) {
        d->comboBackgroundColor->SetSelectedColor(clLime);
        d->editAngle->setIntValue(90);
        d->editValueChange(d->editAngle);
        // The preview turns the layer in the view only; the pixels are turned by Accept.
        EXPECT_DOUBLE_EQ(win.view()->Layers(0)->Rotate, 90);
        accept(d);
    }));
    EXPECT_EQ(win.bg()->Width, 400);
    // The view's angle must go back to 0 once the pixels themselves are turned, or the picture
    // would be shown turned twice.
    EXPECT_EQ(win.view()->Layers(0)->Rotate, 0);
    EXPECT_EQ(win.bg()->Bitmap->Pixel(50, 100), clLime);
    EXPECT_EQ(win.bg()->Bitmap->Pixel(350, 100), clLime);
    EXPECT_NE(win.bg()->Bitmap->Pixel(200, 100), clLime);
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->Undo();
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);

    ASSERT_TRUE(win.run<TfrmGlueRotate>(8, [&](TfrmGlueRotate* d) {
        // Item 3 is the mode that fits the canvas to the turned picture, so a quarter turn swaps
        // the sides from 400 x 200 to 200 x 400.
        d->rgpRotateMode->SetItemIndex(3);
        d->editAngle->setIntValue(90);
        accept(d);
    }));
    EXPECT_EQ(win.bg()->Width, 200);
    EXPECT_EQ(win.bg()->Height, 400);
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->Undo();
    EXPECT_EQ(win.bg()->Width, 400);
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
}

// The preview shows what Accept gives: where the turned picture leaves the canvas bare, the view
// shows the backfill colour, and follows a change of it; afterwards the view's own background is back.
TEST(TfrmGlueRotate, ThePreviewShowsTheBackfillWhereTheCanvasIsBare) {
    Window win(400, 200);
    const TColor own = win.view()->Background();
    // Takes a picture position, maps it to the screen and reads the colour actually painted there.
    // grab() renders the viewport at once, so no wait for a paint event is needed.
    const auto shownAt = [&](int x, int y) {
        const QImage frame = win.view()->viewport()->grab().toImage();
        return frame.pixelColor(win.view()->XBmp2Scr(x), win.view()->YBmp2Scr(y));
    };
    // The pass without Accept comes first, because the accepted one changes the bitmap and would
    // leave the other a different picture to start from.
    for (bool accepted : {false, true}) {
        ASSERT_TRUE(win.run<TfrmGlueRotate>(8, [&](TfrmGlueRotate* d) {
            d->comboBackgroundColor->SetSelectedColor(clLime);
            d->editAngle->setIntValue(90);
            d->editValueChange(d->editAngle);
            // Qt::green is full green (0, 255, 0), the same colour as clLime.
            EXPECT_EQ(shownAt(50, 100), QColor(Qt::green)) << "left of the turned picture";
            EXPECT_EQ(shownAt(350, 100), QColor(Qt::green)) << "right of it";
            EXPECT_NE(shownAt(200, 100), QColor(Qt::green));
            d->comboBackgroundColor->SetSelectedColor(clRed);
            // Stands in for the user's pick: the colour is set, then the handler runs if there is
            // one. editValueChange is not called again, so the new colour has to reach the preview
            // by this way alone.
            if (d->comboBackgroundColor->OnSelect) d->comboBackgroundColor->OnSelect(d->comboBackgroundColor);
            EXPECT_EQ(shownAt(50, 100), QColor(Qt::red));
            if (accepted) accept(d);
        }));
        EXPECT_EQ(win.view()->Background(), own);
        if (accepted) {
            EXPECT_EQ(win.bg()->Bitmap->Pixel(50, 100), clRed);
        }
        // Compares the screen with the bitmap for both outcomes. After Accept both must be red;
        // otherwise both show the picture's own pixel, which proves that neither the turn nor the
        // backfill stayed behind in the view.
        EXPECT_EQ(shownAt(50, 100), TColorToQColor(win.bg()->Bitmap->Pixel(50, 100)));
    }
}

TEST(TfrmGlueResizeInside, AZoomedPartStretchesOverTheLayer) {
    Window win;
    const auto before = bytesOf(win.bg()->Bitmap);
    ASSERT_TRUE(win.run<TfrmGlueResizeInside>(10, [&](TfrmGlueResizeInside* d) {
        // The middle 48 x 36 of the 96 x 72 layer, in the same proportions. The handler on the
        // next line turns the visible part into the dialog's source fields, which must be done
        // before Accept uses them.
        d->ievImage->SetVisibleBitmapRect(TRect(24, 18, 72, 54));
        d->ievImageViewChange(d->ievImage, 0);
        EXPECT_GT(d->SourceX, 0);
        EXPECT_LT(d->SourceWidth, 96);
        accept(d);
    }));
    // The layer keeps its size and only its content changes, so the bytes have to be compared to
    // see any effect.
    EXPECT_EQ(win.bg()->Width, 96);
    EXPECT_NE(bytesOf(win.bg()->Bitmap), before);
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->Undo();
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
}

TEST(TfrmGlueTessellation, TessellateRedrawAcceptAndDiscardRestoreTheEngineState) {
    Window win;
    const auto before = bytesOf(win.bg()->Bitmap);
    // Values set beforehand so that a restore can be told from a reset: the action reads 0 while
    // the dialog is open, and 3 must come back.
    kreSetAction(3);
    win.w.dataKeeper->DrawParams->DrawMode = 5;
    ASSERT_TRUE(win.run<TfrmGlueTessellation>(7, [&](TfrmGlueTessellation* d) {
        EXPECT_EQ(kreGetAction(), 0);
        // Redraw before the first Tessellate has nothing to draw and must leave the layer
        // untouched.
        d->btnRedrawClick();
        EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
        d->editMax->setIntValue(200);
        d->btnTessellateClick();
        // Unlike the geometry previews, this one writes into the layer's own pixels, so Discard
        // has to put them back and not just reset the view.
        EXPECT_NE(bytesOf(win.bg()->Bitmap), before);
        d->comboDisplay->setCurrentIndex(1);
        d->btnRedrawClick();
        // The display choice is taken over by Redraw, without a new Tessellate.
        EXPECT_EQ(d->Params.DisplayMode, 1);
        d->btnDiscardClick();
    }));
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
    EXPECT_EQ(kreGetAction(), 3);
    EXPECT_EQ(win.w.dataKeeper->DrawParams->DrawMode, 5);

    // Counted after the discarded session, so the check below measures the accepted one alone: its
    // preview and Accept together must add exactly one step.
    const int undo = win.bg()->UndoCount();
    ASSERT_TRUE(win.run<TfrmGlueTessellation>(7, [&](TfrmGlueTessellation* d) {
        d->editMax->setIntValue(200);
        d->btnTessellateClick();
        accept(d);
    }));
    EXPECT_NE(bytesOf(win.bg()->Bitmap), before);
    EXPECT_EQ(win.bg()->UndoCount(), undo + 1);
    EXPECT_TRUE(win.w.dataKeeper->RenderParams->CommitAfterApply);
    kreSelectSurfaceById(win.bg()->SurfaceId);
    win.bg()->Undo();
    EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
    EXPECT_EQ(kreGetAction(), 3);
}

// Discard and Escape after a preview leave pixels, zoom, layer visibility, the current
// layer and the render flags as they were, in every background dialog.
TEST(TfrmGlueDialogs, DiscardAndEscapeLeaveEverything) {
    for (bool escape : {false, true})
        for (int mode = 8; mode <= 12; ++mode) {
            SCOPED_TRACE(std::to_string(mode) + (escape ? " escape" : " discard"));
            Window win;
            auto* layers = qobject_cast<TfrmLayersTool*>(win.w.delegateRIB->LayersPanel);
            // Answers the new-layer question in place of a dialog: a 30 x 20 opaque blue layer,
            // with true to go ahead.
            layers->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
                width = 30, height = 20, colour = clBlue, transparent = false;
                return true;
            };
            layers->btnLayerEmtyClick(layers->btnLayerEmty);
            const int current = win.view()->LayersCurrent();
            // The new layer must be the current one, so that the dialog has a selection to move
            // away from and later restore. The test stops otherwise, since layer 1 is read below.
            ASSERT_EQ(current, 1);
            win.view()->SetZoom(150);
            const auto before = bytesOf(win.bg()->Bitmap);
            // Set to false on purpose: the accepted tessellation above leaves this flag true, so a
            // dialog that closed without restoring it would be noticed.
            win.w.dataKeeper->RenderParams->CommitAfterApply = false;
            bool hiddenWhileOpen = false;
            ASSERT_TRUE(win.run<TfrmGlueBasic>(mode, [&](TfrmGlueBasic* d) {
                // Recorded while the dialog is open and checked after it closes. Starting from
                // false, it also fails if the callback never ran.
                hiddenWhileOpen = !win.view()->Layers(1)->Visible && win.view()->LayersCurrent() == 0;
                if (auto* c = qobject_cast<TfrmGlueCutOff*>(d)) {
                    c->editTop->setIntValue(10);
                    c->editValueChange(c->editTop);
                } else if (auto* e = qobject_cast<TfrmGlueEnlargeCanvas*>(d)) {
                    e->editW->setIntValue(150);
                    e->editWValueChange(e->editW);
                } else if (auto* r = qobject_cast<TfrmGlueResize*>(d)) {
                    r->editW->setIntValue(40);
                    r->editWValueChange(r->editW);
                } else if (auto* t = qobject_cast<TfrmGlueRotate*>(d)) {
                    t->editAngle->setIntValue(30);
                    t->editValueChange(t->editAngle);
                }
                if (escape) QTest::keyClick(d, Qt::Key_Escape);
                else d->btnDiscardClick();
                // Checked inside the callback, so it is the key or the button that closed the
                // dialog.
                EXPECT_FALSE(d->isVisible());
            }));
            EXPECT_TRUE(hiddenWhileOpen);
            EXPECT_EQ(bytesOf(win.bg()->Bitmap), before);
            EXPECT_DOUBLE_EQ(win.view()->ZoomX(), 150);
            EXPECT_DOUBLE_EQ(win.view()->ZoomY(), 150);
            EXPECT_TRUE(win.view()->Layers(1)->Visible);
            EXPECT_EQ(win.view()->LayersCurrent(), 1);
            EXPECT_EQ(win.view()->Layers(0)->Rotate, 0);
            EXPECT_FALSE(win.w.dataKeeper->RenderParams->CommitAfterApply);
            EXPECT_TRUE(win.w.dataKeeper->RenderParams->RecordUndo);
        }
}

TEST(TfrmGlueDialogs, WithoutAPageEveryButtonOnlyCloses) {
    ProgramFolder folder;
    // The main window is built with no picture opened, so the dialogs find no container to work
    // on.
    TfrmQuillmoor w{nullptr, folder.path()};
    // Makers instead of finished dialogs, so Accept and Discard each get a fresh one. They hold
    // the main window by reference, and it outlives them all.
    std::vector<std::function<TfrmGlueBasic*()>> makers = {
        [&] { return new TfrmGlueCutOff(nullptr, w.dataKeeper); },
        [&] { return new TfrmGlueEnlargeCanvas(nullptr, w.dataKeeper); },
        [&] { return new TfrmGlueResize(nullptr, w.dataKeeper); },
        [&] { return new TfrmGlueResizeInside(nullptr, w.dataKeeper); },
        [&] { return new TfrmGlueRotate(nullptr, w.dataKeeper); },
        [&] { return new TfrmGlueTessellation(nullptr, w.dataKeeper); }};
    for (auto& make : makers)
        for (bool acceptIt : {true, false}) {
            // The dialog has no parent, so this pointer is its only owner. Closing may therefore
            // only hide it: a dialog that deleted itself would be read after its end below and
            // freed twice.
            std::unique_ptr<TfrmGlueBasic> d(make());
            EXPECT_EQ(d->Container, nullptr);
            d->show();
            if (acceptIt) d->btnAcceptClick();
            else d->btnDiscardClick();
            EXPECT_FALSE(d->isVisible());
        }
}

// Every Accept that changes the layer as a whole is one step that holds the layer from
// before, byte for byte, and holds it alone: the engine keeps no record of the layer
// afterwards (neither of the old picture nor of the new one). Undo and redo give both
// pictures exactly, with and without alpha.
TEST(TfrmGlueDialogs, AcceptIsOneStepThatAloneHoldsTheLayerFromBefore) {
    // One row per way to change the whole layer: the mode opens the dialog and drive sets its
    // controls but leaves Accept to the loop. Rotate appears twice because one mode keeps the size
    // and the other changes it.
    struct Case {
        const char* name;
        int mode;
        std::function<void(TfrmGlueBasic*)> drive;
    };
    const Case cases[] = {
        {"cut off", 12,
         [](TfrmGlueBasic* d) {
             auto* c = qobject_cast<TfrmGlueCutOff*>(d);
             c->chkRatio->SetFChecked(false);
             c->editLeft->setIntValue(10);
             c->editValueChange(c->editLeft);
         }},
        {"enlarge canvas", 11,
         [](TfrmGlueBasic* d) {
             auto* e = qobject_cast<TfrmGlueEnlargeCanvas*>(d);
             e->editW->setIntValue(150);
             e->editWValueChange(e->editW);
         }},
        {"resize", 9, [](TfrmGlueBasic* d) { qobject_cast<TfrmGlueResize*>(d)->btnHalfClick(); }},
        {"rotate, same size", 8,
         [](TfrmGlueBasic* d) {
             auto* r = qobject_cast<TfrmGlueRotate*>(d);
             r->editAngle->setIntValue(30);
             r->editValueChange(r->editAngle);
         }},
        {"rotate, adjusted size", 8,
         [](TfrmGlueBasic* d) {
             auto* r = qobject_cast<TfrmGlueRotate*>(d);
             r->rgpRotateMode->SetItemIndex(3);
             r->editAngle->setIntValue(90);
         }},
        {"resize inside", 10,
         [](TfrmGlueBasic* d) {
             auto* r = qobject_cast<TfrmGlueResizeInside*>(d);
             r->ievImage->SetVisibleBitmapRect(TRect(24, 18, 72, 54));
             r->ievImageViewChange(r->ievImage, 0);
         }},
    };
    for (const bool alpha : {false, true})
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (alpha ? ", alpha" : ""));
            Window win(96, 72, alpha);
            // Taken before the dialog opens, since several of the cases change the size and the
            // step must describe the old one.
            const int width = win.bg()->Width, height = win.bg()->Height;
            const auto before = bytesOf(win.bg()->Bitmap);
            ASSERT_TRUE(win.run<TfrmGlueBasic>(k.mode, [&](TfrmGlueBasic* d) {
                k.drive(d);
                accept(d);
            }));
            const auto after = bytesOf(win.bg()->Bitmap);
            // Without a real change the undo and redo checks below would pass while proving
            // nothing.
            ASSERT_NE(after, before);
            ASSERT_EQ(win.bg()->UndoCount(), 1);
            const structUndoData* step = win.bg()->UndoRecord(0);
            // The region is the whole old layer, 96 x 72, even where the new one is smaller, as
            // after the cut, or larger, as after enlarging.
            EXPECT_EQ(TRect(step->Region.Left, step->Region.Top, step->Region.Right, step->Region.Bottom),
                      TRect(0, 0, width, height));
            // The step's colour bytes, then its alpha: the layer as it was.
            std::vector<std::uint8_t> held(step->Pixels, step->Pixels + step->PixelsSize);
            // Colour first and alpha second, the order needed to match the bytes taken before the
            // dialog.
            if (step->Alpha) held.insert(held.end(), step->Alpha, step->Alpha + step->AlphaSize);
            EXPECT_TRUE(held == before);
            EXPECT_EQ(kreGetUndo()->Pixels, nullptr);
            EXPECT_EQ(kreGetUndo()->Alpha, nullptr);
            kreSelectSurfaceById(win.bg()->SurfaceId);
            win.bg()->Undo();
            EXPECT_EQ(win.bg()->Width, width);
            EXPECT_TRUE(bytesOf(win.bg()->Bitmap) == before);
            win.bg()->Redo();
            EXPECT_TRUE(bytesOf(win.bg()->Bitmap) == after);
            // The second Undo shows that Redo left the old picture in the step again, so the two
            // can be swapped back and forth without loss.
            win.bg()->Undo();
            EXPECT_TRUE(bytesOf(win.bg()->Bitmap) == before);
        }
}
