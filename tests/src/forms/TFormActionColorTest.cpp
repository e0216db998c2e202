#include "FormTestSupport.h"
#include "controls/TAdvSmoothTrackBar.h"
#include "controls/TMultiSlider.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmDialogCurve.h"
#include "document/TColorCurve.h"
#include "forms/actions/TFormActionColor.h"
#include "forms/actions/TFormLayout.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace formtest;

namespace {

// Builds the bytes of a curve file: the number 4, the curve count, then for each curve its point
// count and points. Pairs are given as (input, output). No length or range is checked, so callers
// must pass values that fit into 16 bits.
QByteArray acv(const std::vector<std::vector<std::pair<int, int>>>& curves) {
    QByteArray b;
    // Writes 16 bits with the high byte first, so 255 becomes 00 FF.
    auto w = [&b](int v) { b.append(char(v >> 8)); b.append(char(v & 0xFF)); };
    w(4);
    w(int(curves.size()));
    for (const auto& c : curves) {
        w(int(c.size()));
        // The output goes before the input: {0, 40} is stored as 00 28 00 00. Swapping the two
        // would break the check that the lifted curve maps 0 to 40.
        for (auto [x, y] : c) { w(y); w(x); }
    }
    return b;
}

class ColorForm : public testing::Test {
protected:
    // The engine blocks are reset first so that values from an earlier test cannot reach this one.
    // The curve list is allocated here and belongs to the fixture, which frees it in TearDown.
    void SetUp() override {
        resetEngineBlocks();
        ASSERT_TRUE(dir.isValid());
        keeper.CommonBlock->CurvesDir = dir.path() + "/";
        keeper.CurveFiles = new QStringList();
        window.resize(700, 900);
        host = new QWidget(&window);
        host->setGeometry(0, 0, 40, 880);
    }
    // The form has to go first, since it works with the keeper's curve list; the list is deleted
    // and its pointer cleared afterwards.
    void TearDown() override {
        form.reset();
        delete keeper.CurveFiles;
        keeper.CurveFiles = nullptr;
    }
    // Returns the full path, as the keeper's list expects it. The local QFile closes when the
    // function returns, so the content is on disk before a form tries to load it.
    QString writeCurve(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Replaces the fixture's form. ShowError is hooked up after construction, so errors lists only
    // messages raised later. When a form already exists, the new one is constructed before the old
    // one is destroyed; tests that need the opposite order call form.reset() first.
    TFormActionColor* make() {
        form.reset(new TFormActionColor(&window, host, &keeper));
        form->ShowError = [this](QWidget*, const QString& t) { errors << t; };
        return form.get();
    }
    // Selects through the list widget, as a user would. Qt reports no row change if the row is
    // already current, so picking the current mode again triggers nothing.
    void pickMode(int mode) { form->listBoxModes->List()->setCurrentRow(mode); }

    QTemporaryDir dir;
    BusScope bus;
    TDataKeeper keeper;
    QWidget window;
    QWidget* host = nullptr;
    std::unique_ptr<TFormActionColor> form;
    QStringList errors;
};

TEST_F(ColorForm, EveryModeShowsItsOwnGroup) {
    make();
    EXPECT_EQ(form->ActionName(), "Colors");
    EXPECT_EQ(keeper.ActionType, 2);
    // Indexed by mode. Mode 8 has no parameters and leaves just the mode list attached.
    const QStringList expected[15] = {
        {"Color modes", "Color params"}, {"Color modes", "Color params"}, {"Color modes", "Color params"},
        {"Color modes", "Color params"}, {"Color modes", "Gamma correction"}, {"Color modes", "Color params"},
        {"Color modes", "Color params"}, {"Color modes", "Color params"}, {"Color modes"},
        {"Color modes", "Color params"}, {"Color modes", "Color params"}, {"Color modes", "Temperature params"},
        {"Color modes", "Toning params"}, {"Color modes", "Curves"}, {"Color modes", "Correction image"}};
    // Several different groups share the caption "Color params", so the captions cannot tell them
    // apart. This table names the group itself: modes 0 to 3 use the slide group, 5 to 7 the
    // channel group, 9 the cast group and 10 the scale group.
    CollapsibleGroup* params[15] = {form->groupSlide, form->groupSlide, form->groupSlide, form->groupSlide,
                                    form->groupGamma, form->groupChannels, form->groupChannels, form->groupChannels,
                                    nullptr, form->groupCast, form->groupScale, form->groupTemperature,
                                    form->groupToning, form->groupCurves, form->groupCorrection};
    for (int mode = 0; mode < 15; ++mode) {
        pickMode(mode);
        EXPECT_EQ(keeper.ColorParams->ColorMode, mode);
        EXPECT_EQ(form->dxLayoutControl1->AttachedCaptions(), expected[mode]) << mode;
        if (params[mode]) {
            EXPECT_TRUE(form->dxLayoutControl1->IsAttached(params[mode])) << mode;
        }
    }
    // The slide group is relabelled rather than replaced: "H" sits on the first button in mode 2
    // and on the third in mode 3. Going back to mode 0 must restore "R" and the blue fill.
    pickMode(2);
    EXPECT_EQ(form->btnColorRed->Caption(), "H");
    EXPECT_EQ(form->trackGreen->FillColor(), TColor(0x808080));
    pickMode(3);
    EXPECT_EQ(form->btnColorBlue->Caption(), "H");
    EXPECT_EQ(form->trackBlue->FillColor(), TColor(0xC0C0C0));
    pickMode(0);
    EXPECT_EQ(form->btnColorRed->Caption(), "R");
    EXPECT_EQ(form->trackBlue->FillColor(), TColor(0xFF0000));
    pickMode(6);
    EXPECT_EQ(form->labMEAction->text(), "Max of");
}

// Cases run one after another on the same form and block without a reset, so a new case must
// change something from the state its predecessors left.
TEST_F(ColorForm, EachControlWritesItsFieldOnly) {
    make();
    struct Case {
        const char* what;
        std::function<void()> act;
        // The window in which bytes may change, not an exact count: storing 9 over a zero integer
        // alters a single byte of four. The scale case is 0x10 wide because the low and high green
        // entries lie 12 bytes apart, and 12 plus the 4 bytes of the second entry gives 16.
        int offset, width;
        std::function<void(const TkreColorParams*)> check;
    } cases[] = {
        {"mode list", [&] { pickMode(9); }, 0x00, 4, [](auto b) { EXPECT_EQ(b->ColorMode, 9); }},
        {"green channel", [&] { QTest::mouseClick(form->chkGreenME, Qt::LeftButton); }, 0x05, 1,
         [](auto b) { EXPECT_TRUE(b->ChannelOn[1]); }},
        {"percent of 255", [&] { form->rbtColorMPerc->click(); }, 0x07, 1, [](auto b) { EXPECT_FALSE(b->PercentOfPixel); }},
        {"green amount", [&] { form->trackGreen->Slider()->setValue(-30); }, 0x0C, 4,
         [](auto b) { EXPECT_EQ(b->ChannelAmount[1], -30); }},
        {"gamma blue", [&] { form->editGammaBlue->Edit()->setText("3.25"); }, 0x1C, 4,
         [](auto b) { EXPECT_FLOAT_EQ(b->Gamma[2], 3.25f); }},
        {"high range", [&] { QTest::mouseClick(form->chkHigh, Qt::LeftButton); }, 0x22, 1,
         [](auto b) { EXPECT_FALSE(b->RangeOn[2]); }},
        {"cast thumbs", [&] { form->trackCast->SetPosLeft(63.6); form->trackCast->SetPosRight(191.2); form->trackCast->OnChange(form->trackCast); },
         0x24, 8, [](auto b) { EXPECT_EQ(b->RangeLow, 63); EXPECT_EQ(b->RangeHigh, 192); }},
        {"cast colour middle", [&] { form->comboColorMiddle->PickColor(0x123456); }, 0x30, 4,
         [](auto b) { EXPECT_EQ(b->CastColor[1], 0x123456); }},
        {"scale green", [&] { form->trackScaleGreen->SetPosLeft(63.6); form->trackScaleGreen->SetPosRight(191.2); form->trackScaleGreen->OnChange(form->trackScaleGreen); },
         0x3C, 0x10, [](auto b) { EXPECT_EQ(b->ScaleHigh[1], 192); EXPECT_EQ(b->ScaleLow[1], 63); }},
        {"temperature", [&] { form->trackTemperature->Slider()->setValue(6500); }, 0x50, 8,
         [](auto b) { EXPECT_EQ(b->Temperature, 6500.0); }},
        {"toning source", [&] { form->rbtToningShortPal->click(); }, 0x58, 4, [](auto b) { EXPECT_EQ(b->ToningSource, 2); }},
        {"toning colour", [&] { form->comboColorToning->PickColor(0x00FF80); }, 0x5C, 4,
         [](auto b) { EXPECT_EQ(b->ToningColor, 0x00FF80); }},
        {"preserve luminance", [&] { QTest::mouseClick(form->chkToningPL, Qt::LeftButton); }, 0x60, 1,
         [](auto b) { EXPECT_FALSE(b->PreserveLuminance); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = bytesOf(keeper.ColorParams);
        c.act();
        const auto changed = changedOffsets(before, bytesOf(keeper.ColorParams));
        // A control that is not connected changes no byte and would leave the window check with
        // nothing to reject, so an actual change is demanded separately.
        EXPECT_FALSE(changed.empty());
        EXPECT_TRUE(onlyInside(changed, c.offset, c.width));
        // The right place can still hold a wrong value. Thumbs at 63.6 and 191.2 must arrive as 63
        // and 192: the low end is rounded down and the high end up.
        c.check(keeper.ColorParams);
    }
}

TEST_F(ColorForm, ConstructionShowsTheBlockAndWritesOnlyTheTemperature) {
    TkreColorParams* b = keeper.ColorParams;
    b->ColorMode = 10;
    b->ChannelAmount[0] = 40;
    b->Gamma[1] = 1.5f;
    b->ScaleLow[2] = 10;
    b->ScaleHigh[2] = 200;
    b->ToningSource = 1;
    // The one field that does not survive opening: 9000 is replaced by 1000 during construction,
    // and the eight bytes from 0x50 are the only ones allowed to differ.
    b->Temperature = 9000;
    const auto before = bytesOf(b);
    make();
    EXPECT_TRUE(onlyInside(changedOffsets(before, bytesOf(b)), 0x50, 8));
    EXPECT_EQ(b->Temperature, 1000.0);
    EXPECT_EQ(form->listBoxModes->ItemIndex(), 10);
    EXPECT_EQ(form->trackRed->Position(), 40);
    EXPECT_DOUBLE_EQ(form->editGammaGreen->FloatValue(), 1.5);
    EXPECT_EQ(form->trackScaleBlue->PosLeft(), 10);
    EXPECT_EQ(form->trackScaleBlue->PosRight(), 200);
    EXPECT_TRUE(form->rbtToningPalette->isChecked());
    EXPECT_EQ(form->dxLayoutControl1->AttachedCaptions(), QStringList({"Color modes", "Color params"}));
}

// Switching off green would leave red alone, so the form turns blue on to keep two channels
// active. The ranges follow another rule: low and middle can be switched off, but the click on
// high, by then the last one, has no effect.
TEST_F(ColorForm, AtLeastTwoChannelsAndOneRangeStayOn) {
    keeper.ColorParams->ChannelOn[0] = true;
    keeper.ColorParams->ChannelOn[1] = true;
    keeper.ColorParams->ChannelOn[2] = false;
    make();
    QTest::mouseClick(form->chkGreenME, Qt::LeftButton);
    EXPECT_TRUE(form->chkRedME->Checked());
    EXPECT_FALSE(form->chkGreenME->Checked());
    EXPECT_TRUE(form->chkBlueME->Checked());
    EXPECT_TRUE(keeper.ColorParams->ChannelOn[0]);
    EXPECT_FALSE(keeper.ColorParams->ChannelOn[1]);
    EXPECT_TRUE(keeper.ColorParams->ChannelOn[2]);

    QTest::mouseClick(form->chkLow, Qt::LeftButton);
    QTest::mouseClick(form->chkMiddle, Qt::LeftButton);
    QTest::mouseClick(form->chkHigh, Qt::LeftButton);
    EXPECT_TRUE(form->chkHigh->Checked());
    EXPECT_FALSE(keeper.ColorParams->RangeOn[0]);
    EXPECT_FALSE(keeper.ColorParams->RangeOn[1]);
    EXPECT_TRUE(keeper.ColorParams->RangeOn[2]);
}

TEST_F(ColorForm, LinkedSlidersMoveTogether) {
    make();
    pickMode(0);
    QTest::mouseClick(form->btnColorRed, Qt::LeftButton);
    QTest::mouseClick(form->btnColorBlue, Qt::LeftButton);
    ASSERT_TRUE(form->btnColorRed->Down());
    ASSERT_TRUE(form->btnColorBlue->Down());
    // Green is not linked, so it keeps -20 while red takes blue along to 40.
    form->trackGreen->Slider()->setValue(-20);
    form->trackRed->Slider()->setValue(40);
    EXPECT_EQ(form->trackBlue->Position(), 40);
    EXPECT_EQ(keeper.ColorParams->ChannelAmount[0], 40);
    EXPECT_EQ(keeper.ColorParams->ChannelAmount[1], -20);
    EXPECT_EQ(keeper.ColorParams->ChannelAmount[2], 40);
    // Linking the third slider as well sets the three unequal values 40, -20 and 40 back to a
    // common 0, in the sliders and in the block.
    QTest::mouseClick(form->btnColorGreen, Qt::LeftButton);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(form->SlideSliders[c]->Position(), 0) << c;
        EXPECT_EQ(keeper.ColorParams->ChannelAmount[c], 0) << c;
    }
}

TEST_F(ColorForm, NarrowTemperatureRangeWritesThePositionShown) {
    make();
    pickMode(11);
    form->trackTemperature->Slider()->setValue(30000);
    EXPECT_EQ(keeper.ColorParams->Temperature, 30000.0);
    // The narrower range ends at 15000, below the current 30000. The slider is pushed to its new
    // maximum, and the block and the fill colour must follow it instead of keeping the old value.
    form->rgpTemperature->Button(1)->click();
    EXPECT_EQ(form->trackTemperature->Max(), 15000);
    EXPECT_EQ(form->trackTemperature->Position(), 15000);
    EXPECT_EQ(keeper.ColorParams->Temperature, 15000.0);
    EXPECT_EQ(form->trackTemperature->FillColor(), kreUtilColorFromTemperature(15000));
}

TEST_F(ColorForm, CurvesAreHandedOverForTheFormsLife) {
    const QString a = writeCurve("lift.acv", acv({{{0, 40}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}},
                                                 {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}}));
    // Four bytes, just the length of the header acv() writes and with no points after it, so
    // loading has to fail.
    const QString bad = writeCurve("bad.acv", QByteArray::fromHex("00030005"));
    *keeper.CurveFiles << a << bad;
    // Index and mode are set before make() because the form loads the selected curve during
    // construction.
    keeper.CurveIndex = 0;
    keeper.ColorParams->ColorMode = 13;
    make();
    // A new form starts from the stored curve.
    ASSERT_NE(keeper.ColorCurve, nullptr);
    EXPECT_EQ(keeper.ColorCurve->Tables[0][0], 40);
    EXPECT_EQ(form->curvesListBox->Count(), 2);
    EXPECT_EQ(form->curvesListBox->Caption(0), "lift");
    EXPECT_EQ(form->curvesListBox->ItemIndex(), 0);
    EXPECT_EQ(form->listBoxModes->ItemIndex(), 13);

    // A file that cannot be read keeps the old tables and says so.
    form->curvesListBox->List()->setCurrentRow(1);
    // The index moves to the unreadable file although the tables still come from the previous one,
    // so selection and tables may differ after an error.
    EXPECT_EQ(keeper.CurveIndex, 1);
    EXPECT_EQ(keeper.ColorCurve->Tables[0][0], 40);
    EXPECT_EQ(errors.size(), 1);

    // The curve belongs to the form. Its destructor must clear the keeper's pointer, or the keeper
    // would go on pointing at freed tables.
    form.reset();
    EXPECT_EQ(keeper.ColorCurve, nullptr);
}

TEST_F(ColorForm, ChangeCurveSavesANewFileAndReloadsTheSelected) {
    const QString a = writeCurve("base.acv", acv({{{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}},
                                                 {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}}));
    *keeper.CurveFiles << a;
    keeper.ColorParams->ColorMode = 13;
    make();
    int runs = 0;
    // No page, no dialog.
    form->RunCurveDialog = [&](TfrmDialogCurve*) { ++runs; return 2; };
    QTest::mouseClick(form->btnChangeCurve, Qt::LeftButton);
    EXPECT_EQ(runs, 0);

    // Declared before the layer so that it outlives it.
    TIEBitmap bitmap(16, 16);
    TImageContainer layer;
    ASSERT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
    bus.main.current = &layer;
    // Discard: the edits are dropped.
    form->RunCurveDialog = [&](TfrmDialogCurve* d) {
        ++runs;
        d->Curve->ResetChannel(1);
        d->Curve->addPoint(TPoint(100, 200), 1);
        return 2;
    };
    QTest::mouseClick(form->btnChangeCurve, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    // Two points are the end points from base.acv; a leaked edit would show as a third or as a
    // changed count.
    EXPECT_EQ(keeper.ColorCurve->PointCount[1], 2);
    EXPECT_EQ(keeper.CurveFiles->size(), 1);

    // Plays the user who accepts: adds a point, types a name with surrounding blanks and presses
    // the button. Returning the dialog's own CloseResult lets the form see what accepting really
    // produced. The blanks must not reach the file name.
    form->RunCurveDialog = [&](TfrmDialogCurve* d) {
        d->Curve->addPoint(TPoint(100, 200), 1);
        d->editCurveName->setText("  brighter ");
        d->btnAcceptClick();
        return d->CloseResult;
    };
    QTest::mouseClick(form->btnChangeCurve, Qt::LeftButton);
    ASSERT_EQ(keeper.CurveFiles->size(), 2);
    EXPECT_EQ(keeper.CurveFiles->at(1), dir.filePath("brighter.acv"));
    EXPECT_EQ(keeper.CurveIndex, 1);
    EXPECT_EQ(form->curvesListBox->Caption(1), "brighter");
    EXPECT_EQ(form->curvesListBox->ItemIndex(), 1);
    EXPECT_EQ(form->listBoxModes->ItemIndex(), 13);
    // Two end points plus (100, 200) make three, which shows that the new curve is now the one in
    // use.
    EXPECT_EQ(keeper.ColorCurve->PointCount[1], 3);
    EXPECT_TRUE(QFile::exists(dir.filePath("brighter.acv")));
}

TEST_F(ColorForm, EmptyCurveListGivesIdentityCurves) {
    keeper.ColorParams->ColorMode = 13;
    // An index beyond the empty list must be tolerated. The dialog's edit is discarded later, and
    // with no file to reload the four tables must map each value to itself.
    keeper.CurveIndex = 3;
    make();
    EXPECT_EQ(form->curvesListBox->Count(), 0);
    TIEBitmap bitmap(4, 4);
    TImageContainer layer;
    ASSERT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
    bus.main.current = &layer;
    form->RunCurveDialog = [](TfrmDialogCurve* d) { d->Curve->addPoint(TPoint(10, 200), 0); return 2; };
    QTest::mouseClick(form->btnChangeCurve, Qt::LeftButton);
    for (int c = 0; c < 4; ++c)
        for (int x = 0; x < 256; ++x) ASSERT_EQ(keeper.ColorCurve->Tables[c][x], x);
}

TEST_F(ColorForm, StatisticsAreCollectedOnlyWhenBothSidesWere) {
    TIEBitmap b1(8, 8), b2(8, 8);
    b1.Fill(0x204060);
    b2.Fill(0x80A0C0);
    TImageContainer page1, page2;
    ASSERT_EQ(page1.CreateQuillmoorImage(&b1), 0);
    ASSERT_EQ(page2.CreateQuillmoorImage(&b2), 0);
    // The current page is the source and the row chosen in mView, here page2 at index 1, is the
    // target. The form remembers the pair by the surface ids of both.
    bus.main.pages = {&page1, &page2};
    bus.main.current = &page1;
    keeper.ColorParams->ColorMode = 14;
    keeper.CorrectionImageIndex = 1;
    make();
    ASSERT_EQ(form->mView->count(), 2);
    EXPECT_EQ(form->mView->currentRow(), 1);
    EXPECT_EQ(form->labCCData->text(), "empty");
    QTest::mouseClick(form->btnColorCorrectionCollect, Qt::LeftButton);
    EXPECT_EQ(form->labCCData->text(), "collected.");
    EXPECT_EQ(form->SourceSurfaceId, page1.SurfaceId);
    EXPECT_EQ(form->TargetSurfaceId, page2.SurfaceId);

    // The same source page again: the pair is still known.
    form->UpdateData(&page1);
    // No full stop here: "collected." appears right after collecting, "collected" when a known
    // pair is recognised again.
    EXPECT_EQ(form->labCCData->text(), "collected");
    EXPECT_EQ(form->mView->currentRow(), 1);

    // The reference page closed: collecting finds no target and says nothing collected.
    bus.main.pages = {&page1};
    form->UpdateData(&page1);
    EXPECT_EQ(form->labCCData->text(), "empty");
    EXPECT_EQ(form->SourceSurfaceId, 0);
    // Another layer as source forgets the pair.
    bus.main.pages = {&page1, &page2};
    form->UpdateData(&page2);
    EXPECT_EQ(form->SourceSurfaceId, 0);
    EXPECT_EQ(form->labCCData->text(), "empty");
}

TEST_F(ColorForm, CurveModeAppliedAfterTheFormIsGone) {
    // The first curve halves the range, taking 255 to 128, so a white pixel shows at once whether
    // the tables were applied.
    const QString a = writeCurve("dark.acv", acv({{{0, 0}, {255, 128}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}},
                                                 {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}}));
    *keeper.CurveFiles << a;
    keeper.ColorParams->ColorMode = 13;
    TIEBitmap bitmap(4, 4);
    bitmap.Fill(0xFFFFFF);
    TImageContainer layer;
    ASSERT_EQ(layer.CreateQuillmoorImage(&bitmap), 0);
    make();
    form->curvesListBox->List()->setCurrentRow(0);
    form.reset();   // the tables are freed; the engine was told first
    kreSetAction(1);
    kreApplyOnImage(nullptr, katWholeImage);   // must not read freed tables (run under ASan)
    // With the form gone no tables are available, and the pixel has to stay white.
    EXPECT_EQ(bitmap.Pixel(0, 0), TColor(0xFFFFFF));
    make();   // a new form hands the stored curve over again
    kreApplyOnImage(nullptr, katWholeImage);
    // The low byte of a TColor is red. The bitmap itself is read, since the layer works directly
    // on it.
    EXPECT_EQ(bitmap.Pixel(0, 0) & 0xFF, 128u);
}

}  // namespace

namespace {

// Two forms can overlap on one keeper, the newer one having replaced the curve pointer. A closing
// form may clear that pointer only while it still refers to its own curve. Raw pointers are used
// because the fixture holds a single form.
TEST_F(ColorForm, AnOlderFormNeverFreesTheNewerFormsCurve) {
    auto* first = new TFormActionColor(&window, host, &keeper);
    TColorCurve* firstCurve = keeper.ColorCurve;
    auto* second = new TFormActionColor(&window, host, &keeper);
    TColorCurve* secondCurve = keeper.ColorCurve;
    ASSERT_NE(firstCurve, secondCurve);
    delete first;
    EXPECT_EQ(keeper.ColorCurve, secondCurve);
    EXPECT_EQ(keeper.ColorCurve->Tables[2][77], 77);   // still alive and readable
    delete second;
    EXPECT_EQ(keeper.ColorCurve, nullptr);
}

}  // namespace
