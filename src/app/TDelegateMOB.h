#pragma once
// The right-bar buttons that open modal dialogs on the current layer: the shadow caster
// (it needs a selection) and the analysis dialog.
#include "vcl/TShiftState.h"

#include <QString>
#include <Qt>

class QObject;
class QWidget;
class TDataKeeper;
class TPaintBook;
class TqlButton;

class TDelegateMOB {
public:
    TDelegateMOB(QWidget* owner, TPaintBook* book, TDataKeeper* keeper);
    ~TDelegateMOB();
    TDelegateMOB(const TDelegateMOB&) = delete;
    TDelegateMOB& operator=(const TDelegateMOB&) = delete;

    void Add(TqlButton* button);
    void MouseDown(QObject* sender, Qt::MouseButton button, TShiftState shift, int x, int y);
    void fireMOBForm(int n);
    // Runs a menu command by its name; false when it is not one of these.
    bool MenuSelection(const QString& command);
    void mobShadowCaster();
    void mobAnalyze();

    TqlButton* Buttons[10] = {};
    int Count = 0;

private:
    QWidget* m_owner;
    TPaintBook* m_book;
    TDataKeeper* m_keeper;
};
