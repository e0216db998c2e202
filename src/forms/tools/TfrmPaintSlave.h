#pragma once
#include "bus/structPaintData.h"
#include "document/TfrmPaint.h"
#include "imaging/IETypes.h"
#include "vcl/TShiftState.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class TActionBasic;
class TActionSlave;
class TImageContainer;
class TImageEnView;
class TImageEnVect;
class TfrmSlaveBlend;
class TfrmSlaveDyadic;
class TfrmSlaveSettings;
class TqlButton;

// The master/slave window of image mode 1, on the right half of its page: a strip of
// command buttons and the slave view, which shows the slave image (first a copy of the
// page's background) with its own layers. The commands run through the slave action.
class TfrmPaintSlave : public QWidget {
    Q_OBJECT
public:
    TfrmPaintSlave(QWidget* owner, TImageContainer* container, TfrmPaint::TGetMasterData getMasterData);
    ~TfrmPaintSlave() override;

    // Lets pages make this window when they enter image mode 1.
    static void Register();

    void btnSlaveClick(QObject* sender);
    void SlaveItemClick(QAction* item);
    void PaintSlaveKeyUp(TImageEnView* sender, int& key, TShiftState shift);
    void PaintSlaveMouseEnter(TImageEnView* sender);
    void PaintSlaveLayerNotify(TImageEnView* sender, int layer, TIELayerEvent event);
    void btnSlaveSettingsClick(QObject* sender);
    void btnSlaveBlendModeClick(QObject* sender);
    void btnSlaveDyadicClick(QObject* sender);
    void slaveBlendChanged();
    void slaveSettingsChanged();
    // The Lua extension clone of the current slave layer into the slave image (mode 1-3).
    void ocvClone(int mode);

    // ---- components
    QWidget* panSlaveControl = nullptr;
    TqlButton* btnSlaveCopySelection = nullptr;
    TqlButton* btnSlaveCopyMarked = nullptr;
    TqlButton* btnSlaveCopyLayer = nullptr;
    TqlButton* btnMasterToSlave = nullptr;
    TqlButton* btnSlaveToMaster = nullptr;
    TqlButton* btnSlaveExchange = nullptr;
    TqlButton* btnSlaveImport = nullptr;
    TqlButton* btnSlavePaste = nullptr;
    TqlButton* btnSlaveImportLayer = nullptr;
    TqlButton* btnSlavePasteLayer = nullptr;
    TqlButton* btnSlaveCorrectColor = nullptr;
    TqlButton* btnSlaveLayerUndo = nullptr;
    TqlButton* btnSlaveDelete = nullptr;
    TqlButton* btnSlaveStamp = nullptr;
    TqlButton* btnSlaveSettings = nullptr;
    TqlButton* btnSlaveBlendMode = nullptr;
    TqlButton* btnSlaveDyadic = nullptr;
    TImageEnVect* PaintSlave = nullptr;
    QMenu* popShapeSlave = nullptr;
    QAction* itemSlaveResize = nullptr;
    QAction* itemSlaveRotate = nullptr;
    QAction* itemSlaveResizeInside = nullptr;
    QAction* itemSlaveRotateInside = nullptr;
    QAction* itemSlaveMirror = nullptr;
    QAction* itemSlaveFlip = nullptr;
    QAction* itemSlaveMirrorInside = nullptr;
    QAction* itemSlaveFlipInside = nullptr;
    QAction* itemSlaveOcvClone1 = nullptr;
    QAction* itemSlaveOcvClone2 = nullptr;
    QAction* itemSlaveOcvClone3 = nullptr;

    // ---- members
    TImageContainer* Container = nullptr;
    TfrmPaint::TGetMasterData GetMasterData;
    structPaintData* MasterPaintData = nullptr;
    TActionBasic* MasterAction = nullptr;
    TImageContainer* MasterLayer = nullptr;
    TActionSlave* SlaveAction = nullptr;
    TfrmSlaveBlend* BlendForm = nullptr;
    TfrmSlaveSettings* SettingsForm = nullptr;
    TfrmSlaveDyadic* DyadicForm = nullptr;

    // The message boxes of the clone items; replaceable so tests need no dialog.
    static std::function<void(const QString& title, const QString& text)> ShowInfo;
    static std::function<bool(const QString& text)> Confirm;
    // Runs the dyadic dialog (modal); replaceable so tests can drive it.
    static std::function<void(TfrmSlaveDyadic* dialog)> RunDyadic;

private:
    TqlButton* commandButton(const char* name, const QString& caption, const QString& hint, int code);
    QAction* menuItem(const QString& caption, int code, int group);
    // Shows `form` at `y` beside the strip while `button` is down, hides it otherwise.
    void showWhileDown(QWidget* form, TqlButton* button, int y);
    // Hides `form` and lets `button` up, when the button is down.
    void closeWithButton(QWidget* form, TqlButton* button);
    void callMasterData();
};
