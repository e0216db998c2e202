#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class TAdvSmoothListBox;
class TDataKeeper;
class TFilterControl;
class TImageContainer;
struct structCommonBlock;

// Base of the docked parameter forms, one per painting action. A form is a plain child
// of the main window placed right of the left action bar and as tall as that bar; it
// writes its controls straight into its action's engine block or keeper record.
// The base owns the filter-code parser and the user filter files (".flt") of the three
// filter kinds: listing them after the built-in items of a list, loading one into its
// engine block, and saving edited code as a new or replaced file.
// A derived form builds its controls in its own constructor, so it gives them the
// program's styling (TQilHelper::Styler(this)) itself, before it fills them.
class TFormActionBasic : public QWidget {
    Q_OBJECT
public:
    TFormActionBasic(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionBasic() override;

    // The kind text a user filter file carries as its "ClassName": kinds 4, 11 and 12;
    // empty for any other kind.
    static QString KindText(int kind);

    // Places the form: Top and Height of the host, Left at the host's width.
    void FormShow();
    void Reset();

    // Removes the list's user items (from the end, while their category id is >= 0) and
    // appends one bold italic item per user filter of `kind`, category id = its index in
    // FilterFiles.
    virtual void loadExternalFilterList(TAdvSmoothListBox* list, int kind);
    // Parses user filter `index` into the engine block of `kind`. False when the index is
    // out of range, the file cannot be read or its code does not parse.
    virtual bool loadExternalFilter(int index, int kind);
    // Asks for a name and description in the data dialog and saves `code` as a user
    // filter of `kind`. The description saved, or empty when the dialog was discarded or
    // the file could not be written (which is reported).
    virtual QString saveExternalFilter(QWidget* anchor, const QString& code, int kind);
    virtual QString ActionName();
    virtual void UpdateData(TImageContainer* container);
    virtual void PrepareToClose();

    TFilterControl* FilterControl = nullptr;
    QStringList* FilterFiles = nullptr;
    QStringList* FilterDescriptions = nullptr;
    TDataKeeper* Keeper = nullptr;
    QWidget* HostControl = nullptr;
    structCommonBlock* Folders = nullptr;

    // Shows an error that ends a command. A warning box unless replaced (tests).
    std::function<void(QWidget* parent, const QString& text)> ShowError;
    // Runs the save dialog modally; replaced by tests to drive it. Gets the prepared dialog.
    std::function<int(QDialog* dialog)> RunDialog;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_bottomGap = -1;   // distance of the bottom edge to the parent's, kept on resizes
};
