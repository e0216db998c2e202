#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class ShellFolderCombo;
class TDataKeeper;
class TFilterControl;
class TIEBitmap;
class TIEFolderThumbnailView;
class TIEMultiBitmap;
class TIEThumbnailView;
class TImageEnView;
class TqlButton;
class TqlSpinSlider;

// One modal dialog for several small tasks, each on its own page. The caller sets Mode
// and the task's inputs, shows it modally (exec() gives 1 after an accepted Accept and
// 2 otherwise, the close box included), reads the outputs and frees it.
//   4, 11, 12   name and describe a user filter (3x3, colour twist, convolution kernel)
//   7           describe a nozzle picture and its cell grid
//   1005, 1006  name a selection file to save or load
//   1009        make a pump brush (".pbr") from the PNG pictures of a folder
// Other modes show an empty page; Accept and Discard both close with 2 there.
class TfrmDialogData : public QDialog {
    Q_OBJECT
public:
    // Centred on the owner; PosX = PosY = 10. Modes 1005, 1006 and 1009.
    TfrmDialogData(QWidget* owner, TDataKeeper* keeper);
    // At the screen point (x, y). Every other mode.
    TfrmDialogData(QWidget* owner, int x, int y);
    ~TfrmDialogData() override;

    // The pages, in the order of the page control.
    enum Page { pageFilter, pageNozzle, pagePalette, pageImages, pageCommonFilters, pageFile, pagePump, pageEmpty };

    int CloseResult = 2;
    TDataKeeper* Keeper = nullptr;
    int PosX = 10;
    int PosY = 10;
    bool Loaded = false;
    int SelectedPage = 0;
    int PageCount = 0;
    TIEMultiBitmap* PumpFrames = nullptr;
    int Mode = 0;
    QStringList* Descriptions = nullptr;     // modes 4, 11, 12: not owned
    TFilterControl* FilterControl = nullptr; // modes 4, 11, 12: not owned; only read
    QString FileName;
    // Modes 1005 and 1006 list Folder's files with Extension. In the filter modes the
    // saving form sets them too, so that replacing an existing file is asked first.
    QString Folder;
    QString Extension;
    QString DataName;

    // Asks for the pump-brush file name (start: the pump folder + "Untitled"); empty
    // when the user cancels. A file-save dialog unless replaced (tests).
    std::function<QString(QWidget* parent, const QString& start)> AskPbrFileName;
    // Asks whether an existing file may be replaced. A question box unless replaced.
    std::function<bool(QWidget* parent, const QString& path)> AskReplace;

    // Filter page.
    QPlainTextEdit* memoCode = nullptr;
    QLabel* labFilterError = nullptr;
    QComboBox* comboFilterName = nullptr;
    QLineEdit* editFilterDescription = nullptr;
    // Nozzle page.
    TImageEnView* NozzleView = nullptr;
    QLineEdit* editNozzleDescription = nullptr;
    TqlSpinSlider* editNozzleHorizontal = nullptr;
    TqlSpinSlider* editNozzleVertical = nullptr;
    // File page.
    QComboBox* comboFileName = nullptr;
    QLabel* labFileError = nullptr;
    // Pump-brush page.
    ShellFolderCombo* shComboPbr = nullptr;
    TIEFolderThumbnailView* viewPbrFolder = nullptr;
    TIEThumbnailView* viewPbrOutput = nullptr;
    QComboBox* comboPbrResize = nullptr;
    TqlButton* btnPbrConvert = nullptr;
    QLabel* labPbrMessage = nullptr;
    // Both pages' bar.
    TqlButton* btnAccept = nullptr;
    TqlButton* btnDiscard = nullptr;
    QStackedWidget* PageControl = nullptr;

    // The page a mode shows and its caption; pageEmpty and "" for an unknown mode.
    static Page PageOfMode(int mode);
    QString CaptionOfMode() const;
    // A typed file name must name a file in the folder: no separator, no "..".
    static bool IsPlainFileName(const QString& name);

    // The resize options of the pump page: width and height (-1 leaves that side to the
    // aspect ratio; both -1 keep the size).
    struct ResizeOption { const char* caption; int width, height; };
    static const ResizeOption PbrResizeOptions[10];

public slots:
    void btnAcceptClick();
    void btnDiscardClick();
    void comboFilterNamePropertiesChange();
    void shComboPbrPropertiesEditValueChanged();
    void btnPbrConvertClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void build();
    void FormShow();
    void showMessage(QLabel* label, const QString& text);
    bool acceptFilter();
    bool acceptFile();
    bool acceptPump();
    bool confirmReplace(const QString& path);
    bool m_centred = false;
    bool m_shownOnce = false;
};
