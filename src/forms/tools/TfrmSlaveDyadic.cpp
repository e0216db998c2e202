/*
 * Blends a resampled copy of the master image into the slave image, with a live preview in the
 * slave view. Showing the dialog runs FormShow, which prepares the copy, adds it as an extra layer
 * and hides the layers that would cover it; the two controls then only change that layer's
 * operation and transparency. Accept renders the layer into the slave bitmap before closing, while
 * Discard just closes. Both ways go through done and FormClose, which removes the extra layer and
 * restores the saved visibility. The container and its views must outlive an open dialog, because
 * closing and destruction both reach into them.
 */
#include "TfrmSlaveDyadic.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/NameTables.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

TfrmSlaveDyadic::TfrmSlaveDyadic(QWidget* owner, TImageContainer* container) : QDialog(owner), Container(container) {
    setObjectName(QStringLiteral("frmSlaveDyadic"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(316, 205);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* group = new QGroupBox(QStringLiteral("Master/slave dyadic operations"), this);
    outer->addWidget(group);
    auto* box = new QVBoxLayout(group);
    pageDyadic = new QTabWidget(group);
    auto* blending = new QWidget(pageDyadic);
    auto* grid = new QGridLayout(blending);
    grid->addWidget(new QLabel(QStringLiteral("Blend mode"), blending), 0, 0);
    comboBlendMode = new QComboBox(blending);
    comboBlendMode->setObjectName(QStringLiteral("comboBlendMode"));
    grid->addWidget(comboBlendMode, 0, 1);
    trackBlend = new QSlider(Qt::Horizontal, blending);
    trackBlend->setObjectName(QStringLiteral("trackBlend"));
    trackBlend->setRange(1, 255);
    trackBlend->setValue(255);
    grid->addWidget(trackBlend, 1, 0, 1, 2);
    pageDyadic->addTab(blending, QStringLiteral("Blending"));
    auto* scaled = new QWidget(pageDyadic);
    pageDyadic->addTab(scaled, QStringLiteral("Scaled ops"));
    // The second page has no content; it is disabled and hidden, so the user sees the blending
    // page alone.
    pageDyadic->setTabEnabled(1, false);
    pageDyadic->setTabVisible(1, false);
    pageDyadic->setCurrentIndex(0);
    box->addWidget(pageDyadic);
    auto* buttons = new QHBoxLayout();
    btnAccept = new QPushButton(QStringLiteral("Accept"), group);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    btnDiscard = new QPushButton(QStringLiteral("Discard"), group);
    btnDiscard->setObjectName(QStringLiteral("btnDiscard"));
    buttons->addStretch(1);
    buttons->addWidget(btnAccept);
    buttons->addWidget(btnDiscard);
    box->addLayout(buttons);

    // Starting state, set before the signals are connected: filling the list changes its current
    // index, and no handler should run for that.
    PreviewEnabled = false;
    CloseResult = 2;
    setResult(2);
    comboBlendMode->clear();
    for (const char* name : ql_IEN_BLEND) comboBlendMode->addItem(QString::fromLatin1(name));
    comboBlendMode->setCurrentIndex(0);

    connect(comboBlendMode, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Qt reports index -1 when a combo box loses its selection. Clamping makes that 0, whereas
        // a bare cast to unsigned char would give 255.
        BlendMode = (unsigned char)std::clamp(i, 0, 43);
        previewBlend();
    });
    connect(trackBlend, &QSlider::valueChanged, this, [this](int v) {
        BlendValue = v;
        previewBlend();
    });
    connect(btnAccept, &QPushButton::clicked, this, [this] { btnAcceptClick(); });
    connect(btnDiscard, &QPushButton::clicked, this, [this] { btnDiscardClick(); });
}

TfrmSlaveDyadic::~TfrmSlaveDyadic() {
    // Destruction while the preview is still up has to take the preview layer out of the slave
    // view and give the other layers their visibility back.
    if (m_open) FormClose();
    delete PreviewBitmap;
}

void TfrmSlaveDyadic::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs on each show event; m_open keeps a repeated event from adding a second preview layer.
    FormShow();
}

