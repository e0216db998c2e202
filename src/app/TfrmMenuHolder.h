#pragma once
#include <QList>
#include <QWidget>

class QAction;
class QMenu;
class QMenuBar;

// The hidden form that owns the main menu, the action list with every command and its
// shortcut, and the popup menus of the operation modes. A command is known by its name (the
// action's object name, "ActionSave"); running one sends the main window's menu-command
// message with that name. The Actions and Tools menus are made from the action and panel
// tables. Popup items carry drawing modes and sub-commands as their Tags.
class TfrmMenuHolder : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMenuHolder(QWidget* owner = nullptr);
    ~TfrmMenuHolder() override;

    void itemClick(QAction* sender);

    // A popup item's Tag (its drawing mode or sub-command), and an action by its name.
    static int TagOf(const QAction* action);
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

    QAction* Analyzemegently1 = nullptr;
    // Every item offered only where the image operations are (the main window disables them
    // without): the actions whose rows need them, and the analysis.
    QList<QAction*> ImageOperationItems;

    // The name of the command run last.
    QString Command;

private:
    QAction* addAction(const char* name, const char* category, const QString& caption, const QKeySequence& key);
    void buildMainMenu();
    void buildPopups();
};
