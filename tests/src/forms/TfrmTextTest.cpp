// The text panel in the real main window: opened from the right bar and the Tools menu,
// each control driven as a painter drives it writes its field of the keeper's text
// settings, and the text shapes paint with what it holds.
#include "../app/QuillmoorTestSupport.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/structTextSettings.h"
#include "forms/tools/TfrmText.h"
#include "gui/CollapsibleGroup.h"
#include "gui/FontNameCombo.h"

#include <QAction>
#include <QApplication>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Takes text instead of a number so that fractions such as 0.25 can be entered; Return commits the
// entry.
void type(TqlSpinSlider* s, const QString& value) {
    s->Edit()->setText(value);
    QTest::keyClick(s->Edit(), Qt::Key_Return);
}

// Press and release land on the same point, the button's centre, so the release falls inside the
// button.
void clickButton(TqlButton* b) {
    QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
    QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
}

// The folder is declared before the window that uses its path, so it is also destroyed after it.
// The panel and settings pointers are borrowed from the window and its keeper and must not be used
// once the window is gone. Building this shows the main window but not the text panel.
struct Panel {
    ProgramFolder folder;
    TfrmQuillmoor w{nullptr, folder.path()};
    TfrmText* panel = nullptr;
    structTextSettings* t = nullptr;
    Panel() {
        w.show();
        panel = qobject_cast<TfrmText*>(w.delegateRIB->TextPanel);
        t = w.dataKeeper->TextSettings;
    }
    // The button toggles the panel, so a second call would hide it again. Tests that expect a
    // control to write its field call this first, because the panel stores nothing before its
    // first show.
    void open() {
        clickButton(w.ribText);
        QApplication::processEvents();
    }
};

} // namespace

