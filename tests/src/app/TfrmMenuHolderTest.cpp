/*
 * Checks the command holder by building it without a main window and comparing its actions, menus
 * and popups with tables written out here. Names, captions and keys are looked up by action name,
 * while menu order and drawing-mode numbers are read from the menus themselves. Triggering an
 * action stores its name in the holder and sends it over the global bus signal, which one test
 * opens by hand and listens to with a spy. That bus is process-wide state, so the test closes it
 * again before it ends.
 */
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "app/TActionTable.h"
#include "app/TPanelTable.h"
#include "app/TfrmMenuHolder.h"
#include "bus/sigbus.h"
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Receives bus messages and keeps the names of the commands sent. The message data is a pointer to
// a string, so the text is copied into the list and stays readable after the sender has gone.
struct CommandSpy {
    QStringList commands;
    void* on(int code, void* data) {
        if (code == BUS_MENU_COMMAND) commands << *static_cast<const QString*>(data);
        return nullptr;
    }
};

// Reads the Tag numbers of a menu's own items in display order. Separators and submenu entries are
// left out, and an item without a Tag property counts as 0, because an invalid variant converts to
// 0.
std::vector<int> tagsOf(const QMenu* menu) {
    std::vector<int> tags;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && !a->menu()) tags.push_back(a->property("Tag").toInt());
    return tags;
}

}  // namespace

TEST(TfrmMenuHolder, EveryCommandHasItsNameAndKey) {
    TfrmMenuHolder holder;
    struct Case { const char* action; const char* caption; const char* key; };
    const Case cases[] = {
        {"ActionNew", "New...", "Ctrl+N"},           {"ActionOpen", "Open...", "Ctrl+O"},
        {"ActionSettings", "Settings...", ""},       {"ActionRevert", "Revert", ""},
        {"ActionDraw", "Draw", "F1"},                {"ActionMarker", "Marker", "F9"},
        {"ActionIPPCompound", "IPP Compound Filters", "Ctrl+F4"},
        {"ActionCenter", "Center Image On/Off", "Ctrl+E"}, {"ActionZoomFit", "Zoom to Fit", "Ctrl+F"},
        {"ActionManiuplateLayers", "Maniuplate Layers", "Ctrl+7"}, {"ActionAppContour", "Contour", ""},
        {"ActionAppMask", "Mask", "Ctrl+M"},         {"ActionToolLayers", "Layers", "Shift+F8"},
        {"ActionMassApply", "Apply action on selected layers*", ""},
        {"ActionMFSCaster", "Multi folding shadow caster...", ""},
        {"ActionAnalyze", "Analyze me gently...", ""}, {"ActionHelp", "About", ""},
    };
    for (const Case& c : cases) {
        QAction* a = holder.ActionByName(QLatin1String(c.action));
        ASSERT_NE(a, nullptr) << c.action;
        EXPECT_EQ(a->text(), QLatin1String(c.caption)) << c.action;
        // The key sequence is turned to text in Qt's portable form, so the comparison does not
        // depend on the platform or language. An action without a shortcut gives an empty string.
        EXPECT_EQ(a->shortcut().toString(), QLatin1String(c.key)) << c.action;
    }
    // The File, Edit, View, OpModes, Apply, MassOps, Extras and About commands, and one for
    // each row of the action and panel tables.
    EXPECT_EQ(holder.ActionList1.size(), qsizetype(32 + TActionTable::Rows().size() + TPanelTable::Rows().size()));
    // No two commands share a name.
    QStringList names;
    for (QAction* a : holder.ActionList1) names << a->objectName();
    names.removeDuplicates();
    EXPECT_EQ(names.size(), holder.ActionList1.size());
}

