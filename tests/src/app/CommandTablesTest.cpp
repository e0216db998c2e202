// A new action and a new panel are one row of their table each (plus their classes): the
// bars, the menus and the routes come from the rows. Made-up ones are added here the way the
// guide says, and reached from the bar and from the menu.
#include "ShownMainWindow.h"
#include "actions/TActionDraw.h"
#include "app/TActionTable.h"
#include "app/TDelegateLEB.h"
#include "app/TDelegateOperMode.h"
#include "app/TDelegateRIB.h"
#include "app/TPanelTable.h"
#include "app/TfrmMenuHolder.h"
#include "controls/TqlButton.h"
#include "gui/DockScroller.h"
#include "document/TDataKeeper.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "forms/actions/TFormActionBasic.h"
#include "forms/tools/TFormRIBBasic.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>
#include <array>
#include <string>

namespace {

class TActionMadeUp : public TActionDraw {
public:
    using TActionDraw::TActionDraw;
    QString ClassName() const override { return QStringLiteral("TActionMadeUp"); }
};

class TFormActionMadeUp : public TFormActionBasic {
public:
    using TFormActionBasic::TFormActionBasic;
    QString ActionName() override { return QStringLiteral("Made up"); }
};

class TfrmMadeUp : public TFormRIBBasic {
public:
    using TFormRIBBasic::TFormRIBBasic;
};

constexpr int kMadeUpType = 99;

// Adds the rows for the life of a test and takes them out again.
struct MadeUpRows {
    explicit MadeUpRows(TShapeMenu shapeMenu = TShapeMenu::Classic, int formWidth = 200) {
        TActionEntry a;
        a.type = kMadeUpType;
        a.actionClass = "TActionMadeUp";
        a.button = "lebMadeUp";
        a.hint = "Made up|";
        a.caption = "Mu";
        a.command = "ActionMadeUp";
        a.menuCaption = "Made Up";
        a.shapeMenu = shapeMenu;
        a.formWidth = formWidth;
        a.makeAction = [](TImageContainer* c, TDataKeeper* k) -> TActionBasic* { return new TActionMadeUp(c, k); };
        a.makeForm = [](QWidget* owner, QWidget* anchor, TDataKeeper* k) -> TFormActionBasic* {
            return new TFormActionMadeUp(owner, anchor, k);
        };
        TActionTable::Rows().push_back(a);
        TPanelEntry p;
        p.button = "ribMadeUp";
        p.hint = "Made-up panel|";
        p.caption = "MP";
        p.command = "ActionToolMadeUp";
        p.menuCaption = "Made-up Panel";
        p.make = [](QWidget* owner, QWidget* dock, TDataKeeper* k) -> TFormRIBBasic* {
            return new TfrmMadeUp(owner, dock, k);
        };
        TPanelTable::Rows().push_back(p);
    }
    ~MadeUpRows() {
        TActionTable::Rows().pop_back();
        TPanelTable::Rows().pop_back();
    }
};

void click(TqlButton* b) {
    const QPoint c = b->rect().center();
    QTest::mousePress(b, Qt::LeftButton, {}, c);
    QTest::mouseRelease(b, Qt::LeftButton, {}, c);
}

// The captions of the popup's items that show (its choices, not the separators).
std::string shownItems(const QMenu* popup) {
    QStringList out;
    for (QAction* a : popup->actions())
        if (!a->isSeparator() && a->isVisible()) out << a->text();
    return out.join(QStringLiteral(", ")).toStdString();
}

QAction* popupItem(const QMenu* popup, const QString& caption) {
    for (QAction* a : popup->actions())
        if (a->text() == caption) return a;
    return nullptr;
}

QAction* menuItem(TfrmMenuHolder* holder, const QString& menu, const QString& caption) {
    for (QAction* top : holder->MainMenu1->actions())
        if (top->text() == menu && top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text() == caption) return a;
    return nullptr;
}

} // namespace

