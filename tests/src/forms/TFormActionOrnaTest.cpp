/*
 * Drives the ornament action form through its controls, with real mouse and key events where they
 * matter, and compares the keeper's settings, the visible parts of the form and the messages it
 * sends. The fixture connects a spy to signal 2 before a form can exist, so messages sent during
 * construction are recorded too; tests that count messages clear the spy just before the step they
 * measure. Settings live in the keeper and outlast each form: what a test sets before make() is
 * the form's starting state, and what one form leaves behind meets the next.
 */
#include "FormTestSupport.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "controls/TShape.h"
#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "forms/actions/TFormActionOrna.h"
#include "forms/actions/TFormLayout.h"
#include "gui/TAdvSmoothListBox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <memory>

using namespace formtest;

namespace {

// What reaches signal 2: the code and the kind text (or "" without data).
struct AssistorSpy {
    std::vector<std::pair<int, QString>> calls;
    std::vector<void*> refreshed;
    // Code 3 carries a pointer to an object, so only its address is kept; reading it as characters
    // would be wrong. For the other codes the data is text and is copied at once, so the record
    // does not depend on how long the sender keeps it.
    void* slot(int code, void* data) {
        if (code == 3) refreshed.push_back(data);
        calls.emplace_back(code, code == 3 || !data ? QString() : QString::fromLatin1(static_cast<const char*>(data)));
        return nullptr;
    }
};

class OrnaForm : public testing::Test {
protected:
    void SetUp() override {
        sigbus::Connect(2, sigbus::TSlotMethod(&spy, &AssistorSpy::slot));
        window.resize(700, 1000);
        host = new QWidget(&window);
        host->setGeometry(0, 0, 40, 980);
    }
    std::unique_ptr<TFormActionOrna> make() { return std::make_unique<TFormActionOrna>(&window, host, &keeper); }
    // Selects through the inner list, which reports a change only if the row differs from the
    // current one. Picking the same row twice does nothing.
    static void pick(TAdvSmoothListBox* list, int row) { list->List()->setCurrentRow(row); }
    structOrnaSettings& s() { return *keeper.OrnaSettings; }
    BusScope bus;
    AssistorSpy spy;
    TDataKeeper keeper;
    QWidget window;
    QWidget* host = nullptr;
};

} // namespace

