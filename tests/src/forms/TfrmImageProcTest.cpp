// The image-processing panel in the real main window with real pages and the real engine:
// every processing mode on the whole background layer and on a selection over an offset
// layer with alpha, checked pixel by pixel, with its undo step and the render flags; the
// held preview; the alpha-channel mode; the geometry modes' refusal in decomposition mode.
#include "../app/QuillmoorTestSupport.h"
#include "../document/StepHeldOnce.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TAdvSmoothTrackBar.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlElevatorButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TQilHelper.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TfrmImageProc.h"
#include "forms/tools/TfrmLayersTool.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIEHistogramBox.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QSlider>
#include <QStackedWidget>
#include <gtest/gtest.h>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace {

// Copies three bytes per pixel from each row and leaves out whatever follows them in the scan
// line, so two results compare equal exactly when the pixels do. Row y of the result starts at y *
// Width * 3, which the per-pixel check in the mode test relies on.
std::vector<std::uint8_t> colourBytes(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return out;
}

// A bitmap without an alpha channel gives an empty vector, so comparing two results also catches a
// channel that was added or dropped, not just changed values.
std::vector<std::uint8_t> alphaBytes(const TIEBitmap* b) {
    std::vector<std::uint8_t> out;
    if (const TIEBitmap* a = b->AlphaChannelOrNull())
        for (int y = 0; y < a->Height(); ++y) out.insert(out.end(), a->ScanLine(y), a->ScanLine(y) + a->Width());
    return out;
}

// A picture with gradients, a red patch and some noise, so that every mode has work.
void paint(TImageContainer* c, int seed) {
    // The pattern depends only on the position and the seed, so each run paints the same picture.
    // Both the bitmap and, if there is one, its alpha channel are written directly; the engine's
    // surface is updated at the end.
    TIEBitmap* b = c->Bitmap;
    for (int y = 0; y < b->Height(); ++y) {
        std::uint8_t* p = b->ScanLine(y);
        for (int x = 0; x < b->Width(); ++x) {
            // Noise from 0 to 36. On the largest page used here, 4000 x 3000, the sum reaches
            // about 346 million, which still fits an int, and it is never negative for the seeds
            // passed in.
            const int n = ((x * 7919 + y * 104729 + seed * 31) >> 3) % 37;
            p[3 * x + 0] = std::uint8_t((x * 3 + n) & 0xFF);
            p[3 * x + 1] = std::uint8_t((y * 4 + 2 * n) & 0xFF);
            p[3 * x + 2] = std::uint8_t(((x + y) * 2 + seed) & 0xFF);
            // Blocks 6 wide and 5 high, repeated every 20 columns and 16 rows. The bytes lie in
            // the order blue, green, red, so 30, 20, 220 is a strong red.
            if (x % 20 < 6 && y % 16 < 5) p[3 * x + 0] = 30, p[3 * x + 1] = 20, p[3 * x + 2] = 220;
        }
    }
    // Columns 0 to 9 become fully transparent and the rest get 100 to 249, so no pixel is fully
    // opaque and a mode that resets the alpha to 255 would show up in the comparison.
    if (TIEBitmap* a = b->HasAlphaChannel() ? b->AlphaChannel() : nullptr)
        for (int y = 0; y < a->Height(); ++y)
            for (int x = 0; x < a->Width(); ++x) a->ScanLine(y)[x] = std::uint8_t(x < 10 ? 0 : 100 + (x + y) % 150);
    // The surface has to be selected by its id before the update, since another layer's surface
    // may be the current one when this is called.
    kreSelectSurfaceById(c->SurfaceId);
    c->UpdateSurface();
}

// Fixture with a main window, one 96 x 72 page and the two tool panels. Each test builds its own,
// so settings, layers and undo steps do not leak from one test into the next.
struct Window {
    // Must stay declared before the window: the window's initialiser takes the folder's path, and
    // as members are destroyed in reverse order the folder outlives the window that uses it.
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmPaint* page = nullptr;
    TfrmImageProc* panel = nullptr;
    TfrmLayersTool* layers = nullptr;

