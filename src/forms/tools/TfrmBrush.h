#pragma once
#include "TFormRIBBasic.h"
#include "engine/KREngine.h"
#include "vcl/TColor.h"

#include <QPixmap>
#include <QString>
#include <functional>

class ColorPickerDropDown;
class QComboBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class TAdvSmoothListBox;
class TIEBitmap;
class TImageEnView;
class TcxGroupBox;
class QAction;
class QMenu;
class QMimeData;
class TfrmBrowse;
class TfrmDialogData;
class TfrmBrushContainer;
class TqlButton;
class TqlCheckLabel;
class TqlPalette;
class TqlSpinSlider;
struct BrushDataStruct;

// The brush panel: the first of the docked tool panels. It edits the brush slot pressed
// in the status bar (nine slots, each a record of the data keeper naming the engine's
// common and type-specific records of one engine slot). Every control change goes
// straight into the slot's engine records; the engine reads them at the next stroke.
// The panel of the slot's brush type comes from the brush container and sits on the
// "Basic" page.
class TfrmBrush : public TFormRIBBasic {
    Q_OBJECT
public:
    static constexpr int TipCount = 10;
    static constexpr int SchemeCount = 28;
    // Engine type of each list position (Hair, Parallel, Mesh are listed in that order).
    static const int ListTypes[TipCount];
    static const char* const TipNames[TipCount];
    static const char* const ClassNames[TipCount];   // by engine type
    static const char* const SchemeNames[SchemeCount];

