#pragma once
#include "TFormActionBasic.h"

class CollapsibleGroup;
class QComboBox;
class QLabel;
class QListWidget;
class TFormLayout;
class TMultiSlider;
class TcxRadioGroup;
class TqlCheckLabel;
class TqlSpinSlider;

// The spreader form (action 6): five spreading modes over the engine's spread block,
// each showing its own groups. The stroke warper's five styles are a check list whose
// items carry their style index; the block is indexed by that index, so reordering
// the list only changes what is shown.
class TFormActionSpread : public TFormActionBasic {
    Q_OBJECT
public:
    static const QStringList& CombineNames();
    static int CombineCode(int item) { return item == 0 ? 0 : item + 2; }

    TFormActionSpread(QWidget* owner, QWidget* host, TDataKeeper* keeper);
    ~TFormActionSpread() override;
    QString ActionName() override;

    void SetSpreadTabs();
    void setWarpList();

    void listBoxModesItemSelected(int index);
    void listBoxSpreadModesItemSelected(int index);
    void listBoxSpreadMCItemSelected(int index);
    void listBoxShufflerModeItemSelected(int index);
    void trackShufflerLuminanceChange();
    void listWarpClick(int row);
    void editWarpParamValueChange();
    void listWarpClickCheck();
    void chkWarpMaskValueChange(bool soft);
    // Drag reordering: the row under the pointer becomes the target (refused over no
    // item or the dragged one); the end of the drag moves the selected item there.
    bool listWarpDragOver(int row);
    void listWarpEndDrag();

    TFormLayout* dxLayoutControl1 = nullptr;
    CollapsibleGroup* groupModes = nullptr;
    CollapsibleGroup* groupSpreadModes = nullptr;
    CollapsibleGroup* groupPickerSpread = nullptr;
    CollapsibleGroup* groupPickerWarp = nullptr;
    CollapsibleGroup* groupBlender = nullptr;
    CollapsibleGroup* groupColorMode = nullptr;
    CollapsibleGroup* groupShuffler = nullptr;
    CollapsibleGroup* groupWarp = nullptr;

    TAdvSmoothListBox* listBoxModes = nullptr;
    TAdvSmoothListBox* listBoxSpreadModes = nullptr;
    TcxRadioGroup* rgpSpreadPickerMode = nullptr;
    TcxRadioGroup* rgpWarpPickerMode = nullptr;
    TqlSpinSlider* editBlenderIn = nullptr;
    TqlSpinSlider* editBlenderOut = nullptr;
    TAdvSmoothListBox* listBoxSpreadMC = nullptr;
    QWidget* panSpreadMC = nullptr;
    TqlCheckLabel* chkMcRandomWalker = nullptr;
    TqlSpinSlider* editMcPalCount = nullptr;
    TAdvSmoothListBox* listBoxShufflerMode = nullptr;
    QWidget* panShuffler = nullptr;
    TqlCheckLabel* chkShufflerRandomDistance = nullptr;
    TqlSpinSlider* editShufflerDistance = nullptr;
    TqlSpinSlider* editShufflerGroupSize = nullptr;
    QLabel* txtShufflerRange = nullptr;
    TMultiSlider* trackShufflerLuminance = nullptr;
    QComboBox* comboShufflerSortGroup = nullptr;
    QWidget* panWarper = nullptr;
    QListWidget* listWarp = nullptr;
    TqlSpinSlider* editWarpParam1 = nullptr;
    TqlSpinSlider* editWarpParam2 = nullptr;
    TqlCheckLabel* chkWarpSameRange = nullptr;
    TqlCheckLabel* chkWarpMaskSoft = nullptr;
    TqlCheckLabel* chkWarpMaskHard = nullptr;

    int DragTarget = -1;

private:
    void showShufflerControls(int mode);
    int selectedStyle() const;
    bool m_loaded = false;
};
