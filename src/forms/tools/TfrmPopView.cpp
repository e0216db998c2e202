/*
 * Builds a tool window with three areas: a fixed 193-pixel column of two tabs on the left, an
 * image view that takes the rest of the width, and a row with two buttons below. All the work is
 * done in the constructor, after which every public pointer of the class is set. The widgets are
 * owned through Qt parents that lead back to the form, so they go when the form goes.
 */
#include "TfrmPopView.h"

#include "controls/TqlButton.h"
#include "controls/TqlSpinSlider.h"
#include "document/NameTables.h"
#include "forms/actions/TFormControls.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"
#include "imaging/widgets/TIEThumbnailView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

// The keeper and container parameters are unnamed because nothing here uses them; the form needs
// just its owner. Qt::Tool makes it a window of its own even when it has a parent.
TfrmPopView::TfrmPopView(QWidget* owner, TDataKeeper*, TImageContainer*) : QWidget(owner, Qt::Tool) {
    setObjectName(QStringLiteral("frmPopView"));
    setWindowTitle(QStringLiteral("frmPopView"));
    resize(912, 617);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    panMain = new QWidget(this);
    root->addWidget(panMain, 1);
    auto* main = new QHBoxLayout(panMain);
    main->setContentsMargins(0, 0, 0, 0);

    pageMVControl = new QTabWidget(panMain);
    pageMVControl->setFixedWidth(193);
    tabNormal = new QWidget(pageMVControl);
    auto* normal = new QVBoxLayout(tabNormal);
    panSingle = new QWidget(tabNormal);
    auto* single = new QVBoxLayout(panSingle);
    single->setContentsMargins(0, 0, 0, 0);
    mView = new TIEThumbnailView(panSingle);
    single->addWidget(mView);
    normal->addWidget(panSingle, 1);
    panMVaction = new QWidget(tabNormal);
    normal->addWidget(panMVaction);
    pageMVControl->addTab(tabNormal, QStringLiteral("Single image view"));

    tabLayers = new QWidget(pageMVControl);
    auto* layers = new QVBoxLayout(tabLayers);
    panLayers = new QWidget(tabLayers);
    auto* pl = new QVBoxLayout(panLayers);
    pl->setContentsMargins(0, 0, 0, 0);
    layersMView = new TIELayerThumbnailView(panLayers);
    pl->addWidget(layersMView);
    layers->addWidget(panLayers, 1);
    panBlender = new QWidget(tabLayers);
    auto* blender = new QVBoxLayout(panBlender);
    blender->addWidget(new QLabel(QStringLiteral("Blending mode"), panBlender));
    comboBlend = new QComboBox(panBlender);
    // Items go in table order, so the combo's index is the index into ql_IEN_BLEND.
    for (const char* name : ql_IEN_BLEND) comboBlend->addItem(QString::fromLatin1(name));
    blender->addWidget(comboBlend);
    // The range is 0 to 255 and the slider starts at 255, its upper end.
    editBlend = TFormControls::IntSlider(panBlender, QStringLiteral("Transparency"), 0, 255, 255);
    blender->addWidget(editBlend);
    layers->addWidget(panBlender);
    pageMVControl->addTab(tabLayers, QStringLiteral("Layers view"));
    pageMVControl->setCurrentWidget(tabNormal);
    main->addWidget(pageMVControl);

    ieView = new TImageEnVect(panMain);
    ieView->setObjectName(QStringLiteral("ieView"));
    // Stretch 1 against the fixed width of the tabs gives extra width to the image view.
    main->addWidget(ieView, 1);

    panBottom = new QWidget(this);
    auto* bottom = new QHBoxLayout(panBottom);
    bottom->addStretch(1);
    btnAccept = new TqlButton(panBottom);
    btnAccept->SetCaption(QStringLiteral("Accept"));
    btnAccept->setFixedSize(92, 25);
    btnDiscard = new TqlButton(panBottom);
    btnDiscard->SetCaption(QStringLiteral("Discard"));
    btnDiscard->setFixedSize(92, 25);
    bottom->addWidget(btnAccept);
    bottom->addWidget(btnDiscard);
    root->addWidget(panBottom);
}

TfrmPopView::~TfrmPopView() = default;