    Window() {
        w.show();
        page = w.paintBook->AddImage(96, 72, clWhite, false);
        // The cast gives null if the delegate holds no panel of this type. The first test asserts
        // on that; the others use the pointer directly.
        panel = qobject_cast<TfrmImageProc*>(w.delegateRIB->ImageProcPanel);
        layers = qobject_cast<TfrmLayersTool*>(w.delegateRIB->LayersPanel);
        // Announces the new page on the bus and lets the pending events run before the picture is
        // painted, so the panels have caught up with the page when a test starts.
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        paint(page->BackgroundContainer, 0);
        // The tests count undo steps, so recording is switched on explicitly instead of relying on
        // what the start-up left in the flag.
        w.dataKeeper->RenderParams->RecordUndo = true;
    }
    // A transparent layer of 50 x 40 at (20, 14), current.
    TImageContainer* addOffsetLayer() {
        // Stands in for the question about the new layer's size and colour: it fills in the
        // answers and returns true for acceptance, so no dialog blocks the test.
        layers->AskNewLayer = [](int& width, int& height, unsigned& colour, bool& transparent) {
            width = 50, height = 40, colour = clBlue, transparent = true;
            return true;
        };
        layers->btnLayerEmtyClick(layers->btnLayerEmty);
        // The position is set only after the layer exists and is current. The mode test repeats 20
        // and 14 when it maps layer pixels to the selection mask, so both places must change
        // together.
        page->PaintView->CurrentLayer()->PosX = 20;
        page->PaintView->CurrentLayer()->PosY = 14;
        TImageContainer* c = page->CurrentContainer;
        paint(c, 5);
        return c;
    }
    // Selects the list entry and then calls the handler itself, so the switch does not depend on
    // whether setting the index raises the event.
    void mode(int m) {
        panel->listBoxModes->SetItemIndex(m);
        panel->listBoxModesItemSelected(m);
    }
};

// One apply to test: the index in the mode list, a label for failure traces, and an optional step
// that sets the mode's options. The step may be empty, so it is tested before it is called.
struct Case {
    int mode;
    const char* what;
    std::function<void(TfrmImageProc*)> set;
};

// Builds 27 cases, with one for each option of the modes that have variants. Modes 7 to 12 and 13
// are left out because they do not follow the plain apply pattern; the geometry and alpha tests
// below cover them.
std::vector<Case> modeCases() {
    std::vector<Case> v;
    // The lambdas run long after the loop has ended, so they capture m by value; a reference would
    // be dangling by then.
    for (int m = 0; m < 4; ++m)
        v.push_back({0, "decrease colours", [m](TfrmImageProc* p) { p->rgpDcnMode->SetItemIndex(m); }});
    v.push_back({1, "reduce bits", [](TfrmImageProc* p) { p->rgpRcbMode->SetItemIndex(4); }});
    for (int m = 0; m < 4; ++m) v.push_back({2, "black and white", [m](TfrmImageProc* p) { p->rgpCbwMode->SetItemIndex(m); }});
    v.push_back({3, "grey", nullptr});
    for (int m = 0; m < 3; ++m) v.push_back({4, "mirror", [m](TfrmImageProc* p) { p->rgpMirror->SetItemIndex(m); }});
    v.push_back({5, "negative", nullptr});
    v.push_back({5, "custom xor", [](TfrmImageProc* p) {
                     p->rgpArithBool->SetItemIndex(1);
                     p->comboArithBool->setCurrentIndex(6);
                     p->editArithBool->setIntValue(77);
                 }});
    v.push_back({6, "distance", nullptr});
    v.push_back({14, "red eye", nullptr});
    v.push_back({15, "wallis", nullptr});
    for (int m = 0; m < 3; ++m) v.push_back({16, "gain balance", [m](TfrmImageProc* p) { p->rgpGainBalance->SetItemIndex(m); }});
    v.push_back({17, "enhance I", nullptr});
    v.push_back({18, "enhance II", nullptr});
    v.push_back({19, "enhance III", nullptr});
    v.push_back({20, "sharpness", nullptr});
    v.push_back({21, "deconvolve", nullptr});
    v.push_back({22, "histogram", nullptr});
    return v;
}

} // namespace

