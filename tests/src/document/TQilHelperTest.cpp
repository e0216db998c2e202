/*
 * Drives TQilHelper against a small engine layer and reads the outcome from bitmap bytes, the undo
 * count and a change counter. The fixture first sets the engine's shared draw action, brush and
 * draw parameters, then gives the helper the address of its keeper, so a test can alter settings
 * afterwards and the next helper call follows them. Applying, previewing, clipping, layer hiding
 * and blending all go through that fixture. The styling test stands apart: it builds a plain form
 * and compares control colours before and after.
 */
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQilHelper.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSlider.h"
#include "controls/TqlSpinSlider.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QVBoxLayout>
#include "gui/TAdvSmoothListBox.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// A keeper, a view and one grey 40 x 30 layer bound to the engine, with the draw action
// painting opaque red.
class QilHelper : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the container goes before the view it was created
    // with. Keep the view declared ahead of it.
    TDataKeeper keeper;
    TImageEnVect view;
    TImageContainer c;
    int modified = 0;

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a layer that
        // was not created.
        ASSERT_EQ(c.CreateQuillmoorImage(40, 30, TColor(0x808080), false, &view), 0);
        c.OnImageModified = [this](void*) { ++modified; };
        kreSetAction(kreActionDraw);
        // TColor keeps red in its lowest byte, so 0x0000FF is pure red: the tests expect red 255
        // and blue 0 after painting.
        kreGetBrushCommon()->PrimaryColor = 0x0000FF;
        kreGetBrushCommon()->Capacity = 100;
        kreGetDrawParams()->DrawMode = 0;
        keeper.SelectionSettings->Feather = 0;
        keeper.SelectionSettings->RestoreSelection = 1;
        keeper.RenderParams->RecordUndo = true;
        keeper.RenderParams->CommitAfterApply = true;
        keeper.RenderParams->ClearMasksAfterApply = false;
        TQilHelper::Initialize(&keeper);
    }
    // The selection belongs to the engine and not to a fixture member, so destroying the fixture
    // alone is not relied on to clear it for the next test.
    void TearDown() override { kreDeleteSelection(); }

    // Pixels lie as blue, green, red, three bytes each, so red is at 3 * x + 2: for x = 5 that is
    // byte 17 of the row. Coordinates are not checked and must lie inside the layer.
    int red(int x, int y) { return c.Bitmap->ScanLine(y)[3 * x + 2]; }
    int blue(int x, int y) { return c.Bitmap->ScanLine(y)[3 * x]; }
};

} // namespace

TEST_F(QilHelper, ApplyOnTheWholeImageNotifiesRecordsAndCommits) {
    TQilHelper::Image(&c, katWholeImage, nullptr);
    EXPECT_EQ(red(0, 0), 255);
    // (39, 29) is the last pixel of the 40 x 30 layer; with (0, 0) above it, the two opposite
    // corners show that the paint reached the whole image.
    EXPECT_EQ(blue(39, 29), 0);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(c.UndoCount(), 1);
    c.Undo();
    EXPECT_EQ(red(0, 0), 0x80);
}

TEST_F(QilHelper, ApplyWhileAPreviewIsOnRecordsButDoesNotCommit) {
    keeper.RenderParams->CommitAfterApply = false;
    TQilHelper::Image(&c, katWholeImage, nullptr);
    // The undo record is made whether or not the apply is committed; only the engine's back copy
    // stays at the old pixels.
    EXPECT_EQ(c.UndoCount(), 1);
    // Not committed: a rollback takes the apply back.
    c.Rollback();
    EXPECT_EQ(red(5, 5), 0x80);
}

TEST_F(QilHelper, ApplyOnTheSelectionWithoutOneDoesNothing) {
    TQilHelper::Image(&c, katSelection, nullptr);
    EXPECT_EQ(red(0, 0), 0x80);
    // A call that paints nothing must leave no trace: neither a change report nor an empty undo
    // record.
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(c.UndoCount(), 0);
}

TEST_F(QilHelper, ApplyOnTheSelectionChangesOnlyInsideItFeatheredAndRestoresIt) {
    // Right and bottom are exclusive: the box covers columns 10 to 29 and rows 10 to 19. Row 15 is
    // five rows from the top edge, beyond the feather of 3, so (20, 15) gets the full colour.
    view.Selection().SelectRect(TRect(10, 10, 30, 20));
    keeper.SelectionSettings->Feather = 3;
    TQilHelper::Image(&c, katSelection, nullptr);
    EXPECT_EQ(red(20, 15), 255);          // deep inside
    EXPECT_EQ(red(2, 2), 0x80);           // outside
    EXPECT_EQ(red(38, 28), 0x80);
    EXPECT_GT(red(10, 15), 0x80);         // the feathered edge is partly painted
    EXPECT_LT(red(10, 15), 255);
    EXPECT_EQ(c.UndoCount(), 1);
    // The selection is back as it was: unfeathered, the same box.
    EXPECT_TRUE(view.Selected());
    EXPECT_EQ(view.GetSelectedRect(), TRect(10, 10, 30, 20));
    EXPECT_EQ(view.SelectionMask()->ScanLine(15)[20], 255);
    // Column 9 is just left of the box, where a feather left behind in the mask could show.
    EXPECT_EQ(view.SelectionMask()->ScanLine(15)[9], 0);
}

