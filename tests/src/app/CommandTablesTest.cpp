// A new action and a new panel are one row of their table each (plus their classes): the
// bars, the menus and the routes come from the rows. Made-up ones are added here the way the
// guide says, and reached from the bar and from the menu.
#include "ShownMainWindow.h"
#include "actions/TActionDraw.h"
#include "app/TActionTable.h"
#include "app/TDelegateLEB.h"
#include "app/TDelegateRIB.h"
#include "app/TPanelTable.h"
#include "app/TfrmMenuHolder.h"
#include "controls/TqlButton.h"
#include "document/TDataKeeper.h"
#include "document/TPaintBook.h"
#include "document/TfrmPaint.h"
#include "forms/actions/TFormActionBasic.h"
#include "forms/tools/TFormRIBBasic.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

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
    MadeUpRows() {
        TActionEntry a;
        a.type = kMadeUpType;
        a.actionClass = "TActionMadeUp";
        a.button = "lebMadeUp";
        a.hint = "Made up|";
        a.caption = "Mu";
        a.command = "ActionMadeUp";
        a.menuCaption = "Made Up";
        a.formWidth = 200;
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