TEST(TfrmImageProc, RegisteredUnderItsBarButtonWithDefaults) {
    Window win;
    ASSERT_NE(win.panel, nullptr);
    EXPECT_EQ(win.w.ribImageProc->toolTip(), QStringLiteral("Image processing"));
    EXPECT_TRUE(win.w.ribImageProc->isEnabled());
    // The grey weights: "Luminance" 30/58/11 read-only; "Custom" editable without moving.
    EXPECT_EQ(win.panel->trackRed->Position(), 30);
    EXPECT_EQ(win.panel->trackGreen->Position(), 58);
    EXPECT_EQ(win.panel->trackBlue->Position(), 11);
    EXPECT_FALSE(win.panel->trackRed->isEnabled());
    // Index 2 is the custom entry. The change handler is called by hand after each new index, and
    // it is what enables the sliders or moves them to the preset's weights.
    win.panel->rgpGrayMode->SetItemIndex(2);
    win.panel->rgpGrayModePropertiesChange();
    EXPECT_TRUE(win.panel->trackRed->isEnabled());
    EXPECT_EQ(win.panel->trackGreen->Position(), 58);
    win.panel->rgpGrayMode->SetItemIndex(1);
    win.panel->rgpGrayModePropertiesChange();
    EXPECT_EQ(win.panel->trackBlue->Position(), 33);
    EXPECT_EQ(win.panel->editDcnColors->IntValue(), 32);
    EXPECT_EQ(win.panel->rgpDcnMode->ItemIndex(), 3);
    EXPECT_DOUBLE_EQ(win.panel->editE2Variance->FloatValue(), 1.8);
    EXPECT_EQ(win.panel->editHistoLevel->IntValue(), 256);
    // The Tools menu command opens it too.
    win.w.delegateRIB->MenuSelection(QStringLiteral("ActionToolProc"));
    EXPECT_TRUE(win.panel->isVisible());
}

TEST(TfrmImageProc, TabsAndBarFollowTheMode) {
    Window win;
    for (int m = 0; m <= 22; ++m) {
        win.mode(m);
        SCOPED_TRACE(m);
        EXPECT_EQ(win.panel->pageImageProc->currentWidget(), win.panel->tabOfMode(m));
        // The apply bar is hidden for the geometry modes 7 to 12, which start from their own
        // button. Visibility is asked relative to the parent, so the answer does not depend on
        // whether the panel itself is on screen.
        EXPECT_EQ(win.panel->panApply->isVisibleTo(win.panel), m < 7 || m > 12);
        // Relative to the bar, not to the panel: in mode 8 the bar is hidden, yet the preview
        // button still counts as visible within it. Only modes 13 and 14 hide the button itself.
        EXPECT_EQ(win.panel->procPreview->isVisibleTo(win.panel->panApply), m != 13 && m != 14);
        EXPECT_EQ(win.w.dataKeeper->ImageProcSettings->ProcMode, m);
    }
    // The first index past the last mode falls back to the placeholder tab.
    EXPECT_EQ(win.panel->tabOfMode(23), win.panel->tabNotImplemented);
}

// Each mode on the whole background layer, then (in the same window, the background's step
// undone) on a selection over an offset layer with alpha: outside the selection nothing
// changes, the alpha stays, one undo is byte-exact and the render flags are as before.
TEST(TfrmImageProc, EveryModeOnBothTargetsKeepsOutsideAlphaAndUndo) {
    for (const Case& k : modeCases()) {
        Window win;
        // The order matters: the background is tested while it is the only layer, and the second
        // pass then adds the offset layer on top of it.
        for (bool onSelection : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (onSelection ? " / selection" : " / whole"));
            TImageContainer* c = onSelection ? win.addOffsetLayer() : win.page->BackgroundContainer;
            // In page coordinates. With the layer at (20, 14) this is about columns 10 to 41 and
            // rows 6 to 35 of the layer, so it lies wholly inside it, clear of the fully
            // transparent columns and over a red block at its middle.
            if (onSelection) win.page->PaintView->Selection().SelectEllipse(TRect(30, 20, 62, 50));
            win.mode(k.mode);
            // Options are set after the mode switch, so nothing the switch does to the panel can
            // overwrite them.
            if (k.set) k.set(win.panel);
            TkreRenderParams* rp = win.w.dataKeeper->RenderParams;
            // Set to true beforehand so that the check after the apply has a known value to
            // compare with.
            rp->CommitAfterApply = true;
            const auto before = colourBytes(c->Bitmap);
            const auto alphaBefore = alphaBytes(c->Bitmap);
            const int undoBefore = c->UndoCount();
            win.panel->btnApplyClick();
            const auto after = colourBytes(c->Bitmap);
            EXPECT_EQ(alphaBytes(c->Bitmap), alphaBefore);
            EXPECT_TRUE(rp->CommitAfterApply);
            EXPECT_TRUE(rp->RecordUndo);
            // Without this, a mode that does nothing would pass the checks on the alpha and on the
            // pixels outside the selection.
            EXPECT_NE(after, before) << "nothing changed";
            EXPECT_EQ(c->UndoCount(), undoBefore + 1);
            if (onSelection) {
                const TIEBitmap* mask = win.page->PaintView->SelectionMask();
                int changedOutside = 0;
                for (int y = 0; y < c->Height; ++y)
                    for (int x = 0; x < c->Width; ++x) {
                        // From layer to page coordinates, where the mask lives: layer pixel (26,
                        // 21) is mask pixel (46, 35), the centre of the ellipse.
                        const int mx = x + 20, my = y + 14;
                        // Pixels beyond the mask count as unselected, and any nonzero mask value,
                        // even a partial one, counts as selected.
                        const bool in = mx < mask->Width() && my < mask->Height() && mask->ScanLine(my)[mx] != 0;
                        // Offset into the packed copy: pixel (26, 21) of the 50 wide layer is (21
                        // * 50 + 26) * 3 = 3228.
                        const std::size_t i = std::size_t(y * c->Width + x) * 3;
                        if (!in && (before[i] != after[i] || before[i + 1] != after[i + 1] || before[i + 2] != after[i + 2]))
                            ++changedOutside;
                    }
                EXPECT_EQ(changedOutside, 0);
            }
            // Undo is called on the container directly and not through the page, so the test makes
            // this layer's surface current itself.
            kreSelectSurfaceById(c->SurfaceId);
            c->Undo();
            EXPECT_EQ(colourBytes(c->Bitmap), before);
            EXPECT_EQ(alphaBytes(c->Bitmap), alphaBefore);
        }
    }
}

