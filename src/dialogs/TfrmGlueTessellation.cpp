/*
 * Runs the engine's tessellation on the current layer as a preview drawn straight into its pixels
 * but not committed. btnTessellateClick picks the layer and computes the sites; btnRedrawClick
 * draws again with other display options. From then on a set Container means that a preview is
 * pending: Accept turns it into an undo step, Discard rolls it back, and both clear Container.
 * FormClose throws away what is still pending and restores the engine action and the combine mode.
 */
#include "TfrmGlueTessellation.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TcxRadioGroup.h"
#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QGroupBox>
#include <QVBoxLayout>
#include <algorithm>

TfrmGlueTessellation::TfrmGlueTessellation(QWidget* owner, TDataKeeper* keeper) : TfrmGlueBasic(owner, keeper) {
    setObjectName(QStringLiteral("frmGlueTessellation"));
    editMin = addIntSlider("editMin", QStringLiteral("Start sites #"), 3, 10000, 60);
    editMax = addIntSlider("editMax", QStringLiteral("End sites #"), 3, 20000, 3000);
    editIterations = addIntSlider("editIterations", QStringLiteral("Iterations"), 1, 20, 3);
    editError = addIntSlider("editError", QStringLiteral("Level error"), 1, 254, 16);
    btnTessellate = new TqlButton(panBody);
    btnTessellate->setObjectName(QStringLiteral("btnTessellate"));
    btnTessellate->SetCaption(QStringLiteral("Tessellate (preview)"));
    btnTessellate->SetCaptionY(5);
    btnTessellate->setFixedSize(160, 24);
    body->addWidget(btnTessellate);
    auto* group = new QGroupBox(QStringLiteral("Display options"), panBody);
    group->setObjectName(QStringLiteral("gpbTessDisplay"));
    body->addWidget(group);
    auto* g = new QVBoxLayout(group);
    // The add helpers place their controls in body and panBody, so both point at the group box
    // while its controls are made. They must be put back before the closing stretch is added, or
    // it would end up inside the group.
    QVBoxLayout* outer = body;
    QWidget* outerBody = panBody;
    body = g;
    panBody = group;
    comboDisplay = addCombo("comboDisplay", QString(),
                            {QStringLiteral("Voronoi"), QStringLiteral("Delaunay solid"), QStringLiteral("Delaunay with Gouraud shading")}, 0);
    rgpEdgeType = new TcxRadioGroup(QStringLiteral("Edge type"),
                                    {QStringLiteral("No edges"), QStringLiteral("Custom edge color"), QStringLiteral("Vertex edge color"),
                                     QStringLiteral("Curr. brush edge (mask)")},
                                    group);
    rgpEdgeType->setObjectName(QStringLiteral("rgpEdgeType"));
    rgpEdgeType->SetItemIndex(1);
    g->addWidget(rgpEdgeType);
    comboEdgeColor = addColorPicker("comboEdgeColor", QString());
    editEdgeWidth = addIntSlider("editEdgeWidth", QStringLiteral("Edge width"), 1, 8, 2);
    editBlurRadius = addIntSlider("editBlurRadius", QStringLiteral("Blur mask"), 0, 5, 1);
    btnRedraw = new TqlButton(group);
    btnRedraw->setObjectName(QStringLiteral("btnRedraw"));
    btnRedraw->SetCaption(QStringLiteral("Redraw (preview)"));
    btnRedraw->SetCaptionY(5);
    btnRedraw->setFixedSize(160, 24);
    g->addWidget(btnRedraw);
    body = outer;
    panBody = outerBody;
    body->addStretch(1);
    btnTessellate->OnClick = [this](QObject*) { btnTessellateClick(); };
    btnRedraw->OnClick = [this](QObject*) { btnRedrawClick(); };
    TQilHelper::Styler(this);

    Params.DisplayMode = 0;
    Params.FixedFactor = 2.2f;
    comboEdgeColor->SetSelectedColor(clBlack);
    // The action and the combine mode are read before they are set to 0, because FormClose puts
    // these saved values back.
    SavedAction = kreGetAction();
    if (Keeper && Keeper->DrawParams) {
        SavedCombineMode = int(Keeper->DrawParams->DrawMode);
        Keeper->DrawParams->DrawMode = 0;
    }
    kreSetAction(0);
}

// FormClose may have run already; m_restored makes this second call do nothing.
TfrmGlueTessellation::~TfrmGlueTessellation() { FormClose(); }