TEST_F(QilHelper, PreviewRectangles) {
    TIEBitmap wide(101, 7, ie24RGB);
    TImageEnVect v2;
    TImageContainer c2;
    ASSERT_EQ(c2.CreateQuillmoorImage(101, 7, TColor(0), false, &v2), 0);
    keeper.GeneralOptions->PreviewInSelection = 1;
    // Mode 1 previews the right half. The split is an integer division, 101 / 2 = 50, so the odd
    // column falls to the preview, which is 51 wide.
    keeper.GeneralOptions->PreviewMode = 1;
    EXPECT_EQ(TQilHelper::GetPreviewRect(&c2), TRect(50, 0, 101, 7));
    keeper.GeneralOptions->PreviewMode = 0;
    EXPECT_EQ(TQilHelper::GetPreviewRect(&c2), TRect(0, 0, 101, 7));
    // Mode 2 previews the selection's box. The second view has no selection, so the result is the
    // empty rectangle and not the whole image.
    keeper.GeneralOptions->PreviewMode = 2;
    EXPECT_EQ(TQilHelper::GetPreviewRect(&c2), TRect(0, 0, 0, 0));
    view.Selection().SelectRect(TRect(10, 20, 40, 60));
    EXPECT_EQ(TQilHelper::GetPreviewRect(&c), TRect(10, 20, 40, 30));   // kept inside the 40 x 30 layer
}

