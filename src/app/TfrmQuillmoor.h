#pragma once
#include "vcl/TColor.h"
#include "vcl/TShiftState.h"
#include <QMainWindow>
#include <QString>
#include <QStringList>

class DockScroller;
class ElevatorShape;
class QAction;
class QColorDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QToolBar;
class QWidget;
class TBrushThread;
class TDelegateAction;
class TDelegateLEB;
class TDelegateMOB;
class TDelegateOperMode;
class TDelegateRIB;
class TDelegateTool;
class TDataKeeper;
class TPaintBook;
class TfrmBrush;
class TfrmMenuHolder;
class TfrmPaint;
class TqlButton;
class TqlElevatorButton;
struct BrushDataStruct;
struct structPaintData;

// The main window. It starts the painting engine, opens the message bus, owns the
// data keeper, the paint book, the hidden menu holder, the bars and the status bar
// with its nine brush slots and sixteen short-palette entries, reads the settings at
// start-up and writes them when closing is confirmed. It answers the main window's
// bus channel through mainGlobalSlot.
class TfrmQuillmoor : public QMainWindow {
    Q_OBJECT
public:
    // programFolder holds the settings file and the data folders (ending with "/");
    // empty: the executable's folder.
    explicit TfrmQuillmoor(QWidget* owner = nullptr, const QString& programFolder = QString());
    ~TfrmQuillmoor() override;

    // The slot of the main window's bus channel.
    void* mainGlobalSlot(int code, void* data);

    // The caption for the engine features found at start-up: the edition
    // letters, "64" and the version text.
    static QString CaptionFor(bool ippInstalled, bool ocvInstalled);
    // The warning shown when the scripting engine's OpenCV support could not start.
    static QString OcvFailedText(const QString& programFolder);
    // The sixteen colours of the default short palette.
    static const TColor DefaultShortPalette[16];
    // The cursors the views use by id, with the resource each is drawn in.
    struct CursorEntry {
        int Id;
        const char* Resource;
        int HotX, HotY;
    };
    static const CursorEntry Cursors[26];
    // Registers the program's cursors with the views; false when one is missing.
    static bool LoadCursors();

    void applySettingParams();
    int listBrushSetColorize();
    int listShortPaletteColorize(int reset);
    void setEngineShortPalette();

    void listBrushSetUp(QObject* sender, Qt::MouseButton button, TShiftState shift, int x, int y);
    void listShortPaletteUp(QObject* sender, Qt::MouseButton button, TShiftState shift, int x, int y);
    void listShortPaletteDown(QObject* sender, Qt::MouseButton button, TShiftState shift, int x, int y);
    void bobShortPaletteClick();
    void popShortPaletteClick(QAction* item);
    void popShortPaletteLoadClick(QAction* item);

    // Puts an action's parameter form into the holder beside the left bar in place of the
    // one shown (which is only taken out: its owner frees it); null empties the holder.
    void SetActionForm(QWidget* formOrNull);
    QWidget* ActionForm() const { return m_actionForm; }

    // The settings file's full name: the user's own, in their configuration folder.
    QString SettingsFile() const;
    // The default settings shipped beside the program, read while the user has none.
    QString ShippedSettingsFile() const;
    // Files to open as pages when the window is first shown.
    QStringList CommandLineFiles;

    // Palette helpers: an entry's colour and the entries in use.
    TColor PaletteColor(int index) const;
    void SetPaletteColor(int index, TColor c);
    int PressedPaletteIndex() const;
    int PressedBrushSlotIndex() const;
    // Presses one entry or slot and releases the others of its group.
    void PressPaletteEntry(int index);
    void PressBrushSlot(int index);

    // ---- layout
    QWidget* panMain = nullptr;
    QWidget* pagerSplitter = nullptr;
    QGroupBox* panLEB = nullptr;
    QGroupBox* panRIB = nullptr;
    QGroupBox* panTool = nullptr;
    QGroupBox* panStatus = nullptr;
    QWidget* panStatusLeft = nullptr;
    QWidget* panStatusShortPalette = nullptr;
    QWidget* panStatusRight = nullptr;
    // Holds the current action's parameter form beside the left bar.
    QWidget* panActionForm = nullptr;
    // Scrolls the parameter form when it is taller than the holder.
    DockScroller* scrollActionForm = nullptr;
    QToolBar* barLEB = nullptr;
    QToolBar* barRIB = nullptr;
    QToolBar* barTool = nullptr;
    QToolBar* barStatus = nullptr;
    QLabel* htmlActionName = nullptr;
    QLabel* htmlMousePos = nullptr;
    ElevatorShape* shapeMouseColor = nullptr;
    QLabel* htmlMouseColor = nullptr;
    TqlButton* bobShortPalette = nullptr;
    QMenu* popShortPalette = nullptr;
    QMenu* Loadpalette1 = nullptr;
    QColorDialog* colorDialog = nullptr;

