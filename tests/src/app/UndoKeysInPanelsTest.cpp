// Ctrl+Z and Ctrl+Y reach the main window's Undo and Redo while the keyboard focus sits in
// a panel's list or other control; text fields keep the keys for their own text.
#include "QuillmoorTestSupport.h"
#include "actions/TActionBasic.h"
#include "app/TDelegateLEB.h"
#include "app/TDelegateRIB.h"
#include "app/TfrmMenuHolder.h"
#include "app/TfrmQuillmoor.h"
#include "bus/BusMessages.h"
#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TImageContainer.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "engine/KREngine.h"
#include "forms/tools/TFormRIBBasic.h"
#include "forms/tools/TfrmBrush.h"
#include "gui/TAdvSmoothListBox.h"
#include "imaging/TIEBitmap.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One main window on a temporary program folder with a single 60 by 40 white page, shared by the
// tests below. `folder` is declared before `w`, so the folder outlives the window when both are
// destroyed. `page` is a plain pointer to what the paint book made and is good only as long as `w`
// is.
struct Window {
    ProgramFolder folder;
    std::unique_ptr<TfrmQuillmoor> w;
    TfrmPaint* page = nullptr;
    Window() {
        w = std::make_unique<TfrmQuillmoor>(nullptr, folder.path());
        new TfrmDialog(w.get());
        w->show();
        QApplication::setActiveWindow(w.get());
        // An ASSERT returns from its function and cannot compile in a constructor, so a window
        // that never shows is recorded here and the set-up goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        page = w->paintBook->AddImage(60, 40, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    }
    // Copies the current layer only, row by row, so padding at the end of a row never enters the
    // comparison. A row 60 wide with 3 channels gives 180 bytes, and 40 of them 7200.
    QByteArray pixels() const {
        const TIEBitmap& b = *page->CurrentContainer->Bitmap;
        QByteArray out;
        for (int y = 0; y < b.Height(); ++y)
            out.append(reinterpret_cast<const char*>(b.ScanLine(y)), b.Width() * b.ChannelCount());
        return out;
    }
    // A brush stroke across the page with the page's drawing action.
    void stroke() {
        kreGetBrushCommon()->PrimaryColor = 0x0000FF;
        kreGetBrushCommon()->Capacity = 100;
        TActionBasic* a = page->CurrentAction;
        // This leaves `stroke` alone, not the test that called it.
        ASSERT_NE(a, nullptr);
        // The pointer goes down at x = 5, moves through 10, 15 and so on to 55, ten moves in all,
        // and comes up where the last move ended, with no button held any more.
        a->OnMouseDown({TShiftFlag::ssLeft}, 5, 20);
        for (int x = 10; x <= 55; x += 5) a->OnMouseMove({TShiftFlag::ssLeft}, x, 20);
        a->OnMouseUp({}, 55, 20);
    }
    void openBrushPanel() {
        // The button toggles its panel, so a click while the panel is open would close it.
        if (!w->brushPanel->isVisible()) QTest::mouseClick(w->ribBrush, Qt::LeftButton);
        QApplication::processEvents();
    }
    // Shows the brush panel's tab holding `child`.
    void showTabOf(QWidget* child) {
        // A child that lies in none of the tabs leaves the current one as it is.
        QTabWidget* book = w->brushPanel->bookBrush;
        for (int i = 0; i < book->count(); ++i)
            if (book->widget(i)->isAncestorOf(child)) book->setCurrentIndex(i);
        QApplication::processEvents();
    }
};

// A widget that keeps Ctrl+Z for its own text.
bool editsText(const QWidget* c) {
    if (qobject_cast<const QLineEdit*>(c) || qobject_cast<const QAbstractSpinBox*>(c) ||
        qobject_cast<const QTextEdit*>(c) || qobject_cast<const QPlainTextEdit*>(c))
        return true;
    // A combo that only offers a choice has no text to undo, so it counts among the controls that
    // must let the keys through.
    auto* combo = qobject_cast<const QComboBox*>(c);
    return combo && combo->isEditable();
}

} // namespace

TEST(UndoKeysInPanels, CtrlZAndCtrlYInTheBrushSchemeListTakeBackAndBringAgainTheStroke) {
    Window win;
    const QByteArray blank = win.pixels();
    win.stroke();
    const QByteArray painted = win.pixels();
    // Without a visible stroke the comparisons after each key would hold even if undo and redo did
    // nothing.
    ASSERT_NE(painted, blank);

    win.openBrushPanel();
    TAdvSmoothListBox* schemes = win.w->brushPanel->listBoxColorScheme;
    QListWidget* list = schemes->List();
    // A widget on a hidden tab cannot take the focus, so its tab comes forward before the click.
    win.showTabOf(list);
    ASSERT_TRUE(list->isVisible());
    // The painter clicks a scheme; the list has the keyboard focus.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    list->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), list);
    ASSERT_EQ(schemes->ItemIndex(), 2);

    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(win.pixels(), blank);
    QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(win.pixels(), painted);
    // A second undo shows that the redo put the step back where it can be taken again.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(win.pixels(), blank);
    // The keys did not move the list's selection, and the focus stayed in it.
    EXPECT_EQ(schemes->ItemIndex(), 2);
    EXPECT_EQ(QApplication::focusWidget(), list);
}

