#pragma once
#include "TFormActionBasic.h"

class CollapsibleGroup;
class QPlainTextEdit;
class TFormLayout;

// What the 3x3 filter, colour-twist and convolve forms share: a list of built-in
// filters followed by the user filters of the form's kind, and a read-only editor
// with the selected entry's code. Selecting an entry parses its code into the
// engine block at once; a double click on the editor saves edited code as a new
// user filter, which is then listed and selected.
class TFormActionCodeList : public TFormActionBasic {
    Q_OBJECT
public:
    TFormActionCodeList(QWidget* owner, QWidget* host, TDataKeeper* keeper, int kind,
                        const QString& listCaption, const QString& codeCaption);

    int Kind() const { return m_kind; }

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupList = nullptr;
    CollapsibleGroup* groupOptions = nullptr;   // made by the forms that have options
    CollapsibleGroup* groupCode = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    QPlainTextEdit* memoCode = nullptr;

    void listBoxModesItemSelected(int index);
    void memoCodeDblClick();

protected:
    // The built-in names, listed first.
    virtual QStringList builtInNames() const = 0;
    // Parses built-in code `index`; true when it parsed.
    virtual bool parseBuiltIn(int index) = 0;
    virtual void storeIndex(int index) = 0;
    virtual void storeResult(bool parsed) = 0;

    // Steps shared by the constructors: the list with the user entries, the styling,
    // and the entry `index` loaded (an index past the list loads item 0).
    void fillList();
    void selectStored(int index);
    // Loads item `index` (the selected index is already stored).
    void loadItem(int index);

    bool m_loaded = false;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_kind;
};