    TqlButton *lebDraw = nullptr, *lebColor = nullptr, *lebShift = nullptr, *lebF33 = nullptr, *lebOrna = nullptr,
              *lebSpreader = nullptr, *lebNozzle = nullptr, *lebWarp = nullptr, *lebMarker = nullptr,
              *lebIPL = nullptr, *lebTwister = nullptr, *lebConvolve = nullptr, *lebCompound = nullptr,
              *lebCell = nullptr, *lebExtensions = nullptr;
    // The left bar's action buttons and the right bar's panel buttons, in the order of their tables.
    QList<TqlButton*> ActionButtons, PanelButtons;
    TqlButton *ribBrush = nullptr, *ribText = nullptr, *ribSelShadow = nullptr, *ribImageProc = nullptr,
              *ribPlugins = nullptr, *ribAssistant = nullptr, *ribAutoBrush = nullptr, *ribLayers = nullptr,
              *mobShadowCaster = nullptr, *mobAnalyze = nullptr;
    TqlButton *toolNew = nullptr, *toolOpen = nullptr, *toolSave = nullptr, *toolSaveAs = nullptr,
              *toolPrint = nullptr, *toolAcquire = nullptr, *toolPaste = nullptr, *toolSettings = nullptr,
              *toolUndo = nullptr, *toolRedo = nullptr, *toolRevert = nullptr, *toolZoomPlus = nullptr,
              *toolZoomMinus = nullptr, *toolZoomReset = nullptr, *toolZoomFit = nullptr,
              *toolScreenCenter = nullptr, *omStandard = nullptr, *omSpecial = nullptr, *omSelection = nullptr,
              *omPicker = nullptr, *omPan = nullptr, *omZoomSelect = nullptr, *omLayer = nullptr,
              *toolApplyImage = nullptr, *toolApplySelection = nullptr, *toolApplyContour = nullptr,
              *toolApplyMask = nullptr, *toolApplyLayers = nullptr, *toolUndoLayers = nullptr, *toolHelp = nullptr;

    // ---- members
    bool ocvFailed = false;
    bool IppInstalled = false;
    bool OcvInstalled = false;
    TDataKeeper* dataKeeper = nullptr;
    TPaintBook* paintBook = nullptr;
    TfrmMenuHolder* menuHolder = nullptr;
    TqlElevatorButton* brushSlotButtons[9] = {};
    TqlElevatorButton* paletteButtons[16] = {};
    BrushDataStruct* brushSlots[9] = {};
    TBrushThread* brushThread = nullptr;
    BrushDataStruct* brushThreadSlot = nullptr;
    int pageCountValue = 0;
    int paletteCount = 16;
    // The message the settings reading left for the user, shown at the first activation.
    QString SettingsMessage;
    // The command-line images that could not be opened, told at the first activation.
    QString OpenFailuresMessage;

    // ---- the controllers of the bars, the operation modes and the actions
    TDelegateRIB* delegateRIB = nullptr;
    TDelegateTool* delegateTool = nullptr;
    TDelegateLEB* delegateLEB = nullptr;
    TDelegateMOB* delegateMOB = nullptr;
    TDelegateOperMode* delegateOperMode = nullptr;
    TDelegateAction* delegateAction = nullptr;
    // The brush panel, first of the tool panels; made with the delegates.
    TfrmBrush* brushPanel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createDelegates();
    void freeDelegates();
    // The answers of the bus channel that are not the delegates'.
    void* coreGlobalSlot(int code, void* data);
    // The delegates' part of a message: before the main window's own answer (true: the
    // message is answered) and after it.
    bool delegatesBefore(int code, void* data, void*& answer);
    void delegatesAfter(int code, void* data);
    // The brush panel shows the record of the pressed slot.
    void brushPanelLoadPressed();
    void buildLayout();
    void buildStatusBar();
    void layoutStatusBar();
    TqlButton* barButton(QWidget* parent, const char* name, const QString& hint, const QString& caption, int style,
                         int group);
    void FormShow();
    void FormActivate();
    void showBalloon(const QString& title, const QString& text, const QPoint& globalPos, QWidget* at);
    void statusFromPaintData(const structPaintData& d);
    void markPalette();
    void setSlotColor(int slot, TColor primary);
    bool pickColor(TColor start, TColor* chosen);
    void openPageFor(TfrmPaint* form, int message);
    TfrmPaint* activePage() const;

    QWidget* m_actionForm = nullptr;
    QString m_programFolder;
    bool m_shown = false;
    bool m_activated = false;
    bool m_closeConfirmed = false;
    int m_wMode = 0;
};

// The one main window, set by the entry while it exists.
extern TfrmQuillmoor* frmQuillmoor;