TEST(TfrmImageProc, HeldPreviewReleasedChangesNothing) {
    for (bool selection : {false, true}) {
        Window win;
        TImageContainer* c = win.page->BackgroundContainer;
        if (selection) win.page->PaintView->Selection().SelectRect(TRect(10, 10, 50, 40));
        win.w.dataKeeper->GeneralOptions->PreviewMode = 0;
        win.mode(5);
        TkreRenderParams* rp = win.w.dataKeeper->RenderParams;
        rp->CommitAfterApply = true;
        const auto before = colourBytes(c->Bitmap);
        const int undo = c->UndoCount();
        // The preview is written into the layer's own bitmap with committing switched off. The
        // release must therefore put back the pixels as well as the flag, and must leave no undo
        // step.
        win.panel->procPreviewMouseDown();
        EXPECT_TRUE(win.panel->PreviewHeld());
        EXPECT_FALSE(rp->CommitAfterApply);
        EXPECT_NE(colourBytes(c->Bitmap), before);
        win.panel->procPreviewMouseUp();
        EXPECT_EQ(colourBytes(c->Bitmap), before);
        EXPECT_TRUE(rp->CommitAfterApply);
        EXPECT_TRUE(rp->RecordUndo);
        EXPECT_EQ(c->UndoCount(), undo);
        // Applied afterwards, the change commits as if no preview had been.
        win.panel->btnApplyClick();
        EXPECT_NE(colourBytes(c->Bitmap), before);
        kreSelectSurfaceById(c->SurfaceId);
        c->Undo();
        EXPECT_EQ(colourBytes(c->Bitmap), before);
    }
}

TEST(TfrmImageProc, PreviewEndsOnItsOwnLayerAfterALayerChange) {
    Window win;
    TImageContainer* bg = win.page->BackgroundContainer;
    const auto before = colourBytes(bg->Bitmap);
    // Makes the background current, so that the preview starts on it and not on the layer added
    // later.
    win.page->SelectLayer(0, false);
    win.mode(5);
    win.panel->procPreviewMouseDown();
    ASSERT_NE(colourBytes(bg->Bitmap), before);
    // The layer is added while the preview is still held, so the current container is no longer
    // the one that the preview changed.
    TImageContainer* top = win.addOffsetLayer();
    const auto topBefore = colourBytes(top->Bitmap);
    // Another command ends the preview first: the background goes back, the new layer is applied.
    win.panel->btnApplyClick();
    EXPECT_EQ(colourBytes(bg->Bitmap), before);
    EXPECT_NE(colourBytes(top->Bitmap), topBefore);
}

