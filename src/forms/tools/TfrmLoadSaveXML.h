#pragma once
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class TDataKeeper;
class TqlButton;

// The preset chooser: picks an existing preset file of one kind in the user-definitions
// folder (to load it) or names one (to save it), with the description stored in the
// file. Accept closes only when both a name and a description are given (else it says
// which is missing); the caller
// reads the two texts afterwards and builds the path itself.
class TfrmLoadSaveXML : public QDialog {
    Q_OBJECT
public:
    TfrmLoadSaveXML(QWidget* owner, TDataKeeper* keeper);
    ~TfrmLoadSaveXML() override;

    // Lists the files "*.<ext>" of the user-definitions folder (extension matched in any
    // letter case), each by its name cut before the last dot.
    void LoadFileList(const QString& ext);
    void comboFileNamePropertiesChange();
    void btnAcceptClick();
    void btnDiscardClick();

    int Result = 2;
    QStringList PathList;
    TDataKeeper* Keeper = nullptr;

    QComboBox* comboFileName = nullptr;
    QLineEdit* edDescription = nullptr;
    // Says why Accept was refused; hidden until then and again once the fields change.
    QLabel* lblMissing = nullptr;
    TqlButton* btnAccept = nullptr;
    TqlButton* btnDiscard = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
};