TEST(CommandTables, AMadeUpActionIsReachedFromTheBarAndTheMenu) {
    MadeUpRows rows;
    ShownMainWindow win;
    TfrmQuillmoor& w = *win.w;
    TfrmPaint* page = w.paintBook->AddImage(60, 40, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);

    auto* button = w.panLEB->findChild<TqlButton*>(QStringLiteral("lebMadeUp"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Made up"));
    click(button);
    EXPECT_EQ(w.dataKeeper->ActionType, kMadeUpType);
    ASSERT_NE(page->CurrentAction, nullptr);
    EXPECT_EQ(page->CurrentAction->ClassName(), QStringLiteral("TActionMadeUp"));
    ASSERT_NE(w.delegateLEB->CurrentForm, nullptr);
    EXPECT_EQ(w.delegateLEB->CurrentForm->ActionName(), QStringLiteral("Made up"));
    EXPECT_TRUE(w.delegateLEB->CurrentForm->isVisible());

    // Away to another action, then back through the Actions menu.
    click(w.lebDraw);
    EXPECT_EQ(page->CurrentAction->ClassName(), QStringLiteral("TActionDraw"));
    QAction* item = menuItem(w.menuHolder, QStringLiteral("Actions"), QStringLiteral("Made Up"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(w.dataKeeper->ActionType, kMadeUpType);
    EXPECT_EQ(page->CurrentAction->ClassName(), QStringLiteral("TActionMadeUp"));
    EXPECT_TRUE(button->Down());
    EXPECT_FALSE(w.lebDraw->Down());
}

TEST(CommandTables, AMadeUpPanelIsReachedFromTheBarAndTheMenu) {
    MadeUpRows rows;
    ShownMainWindow win;
    TfrmQuillmoor& w = *win.w;
    auto* button = w.panRIB->findChild<TqlButton*>(QStringLiteral("ribMadeUp"));
    ASSERT_NE(button, nullptr);
    TFormRIBBasic* panel = w.delegateRIB->PanelOf(QStringLiteral("ribMadeUp"));
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(dynamic_cast<TfrmMadeUp*>(panel), nullptr);
    EXPECT_FALSE(panel->isVisible());

    click(button);
    EXPECT_TRUE(panel->isVisible());
    click(w.ribLayers);   // another docked panel takes its place
    EXPECT_FALSE(panel->isVisible());

    QAction* item = menuItem(w.menuHolder, QStringLiteral("Tools"), QStringLiteral("Made-up Panel"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(button->Down());
    EXPECT_FALSE(w.ribLayers->Down());
}

// The routes go by name: a command's place in its menu does not choose what it runs.
TEST(CommandTables, MenuCommandsAreRoutedByName) {
    ShownMainWindow win;
    TfrmQuillmoor& w = *win.w;
    TfrmPaint* page = w.paintBook->AddImage(60, 40, clWhite, false);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
    QMenu* actions = nullptr;
    for (QAction* top : w.menuHolder->MainMenu1->actions())
        if (top->text() == QLatin1String("Actions")) actions = top->menu();
    ASSERT_NE(actions, nullptr);
    // Move "Marker" to the top of its menu: it still chooses the marker.
    QAction* marker = w.menuHolder->ActionByName(QStringLiteral("ActionMarker"));
    actions->removeAction(marker);
    actions->insertAction(actions->actions().value(0), marker);
    marker->trigger();
    EXPECT_EQ(w.dataKeeper->ActionType, TActionTable::ByCommand(QStringLiteral("ActionMarker"))->type);
    EXPECT_TRUE(w.lebMarker->Down());
    // Every row's command is in its menu, in the table's order.
    QStringList commands, expected;
    for (QAction* a : actions->actions())
        if (!a->isSeparator() && a != marker) commands << a->objectName();
    for (const TActionEntry& e : TActionTable::Rows())
        if (QLatin1String(e.command) != QLatin1String("ActionMarker")) expected << QLatin1String(e.command);
    EXPECT_EQ(commands, expected);
}

// The made-up row says which shape menu the page offers while its action is chosen, and
// that menu keeps its own drawing mode; no type number chooses it.
TEST(CommandTables, AMadeUpActionsRowChoosesItsShapeMenu) {
    {
        MadeUpRows rows(TShapeMenu::Outlines);
        ShownMainWindow win;
        TfrmQuillmoor& w = *win.w;
        TfrmPaint* page = w.paintBook->AddImage(60, 40, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
        QMenu* classic = w.menuHolder->popShapeClassic;
        const std::string all = shownItems(classic);
        click(w.panLEB->findChild<TqlButton*>(QStringLiteral("lebMadeUp")));
        ASSERT_EQ(w.dataKeeper->ActionType, kMadeUpType);
        EXPECT_EQ(w.menuHolder->ShapePopup, classic);
        EXPECT_EQ(page->PopupMenu, classic);
        EXPECT_EQ(shownItems(classic), "Free hand, Line, Polyline, Spline, Polygon outlined, Rectangle outlined, "
                                       "Ellipse outlined");
        // A line chosen here stays this menu's, not the draw action's.
        popupItem(classic, QStringLiteral("Line"))->trigger();
        EXPECT_EQ(w.delegateOperMode->ActiveDrawingMode, 13);
        click(w.lebDraw);
        EXPECT_EQ(shownItems(classic), all);
        EXPECT_EQ(w.delegateOperMode->ActiveDrawingMode, 1);
        EXPECT_TRUE(popupItem(classic, QStringLiteral("Free hand"))->isChecked());
        click(w.panLEB->findChild<TqlButton*>(QStringLiteral("lebMadeUp")));
        EXPECT_EQ(w.delegateOperMode->ActiveDrawingMode, 13);
        EXPECT_TRUE(popupItem(classic, QStringLiteral("Line"))->isChecked());
    }
    {
        MadeUpRows rows(TShapeMenu::Spread);
        ShownMainWindow win;
        TfrmQuillmoor& w = *win.w;
        TfrmPaint* page = w.paintBook->AddImage(60, 40, clWhite, false);
        sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_PAGE_CREATED, page);
        click(w.panLEB->findChild<TqlButton*>(QStringLiteral("lebMadeUp")));
        EXPECT_EQ(w.menuHolder->ShapePopup, w.menuHolder->popShapeSpread);
        EXPECT_EQ(page->PopupMenu, w.menuHolder->popShapeSpread);
        click(w.lebDraw);
        EXPECT_EQ(page->PopupMenu, w.menuHolder->popShapeClassic);
    }
}

// The form beside the left bar is as wide as the row asks, at least: a form with nothing in
// it still gets its row's width.
TEST(CommandTables, AMadeUpActionsFormTakesItsRowsWidth) {
    for (const int width : {200, 320}) {
        MadeUpRows rows(TShapeMenu::Classic, width);
        ShownMainWindow win;
        TfrmQuillmoor& w = *win.w;
        click(w.panLEB->findChild<TqlButton*>(QStringLiteral("lebMadeUp")));
        QApplication::processEvents();
        TFormActionBasic* form = w.delegateLEB->CurrentForm;
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->isVisible());
        EXPECT_GE(form->width(), width);
        // No wider than the row's width and a scroll bar's room.
        EXPECT_LE(w.panActionForm->width(), width + w.scrollActionForm->verticalScrollBar()->sizeHint().width());
    }
}

// With the made-up rows in, the bars and the menus have one more button and command each:
// what counts them counts the rows.
TEST(CommandTables, AMadeUpRowAddsOneButtonAndOneCommandEach) {
    auto counts = [] {
        ShownMainWindow win;
        TfrmQuillmoor& w = *win.w;
        return std::array<qsizetype, 3>{w.menuHolder->ActionList1.size(),
                                        qsizetype(w.panLEB->findChildren<TqlButton*>().size()),
                                        qsizetype(w.panRIB->findChildren<TqlButton*>().size())};
    };
    const auto before = counts();
    MadeUpRows rows;
    const auto after = counts();
    EXPECT_EQ(after[0], before[0] + 2);
    EXPECT_EQ(after[1], before[1] + 1);
    EXPECT_EQ(after[2], before[2] + 1);
    ShownMainWindow win;
    EXPECT_EQ(win.w->ActionButtons.size(), qsizetype(TActionTable::Rows().size()));
    EXPECT_EQ(win.w->PanelButtons.size(), qsizetype(TPanelTable::Rows().size()));
}