TEST(TfrmImageProc, NegativeTwiceRestoresAndEachIsOneUndoStep) {
    Window win;
    TImageContainer* c = win.page->BackgroundContainer;
    win.mode(5);
    const auto before = colourBytes(c->Bitmap);
    const int undo = c->UndoCount();
    win.panel->btnApplyClick();
    const auto once = colourBytes(c->Bitmap);
    // The first pixel lies in a red block, so its blue byte goes from 30 to 225, and the second
    // apply brings it back to 30.
    EXPECT_EQ(once[0], std::uint8_t(255 - before[0]));
    win.panel->btnApplyClick();
    EXPECT_EQ(colourBytes(c->Bitmap), before);
    EXPECT_EQ(c->UndoCount(), undo + 2);
    kreSelectSurfaceById(c->SurfaceId);
    // One undo must lead to the negative and not to the first picture; two applies merged into one
    // step would fail here.
    c->Undo();
    EXPECT_EQ(colourBytes(c->Bitmap), once);
}

// The default undo memory keeps a painter's history on a photo: "Negative" three times on a
// 4000 x 3000 page (each a whole-layer step of 34 MiB) is taken back one apply at a time,
// with the shipped settings and with an older settings file that still holds the 20 steps
// the undo size once counted.
TEST(TfrmImageProc, ThreeWholeLayerAppliesOnATwelveMegapixelPageUndoOneByOneWithTheDefaultBudget) {
    QFile shipped(QStringLiteral(QUILLMOOR_DATA_DIR "/Quillmoor.cfg"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray older = ProgramFolder::defaultSettings();
    // Puts the old element in as the last one of the body. The check on UndoBufferSize below then
    // shows that the 20 is not taken over and the default applies.
    older.replace("</Body>", "<UndoBufferSize>20</UndoBufferSize></Body>");
    const std::pair<const char*, QByteArray> settingsFiles[] = {{"the shipped settings", shipped.readAll()},
                                                                {"an older settings file", older}};
    // A digest of the colour bytes (the pictures are too large to keep three copies of).
    auto digest = [](const TIEBitmap* b) {
        // Each byte is mixed in before the multiplication, so the order of the bytes counts too.
        // The product wraps around, which is well defined for unsigned numbers.
        std::uint64_t h = 14695981039346656037ull;
        for (int y = 0; y < b->Height(); ++y)
            for (const std::uint8_t* p = b->ScanLine(y); p != b->ScanLine(y) + 3 * b->Width(); ++p)
                h = (h ^ *p) * 1099511628211ull;
        return h;
    };
    for (const auto& [name, settings] : settingsFiles) {
        SCOPED_TRACE(name);
        // Window is not used here because the settings must be in the folder before the main
        // window is built from it.
        ProgramFolder folder(settings);
        TfrmQuillmoor w(nullptr, folder.path());
        w.show();
        EXPECT_EQ(w.dataKeeper->GeneralOptions->UndoBufferSize, structGeneralOptions::DefaultUndoBufferSize());
        TfrmPaint* page = w.paintBook->AddImage(4000, 3000, clWhite, false);
        ASSERT_NE(page, nullptr);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
        QApplication::processEvents();
        TImageContainer* c = page->BackgroundContainer;
        paint(c, 0);
        w.dataKeeper->RenderParams->RecordUndo = true;
        auto* panel = qobject_cast<TfrmImageProc*>(w.delegateRIB->ImageProcPanel);
        panel->listBoxModes->SetItemIndex(5);
        panel->listBoxModesItemSelected(5);
        // Entry i holds the picture after i applies. As the negative is its own inverse, entries 0
        // and 2 should match, while 1 and 3 hold the negative.
        std::vector<std::uint64_t> states{digest(c->Bitmap)};
        for (int i = 0; i < 3; ++i) {
            panel->btnApplyClick();
            states.push_back(digest(c->Bitmap));
        }
        ASSERT_NE(states[1], states[0]);
        // Three steps of 4000 * 3000 * 3 bytes take about 103 MiB together; a smaller count would
        // mean that the budget had pushed out the oldest.
        EXPECT_EQ(c->UndoCount(), 3);
        // The first undo must give state 2, the second state 1 and the third state 0. Neighbouring
        // states differ, so an undo that skips a step or does nothing is noticed.
        for (int i = 2; i >= 0; --i) {
            EXPECT_TRUE(page->Undo()) << "undo " << 3 - i;
            EXPECT_EQ(digest(c->Bitmap), states[size_t(i)]) << "undo " << 3 - i;
        }
        // An index of -1 means that no step is left to take back.
        EXPECT_EQ(c->UndoIndex, -1);
    }
}

TEST(TfrmImageProc, EnhancementThreeRaisesAZeroGamma) {
    Window win;
    win.mode(19);
    win.panel->editE3Gamma->setFloatValue(0.0);
    win.panel->btnApplyClick();
    // The apply writes the raised value back into the edit field, so that is where it can be
    // checked.
    EXPECT_DOUBLE_EQ(win.panel->editE3Gamma->FloatValue(), 0.0001);
}

TEST(TfrmImageProc, AlphaModeAddsAndRemovesOneUndoStepEach) {
    Window win;
    TImageContainer* c = win.page->BackgroundContainer;
    win.mode(13);
    // A white patch becomes transparent.
    c->Bitmap->FillRect(TRect(0, 0, 10, 10), clWhite);
    kreSelectSurfaceById(c->SurfaceId);
    c->UpdateSurface();
    win.panel->comboTransparentColor->SetSelectedColor(clWhite);
    const auto before = colourBytes(c->Bitmap);
    QString asked;
    bool answer = false;
    // Replaces the question box. Both locals are captured by reference, so changing answer later
    // changes the reply of the same function, and asked holds the latest text.
    win.panel->Confirm = [&](const QString& text, int, int) { asked = text; return answer; };
    // Answered with no: the layer must stay without an alpha channel.
    win.panel->btnApplyClick();
    EXPECT_TRUE(asked.startsWith(QStringLiteral("<b>Image is not transparent:</b>")));
    EXPECT_FALSE(c->Bitmap->HasAlphaChannel());
    answer = true;
    const int undo = c->UndoCount();
    win.panel->btnApplyClick();
    ASSERT_TRUE(c->Bitmap->HasAlphaChannel());
    EXPECT_EQ(c->Bitmap->AlphaChannelOrNull()->ScanLine(5)[5], 0);
    // Pixel (40, 40) is painted 146, 212, 160, so it is not white and must stay fully opaque,
    // while (5, 5) lies inside the white patch.
    EXPECT_EQ(c->Bitmap->AlphaChannelOrNull()->ScanLine(40)[40], 255);
    EXPECT_EQ(c->UndoCount(), undo + 1);
    // The step alone holds the layer from before: the engine keeps no copy of it.
    EXPECT_TRUE(stepHeldOnce(c));
    const auto withAlpha = colourBytes(c->Bitmap);
    // And off again, merged with the colour.
    win.panel->btnApplyClick();
    EXPECT_TRUE(asked.startsWith(QStringLiteral("<b>Image is transparent:</b>")));
    EXPECT_FALSE(c->Bitmap->HasAlphaChannel());
    EXPECT_TRUE(stepHeldOnce(c));
    const auto merged = colourBytes(c->Bitmap);
    kreSelectSurfaceById(c->SurfaceId);
    c->Undo();
    EXPECT_TRUE(c->Bitmap->HasAlphaChannel());
    EXPECT_EQ(colourBytes(c->Bitmap), withAlpha);
    // The second undo goes back past the adding of the channel, to the layer as it was before
    // either step.
    c->Undo();
    EXPECT_FALSE(c->Bitmap->HasAlphaChannel());
    EXPECT_EQ(colourBytes(c->Bitmap), before);
    // Redo brings both steps back as they were.
    c->Redo();
    ASSERT_TRUE(c->Bitmap->HasAlphaChannel());
    EXPECT_EQ(c->Bitmap->AlphaChannelOrNull()->ScanLine(5)[5], 0);
    EXPECT_EQ(c->Bitmap->AlphaChannelOrNull()->ScanLine(40)[40], 255);
    EXPECT_EQ(colourBytes(c->Bitmap), withAlpha);
    c->Redo();
    EXPECT_FALSE(c->Bitmap->HasAlphaChannel());
    EXPECT_EQ(colourBytes(c->Bitmap), merged);
}

TEST(TfrmImageProc, WithoutIppDistanceAndHistogramAreDisabled) {
    Window win;
    // The flag is static and shared by all tests in the process, so it is saved here and put back
    // at the end. The checks in between are EXPECT ones, which do not leave the test early.
    const bool ipp = TQilHelper::IppInstalled;
    TQilHelper::IppInstalled = false;
    for (int m : {6, 22}) {
        win.mode(m);
        EXPECT_FALSE(win.panel->btnApply->isEnabled());
        EXPECT_FALSE(win.panel->procPreview->isEnabled());
        const auto before = colourBytes(win.page->BackgroundContainer->Bitmap);
        // Calls the handler directly, past the disabled button, to show that the handler itself
        // refuses as well.
        win.panel->btnApplyClick();
        EXPECT_EQ(colourBytes(win.page->BackgroundContainer->Bitmap), before);
    }
    // The flag is still false here, so a mode that does not need the library must enable the
    // button again.
    win.mode(5);
    EXPECT_TRUE(win.panel->btnApply->isEnabled());
    TQilHelper::IppInstalled = ipp;
}

TEST(TfrmImageProc, HistogramFollowsTheLayerAndDetaches) {
    Window win;
    win.mode(22);
    EXPECT_EQ(win.panel->histoBox->AttachedBitmap(), win.page->BackgroundContainer->Bitmap);
    TImageContainer* top = win.addOffsetLayer();
    QApplication::processEvents();
    EXPECT_EQ(win.panel->histoBox->AttachedBitmap(), top->Bitmap);
    // With two layers, a double click on the box moves it from the top layer to the background.
    win.panel->histoBoxDblClick();
    EXPECT_EQ(win.panel->histoBox->AttachedBitmap(), win.page->BackgroundContainer->Bitmap);
    win.mode(5);
    EXPECT_EQ(win.panel->histoBox->AttachedBitmap(), nullptr);
    win.mode(22);
    // The bitmap belongs to the page being closed, so a box that stayed attached would hold a
    // pointer to a picture that is gone.
    win.w.paintBook->ClosePage(0);
    QApplication::processEvents();
    EXPECT_EQ(win.panel->histoBox->AttachedBitmap(), nullptr);
}

TEST(TfrmImageProc, GeometryModesRefusedInDecompositionModeButTessellationOpens) {
    Window win;
    TfrmDialog box(&win.w);   // the program's message box, as main() makes it
    QWidget stand;
    // A plain widget will do, since the test only needs the page to have some decomposition form
    // set.
    win.page->DecompositionForm = &stand;
    for (int m = 8; m <= 12; ++m) {
        win.mode(m);
        // Cleared for each mode, so that the text left by the previous one cannot satisfy the
        // check.
        qilDialog->infoText.clear();
        // Arranged before the click, because the message box blocks inside it until it is
        // answered.
        answerNextDialog(true);
        win.panel->btnGlueShowClick();
        EXPECT_EQ(qilDialog->infoText, QStringLiteral("This action is not allowed in decomposition mode."));
    }
    win.mode(7);
    bool opened = false;
    // The click below runs the dialog's own event loop, and the timer fires inside it. Any modal
    // dialog is rejected, even one with the wrong name, so the test then fails instead of hanging.
    QTimer::singleShot(20, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = d->objectName() == QStringLiteral("frmGlueTessellation");
            d->reject();
        }
    });
    win.panel->btnGlueShowClick();
    EXPECT_TRUE(opened);
    // The widget is destroyed before the window, as it was declared later, so the page must let go
    // of the pointer first.
    win.page->DecompositionForm = nullptr;
}