TEST_F(OrnaForm, EachKindShowsItsGroupsPageAndWidthAndAsksForTheGridOnlyInTileMode) {
    auto form = make();
    EXPECT_EQ(form->ActionName(), "Ornaments");
    EXPECT_EQ(keeper.ActionType, 5);
    // Making the form disables the special shapes once, and PrepareToClose at the end of the test
    // enables them once, so the two messages stay paired.
    EXPECT_EQ(bus.main.count(BUS_DISABLE_SPECIAL_SHAPES), 1);
    ASSERT_EQ(form->listBoxModes->Count(), 15);
    EXPECT_EQ(form->listBoxModes->Caption(13), "Interactive  L-systems");
    struct Case {
        int mode;
        QStringList groups;
        QWidget* page;   // null: no page shown
        bool symmetryPoint;
        int width;
    };
    const QStringList params = {"Symmetry", "Brush selection", "Ornament params"};
    // Neighbouring cases name different kinds, so each pick is a real change. Width is 222 for
    // kind 13 and 170 for the others listed.
    const Case cases[] = {
        {2, params, nullptr, true, 170},
        {3, params, form->pageMirror, true, 170}, {8, params, nullptr, true, 170},
        {9, params, form->pageRepeater, true, 170}, {10, params, form->pageTiles, false, 170},
        {11, {"Symmetry", "Brush selection"}, nullptr, false, 170},
        {12, params, form->pageCells, false, 170}, {13, params, form->pageLSystem, false, 222},
        {14, {"Symmetry", "Brush selection", "Option unavailable"}, nullptr, false, 170},
        {0, params, nullptr, true, 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Drops what earlier picks sent, so the comparison below sees the messages of this one
        // pick, in order: for kind 10 a delete followed by a create.
        spy.calls.clear();
        pick(form->listBoxModes, c.mode);
        EXPECT_EQ(s().Mode, c.mode);
        EXPECT_EQ(form->dxLayoutControl1->AttachedCaptions(), c.groups);
        EXPECT_EQ(form->width(), c.width);
        // The form is never shown here. isVisibleTo() asks whether the panel would be visible if
        // the form were, where isVisible() would be false throughout.
        EXPECT_EQ(form->panOrnaSubSP->isVisibleTo(form.get()), c.symmetryPoint);
        EXPECT_EQ(form->pageOrnaSub->isVisibleTo(form.get()), c.page != nullptr);
        if (c.page) {
            EXPECT_EQ(form->pageOrnaSub->currentWidget(), c.page);
        }
        // The grid goes at every change and comes back in tile mode only.
        std::vector<std::pair<int, QString>> expected = {{BUS_ASSISTOR_DELETE, QStringLiteral("GRID")}};
        if (c.mode == 10) expected.emplace_back(BUS_ASSISTOR_CREATE, QStringLiteral("GRID"));
        EXPECT_EQ(spy.calls, expected);
        EXPECT_EQ(form->AssistorKind, c.mode == 10 ? "GRID" : "");
    }
    EXPECT_EQ(form->panNA->text(), "Option not implemented.");
    form->PrepareToClose();
    EXPECT_EQ(bus.main.count(BUS_ENABLE_SPECIAL_SHAPES), 1);
}

TEST_F(OrnaForm, AFormOpenedInLSystemModeIsWideAndAResizeKeepsIt) {
    s().Mode = 13;
    auto form = make();
    // Mode 13 needs 222, so the form must turn down the narrower width asked for from outside.
    form->resize(170, form->height());   // as the left bar sizes every new form
    EXPECT_EQ(form->width(), 222);
}

TEST_F(OrnaForm, ControlsWriteTheirFieldsAndTilesRefreshTheGridWithTheCurrentLayer) {
    static int layerStandIn = 0;   // only handed on, never read
    auto* layer = reinterpret_cast<TImageContainer*>(&layerStandIn);
    // Has to be set before the tile counts change, because the refresh message carries the layer
    // that is current at that time.
    bus.main.current = layer;
    auto form = make();
    // Order matters for the paired buttons: manual comes before automatic and starting point
    // before image centre, so each click moves away from the state just set. The factors are
    // compared with float literals, as 0.7f and the double 0.7 are not equal.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> check;
    } cases[] = {
        {"mirror angle", [&] { form->editOrnaAngleMirror->Edit()->setText("60"); }, [&] { return s().AngleMirror == 60.0; }},
        {"repeat angle", [&] { form->editOrnaAngleRepeat->Edit()->setText("-30"); }, [&] { return s().AngleRepeat == -30.0; }},
        {"reps", [&] { form->editOrnaManReps->Edit()->setText("7"); }, [&] { return s().ManualReps == 7; }},
        {"manual", [&] { form->rbtOrnaManual->click(); }, [&] { return s().AutoReps == 0; }},
        {"automatic", [&] { form->rbtOrnaAuto->click(); }, [&] { return s().AutoReps == 1; }},
        {"starting point", [&] { form->rbtOrnaStPoint->click(); }, [&] { return s().ImageCenter == 1; }},
        {"image centre", [&] { form->rbtOrnaImageCenter->click(); }, [&] { return s().ImageCenter == 0; }},
        {"pattern brush", [&] { form->rbtBrushPattern->click(); }, [&] { return s().BrushCurrent == 0; }},
        {"tile symmetry", [&] { form->tilesISButtons->button(3)->click(); }, [&] { return s().TilesIS == 3; }},
        {"spacing", [&] { form->editCellSpacing->Edit()->setText("44"); }, [&] { return s().CellSpacing == 44; }},
        {"random", [&] { form->editCellRandom->Edit()->setText("9"); }, [&] { return s().CellRandom == 9; }},
        {"rotate", [&] { form->editCellRotate->Edit()->setText("2"); }, [&] { return s().CellRotate == 2; }},
        {"iterations", [&] { form->editCfgIterations->Edit()->setText("5"); }, [&] { return s().Iterations == 5; }},
        {"length", [&] { form->editCfgLength->Edit()->setText("12"); }, [&] { return s().Length == 12; }},
        {"LF", [&] { form->editCfgLengthFactor->Edit()->setText("0.7"); }, [&] { return s().LengthFactor == 0.7f; }},
        {"WF", [&] { form->editCfgWidthFactor->Edit()->setText("1.5"); }, [&] { return s().WidthFactor == 1.5f; }},
        {"CF", [&] { form->editCfgCapacityFactor->Edit()->setText("0.3"); }, [&] { return s().CapacityFactor == 0.3f; }},
        {"RA", [&] { form->editCfgRandAngle->Edit()->setText("0.4"); }, [&] { return s().RandAngle == 0.4f; }},
        {"LA+", [&] { form->editCfgLaiFactor->Edit()->setText("-0.5"); }, [&] { return s().LaiFactor == -0.5f; }},
        {"RA+", [&] { form->editCfgRaiFactor->Edit()->setText("0.2"); }, [&] { return s().RaiFactor == 0.2f; }},
        {"system", [&] { form->comboSystem->setCurrentIndex(2); },
         [&] { return s().Grammar == TFormActionOrna::PresetGrammar(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_TRUE(c.check());
    }
    // From here each of the two edits must send exactly one refresh, and both must carry the
    // layer's pointer.
    spy.calls.clear();
    form->editOrnaTilesX->Edit()->setText("5");
    EXPECT_EQ(s().TilesX, 5);
    form->editOrnaTilesY->Edit()->setText("6");
    EXPECT_EQ(s().TilesY, 6);
    EXPECT_EQ(spy.calls, (std::vector<std::pair<int, QString>>{{BUS_ASSISTOR_REFRESH, QString()}, {BUS_ASSISTOR_REFRESH, QString()}}));
    EXPECT_EQ(spy.refreshed, (std::vector<void*>{layer, layer}));
}

TEST_F(OrnaForm, CellsToggleBetweenGreenAndRed) {
    // One cell is off before the form is made, so the test sees both colours at the start and both
    // directions of the toggle.
    s().Cells[4] = 0;
    auto form = make();
    // TColor keeps red in the low byte: 0x0000FF is red for an off cell, 0x008000 green for one
    // that is on.
    EXPECT_EQ(form->Cells[4]->ShapeBrush().Color, TColor(0x0000FF));
    EXPECT_EQ(form->Cells[0]->ShapeBrush().Color, TColor(0x008000));
    // One click on each of the nine turns cell 4 from 0 to 1 and the other eight from 1 to 0.
    for (int i = 0; i < 9; ++i) QTest::mouseClick(form->Cells[i], Qt::LeftButton);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s().Cells[i], i == 4 ? 1 : 0) << i;
    EXPECT_EQ(form->Cells[4]->ShapeBrush().Color, TColor(0x008000));
    EXPECT_EQ(form->Cells[1]->ShapeBrush().Color, TColor(0x0000FF));
    // The grid positions: cell 1 upper left, 4 middle right, 7 lower left.
    EXPECT_LT(form->Cells[1]->x(), form->Cells[0]->x());
    EXPECT_GT(form->Cells[4]->x(), form->Cells[0]->x());
    EXPECT_GT(form->Cells[7]->y(), form->Cells[0]->y());
}

TEST_F(OrnaForm, APatternReachesTheSettingsOnlyWithAccAndNeverEmpty) {
    auto form = make();
    EXPECT_EQ(form->edBrushPattern->text(), "1,2");
    EXPECT_EQ(form->labBrushPattern->text(), "1,2");
    form->edBrushPattern->clear();
    // A comma is refused as well when it would follow another. After "3," the x and its comma drop
    // out, "4," is taken, the 0 and its comma drop out, and 5 ends the text as 3,4,5.
    QTest::keyClicks(form->edBrushPattern, "3,x,4,0,5");   // letters and 0 are refused as typed
    EXPECT_EQ(form->edBrushPattern->text(), "3,4,5");
    // Typing alone leaves the stored pattern as it was; it is taken over by the button's handler,
    // called directly below.
    EXPECT_EQ(s().BrushPattern, "1,2");
    form->btnAcceptPattern->OnClick(form->btnAcceptPattern);
    EXPECT_EQ(s().BrushPattern, "3,4,5");
    EXPECT_EQ(form->labBrushPattern->text(), "3,4,5");
    form->edBrushPattern->clear();
    // An empty pattern is turned down: the settings keep 3,4,5 and the label says so instead of
    // going blank.
    form->btnAcceptPattern->OnClick(form->btnAcceptPattern);
    EXPECT_EQ(s().BrushPattern, "3,4,5");
    EXPECT_TRUE(form->labBrushPattern->text().contains("kept"));
}

TEST_F(OrnaForm, AReopenedFormShowsPlantOneAndResetsTheGrammar) {
    {
        // This form is gone at the end of the block, so the second one can know about system 3 and
        // spacing 55 only from the keeper.
        auto form = make();
        EXPECT_EQ(s().Grammar, TFormActionOrna::PresetGrammar(0));
        form->comboSystem->setCurrentIndex(3);
        EXPECT_EQ(s().Grammar, TFormActionOrna::PresetGrammar(3));
        form->editCellSpacing->Edit()->setText("55");
    }
    auto form = make();
    EXPECT_EQ(form->comboSystem->currentText(), "Plant 1");
    // The system's number is not restored: the box goes back to its first entry, and the stored
    // grammar has to follow it, or the form would show Plant 1 while another grammar was in
    // effect.
    EXPECT_EQ(s().Grammar, TFormActionOrna::PresetGrammar(0));
    EXPECT_EQ(form->editCellSpacing->IntValue(), 55);   // the rest as last set
}

// A press on a kind widens or narrows the form under the pointer; the list then still
// highlights the kind in effect, whichever way the width went, whether or not the pointer
// reports a move where it was pressed before the release.
TEST_F(OrnaForm, AClickedKindStaysHighlightedWhenTheFormChangesWidth) {
    window.show();
    // The clicks are aimed at row positions on screen, which need a window that is really shown
    // and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const bool moved : {true, false}) {
        // Each round starts from kind 0, so the first click on 12 is a change in both rounds.
        s().Mode = 0;
        auto form = make();
        form->show();
        QListWidget* list = form->listBoxModes->List();
        // Covers both directions: 12 to 13 widens the form from 170 to 222, 13 to 12 and 13 to 0
        // narrow it again.
        for (const int kind : {12, 13, 12, 13, 0, 13}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (moved ? " moved" : ""));
            list->scrollToBottom();   // where the form's width moves the rows
            // Taken before the press, because the press may change the width and shift the rows.
            // Move and release use the same point, which by then can lie over a different row; the
            // selection must not follow it.
            const QPoint at = list->visualItemRect(list->item(kind)).center();
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
            if (moved) QTest::mouseMove(list->viewport(), at);
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
            EXPECT_EQ(s().Mode, kind);
            EXPECT_EQ(form->width(), TFormActionOrna::WidthFor(kind));
            EXPECT_EQ(form->listBoxModes->ItemIndex(), kind);
            const QList<QListWidgetItem*> selected = list->selectedItems();
            // Fatal, as front() on an empty selection would be undefined.
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(list->row(selected.front()), kind);
        }
    }
}