TEST_F(QilHelper, ProperBoundClipsAllSides) {
    TImageEnVect v2;
    TImageContainer c2;
    ASSERT_EQ(c2.CreateQuillmoorImage(40, 40, TColor(0), false, &v2), 0);
    struct Case { int x1, y1, x2, y2; TRect expected; };
    // Corners may come in either order and are sorted before clipping. In the first case x runs
    // from -5 to 50 and becomes 0 to 40, while y runs from 10 to 60 and becomes 10 to 40. Whatever
    // has no area left comes back as all zeros.
    const Case cases[] = {
        {50, 60, -5, 10, TRect(0, 10, 40, 40)},
        {45, 5, 60, 9, TRect(0, 0, 0, 0)},     // wholly right of the image: nothing left
        {-20, -20, -5, -5, TRect(0, 0, 0, 0)},
        {5, 5, 5, 30, TRect(0, 0, 0, 0)},      // no width
        {3, 4, 7, 9, TRect(3, 4, 7, 9)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TQilHelper::GetProperBound(&c2, k.x1, k.y1, k.x2, k.y2), k.expected) << k.x1 << "," << k.y1;
    TRect r(-3, -4, 100, 100);
    // This variant clips the caller's rectangle in place.
    TQilHelper::InspectBoundRect(&c2, &r);
    EXPECT_EQ(r, TRect(0, 0, 40, 40));
}

TEST_F(QilHelper, HideAndRestoreLayers) {
    EXPECT_EQ(TQilHelper::HideLayers(&c), 0);   // one layer: nothing hidden
    EXPECT_EQ(TQilHelper::RestoreLayers(&c), 0);

    TIEBitmap b1(10, 10, ie24RGB), b2(10, 10, ie24RGB);
    view.LayersAdd(ielkImage, &b1);
    view.LayersAdd(ielkImage, &b2);
    view.Layers(2)->Visible = false;
    view.SetLayersCurrent(1);
    view.Layers(0)->Selected = true;
    // Only layer 1 is counted: layer 2 was invisible already, and layer 0 stays visible. Being the
    // current layer does not spare layer 1.
    EXPECT_EQ(TQilHelper::HideLayers(&c), 1);
    EXPECT_FALSE(view.Layers(1)->Visible);
    EXPECT_TRUE(view.Layers(0)->Visible);
    // Cleared on purpose between the two calls: restoring must bring back the Selected flag as it
    // was when the layers were hidden, not only the visibility.
    view.Layers(0)->Selected = false;
    EXPECT_EQ(TQilHelper::RestoreLayers(&c), 1);
    EXPECT_TRUE(view.Layers(1)->Visible);
    // Restoring returns each layer to its earlier state, so a layer that was invisible before the
    // hiding is not shown.
    EXPECT_FALSE(view.Layers(2)->Visible);
    EXPECT_TRUE(view.Layers(0)->Selected);

    TQilHelper::HideLayers(&c);
    // A layer added after the hiding makes the remembered states no longer fit the list. The
    // restore then answers -1 and changes nothing, rather than giving states to the wrong layers.
    view.LayersAdd(ielkImage, &b1);
    EXPECT_EQ(TQilHelper::RestoreLayers(&c), -1);
    EXPECT_FALSE(view.Layers(1)->Visible);   // untouched
}

TEST_F(QilHelper, BlendSelectionThroughTheMaskOrTheSourceAlpha) {
    keeper.GeneralOptions->PreviewInSelection = 0;
    keeper.GeneralOptions->PreviewMode = 0;
    TIEBitmap source(40, 30, ie24RGB);
    source.Fill(TColor(0xFF0000));   // blue
    TIEBitmap target(40, 30, ie24RGB);
    target.Fill(TColor(0x000000));

    // A selection whose mask is zero everywhere in the region: nothing changes.
    view.Selection().SelectRect(TRect(10, 10, 20, 20));
    // The box is still selected but its mask is empty, so the blend has to follow the mask and not
    // the rectangle.
    view.SelectionMask()->Fill(TColor(0));
    TQilHelper::BlendSelection(&c, &source, &target, 255, ielNormal);
    EXPECT_EQ(target.ScanLine(15)[3 * 15], 0);

    // A real selection: blue only inside.
    view.Selection().SelectRect(TRect(10, 10, 20, 20));
    TQilHelper::BlendSelection(&c, &source, &target, 255, ielNormal);
    EXPECT_EQ(target.ScanLine(15)[3 * 15], 255);
    EXPECT_EQ(target.ScanLine(5)[3 * 5], 0);
    EXPECT_EQ(view.GetSelectedRect(), TRect(10, 10, 20, 20));

    // A source with alpha goes through its own alpha, not the selection.
    target.Fill(TColor(0));
    source.AlphaFill(0);
    // The opaque corner lies outside the selection and the selection lies where alpha is 0. So (2,
    // 2) turns blue and (15, 15) stays black only if the source's alpha decides.
    source.AlphaFillRect(TRect(0, 0, 5, 5), 255);
    TQilHelper::BlendSelection(&c, &source, &target, 255, ielNormal);
    EXPECT_EQ(target.ScanLine(2)[3 * 2], 255);
    EXPECT_EQ(target.ScanLine(15)[3 * 15], 0);
}

TEST(QilHelperStyler, ColoursTheFormsOwnControls) {
    // The controls are children of the form, so Qt deletes them with it when the test ends.
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* button = new TqlButton(&form);
    auto* plain = new TqlCheckLabel(&form);
    auto* tagged = new TqlCheckLabel(&form);
    // A tag of 1 makes the styling leave the label's font colour alone; its pen colour is still
    // set, as the checks below show.
    tagged->SetTag(1);
    tagged->SetFontColor(TColor(0x123456));
    auto* spin = new TqlSpinSlider(&form);
    auto* list = new TAdvSmoothListBox(&form);
    for (const char* item : {"first", "second", "third"}) list->AddItem(QLatin1String(item));
    list->SetItemIndex(2);
    for (QWidget* w : std::vector<QWidget*>{button, plain, tagged, spin, list}) layout->addWidget(w);
    TQilHelper::Styler(&form);
    // The list keeps the item the form chose before the styling.
    EXPECT_EQ(list->ItemIndex(), 2);
    EXPECT_EQ(button->ColorEnabledPen(), TColor(0xD0D0D0));
    EXPECT_EQ(button->ColorDownBrush(), TColor(0x6CD0FF));
    EXPECT_EQ(plain->FontColor(), TColor(0xC0C0C0));
    EXPECT_EQ(plain->ColorPen(), TColor(0x6CD0FF));
    EXPECT_EQ(tagged->FontColor(), TColor(0x123456));
    EXPECT_EQ(tagged->ColorPen(), TColor(0x6CD0FF));
    EXPECT_EQ(spin->ColorPen(), TColor(0x000000));
    EXPECT_EQ(spin->ColorEdit(), TColor(0x202020));
    EXPECT_EQ(spin->CheckLabel()->ColorPen(), TColor(0x6CD0FF));
    // The spin slider's inner buttons are reached through the slider's own styling: both get one
    // colour, and it differs from the one given to buttons placed directly on the form.
    EXPECT_EQ(spin->UpButton()->ColorEnabledPen(), spin->DownButton()->ColorEnabledPen());
    EXPECT_NE(spin->UpButton()->ColorEnabledPen(), TColor(0xD0D0D0));   // its parts are not the form's buttons
}