TEST(UndoKeysInPanels, ALineEditKeepsCtrlZForItsOwnText) {
    Window win;
    win.stroke();
    const QByteArray painted = win.pixels();
    win.openBrushPanel();
    TqlSpinSlider* size = win.w->brushPanel->editSize;
    QLineEdit* edit = size->Edit();
    win.showTabOf(edit);
    ASSERT_TRUE(edit->isVisible());
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), edit);
    const QString before = edit->text();
    // With the whole text selected the typed digit replaces it, so one undo has to bring back all
    // of `before`.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("7"));
    ASSERT_EQ(edit->text(), QStringLiteral("7"));

    // Emptied after the panel's button was clicked, so anything found here later came from the
    // key.
    win.w->menuHolder->Command.clear();
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), before);
    EXPECT_TRUE(win.w->menuHolder->Command.isEmpty());
    EXPECT_EQ(win.pixels(), painted);
}

// Every list and other control of the right-side panels (each tab of theirs) and of the
// left bar's parameter forms passes the keys on; a control taking them would leave the
// painter without the keyboard's Undo and Redo while it has the focus.
TEST(UndoKeysInPanels, NoListOrControlOfThePanelsAndFormsTakesCtrlZOrCtrlY) {
    Window win;
    TfrmMenuHolder* menu = win.w->menuHolder;
    // Failures are gathered rather than asserted at once, so one run names every control that took
    // a key.
    QStringList taken;
    int lists = 0;
    // The sweeps overlap, since each goes through the whole window; a control is tried once and
    // then passed over.
    QSet<QWidget*> seen;
    auto sweep = [&](const QString& where) {
        QApplication::processEvents();
        for (QWidget* c : win.w->findChildren<QWidget*>()) {
            if (!c->isVisible() || !c->isEnabled() || c->focusPolicy() == Qt::NoFocus || editsText(c)) continue;
            // An editable combo's inner line edit.
            if (c->parentWidget() && editsText(c->parentWidget())) continue;
            QApplication::setActiveWindow(win.w.get());
            c->setFocus(Qt::OtherFocusReason);
            // A control that hands its focus on or refuses it is skipped before it is marked as
            // seen, so a later sweep may still try it.
            if (QApplication::focusWidget() != c || seen.contains(c)) continue;
            seen.insert(c);
            lists += qobject_cast<QAbstractItemView*>(c) != nullptr;
            const struct { Qt::Key key; const char* command; } keys[] = {{Qt::Key_Z, "ActionUndo"},
                                                                         {Qt::Key_Y, "ActionRedo"}};
            for (const auto& k : keys) {
                // A stale command could hide a failure. If one control passed Ctrl+Z but took
                // Ctrl+Y, "ActionUndo" would remain and the next control would seem to pass Ctrl+Z
                // even if it took it.
                menu->Command.clear();
                QTest::keyClick(c, k.key, Qt::ControlModifier);
                if (menu->Command != QLatin1String(k.command))
                    taken << QStringLiteral("%1: %2 '%3' in '%4' took Ctrl+%5")
                                 .arg(where, QLatin1String(c->metaObject()->className()), c->objectName(),
                                      c->parentWidget() ? c->parentWidget()->objectName() : QString(),
                                      QKeySequence(k.key).toString());
            }
        }
    };
    auto sweepTabs = [&](const QString& where) {
        // The tabs as they stand are swept first, which also covers panels without any tab book.
        sweep(where);
        for (QTabWidget* book : win.w->findChildren<QTabWidget*>()) {
            // The tab book around the page is left alone, because turning its tabs would change
            // the page and not a panel.
            if (!book->isVisible() || book->isAncestorOf(win.page)) continue;
            for (int i = 0; i < book->count(); ++i) {
                book->setCurrentIndex(i);
                sweep(where + QLatin1Char('/') + book->tabText(i));
            }
        }
    };
    TDelegateRIB* rib = win.w->delegateRIB;
    for (int i = 0; i < rib->Count; ++i) {
        if (!rib->Panels[i]->isVisible()) QTest::mouseClick(rib->Buttons[i], Qt::LeftButton);
        sweepTabs(rib->Panels[i]->objectName());
        // The second click closes the panel again before the next one is opened.
        QTest::mouseClick(rib->Buttons[i], Qt::LeftButton);
    }
    TDelegateLEB* leb = win.w->delegateLEB;
    for (int i = 0; i < leb->Count; ++i) {
        // The table may hold empty places, which have no form to show.
        if (!leb->Buttons[i]) continue;
        QTest::mouseClick(leb->Buttons[i], Qt::LeftButton);
        sweepTabs(leb->Buttons[i]->objectName());
    }
    EXPECT_TRUE(taken.isEmpty()) << taken.join(QLatin1Char('\n')).toStdString();
    // The sweep reached the panels' lists.
    EXPECT_GE(lists, 5);
}
