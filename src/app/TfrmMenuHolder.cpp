/*
 * Creates the command actions, the main menu that shows them and the popups of drawing choices.
 * The constructor sets the order: actions first, into ActionList1, then the link from each to
 * itemClick(), then buildMainMenu(), which finds them by name, and last buildPopups(). Running a
 * menu command puts the action's object name into Command and sends it over the bus. The popup
 * items take another path: they carry a tag and a group as properties, have no name and are not
 * linked to itemClick(); TagOf() reads the tag back.
 */
#include "TfrmMenuHolder.h"
#include "TActionTable.h"
#include "TPanelTable.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace {

// The item belongs to the menu and stays out of ActionList1, so triggering it does not reach
// itemClick(). `group` is only stored as a property: exclusive checking comes from `radio` alone.
QAction* popupItem(QMenu* menu, const QString& caption, int tag, int group = 0, QActionGroup* radio = nullptr) {
    QAction* a = menu->addAction(caption);
    a->setProperty("Tag", tag);
    a->setProperty("GroupIndex", group);
    if (radio) {
        a->setCheckable(true);
        radio->addAction(a);
    }
    return a;
}

// A popup entry: its caption, drawing-mode tag and group. A choice is one of the popup's
// exclusive checkable items; a command is a plain item.
struct PopupEntry {
    const char* caption;
    int tag;
    int group;
    bool isChoice;
};
constexpr PopupEntry choice(const char* caption, int tag, int group = 0) { return {caption, tag, group, true}; }
constexpr PopupEntry command(const char* caption, int tag, int group = 0) { return {caption, tag, group, false}; }
using PopupSection = std::initializer_list<PopupEntry>;

// Fills `menu` with its sections, a separator between each two. The choices share one
// group, and the first of them starts checked.
void fillPopup(QMenu* menu, std::initializer_list<PopupSection> sections) {
    // Made at the first choice, so a popup of plain commands gets no group. The menu owns it, and
    // it spans the sections: a separator does not start a new set of choices.
    QActionGroup* choices = nullptr;
    for (const PopupSection& section : sections) {
        if (&section != sections.begin()) menu->addSeparator();
        for (const PopupEntry& e : section) {
            // Must be worked out before the group is made, since afterwards `choices` is no longer
            // null and nothing would be checked at the start.
            const bool first = e.isChoice && !choices;
            if (first) choices = new QActionGroup(menu);
            QAction* a = popupItem(menu, QString::fromUtf8(e.caption), e.tag, e.group, e.isChoice ? choices : nullptr);
            if (first) a->setChecked(true);
        }
    }
}

}  // namespace