    TfrmBrush(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TfrmBrush() override;

    void SetDefaultBrushSet();
    void GetBrushParameters(BrushDataStruct* slot);
    void SetBrushParameters(BrushDataStruct* slot, bool reload);
    bool CreateBrush(int engineSlot, int type);
    static int getBrushIndex(int type);
    bool swapBrushPanel(int index);
    void setWorkingData();
    void stampBrushEvent(QObject* sender);
    void pumpBrushEvent(QObject* sender);
    // After the key-held brush thread stopped: the size and capacity sliders show what the
    // thread left in the record, without writing anything.
    void RefreshHeldKeyValues();

    // Palettes and maps every slot load runs.
    void SetShortPal(const TColor* colours, int count);
    void loadExternalPaletteList();
    void loadPalette(int item, BrushDataStruct* slot);
    TIEBitmap* loadTexture(const QString& name, TIEBitmap* old);
    TIEBitmap* loadTile(const QString& name, TIEBitmap* old);
    void loadMaps(BrushDataStruct* slot);
    void showMaps(BrushDataStruct* slot);
    // Opens the texture browser at the panel's left side (the panel widens to the left,
    // its right edge stays) or closes it.
    void SetBrowseVisibility();

    // Handlers.
    void imageListBoxBrushesItemSelect(int index);
    void btnShiftClick(QObject* sender);
    void comboEnvelopeChange(QComboBox* combo);
    void comboColorSelect(ColorPickerDropDown* picker);
    bool dropColor(ColorPickerDropDown* picker, TColor color);
    void comboFooterButtonClick(ColorPickerDropDown* picker);
    void comboColorPalettePropertiesChange();
    void commonValueChange(QObject* sender);

    // Reports what a slot load could not read (palette or map files); replaced by tests.
    std::function<void(const QString& text)> ShowMessage;

    QPixmap TipPictures[TipCount];
    TcxGroupBox* TypePanels[TipCount] = {};
    TfrmBrushContainer* BrushContainer = nullptr;
    bool ParamsLoaded = false;
    BrushDataStruct* CurrentSlot = nullptr;
    TColor ShortPal[16] = {};
    int ShortPalCount = 0;

    // Controls.
    TcxGroupBox* panBrushSet = nullptr;
    QLabel *labBrushNumber = nullptr, *labBrushSetName = nullptr;
    TqlButton *btnLoadSingle = nullptr, *btnSaveSingle = nullptr, *btnLoadSet = nullptr, *btnSaveSet = nullptr;
    TcxGroupBox* panBrushList = nullptr;
    QListWidget* imageListBoxBrushes = nullptr;
    QTabWidget* bookBrush = nullptr;
    QWidget* basicPanelHost = nullptr;
    TqlSpinSlider *editSize = nullptr, *editCapacity = nullptr, *editColorVary = nullptr, *editSizeVary = nullptr,
                  *editCapVary = nullptr, *editStep = nullptr;
    TqlCheckLabel* chkChalk = nullptr;
    TqlSpinSlider *editInvert = nullptr, *editBlur = nullptr, *editMedian = nullptr;
    TqlCheckLabel *chkBumpEnable = nullptr, *chkBumpSoft = nullptr, *chkBumpInvertThreshold = nullptr;
    TqlSpinSlider *editBumpScale = nullptr, *editBumpThreshold = nullptr, *editBumpRoughness = nullptr;
    TqlButton* btnShift[9] = {};
    QLabel *hlabBumpX = nullptr, *hlabBumpY = nullptr;
    TqlCheckLabel *chkJitterOn = nullptr, *chkJitterConnected = nullptr;
    TqlSpinSlider *editJitterRange = nullptr, *editJitterLoop = nullptr;
    TqlCheckLabel *chkPolyFillOver = nullptr, *chkPolyExcludeFilters = nullptr, *chkPolyExcludeBump = nullptr;
    QRadioButton *rbtPolyColor = nullptr, *rbtPolyTexture = nullptr;
    ColorPickerDropDown* comboPolyColor = nullptr;
    TImageEnView* ievPolyTexture = nullptr;
    TqlSpinSlider *editPolyCapacity = nullptr, *editPolyBlur = nullptr;
    ColorPickerDropDown *comboColorPrimary = nullptr, *comboColorSecondary = nullptr;
    TImageEnView *ievColorTexture = nullptr, *ievColorTile = nullptr;
    QComboBox* comboColorPalette = nullptr;
    QLabel* labPaletteNote = nullptr;
    TqlPalette* qlPalette = nullptr;
    TqlCheckLabel* chkPalShortUpdate = nullptr;
    TqlSpinSlider* editPalGradStepper = nullptr;
    TqlCheckLabel* chkPalGradAuto = nullptr;
    TAdvSmoothListBox* listBoxColorScheme = nullptr;
    QComboBox *comboEnvelopeSize = nullptr, *comboEnvelopeCapacity = nullptr;
    TqlCheckLabel *chkEnvelopeSizeRepeat = nullptr, *chkEnvelopeCapacityRepeat = nullptr;
    TqlSpinSlider* editEnvelopeResolution = nullptr;
    QComboBox* comboScratch = nullptr;
    TqlSpinSlider *editScratchThickness = nullptr, *editScratchNumber = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // Texture browser, slot pictures by drops and the views' popup, brush presets.
    static constexpr int ClosedWidth = 308;
    TfrmBrowse* Browse = nullptr;
    QMenu* popIev = nullptr;
    QAction *itemIevOpenClose = nullptr, *itemIevClear = nullptr;
    TImageEnView* PopupView = nullptr;   // the view the popup was opened on
    int WidthBeforeBrowse = 0;           // the panel's width while the browser was closed
    void ievColorTextureDblClick(QObject* sender);
    void ievColorTileDblClick(QObject* sender);
    // Whether a drag onto `view` is taken (only the browser's, of a fitting style).
    bool ievDragOver(TImageEnView* view, const QMimeData* data) const;
    bool ievDragDrop(TImageEnView* view, const QMimeData* data);
    void itemIevClick(QAction* item);
    void btnSaveSingleClick();
    void btnLoadSingleClick();
    void btnSaveSetClick();
    void btnLoadSetClick();
    void loadStamps(BrushDataStruct* slot);
    // The preset chooser: caption, extension without dot, saving; on Accept the checked name
    // and the description. Replaced by tests.
    std::function<bool(const QString& caption, const QString& ext, bool save, QString* name, QString* description)>
        ChoosePreset;
    // Writes a new user palette through the data dialog, starting from the slot's palette;
    // the slot's palette and the engine stay as they were.
    void qlPaletteDblClick(QObject* sender);
    // Shows the palette dialog and gives its result. Replaced by tests.
    std::function<int(TfrmDialogData& dialog)> RunPaletteDialog;

private:
    void connectPresetsAndMaps();
    bool runChooser(const QString& caption, const QString& ext, bool save, QString* name, QString* description);
    void balloon(QWidget* control, const QString& title, const QString& text);
    void buildControls();
    void showBumpShift(int x, int y);
    void showImage(TImageEnView* view, TIEBitmap* image);
    void handEnvelopes(const BrushDataStruct* slot);
};
