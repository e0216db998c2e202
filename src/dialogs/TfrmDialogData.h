#pragma once
#include "engine/KREngine.h"
#include "vcl/TColor.h"
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class ShellFolderCombo;
class TDataKeeper;
class TFilterControl;
class TIEBitmap;
class TIEFolderThumbnailView;
class TIEHsvBox;
class TImageContainer;
class TQlImage;
class TShape;
class TqlCheckLabel;
class TqlPalette;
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
//   1000        build a 256-colour palette from up to five colour markers and name it
//   1001        choose the image of another open page
//   1002-1004   run simple filters in place on the current layer's mask, contour or
//               sidekick image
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
    // Modes 1002-1004: the image before the first filter and before the latest one (owned
    // copies), and the assistant image being filtered (the layer's).
    TIEBitmap* InitialImage = nullptr;
    TIEBitmap* UndoImage = nullptr;
    TIEBitmap* TargetImage = nullptr;
    int Mode = 0;
    QStringList* Descriptions = nullptr;     // modes 4, 11, 12: not owned
    TFilterControl* FilterControl = nullptr; // modes 4, 11, 12: not owned; only read
    QString FileName;
    // Modes 1005 and 1006 list Folder's files with Extension. In the filter modes the
    // saving form sets them too, so that replacing an existing file is asked first.
    QString Folder;
    QString Extension;
    QString DataName;
    // Mode 1000: the palette shown first (256 colours, not owned), and the palette being
    // built: 256 owned entries of blue, green, red, read by the caller after an accept.
    const TColor* Palette = nullptr;
    unsigned char** PaletteEntries = nullptr;

    // Asks for the pump-brush file name (start: the pump folder + "Untitled"); empty
    // when the user cancels. A file-save dialog unless replaced (tests).
    std::function<QString(QWidget* parent, const QString& start)> AskPbrFileName;
    // Asks whether an existing file may be replaced. A question box unless replaced.
    std::function<bool(QWidget* parent, const QString& path)> AskReplace;
    // Runs one common filter on a buffer in place (grey 1: 8-bit, 0: 24-bit); the
    // engine's ippApplyFilterAux unless replaced (tests of a failing engine).
    std::function<bool(std::uint8_t* lastRow, int width, int height, int grey, TkreFilterIppParams* record)>
        ApplyFilterAux;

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
    // Palette page.
    TqlPalette* qlPalette = nullptr;
    TIEHsvBox* hsvPalBox = nullptr;
    TqlSpinSlider* editPalRed = nullptr;
    TqlSpinSlider* editPalGreen = nullptr;
    TqlSpinSlider* editPalBlue = nullptr;
    TShape* shapePalCurrent = nullptr;
    TShape* shapePalEnd = nullptr;
    TShape* shapePalHigh = nullptr;
    TShape* shapePalMiddle = nullptr;
    TShape* shapePalLow = nullptr;
    TShape* shapePalStart = nullptr;
    TqlButton* btnPalClearHigh = nullptr;
    TqlButton* btnPalClearMiddle = nullptr;
    TqlButton* btnPalClearLow = nullptr;
    TqlButton* btnPalImage = nullptr;
    QComboBox* comboPaletteName = nullptr;
    QLineEdit* editPaletteDescription = nullptr;
    QLabel* labPaletteError = nullptr;
    // Image page.
    TIEThumbnailView* iemvImages = nullptr;
    // Common-filter page; its sub-pages: none, radius, kernel.
    QListWidget* listCommonFilters = nullptr;
    QStackedWidget* CommonFiltersPages = nullptr;
    TqlSpinSlider* editCommonFiltersRadius = nullptr;
    TqlSpinSlider* editCommonFiltersKernel = nullptr;
    TqlCheckLabel* chkCommonFiltersWrap = nullptr;
    TqlButton* btnCommonFiltersApply = nullptr;
    TqlButton* btnCommonFiltersUndo = nullptr;
    QLabel* labCommonFiltersMessage = nullptr;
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
    // The palette name as typed, trimmed and without a typed Extension (any letter case),
    // so "warm.qlp" names "warm.qlp", not "warm.qlp.qlp".
    QString TypedPaletteName() const;

    // The resize options of the pump page: width and height (-1 leaves that side to the
    // aspect ratio; both -1 keep the size).
    struct ResizeOption { const char* caption; int width, height; };
    static const ResizeOption PbrResizeOptions[10];

    // The common filters' record for list item 0-10: zero but for the fields the item
    // uses. False for an item outside the list.
    static bool FillCommonFilterRecord(int item, int radius, int kernel, bool wrap, TkreFilterIppParams& record);
    // The assistant image of a layer that the mode filters (mask, contour, sidekick);
    // null for other modes or when the layer has none.
    static TQlImage* AssistantImageOf(TImageContainer* container, int mode);
    // Writes PaletteEntries as a palette file with the description; an empty string on
    // success, else what went wrong. The previous file stays whole when writing fails.
    QString SavePaletteFile(const QString& path) const;

public slots:
    void btnAcceptClick();
    void btnDiscardClick();
    void comboFilterNamePropertiesChange();
    void shComboPbrPropertiesEditValueChanged();
    void btnPbrConvertClick();
    void comboPaletteNamePropertiesChange();
    void hsvPalBoxChange();
    void editPalValueChange();
    bool shapePalDragOver(TShape* target, QObject* source);
    void shapePalDragDrop(TShape* target, QObject* source);
    void btnPalClearClick(TqlButton* sender);
    void btnPalImageClick();
    void iemvImagesImageSelect(int index);
    void listCommonFiltersItemSelected();
    void btnCommonFiltersApplyClick();
    void btnCommonFiltersUndoClick();
    // Builds PaletteEntries from the markers in use.
    void BuildPalette();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void build();
    void buildPalettePage();
    void buildImagesPage();
    void buildCommonFiltersPage();
    void FormShow();
    void showModePage();
    void FormDestroy();
    void showPaletteStart();
    void showImages();
    bool acceptPalette();
    // Copies source over the whole of TargetImage when it is still the layer's image of
    // this mode and has source's size and format; says so and returns false otherwise.
    bool restoreTarget(const TIEBitmap* source);
    void setMarkerInUse(TShape* marker, bool inUse);
    static bool markerInUse(const TShape* marker);
    void showMessage(QLabel* label, const QString& text);
    bool acceptFilter();
    bool acceptFile();
    bool acceptPump();
    bool confirmReplace(const QString& path);
    bool m_centred = false;
    bool m_shownOnce = false;
};
