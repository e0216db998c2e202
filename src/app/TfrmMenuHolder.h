#pragma once
#include <QList>
#include <QWidget>

class QAction;
class QMenu;
class QMenuBar;

// The hidden form that owns the main menu, the action list with every command and its
// shortcut, and the popup menus of the operation modes. Every action carries its command
// id (its category's base plus its order in the category; help 900) as its Tag; running
// one sends the main window's menu-command message with {group, id}. Popup items carry
// drawing modes and sub-commands as their Tags.
class TfrmMenuHolder : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMenuHolder(QWidget* owner = nullptr);
    ~TfrmMenuHolder() override;

    void itemClick(QAction* sender);

    // The command id of an action, the group of an id, and an action by its name.
    static int TagOf(const QAction* action);
    static int GroupOf(int id);
    QAction* ActionByName(const QString& name) const;
    // A popup item or menu item by its name.
    QAction* ItemByName(const QString& name) const;

    QMenuBar* MainMenu1 = nullptr;
    QList<QAction*> ActionList1;
    QMenu* popShapeClassic = nullptr;
    QMenu* popSelection = nullptr;
    QMenu* popSpecial = nullptr;
    QMenu* popShapeSpread = nullptr;
    QMenu* popShapeWarp = nullptr;
    QMenu* popLayer = nullptr;
    QMenu* popColorPicker = nullptr;
    QMenu* ShapePopup = nullptr;

    // Menu items the main window disables without the image operations.
    QAction* IPPFIlters1 = nullptr;
    QAction* IPPColorTwist1 = nullptr;
    QAction* IPPGeneralFilters1 = nullptr;
    QAction* IPPCompoundFIlters1 = nullptr;
    QAction* Analyzemegently1 = nullptr;

    int CommandGroup = 0;
    int CommandId = 0;

private:
    QAction* addAction(const char* name, const char* category, const QString& caption, const QKeySequence& key);
    void buildMainMenu();
    void buildPopups();
};
