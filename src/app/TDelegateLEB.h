#pragma once
// The left bar: its action buttons choose the action type; it keeps one action parameter
// form beside the bar, replacing it when the type changes and showing or hiding it when
// the current type's button is pressed again.
#include "vcl/TShiftState.h"

#include <QString>
#include <Qt>
#include <functional>

class QObject;
class QWidget;
class TDataKeeper;
class TFormActionBasic;
class TPaintBook;
class TqlButton;

class TDelegateLEB {
public:
    // Makes the parameter form of an action type (null: that form is not part of the
    // program), and puts a form in its place beside the bar.
    using TFormMaker = std::function<TFormActionBasic*(int type, QWidget* owner, QWidget* anchor, TDataKeeper*)>;
    using TFormPlacer = std::function<void(QWidget* form)>;

    TDelegateLEB(QWidget* owner, QWidget* anchor, TPaintBook* book, TDataKeeper* keeper);
    ~TDelegateLEB();
    TDelegateLEB(const TDelegateLEB&) = delete;
    TDelegateLEB& operator=(const TDelegateLEB&) = delete;

    void Add(TqlButton* button, int type);
    void MouseDown(QObject* sender, Qt::MouseButton button, TShiftState shift, int x, int y);
    void setLEBForm(int position);
    void InitializeFormLEB(int type);
    TFormActionBasic* createFormLEB(int type);
    void setLEBExternal(int type);
    // Chooses the action of an Actions menu command; false when it is not one.
    bool MenuSelection(const QString& command);
    // keepRoom: the forms step aside but keep their room, so the page beside them does not move.
    void HideStickyForm(bool keepRoom = false);
    void ShowStickyForm();
    void Realign();

    static int FormWidth(int type);

    TqlButton* Buttons[20] = {};
    int ButtonTypes[20] = {};
    bool FormShown[20] = {};
    int Count = 0;
    TFormActionBasic* CurrentForm = nullptr;

    TFormMaker MakeForm;
    TFormPlacer PlaceForm;
    // Told whenever the form is shown or hidden (the holder beside the bar follows it).
    std::function<void(bool shown)> OnFormShown;

private:
    int positionOf(int type) const;
    void pressPosition(int position);
    QWidget* m_owner;
    QWidget* m_anchor;
    TPaintBook* m_book;
    TDataKeeper* m_keeper;
    bool m_started = false;
};
