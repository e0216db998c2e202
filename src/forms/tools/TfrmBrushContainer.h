#pragma once
#include "controls/ControlEvents.h"

#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QRadioButton;
class QStandardItemModel;
class ShellFolderCombo;
class TDataKeeper;
class TIEBitmap;
class TIEThumbnailView;
class TImageEnView;
class TMultiSlider;
class TcxGroupBox;
class TqlButton;
class TqlCheckLabel;
class TqlSpinSlider;

// The parameter panels of the ten brush types and the values they move between the
// controls and the engine's type-specific record of the slot being edited. The brush
// panel takes the panels out of this (never shown) form and shows the one of the
// current type. It also handles the two types that need pictures: the stamp brush (an
// 8-bit mask from a PNG of the stamp folder, which the painter may turn) and the pump
// brush (the 8-bit frames of a ".pbr" file of the pump folder, some of them selected).
//
// Stamp images: the container creates each stamp it reads and hands it to its owner
// (OnStampChange, or the caller of ReadStamp takes StampBitmap); the owner's brush slot
// owns it from then on and hands it back before each SetBrush. The container never frees
// a stamp image itself. A stamp that cannot be read leaves the old one in slot and engine.
class TfrmBrushContainer : public QWidget {
    Q_OBJECT
public:
    TfrmBrushContainer(QWidget* owner, TDataKeeper* keeper);
    ~TfrmBrushContainer() override;

    void SetBrush(int slot);
    void GetBrushParameters();
    void SetBrushParameters();
    bool ReadStamp(const QString& path);
    bool ReadPump(const QString& path);
    bool loadStampImage(const QString& path);
    void clearStampView();
    bool loadPump(const QString& path);
    // toEngine false: the frames are only shown (another pump slot's file); the engine
    // keeps the frames and the selection it holds for the slot.
    bool loadPump(const QString& path, bool toEngine);

    // Handlers.
    void editValueChange(QObject* sender);
    void chkValueChange(QObject* sender);
    void comboPickerStampSelectImage(int index);
    void btnStampClick(QObject* sender);
    void comboShellStampPropertiesEditValueChanged();
    void comboShellPumpPropertiesEditValueChanged();
    void comboPumpPropertiesEditValueChanged();
    void mViewPumpImageSelect();
    void btnPumpCreateClick();
    void cmlLabelClick(QLabel* cell);
    void labCmlFuncClick(QLabel* label);
    void rgpSolidShapePropertiesChange();
    void chkSolidFilledValueChange(QObject* sender);
    void rgpParallelShapePropertiesChange();

    // The value a rule cell or function label holds (its Tag).
    static int TagOf(const QLabel* label);
    static void SetTagOf(QLabel* label, int value);

    // Runs the pump-creation dialog; replaced by tests. Returns the dialog's result.
    std::function<int()> RunPumpDialog;
    // Shows the message of a pump file that cannot be used; replaced by tests.
    std::function<void(const QString& title, const QString& text)> ShowInfo;

    QRadioButton* NeonFalloffButtons[3] = {};
    int SlotIndex = -1;
    bool Loaded = false;
    TDataKeeper* DataKeeper = nullptr;
    QLabel* CreationCells[9] = {};
    QLabel* DestructionCells[9] = {};
    QString LogicNames[5];
    QString FuncNames[4];
    TcxGroupBox* TypePanels[10] = {};
    TNotifyEvent OnStampChange;
    TNotifyEvent OnPumpChange;
    TIEBitmap* StampBitmap = nullptr;
    QString StampFile;
    QString PumpFile;

    // Controls.
    TcxGroupBox *panNeon = nullptr, *panSolid = nullptr, *panSpray = nullptr, *panStar = nullptr, *panHair = nullptr,
                *panParallel = nullptr, *panMesh = nullptr, *panStamp = nullptr, *panCML = nullptr, *panPump = nullptr;
    QRadioButton *rbtNeonLinear = nullptr, *rbtNeonQuadratic = nullptr, *rbtNeonTrigonometric = nullptr;
    TqlSpinSlider *editNeonLinear = nullptr, *editNeonTrigonometric = nullptr;
    QRadioButton* rgpSolidShape[3] = {};
    TqlCheckLabel* chkSolidFilled = nullptr;
    TqlSpinSlider *editSolidThickness = nullptr, *editSolidAngle = nullptr, *editSolidBlurRadius = nullptr;
    TqlSpinSlider *editSprayDensity = nullptr, *editSprayGravity = nullptr, *editSprayThickness = nullptr,
                  *editSprayIntVary = nullptr;
    TqlSpinSlider *editStarDensity = nullptr, *editStarThickness = nullptr, *editStarIntVary = nullptr;
    TqlSpinSlider *editHairDensity = nullptr, *editHairThickness = nullptr, *editHairIntVary = nullptr,
                  *editHairBlurRadius = nullptr;
    QRadioButton* rgpParallelShape[3] = {};
    TqlSpinSlider *editParallelThickness = nullptr, *editParallelIntVary = nullptr, *editParallelSpacing = nullptr,
                  *editParallelAngle = nullptr, *editParallelBlurRadius = nullptr;
    TqlSpinSlider *editMeshDensity = nullptr, *editMeshThickness = nullptr, *editMeshIntVary = nullptr;
    ShellFolderCombo* comboShellStamp = nullptr;
    QComboBox* comboPickerStamp = nullptr;
    TqlButton *btnLoadStamp = nullptr, *btnClearStamp = nullptr, *btnRotateStamp = nullptr, *btnResetStamp = nullptr;
    QLabel* labStamp = nullptr;
    TImageEnView* ievStampBrush = nullptr;
    QComboBox* comboStampAngleMode = nullptr;
    TqlSpinSlider* editStampAngle = nullptr;
    TMultiSlider* trackCmlIntensity = nullptr;
    TqlSpinSlider *editCmlGrowFactor = nullptr, *editCmlDecayFactor = nullptr, *editCmlCreateProbability = nullptr,
                  *editCmlDecayProbability = nullptr, *editCmlGrowProbability = nullptr, *editCmlIterations = nullptr,
                  *editCmlWeight = nullptr;
    QComboBox* comboCmlType = nullptr;
    QComboBox* comboCmlOptions = nullptr;
    QStandardItemModel* cmlOptionsModel = nullptr;
    QLabel *labCmlGrowFunc = nullptr, *labCmlDecayFunc = nullptr;
    QComboBox *comboCmlCreationMutation = nullptr, *comboCmlDestructionMutation = nullptr;
    QWidget *panCmlCreation = nullptr, *panCmlDestruction = nullptr;
    ShellFolderCombo* comboShellPump = nullptr;
    QComboBox* comboPump = nullptr;
    TqlButton* btnPumpCreate = nullptr;
    QLabel* panPumpMiddle = nullptr;
    TIEThumbnailView* mViewPump = nullptr;
    QComboBox* comboPumpMode = nullptr;
    TqlCheckLabel* chkPumpResetIndex = nullptr;

    bool StampViewEmpty() const;
    bool PumpViewHoldsFrames() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanels();
    void showStamp();
    void setCmlOption(int item, bool checked);
    bool cmlOption(int item) const;
    bool m_stampShown = false;
};