TEST(TfrmImageProc, TransparentColourTakesAPaletteDropAndAsksTheColourDialog) {
    Window win;
    win.mode(13);
    auto* picker = win.panel->comboTransparentColor;
    QMimeData mime;
    // The drag carries the colour as decimal text, here 1193046, under the program's own type.
    mime.setData(TqlElevatorButton::ColorDragMimeType, QByteArray::number(qint64(0x123456)));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &drop);
    EXPECT_EQ(picker->SelectedColor(), TColor(0x123456));
    // Any other drag is refused and changes nothing.
    QMimeData text;
    // The text would parse as a number, so the refusal has to come from the type of the data and
    // not from its content.
    text.setText(QStringLiteral("0"));
    QDragEnterEvent other(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &other);
    EXPECT_FALSE(other.isAccepted());
    // The footer asks the main window's colour dialog, whose choice the picker takes.
    QTimer::singleShot(30, [&win] {
        win.w.colorDialog->setCurrentColor(QColor(0, 0, 128));
        win.w.colorDialog->accept();
    });
    win.panel->comboFooterButtonClick(picker);
    // Only the blue part is set, so swapped red and blue bytes in the conversion from the dialog's
    // colour would be noticed.
    EXPECT_EQ(picker->SelectedColor(), RGB(0, 0, 128));
}