TEST(TfrmText, TxAndToolsTextOpenThePanelWhichShowsTheSettings) {
    Panel p;
    ASSERT_NE(p.panel, nullptr);
    EXPECT_TRUE(p.w.ribText->isEnabled());
    EXPECT_FALSE(p.panel->isVisible());
    p.open();
    EXPECT_TRUE(p.panel->isVisible());
    EXPECT_EQ(p.panel->windowTitle(), QStringLiteral("Text tool"));
    // The panel is hidden again so that the menu action below is seen to open it by itself.
    clickButton(p.w.ribText);
    EXPECT_FALSE(p.panel->isVisible());
    QAction* tools = p.w.menuHolder->ActionByName(QStringLiteral("ActionToolText"));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F2));
    tools->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(p.panel->isVisible());

    EXPECT_EQ(p.panel->editText->text(), QStringLiteral("Sample text"));
    EXPECT_EQ(p.panel->editFontSize->IntValue(), 20);
    EXPECT_TRUE(p.panel->comboFontName->StyleButton(FontNameCombo::Bold)->isChecked());
    EXPECT_FALSE(p.panel->comboFontName->StyleButton(FontNameCombo::Italic)->isChecked());
    EXPECT_TRUE(p.panel->rbtArc->isChecked());
    EXPECT_TRUE(p.panel->rbtLeft->isChecked());
    EXPECT_TRUE(p.panel->rbtCurveFix->isChecked());
    EXPECT_TRUE(p.panel->chkAntialias->Checked());
    EXPECT_TRUE(p.panel->chkAutoRotate->Checked());
    // These two are hidden because automatic rotation is on and the fixed curve mode is chosen.
    // The check means something only while the panel is open, since isVisible is false for each
    // child of a hidden window.
    EXPECT_FALSE(p.panel->editCharAngle->isVisible());
    EXPECT_FALSE(p.panel->editCurveAF->isVisible());
    // The setting is a float, and 0.7f widened to double is about 0.69999999, too far from the
    // double 0.7 for this comparison, so the expected value is widened in the same way.
    EXPECT_DOUBLE_EQ(p.panel->editCurveAF->FloatValue(), double(0.7f));
    EXPECT_EQ(p.panel->memoText->toPlainText().split(QLatin1Char('\n')), *p.t->MemoLines);
    EXPECT_EQ(p.panel->comboFontName->Preview()->text(), QStringLiteral("Lorem ipsum"));
    EXPECT_EQ(p.panel->memoText->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

TEST(TfrmText, TahomaShowsItsStandInAndStaysInTheRecordUntilThePainterPicks) {
    Panel p;
    p.open();
    // Three names are kept apart: the family in the record, the name the combo reports, and the
    // family Qt really draws with, which QFontInfo resolves. Where Tahoma is not installed the
    // third differs, and merely opening the panel must not write it into the record.
    EXPECT_EQ(p.t->Font->family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(p.panel->comboFontName->FontName(), QStringLiteral("Tahoma"));
    EXPECT_EQ(p.panel->comboFontName->ShownFamily(), QFontInfo(QFont(QStringLiteral("Tahoma"))).family());
    QFontComboBox* combo = p.panel->comboFontName->Combo();
    const int serif = combo->findText(QStringLiteral("DejaVu Serif"));
    // findText gives -1 for a missing family, so without DejaVu Serif on the machine the test
    // stops here.
    ASSERT_GE(serif, 0);
    combo->setCurrentIndex(serif);
    EXPECT_EQ(p.t->Font->family(), QStringLiteral("DejaVu Serif"));
}

TEST(TfrmText, EveryListedFamilyGivesAnOutline) {
    Panel p;
    QFontComboBox* combo = p.panel->comboFontName->Combo();
    // An empty list would let the loop pass without checking anything.
    ASSERT_GT(combo->count(), 0);
    for (int i = 0; i < combo->count(); ++i) {
        QFont f(combo->itemText(i));
        // A pixel size keeps the outline independent of the screen's resolution.
        f.setPixelSize(24);
        QPainterPath path;
        path.addText(0, 0, f, QStringLiteral("Quillmoor"));
        EXPECT_FALSE(path.isEmpty()) << combo->itemText(i).toStdString();
    }
}

TEST(TfrmText, NothingIsStoredBeforeTheFirstShow) {
    Panel p;
    // One control of each kind is changed while the panel is still hidden: a line edit, a radio
    // button, a check label and a slider. The record must keep its starting values.
    p.panel->editText->setText(QStringLiteral("changed"));
    p.panel->rbtVertical->click();
    QTest::mouseClick(p.panel->chkFlip, Qt::LeftButton);
    type(p.panel->editFontSize, QStringLiteral("55"));
    EXPECT_EQ(p.t->Text, QStringLiteral("Sample text"));
    EXPECT_EQ(p.t->ShapedMode, 0);
    EXPECT_EQ(p.t->Flip, 0);
    EXPECT_EQ(p.t->Font->pointSize(), 20);
    p.open();
    // This text differs from both the sample and the earlier one, so the line edit is sure to
    // signal a change, since setText with equal text signals nothing.
    p.panel->editText->setText(QStringLiteral("now"));
    EXPECT_EQ(p.t->Text, QStringLiteral("now"));
}

TEST(TfrmText, EachControlWritesItsField) {
    Panel p;
    p.open();
    structTextSettings* t = p.t;
    using Check = std::function<bool()>;
    // The first function drives the control and the second reads the field back afterwards; the
    // name identifies the case in a failure.
    struct Case {
        const char* control;
        std::function<void()> act;
        Check field;
    };
    // The cases share one panel and run in order, so each builds on those before it. Automatic
    // rotation is switched off before the character angle is typed, and Adjust is chosen before
    // its factor, so both editors are showing by then. The border check expects the 5 typed just
    // before it, and the italic case expects the bold the font started with. Moving a case can
    // therefore change what it should find. The factor 0.25 is exact in a float, so plain equality
    // works.
    const Case cases[] = {
        {"editText", [&] { p.panel->editText->setText(QStringLiteral("Quillmoor")); },
         [&] { return t->Text == QStringLiteral("Quillmoor"); }},
        {"editFontSize", [&] { type(p.panel->editFontSize, QStringLiteral("48")); }, [&] { return t->Font->pointSize() == 48; }},
        {"chkAntialias", [&] { QTest::mouseClick(p.panel->chkAntialias, Qt::LeftButton); }, [&] { return t->Antialias == 0; }},
        {"editAngle", [&] { type(p.panel->editAngle, QStringLiteral("30")); }, [&] { return t->Angle == 30.0; }},
        {"chkFlip", [&] { QTest::mouseClick(p.panel->chkFlip, Qt::LeftButton); }, [&] { return t->Flip == 1; }},
        {"chkAutoRotate", [&] { QTest::mouseClick(p.panel->chkAutoRotate, Qt::LeftButton); }, [&] { return t->AutoRotate == 0; }},
        {"editCharAngle", [&] { type(p.panel->editCharAngle, QStringLiteral("270")); }, [&] { return t->CharAngle == 270.0; }},
        {"chkClockwise", [&] { QTest::mouseClick(p.panel->chkClockwise, Qt::LeftButton); }, [&] { return t->Clockwise == 0; }},
        {"rbtEllipse", [&] { p.panel->rbtEllipse->click(); }, [&] { return t->ShapedMode == 1; }},
        {"rbtVertical", [&] { p.panel->rbtVertical->click(); }, [&] { return t->ShapedMode == 3; }},
        {"editBorder value", [&] { type(p.panel->editBorder, QStringLiteral("5")); }, [&] { return t->Border == 5; }},
        {"editBorder check", [&] { QTest::mouseClick(p.panel->editBorder->CheckLabel(), Qt::LeftButton); },
         [&] { return t->BorderOn == 1 && t->Border == 5; }},
        {"rbtCurveRepeat", [&] { p.panel->rbtCurveRepeat->click(); }, [&] { return t->CurveMode == 2; }},
        {"rbtCurveAdjust", [&] { p.panel->rbtCurveAdjust->click(); }, [&] { return t->CurveMode == 1; }},
        {"chkCurveSpline", [&] { QTest::mouseClick(p.panel->chkCurveSpline, Qt::LeftButton); }, [&] { return t->CurveSpline == 1; }},
        {"chkCurveClosed", [&] { QTest::mouseClick(p.panel->chkCurveClosed, Qt::LeftButton); }, [&] { return t->CurveClosed == 1; }},
        {"editCurveAF", [&] { type(p.panel->editCurveAF, QStringLiteral("0.25")); }, [&] { return t->CurveAF == 0.25f; }},
        {"rbtRight", [&] { p.panel->rbtRight->click(); }, [&] { return t->MemoAlign == 2; }},
        {"rbtCenter", [&] { p.panel->rbtCenter->click(); }, [&] { return t->MemoAlign == 1; }},
        {"chkMemoBorder", [&] { QTest::mouseClick(p.panel->chkMemoBorder, Qt::LeftButton); }, [&] { return t->MemoBorder == 1; }},
        {"memoText", [&] { p.panel->memoText->setPlainText(QStringLiteral("  abc  \none\n\n\tlast\x01")); },
         [&] {
             // Spaces, the tab and the control character are stripped from the ends of the lines,
             // but the blank line between them stays, so the memo gives four entries with the
             // third empty.
             return *t->MemoLines == QStringList{QStringLiteral("abc"), QStringLiteral("one"), QString(), QStringLiteral("last")};
         }},
        {"italic button", [&] { p.panel->comboFontName->StyleButton(FontNameCombo::Italic)->click(); },
         [&] { return t->Font->italic() && t->Font->bold(); }},
        {"font name", [&] { p.panel->comboFontName->Combo()->setCurrentIndex(p.panel->comboFontName->Combo()->findText(QStringLiteral("DejaVu Sans Mono"))); },
         [&] { return t->Font->family() == QStringLiteral("DejaVu Sans Mono"); }},
    };
    // EXPECT lets the remaining cases run after a failure, though a later one may then fail only
    // because it relied on the earlier one.
    for (const Case& c : cases) {
        c.act();
        EXPECT_TRUE(c.field()) << c.control;
    }
}

TEST(TfrmText, EdgeCases) {
    // The character angle shows only without automatic rotation; a.f. only with Adjust FS.
    {
        // Each block builds its own window, so it starts from the default settings again.
        Panel p;
        p.open();
        QTest::mouseClick(p.panel->chkAutoRotate, Qt::LeftButton);
        EXPECT_TRUE(p.panel->editCharAngle->isVisible());
        QTest::mouseClick(p.panel->chkAutoRotate, Qt::LeftButton);
        EXPECT_FALSE(p.panel->editCharAngle->isVisible());
        p.panel->rbtCurveAdjust->click();
        EXPECT_TRUE(p.panel->editCurveAF->isVisible());
        p.panel->rbtCurveRepeat->click();
        EXPECT_FALSE(p.panel->editCurveAF->isVisible());
        // Adjust is chosen again so that the editor is showing when Fixed is clicked; otherwise
        // the check would pass on an editor that Repeat had already hidden.
        p.panel->rbtCurveAdjust->click();
        p.panel->rbtCurveFix->click();
        EXPECT_FALSE(p.panel->editCurveAF->isVisible());
    }
    // The bold button on a bold font takes bold off and leaves the others as shown.
    {
        Panel p;
        p.open();
        p.panel->comboFontName->StyleButton(FontNameCombo::Underline)->click();
        // Set behind the panel's back: the preview does not show it, so the next click clears it.
        p.t->Font->setItalic(true);
        // A click on one style button writes the state of the buttons as a set. Here bold goes
        // from on to off, underline stays on from the click above, and italic returns to off
        // because its button was never pressed.
        p.panel->comboFontName->StyleButton(FontNameCombo::Bold)->click();
        EXPECT_FALSE(p.t->Font->bold());
        EXPECT_TRUE(p.t->Font->underline());
        EXPECT_FALSE(p.t->Font->italic());
        EXPECT_FALSE(p.t->Font->strikeOut());
    }
    // An angle of 45.9 shows as 45.
    {
        ProgramFolder folder;
        TfrmQuillmoor w{nullptr, folder.path()};
        // The angle is set before the panel is built, because the constructor is what loads it.
        // This panel is made directly on the keeper, apart from the window's own, and as the last
        // local it is destroyed before the window it uses.
        w.dataKeeper->TextSettings->Angle = 45.9;
        TfrmText panel(&w, nullptr, w.dataKeeper);
        // The fraction is cut off, not rounded, which would give 46.
        EXPECT_EQ(panel.editAngle->IntValue(), 45);
    }
    // An emptied memo holds no lines.
    {
        Panel p;
        p.open();
        p.panel->memoText->clear();
        // Splitting an empty string in Qt gives one empty entry, so an emptied memo has to be
        // stored as a list with no entries at all.
        EXPECT_TRUE(p.t->MemoLines->isEmpty());
    }
}
