#pragma once
#include "TFormActionBasic.h"

class CollapsibleGroup;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class TFormLayout;
class TShape;
class TqlButton;
class TqlSpinSlider;

// The ornament form (action 5): the ornament kind, the brush or brush pattern its strokes
// take and each kind's parameters, written straight into the keeper's ornament settings,
// which the ornament action reads at every press. The tile kind asks the ornament action
// for its tile grid; the L-system kind offers the preset grammars by name.
class TFormActionOrna : public TFormActionBasic {
    Q_OBJECT
public:
    // The preset grammars, by name and text.
    static const QStringList& PresetNames();
    static QString PresetGrammar(int index);
    // The form's width for an ornament kind.
    static int WidthFor(int mode) { return mode == 13 ? 222 : 170; }

    TFormActionOrna(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionOrna() override;
    QString ActionName() override;
    void UpdateData(TImageContainer* container) override;
    void PrepareToClose() override;
    void SetOrnaTabs();

    // Handlers.
    void listBoxModesItemSelected(int index);
    void rbtOrnaImageCenterClick();
    void rbtOrnaAutoClick();
    void rbtBrushCurrentClick();
    void editBrushPatternPropertiesButtonClick();
    void rgpOrnaTilesISPropertiesChange();
    void comboSystemPropertiesChange();
    void cellMouseDown(int cell);

    // The assistant kind the form asked for ("GRID" in tile mode, else empty).
    QString AssistorKind;

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupSymmetry = nullptr;
    CollapsibleGroup* groupBrush = nullptr;
    CollapsibleGroup* groupParams = nullptr;
    CollapsibleGroup* groupNA = nullptr;
    TAdvSmoothListBox* listBoxModes = nullptr;
    QRadioButton* rbtBrushCurrent = nullptr;
    QRadioButton* rbtBrushPattern = nullptr;
    QLineEdit* edBrushPattern = nullptr;
    TqlButton* btnAcceptPattern = nullptr;
    QLabel* labBrushPattern = nullptr;
    QWidget* panOrnaSubSP = nullptr;
    QRadioButton* rbtOrnaImageCenter = nullptr;
    QRadioButton* rbtOrnaStPoint = nullptr;
    QStackedWidget* pageOrnaSub = nullptr;
    QWidget* pageMirror = nullptr;
    QWidget* pageRepeater = nullptr;
    QWidget* pageTiles = nullptr;
    QWidget* pageCells = nullptr;
    QWidget* pageLSystem = nullptr;
    TqlSpinSlider* editOrnaAngleMirror = nullptr;
    TqlSpinSlider* editOrnaAngleRepeat = nullptr;
    TqlSpinSlider* editOrnaManReps = nullptr;
    QRadioButton* rbtOrnaAuto = nullptr;
    QRadioButton* rbtOrnaManual = nullptr;
    TqlSpinSlider* editOrnaTilesX = nullptr;
    TqlSpinSlider* editOrnaTilesY = nullptr;
    QGroupBox* rgpOrnaTilesIS = nullptr;
    QButtonGroup* tilesISButtons = nullptr;
    TShape* Cells[9] = {};
    TqlSpinSlider* editCellSpacing = nullptr;
    TqlSpinSlider* editCellRandom = nullptr;
    TqlSpinSlider* editCellRotate = nullptr;
    TqlSpinSlider* editCfgIterations = nullptr;
    TqlSpinSlider* editCfgLength = nullptr;
    TqlSpinSlider* editCfgLengthFactor = nullptr;
    TqlSpinSlider* editCfgWidthFactor = nullptr;
    TqlSpinSlider* editCfgCapacityFactor = nullptr;
    TqlSpinSlider* editCfgRandAngle = nullptr;
    TqlSpinSlider* editCfgLaiFactor = nullptr;
    TqlSpinSlider* editCfgRaiFactor = nullptr;
    QComboBox* comboSystem = nullptr;
    QLabel* panNA = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void colourCell(int cell);
    void refreshGrid();

    bool m_loaded = false;
};