// Every way of closing ends here, and CloseResult decides the outcome, not the argument. Escape in
// a fresh dialog, for example, arrives as done(0) and leaves as 2. FormClose runs first so that
// the slave view is back in order before QDialog announces the end.
void TfrmSlaveDyadic::done(int result) {
    FormClose();
    QDialog::done(result == CloseResult ? result : CloseResult);
}

// The caller owns the returned bitmap. Null also stands for a failed resampling or a mask of the
// wrong format or size, and the partial result is deleted in those cases. Although const, the
// method briefly changes the selection of the master view.
TIEBitmap* TfrmSlaveDyadic::prepareMaster() const {
    TIEBitmap* master = Container && Container->Image ? Container->Image->Bitmap : nullptr;
    TIEBitmap* slave = Container && Container->SlaveImage ? Container->SlaveImage->Bitmap : nullptr;
    if (!master || !slave || master->IsEmpty() || slave->IsEmpty()) return nullptr;
    const int sw = slave->Width(), sh = slave->Height();
    auto* out = new TIEBitmap();
    // Equal sizes need a plain copy only; otherwise the master is stretched to the slave's width
    // and height without regard to its proportions.
    if (master->Width() == sw && master->Height() == sh) {
        out->Assign(*master);
    } else if (!TImageEnProc(master).ResampleTo(*out, sw, sh, rfBicubic)) {
        delete out;
        return nullptr;
    }
    if (out->Width() != sw || out->Height() != sh) {
        delete out;
        return nullptr;
    }
    // Only the page's selection (feathered as set up), resampled with the master.
    TImageEnVect* view = Container->View;
    if (view && view->Selected()) {
        const int feather = DataKeeper && DataKeeper->SelectionSettings ? DataKeeper->SelectionSettings->Feather : 0;
        // Feathering alters the view's own selection, so it is saved first and restored once the
        // mask has been copied or resampled. The restore comes before the failure check below, so
        // the early return also leaves the user's selection restored.
        view->SaveSelection();
        view->MakeSelectionFeather(double(feather));
        TIEBitmap selection;
        const TIEBitmap* mask = view->SelectionMask();
        bool ok = false;
        if (mask->Width() == sw && mask->Height() == sh) {
            selection.Assign(*mask);
            ok = true;
        } else {
            ok = TImageEnProc(const_cast<TIEBitmap*>(mask)).ResampleTo(selection, sw, sh, rfBicubic);
        }
        view->MakeSelectionFeather(0);
        view->RestoreSelection(true, iersMoveToAdapt);
        // The loop below reads one mask byte per pixel across the slave's full size, so any other
        // format or size must be turned away here.
        if (!ok || selection.PixelFormat() != ie8g || selection.Width() != sw || selection.Height() != sh) {
            delete out;
            return nullptr;
        }
        if (out->HasAlphaChannel()) {
            TIEBitmap* a = out->AlphaChannel();
            for (int y = 0; y < sh; ++y) {
                std::uint8_t* d = a->ScanLine(y);
                const std::uint8_t* s = selection.ScanLine(y);
                // Product of two 0..255 values scaled back with rounding: alpha 200 and mask 100
                // give (20000 + 127) / 255 = 78. A mask of 255 keeps the alpha, and 0 clears it.
                for (int x = 0; x < sw; ++x) d[x] = std::uint8_t((int(d[x]) * s[x] + 127) / 255);
            }
        } else {
            // An opaque master has no alpha to multiply, so the mask itself becomes the alpha
            // channel.
            out->SetAlphaChannel(selection);
        }
    }
    return out;
}