TEST(TfrmMenuHolder, RunningACommandSendsItsName) {
    sigbus::Open();
    sigbus::RegisterSignal(BUS_SIGNAL_GLOBAL);
    CommandSpy spy;
    // No main window exists here to open the bus, so the list, the signal and the slot are set up
    // in that order before a command runs.
    sigbus::Connect(BUS_SIGNAL_GLOBAL, sigbus::TSlotMethod(&spy, &CommandSpy::on));
    {
        TfrmMenuHolder holder;
        holder.ActionByName(QStringLiteral("ActionPrint"))->trigger();
        holder.ActionByName(QStringLiteral("ActionAnalyze"))->trigger();
        holder.ActionByName(QStringLiteral("ActionHelp"))->trigger();
        EXPECT_EQ(spy.commands, (QStringList{"ActionPrint", "ActionAnalyze", "ActionHelp"}));
        EXPECT_EQ(holder.Command, QStringLiteral("ActionHelp"));
    }
    sigbus::Close();
    // A closed bus: the command is kept, nothing is sent.
    TfrmMenuHolder holder;
    // This second holder lives after the bus was closed, so the spy's count must stay at the three
    // names from before.
    holder.ActionByName(QStringLiteral("ActionUndo"))->trigger();
    EXPECT_EQ(holder.Command, QStringLiteral("ActionUndo"));
    EXPECT_EQ(spy.commands.size(), 3);
}

TEST(TfrmMenuHolder, MenusShowTheCommandsInTheirOrder) {
    TfrmMenuHolder holder;
    QStringList top;
    for (QAction* a : holder.MainMenu1->actions()) top << a->text();
    EXPECT_EQ(top, (QStringList{"File", "Edit", "Actions", "View", "OpModes", "Apply", "Tools", "MassOps", "Extras", "About"}));
    QStringList view;
    // Index 3 is the View menu, counting from 0 in the list of top-level captions checked above.
    for (QAction* a : holder.MainMenu1->actions()[3]->menu()->actions()) view << a->text();
    EXPECT_EQ(view, (QStringList{"Zoom In", "Zoom Out", "Zoom Reset", "Zoom to Fit", "Center Image On/Off"}));
    EXPECT_EQ(holder.Analyzemegently1, holder.ActionByName(QStringLiteral("ActionAnalyze")));
}

TEST(TfrmMenuHolder, PopupItemsCarryTheirDrawingModes) {
    TfrmMenuHolder holder;
    EXPECT_EQ(holder.ShapePopup, holder.popShapeClassic);
    // The order matters as well as the numbers: 13 stands directly after 1 because the items are
    // compared as shown, not sorted.
    EXPECT_EQ(tagsOf(holder.popShapeClassic),
              (std::vector<int>{1, 13, 8, 9, 10, 11, 12, 2, 3, 4, 5, 6, 7, 14, 15, 16, 17}));
    EXPECT_TRUE(holder.popShapeClassic->actions()[0]->isChecked());
    EXPECT_EQ(tagsOf(holder.popSelection),
              (std::vector<int>{50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 64, 60, 61, 62, 63, 66, 67, 65}));
    EXPECT_EQ(tagsOf(holder.popSpecial), (std::vector<int>{30, 31, 32, 33, 34, 36, 37, 38, 39}));
    EXPECT_EQ(tagsOf(holder.popShapeSpread), (std::vector<int>{1, 18}));
    EXPECT_EQ(tagsOf(holder.popShapeWarp), (std::vector<int>{60, 61}));
    // The numbers 1, 2 and 3 occur twice here, so a Tag alone does not identify an item of this
    // popup.
    EXPECT_EQ(tagsOf(holder.popLayer), (std::vector<int>{0, 1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(holder.popColorPicker->property("Tag").toInt(), -1);
    EXPECT_FALSE(holder.popColorPicker->property("AutoPopup").toBool());
    std::vector<int> picker;
    // The colour picker's entries are submenus, which tagsOf would skip, so the loop goes one
    // level down and joins their items. Each entry must have a submenu, since its menu pointer is
    // used unchecked.
    for (QAction* sub : holder.popColorPicker->actions())
        for (int t : tagsOf(sub->menu())) picker.push_back(t);
    EXPECT_EQ(picker, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}
