#pragma once
#include "TfrmGlueBasic.h"
#include "engine/KREngine.h"

class TcxRadioGroup;

// Tessellates the current layer (Voronoi or Delaunay) as an engine preview that Accept keeps
// as one undo step and Discard rolls back. The engine action and the draw block's combine
// mode are replaced while the dialog is open and put back however it closes.
class TfrmGlueTessellation : public TfrmGlueBasic {
    Q_OBJECT
public:
    TfrmGlueTessellation(QWidget* owner, TDataKeeper* keeper);
    ~TfrmGlueTessellation() override;

    void btnAcceptClick() override;
    void btnDiscardClick() override;
    void btnTessellateClick();
    void btnRedrawClick();
    void FormClose();

    TkreTessellationParams Params{};
    int SavedAction = 0;
    int SavedCombineMode = 0;

    TqlSpinSlider *editMin = nullptr, *editMax = nullptr, *editIterations = nullptr, *editError = nullptr;
    TqlButton* btnTessellate = nullptr;
    QComboBox* comboDisplay = nullptr;
    TcxRadioGroup* rgpEdgeType = nullptr;
    ColorPickerDropDown* comboEdgeColor = nullptr;
    TqlSpinSlider *editEdgeWidth = nullptr, *editBlurRadius = nullptr;
    TqlButton* btnRedraw = nullptr;

private:
    void readDisplay();
    bool m_restored = false;
};