// The widget itself starts hidden; it serves as the parent under which the actions, the menu bar
// and the popups are made.
TfrmMenuHolder::TfrmMenuHolder(QWidget* owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmMenuHolder"));
    resize(472, 126);
    setFont(QFont(QStringLiteral("Tahoma"), font().pointSize()));
    hide();

    // File
    addAction("ActionNew", "CatFile", QStringLiteral("New..."), QKeySequence(Qt::CTRL | Qt::Key_N));
    addAction("ActionOpen", "CatFile", QStringLiteral("Open..."), QKeySequence(Qt::CTRL | Qt::Key_O));
    addAction("ActionNIC", "CatFile", QStringLiteral("New image from clipboard"), {});
    addAction("ActionAcquire", "CatFile", QStringLiteral("Acquire..."), {});
    addAction("ActionSave", "CatFile", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    addAction("ActionSaveAs", "CatFile", QStringLiteral("Save As..."), {});
    addAction("ActionPrint", "CatFile", QStringLiteral("Print..."), QKeySequence(Qt::CTRL | Qt::Key_P));
    addAction("ActionSettings", "CatFile", QStringLiteral("Settings..."), {});
    // Edit
    addAction("ActionUndo", "CatEdit", QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    addAction("ActionRedo", "CatEdit", QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y));
    addAction("ActionRevert", "CatEdit", QStringLiteral("Revert"), {});
    // Actions, as the action table lists them.
    for (const TActionEntry& e : TActionTable::Rows())
        addAction(e.command, "CatActions", QString::fromUtf8(e.menuCaption), e.key);
    // View
    addAction("ActionZoomIn", "CatView", QStringLiteral("Zoom In"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction("ActionZoomOut", "CatView", QStringLiteral("Zoom Out"), QKeySequence(Qt::CTRL | Qt::Key_W));
    addAction("ActionZoomReset", "CatView", QStringLiteral("Zoom Reset"), QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction("ActionZoomFit", "CatView", QStringLiteral("Zoom to Fit"), QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction("ActionCenter", "CatView", QStringLiteral("Center Image On/Off"), QKeySequence(Qt::CTRL | Qt::Key_E));
    // OpModes
    addAction("ActionStandardShapes", "CatOpModes", QStringLiteral("Standard Shapes"), QKeySequence(Qt::CTRL | Qt::Key_1));
    addAction("ActionSpecialShapes", "CatOpModes", QStringLiteral("Special Shapes"), QKeySequence(Qt::CTRL | Qt::Key_2));
    addAction("ActionSelections", "CatOpModes", QStringLiteral("Selections"), QKeySequence(Qt::CTRL | Qt::Key_3));
    addAction("ActionColorPicker", "CatOpModes", QStringLiteral("Color Picker"), QKeySequence(Qt::CTRL | Qt::Key_4));
    addAction("ActionPanImage", "CatOpModes", QStringLiteral("Pan Image"), QKeySequence(Qt::CTRL | Qt::Key_5));
    addAction("ActionZoomSelection", "CatOpModes", QStringLiteral("Zoom Selection"), QKeySequence(Qt::CTRL | Qt::Key_6));
    addAction("ActionManiuplateLayers", "CatOpModes", QStringLiteral("Maniuplate Layers"),
              QKeySequence(Qt::CTRL | Qt::Key_7));
    // Apply. The contour command has no key: Ctrl+O opens files.
    addAction("ActionAppImage", "CatApply", QStringLiteral("Image"), QKeySequence(Qt::CTRL | Qt::Key_I));
    addAction("ActionAppSelection", "CatApply", QStringLiteral("Selection"), QKeySequence(Qt::CTRL | Qt::Key_L));
    addAction("ActionAppContour", "CatApply", QStringLiteral("Contour"), {});
    addAction("ActionAppMask", "CatApply", QStringLiteral("Mask"), QKeySequence(Qt::CTRL | Qt::Key_M));
    // Tools: the panels, as the panel table lists them.
    for (const TPanelEntry& e : TPanelTable::Rows())
        addAction(e.command, "CatTools", QString::fromUtf8(e.menuCaption), e.key);
    // Help, then extras and mass operations.
    addAction("ActionHelp", "CatHelp", QStringLiteral("About"), {});
    addAction("ActionMFSCaster", "CatExtras", QStringLiteral("Multi folding shadow caster..."), {});
    addAction("ActionAnalyze", "CatExtras", QStringLiteral("Analyze me gently..."), {});
    addAction("ActionMassApply", "CatMass", QStringLiteral("Apply action on selected layers*"), {});
    addAction("ActionMassUndo", "CatMass", QStringLiteral("Undo selected layers*"), {});

    // A command is known by its name: running it sends the name, whatever its place in a menu.
    for (QAction* a : ActionList1) connect(a, &QAction::triggered, this, [this, a] { itemClick(a); });

    // The menu is filled by looking actions up by name, so each must exist by now. Rows added to
    // the two tables after this point get neither an action nor a menu item here.
    buildMainMenu();
    buildPopups();
    // Set only after buildPopups(), which gives popShapeClassic its value.
    ShapePopup = popShapeClassic;
}

TfrmMenuHolder::~TfrmMenuHolder() = default;

// The action becomes a child of this widget but is not put into the widget's own action list,
// unlike with QWidget::addAction(). `name` is the command's identity: it goes out on the bus and
// is what ActionByName() compares, so it must be unique, or the first one added wins. An empty key
// leaves the command without a shortcut.
QAction* TfrmMenuHolder::addAction(const char* name, const char* category, const QString& caption,
                                   const QKeySequence& key) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Category", QLatin1String(category));
    if (!key.isEmpty()) a->setShortcut(key);
    // The shortcuts work from the main window, which adds these actions to itself.
    a->setShortcutContext(Qt::WindowShortcut);
    ActionList1.append(a);
    return a;
}

// 0 is ambiguous: it is returned for null, for an action without the property, and for items whose
// tag is 0, such as "Resize && move" or popColorPicker's "1".
int TfrmMenuHolder::TagOf(const QAction* action) {
    return action ? action->property("Tag").toInt() : 0;
}

QAction* TfrmMenuHolder::ActionByName(const QString& name) const {
    for (QAction* a : ActionList1)
        if (a->objectName() == name) return a;
    return nullptr;
}

// Searches the actions below this widget at any depth, not just ActionList1, so the items of the
// menus and popups count too. Popup items have no name, so an empty `name` would match some
// unnamed item.
QAction* TfrmMenuHolder::ItemByName(const QString& name) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->objectName() == name) return a;
    return nullptr;
}

// The name is stored in the member before anything else, so it can be read even when there is no
// bus list to send to. The bus gets the member's address, not a copy: what is read through it
// changes with the next click.
void TfrmMenuHolder::itemClick(QAction* sender) {
    Command = sender ? sender->objectName() : QString();
    if (!sigbus::slotList) return;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_MENU_COMMAND, &Command);
}

void TfrmMenuHolder::buildMainMenu() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // The items of the menu are the actions themselves: disabling one disables its item.
    auto item = [this](QMenu* menu, const char* action) {
        QAction* a = ActionByName(QLatin1String(action));
        menu->addAction(a);
        return a;
    };
    auto menu = [this](const char* name, const QString& caption) {
        QMenu* m = MainMenu1->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    QMenu* file = menu("File1", QStringLiteral("File"));
    item(file, "ActionNew");
    item(file, "ActionOpen");
    item(file, "ActionNIC");
    item(file, "ActionAcquire");
    file->addSeparator();
    item(file, "ActionSave");
    item(file, "ActionSaveAs");
    file->addSeparator();
    item(file, "ActionPrint");
    file->addSeparator();
    item(file, "ActionSettings");
    QMenu* edit = menu("Edit1", QStringLiteral("Edit"));
    for (const char* a : {"ActionUndo", "ActionRedo", "ActionRevert"}) item(edit, a);
    QMenu* actions = menu("Actions1", QStringLiteral("Actions"));
    // The actions that need the image operations follow the others, after a line.
    bool imageOperations = false;
    for (const TActionEntry& e : TActionTable::Rows()) {
        // The flag stays set once a row has needed them, so the line is drawn once: needs of no,
        // no, yes, yes put it before the third item. The table has to list such rows last for the
        // line to part the two kinds.
        if (e.needsImageOperations && !imageOperations) actions->addSeparator();
        imageOperations = imageOperations || e.needsImageOperations;
        QAction* a = item(actions, e.command);
        if (e.needsImageOperations) ImageOperationItems.append(a);
    }
    QMenu* view = menu("View1", QStringLiteral("View"));
    for (const char* a : {"ActionZoomIn", "ActionZoomOut", "ActionZoomReset", "ActionZoomFit", "ActionCenter"})
        item(view, a);
    QMenu* modes = menu("OPerationModes1", QStringLiteral("OpModes"));
    for (const char* a : {"ActionStandardShapes", "ActionSpecialShapes", "ActionSelections", "ActionColorPicker",
                          "ActionPanImage", "ActionZoomSelection", "ActionManiuplateLayers"})
        item(modes, a);
    QMenu* apply = menu("Apply1", QStringLiteral("Apply"));
    for (const char* a : {"ActionAppImage", "ActionAppSelection", "ActionAppContour", "ActionAppMask"}) item(apply, a);
    QMenu* tools = menu("ools1", QStringLiteral("Tools"));
    for (const TPanelEntry& e : TPanelTable::Rows()) item(tools, e.command);
    QMenu* mass = menu("MassOps1", QStringLiteral("MassOps"));
    item(mass, "ActionMassApply");
    item(mass, "ActionMassUndo");
    QMenu* extras = menu("Extras1", QStringLiteral("Extras"));
    item(extras, "ActionMFSCaster");
    Analyzemegently1 = item(extras, "ActionAnalyze");
    ImageOperationItems.append(Analyzemegently1);
    QAction* about = ActionByName(QStringLiteral("ActionHelp"));
    MainMenu1->addAction(about);
}

void TfrmMenuHolder::buildPopups() {
    auto popup = [this](const char* name) {
        auto* m = new QMenu(this);
        m->setObjectName(QLatin1String(name));
        m->setProperty("Tag", 0);
        m->setProperty("AutoPopup", true);
        return m;
    };

    popShapeClassic = popup("popShapeClassic");
    // Tags name the choices, not their places: "Line" is 13 though it comes second. The first
    // entry, "Free hand", starts checked, and all the choices here exclude one another across the
    // separators.
    fillPopup(popShapeClassic, {{choice("Free hand", 1)},
                                {choice("Line", 13), choice("Polyline", 8), choice("Spline", 9)},
                                {choice("Polygon outlined", 10), choice("Polygon filled (border = brush)", 11),
                                 choice("Polygon filled (border = 0)", 12)},
                                {choice("Rectangle outlined", 2), choice("Rectangle filled (border = brush)", 3),
                                 choice("Rectangle filled (border = 0)", 4)},
                                {choice("Ellipse outlined", 5), choice("Ellipse filled (border = brush)", 6),
                                 choice("Ellipse filled (border = 0)", 7)},
                                {choice("Text", 14), choice("Shaped text", 15), choice("Memo text", 16),
                                 choice("Curved text", 17)}});

    popSelection = popup("popSelection");
    // The five choices exclude one another, and "Free hand (lasso)" starts checked. The commands
    // below them are plain items, so running one leaves the checked choice as it is. Tags need not
    // follow the order shown: 64 lies between 59 and 60.
    fillPopup(popSelection, {{choice("Free hand (lasso)", 50, 1), choice("Polygon", 51, 1), choice("Rectangle", 52, 1),
                              choice("Ellipse", 53, 1)},
                             {choice("Magic wand", 54, 1)},
                             {command("Invert selection", 55, 2), command("Clear selections", 56, 3)},
                             {command("Copy to clipboard", 57), command("Copy to mask PLUS", 58),
                              command("Copy to Mask OVER", 59), command("Paste into", 64)},
                             {command("Drop shadow SIMPLE", 60), command("Drop shadow PLUS", 61)},
                             {command("Save selection to file", 62), command("Load selection from file", 63),
                              command("Save selection to memory", 66), command("Load selection from memory", 67)},
                             {command("Stroke around selection(s)", 65)}});

    popSpecial = popup("popSpecial");
    fillPopup(popSpecial, {{choice("Polyline", 30, 1), choice("Polygon", 31, 1)},
                           {choice("Spline", 32, 1), choice("Splinegon", 33, 1), choice("Spline closed", 34, 1)},
                           {command("Apply outlined", 36, 2), command("Apply filled (border = brush)", 37, 2),
                            command("Apply filled (border = 0)", 38, 2)},
                           {command("Clear shape", 39, 3)}});

    popShapeSpread = popup("popShapeSpread");
    fillPopup(popShapeSpread, {{choice("Free hand", 1), choice("Automatic brushing", 18)}});

    popShapeWarp = popup("popShapeWarp");
    // Tags 60 and 61 also occur in popSelection with other meanings, so a tag says something only
    // together with the popup it came from.
    fillPopup(popShapeWarp, {{choice("Immediate warp (free hand, rubber deform)", 60), choice("Delayed warp", 61)}});

    popLayer = popup("popLayer");
    // Tags repeat within this popup: 1 is "Rotate && move" in group 0 and "Ocv Clone Normal" in
    // group 2, and 2 is "Mirror" in group 1 and "Ocv Clone Mixed" in group 2. Both Tag and
    // GroupIndex are needed to tell which item was run.
    fillPopup(popLayer, {{choice("Resize && move", 0), choice("Rotate && move", 1)},
                         {command("Mirror", 2, 1), command("Flip", 3, 1)},
                         {command("Ocv Clone Normal", 1, 2), command("Ocv Clone Mixed", 2, 2),
                          command("Ocv Monochrome transfer", 3, 2)}});

    popColorPicker = popup("popColorPicker");
    // -1 lies outside the items' tags, which run from 0 to 15, so it matches none of them.
    popColorPicker->setProperty("Tag", -1);
    popColorPicker->setProperty("AutoPopup", false);
    {
        QMenu* low = popColorPicker->addMenu(QStringLiteral("1-8"));
        // The caption counts from 1 and the tag from 0: item "1" has tag 0 and item "8" has tag 7.
        // With no radio group given, the items are not checkable.
        for (int i = 0; i < 8; ++i) popupItem(low, QString::number(i + 1), i);
        QMenu* high = popColorPicker->addMenu(QStringLiteral("9-16"));
        for (int i = 8; i < 16; ++i) popupItem(high, QString::number(i + 1), i);
    }
}