// Fills the display fields only, so a redraw keeps the site counts, iterations and level error of
// the last tessellation. A list with nothing chosen (-1) counts as its first entry.
void TfrmGlueTessellation::readDisplay() {
    Params.DisplayMode = std::max(0, comboDisplay->currentIndex());
    Params.EdgeType = std::max(0, rgpEdgeType->ItemIndex());
    Params.EdgeWidth = editEdgeWidth->IntValue();
    Params.EdgeColor = comboEdgeColor->SelectedColor();
    Params.BlurRadius = editBlurRadius->IntValue();
}

void TfrmGlueTessellation::btnTessellateClick() {
    // Asked for at each click, because another layer may have become current since the last one.
    auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    if (!c || !c->Bitmap) return;
    // A second tessellation replaces the first preview, on this layer or another.
    if (Container && Container != c) {
        // The old layer's surface is selected first, as the rollback is meant for it and not for
        // the layer that is current now. Container changes only afterwards.
        kreSelectSurfaceById(Container->SurfaceId);
        kreSetUndoRect(nullptr, 0);
        kreRollback();
        if (Container->View) Container->View->Update();
    }
    Container = c;
    kreSelectSurfaceById(c->SurfaceId);
    // With both switches off the engine neither commits nor records the preview. Its back copy
    // therefore keeps the layer from before, which Accept and Discard both depend on.
    if (Keeper && Keeper->RenderParams) Keeper->RenderParams->CommitAfterApply = Keeper->RenderParams->RecordUndo = false;
    Params.Iterations = editIterations->IntValue();
    Params.StartSites = editMin->IntValue();
    // The end count never lies below the start: 5000 with an end of 3000 runs with 5000 for both.
    Params.EndSites = std::max(editMin->IntValue(), editMax->IntValue());
    Params.LevelError = editError->IntValue();
    readDisplay();
    // Painting is held while the engine works on the pixels, so that no half-drawn layer is shown.
    // Each lock needs its unlock below.
    if (c->View) c->View->LockPaint();
    kreProcTessellation(&Params);
    if (c->View) {
        c->View->UnLockPaint();
        c->View->Update();
    }
}

void TfrmGlueTessellation::btnRedrawClick() {
    // A redraw needs an earlier tessellation. It works on the layer of that preview, even if
    // another has become current since.
    if (!Container) return;
    if (Keeper && Keeper->RenderParams) Keeper->RenderParams->CommitAfterApply = Keeper->RenderParams->RecordUndo = false;
    readDisplay();
    if (Container->View) Container->View->LockPaint();
    kreProcTessellRedraw(&Params);
    if (Container->View) {
        Container->View->UnLockPaint();
        Container->View->Update();
    }
}

void TfrmGlueTessellation::btnAcceptClick() {
    // With no preview pending the dialog just closes, without an empty undo step.
    if (Container) {
        if (Keeper && Keeper->RenderParams) Keeper->RenderParams->CommitAfterApply = Keeper->RenderParams->RecordUndo = true;
        // The previews drew into the layer without committing: the engine's back copy still
        // holds the layer from before, and the whole of it is the step's.
        TUndoStep step;
        step.Begin(Container);
        step.Commit();
        // Must be cleared once the step is made: FormClose takes a set Container for a pending
        // preview and would roll back.
        Container = nullptr;
    }
    CloseResult = 1;
    finish();
}

void TfrmGlueTessellation::btnDiscardClick() {
    if (Container) {
        // The rollback comes before the switches are turned on again and before Container is
        // cleared, which the view's update still needs.
        kreSetUndoRect(nullptr, 0);
        kreRollback();
        if (Keeper && Keeper->RenderParams) Keeper->RenderParams->CommitAfterApply = Keeper->RenderParams->RecordUndo = true;
        if (Container->View) Container->View->Update();
        Container = nullptr;
    }
    CloseResult = 2;
    finish();
}

void TfrmGlueTessellation::FormClose() {
    // Runs once. A second pass could overwrite an action or combine mode chosen after the dialog
    // had closed.
    if (m_restored) return;
    m_restored = true;
    // A preview still pending (the dialog went without Accept or Discard) is thrown away.
    if (Container) {
        kreSetUndoRect(nullptr, 0);
        kreRollback();
        Container = nullptr;
    }
    // Put back whether or not a preview was pending, so every way of closing ends with the former
    // action and combine mode.
    kreSetAction(SavedAction);
    if (Keeper && Keeper->DrawParams) Keeper->DrawParams->DrawMode = decltype(Keeper->DrawParams->DrawMode)(SavedCombineMode);
}