// Leaves without a preview when there is no slave view or prepareMaster returns null. m_open and
// PreviewEnabled then stay false, so previewBlend does nothing and FormClose has no layers to
// restore.
void TfrmSlaveDyadic::FormShow() {
    if (m_open) return;
    DataKeeper = static_cast<TDataKeeper*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_DATA_KEEPER, nullptr));
    TImageEnVect* slaveView = Container ? Container->SlaveView : nullptr;
    if (!slaveView) return;
    PreviewBitmap = prepareMaster();
    if (!PreviewBitmap) return;
    m_open = true;
    // Counted before the preview layer is added, so the saved visibility covers the original
    // layers alone.
    m_layerCount = slaveView->LayersCount();
    LayerVisibility.reset(new bool[std::size_t(m_layerCount)]);
    const int current = slaveView->LayersCurrent();
    m_current = current;
    for (int i = 0; i < m_layerCount; ++i) {
        TIELayer* l = slaveView->Layers(i);
        LayerVisibility[std::size_t(i)] = l->Visible;
        // Only layer 0 and the current layer keep their visibility, so the preview is judged
        // against those two.
        if (i != current && i != 0) l->Visible = false;
    }
    // Painting is held back until the new layer is placed and made current, which avoids showing
    // the steps between.
    slaveView->LockPaint();
    PreviewLayer = slaveView->LayersAdd(ielkImage, PreviewBitmap);
    if (TIELayer* p = slaveView->Layers(PreviewLayer)) {
        p->PosX = 0;
        p->PosY = 0;
        p->Cropped = true;
        p->Selectable = false;
    }
    delete PreviewBitmap;
    // The destructor deletes this pointer too, so it must not keep the old address.
    PreviewBitmap = nullptr;
    slaveView->SetLayersCurrent(PreviewLayer);
    slaveView->UnLockPaint();
    // The controls may have changed while no preview was open, so the fields are read again from
    // them.
    BlendMode = (unsigned char)std::clamp(comboBlendMode->currentIndex(), 0, 43);
    BlendValue = trackBlend->value();
    // Enabled only now, since previewBlend needs a valid PreviewLayer.
    PreviewEnabled = true;
    previewBlend();
}

void TfrmSlaveDyadic::previewBlend() {
    if (!PreviewEnabled || !Container || !Container->SlaveView) return;
    TImageEnVect* slaveView = Container->SlaveView;
    TIELayer* p = slaveView->Layers(PreviewLayer);
    if (!p) return;
    p->Transparency = BlendValue;
    p->Operation = TIERenderOperation(BlendMode);
    slaveView->Update();
}

void TfrmSlaveDyadic::btnAcceptClick() {
    TImageEnVect* master = Container ? Container->View : nullptr;
    TImageEnVect* slaveView = Container ? Container->SlaveView : nullptr;
    TIEBitmap* slave = Container && Container->SlaveImage ? Container->SlaveImage->Bitmap : nullptr;
    TIELayer* p = m_open && slaveView ? slaveView->Layers(PreviewLayer) : nullptr;
    if (master) master->LockPaint();
    // Exactly what the preview layer shows, blended into the slave image.
    if (p && slave && p->Bitmap()->Width() == slave->Width() && p->Bitmap()->Height() == slave->Height()) {
        const TRect all(0, 0, slave->Width(), slave->Height());
        p->Bitmap()->RenderToTIEBitmap(*slave, all, all, true, BlendValue, 1.0, rfNone, TIERenderOperation(BlendMode));
    }
    if (master) master->UnLockPaint();
    // Must be set before done, which passes on CloseResult.
    CloseResult = 1;
    done(1);
}

void TfrmSlaveDyadic::btnDiscardClick() {
    CloseResult = 2;
    done(2);
}

// Can be called repeatedly: the result is set each time, but the layers are restored only while
// m_open is true.
void TfrmSlaveDyadic::FormClose() {
    setResult(CloseResult);
    if (!m_open) return;
    m_open = false;
    PreviewEnabled = false;
    TImageEnVect* slaveView = Container ? Container->SlaveView : nullptr;
    if (slaveView) {
        // Removed first, so that the remaining layers line up with the indexes saved in FormShow.
        slaveView->LayersRemove(PreviewLayer);
        for (int i = 0; i < m_layerCount && i < slaveView->LayersCount(); ++i)
            slaveView->Layers(i)->Visible = LayerVisibility[std::size_t(i)];
        // Falls back to the last layer if fewer remain than before: with m_current 2 and two
        // layers left, layer 1 becomes current.
        slaveView->SetLayersCurrent(std::min(slaveView->LayersCount() - 1, m_current));
        slaveView->Update();
    }
    LayerVisibility.reset();
    PreviewLayer = -1;
}
