#include "TfrmLayersTool.h"
#include "TPanelControls.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/TfrmDialog.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "dialogs/TfrmNewImage.h"
#include "document/NameTables.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TfrmPaint.h"
#include "gui/ColorPickerDropDown.h"
#include "gui/TcxGroupBox.h"
#include "imaging/io/TOpenImageEnDialog.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include "imaging/widgets/TIELayerThumbnailView.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

int* flagWord(TIELayer* l) { return l ? reinterpret_cast<int*>(l->UserData) : nullptr; }

QComboBox* fixedList(QWidget* parent, const char* const* names, int count, int selected) {
    auto* c = new QComboBox(parent);
    for (int i = 0; i < count; ++i) c->addItem(QString::fromLatin1(names[i]));
    c->setCurrentIndex(selected);
    return c;
}

// Runs draw with the layers as they are merged: each at 1:1 onto a canvas holding them all,
// without the vector objects; layers shown cropped to the background are drawn whole.
template <typename Draw>
bool withLayersAsMerged(TImageEnVect* view, Draw draw) {
    std::vector<bool> cropped;
    for (int i = 0; i < view->LayersCount(); ++i) {
        cropped.push_back(view->Layers(i)->Cropped);
        view->Layers(i)->Cropped = false;
    }
    const bool objects = view->ObjectsVisible();
    view->SetObjectsVisible(false);
    const bool drawn = draw();
    view->SetObjectsVisible(objects);
    for (int i = 0; i < view->LayersCount(); ++i) view->Layers(i)->Cropped = cropped[size_t(i)];
    return drawn;
}

// Every layer merged into a new bitmap: the canvas grows to hold them all.
bool drawAllLayers(TImageEnVect* view, TIEBitmap& merged) {
    return withLayersAsMerged(view, [&] { return view->DrawLayersTo(merged, true); });
}

} // namespace

TfrmLayersTool::TfrmLayersTool(QWidget* owner, QWidget* host, TDataKeeper* keeper)
    : TFormRIBBasic(owner, host, keeper) {
    setObjectName(QStringLiteral("frmLayersTool"));
    setWindowTitle(QStringLiteral("Layers"));
    Loaded = false;
    PageContainer = nullptr;
    QWidget* body = widget();
    body->setMinimumWidth(297);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);

    panActions = new TcxGroupBox(QStringLiteral("Layer actions"), body);
    panActions->setObjectName(QStringLiteral("panActions"));
    auto* grid = new QGridLayout(panActions);
    struct B {
        TqlButton** button;
        const char* name;
        const char* caption;
        const char* hint;
        void (TfrmLayersTool::*click)(QObject*);
    };
    const B buttons[] = {
        {&btnLayerEmty, "btnLayerEmty", "New", "Append empty layer...|", &TfrmLayersTool::btnLayerEmtyClick},
        {&btnLayerImport, "btnLayerImport", "Imp", "Import image as new layer|", &TfrmLayersTool::btnLayerImportClick},
        {&btnLayerPaste, "btnLayerPaste", "Clp", "New layer from clipboard|", &TfrmLayersTool::btnLayerPasteClick},
        {&btnLayerSelection, "btnLayerSelection", "Sel", "New layer from selection|",
         &TfrmLayersTool::btnLayerSelectionClick},
        {&btnLayerFix, "btnLayerFix", "Fix", "Fix all layers|", &TfrmLayersTool::btnLayerFixClick},
        {&btnLayerStamp, "btnLayerStamp", "St", "Stamp: fix and merge all  layers on current canvas|",
         &TfrmLayersTool::btnLayerStampClick},
        {&btnLayerStampNew, "btnLayerStampNew", "St+", "Stamp: fix and merge all  layers on new canvas|",
         &TfrmLayersTool::btnLayerStampNewClick},
        {&btnLayerMerge, "btnLayerMerge", "Mrg", "Merge selected layers", &TfrmLayersTool::btnLayerMergeClick},
        {&btnLayerDuplicate, "btnLayerDuplicate", "Dup", "Duplicate current layer|",
         &TfrmLayersTool::btnLayerDuplicateClick},
        {&btnLayerDelete, "btnLayerDelete", "Del", "Delete current (selected) layer|",
         &TfrmLayersTool::btnLayerDeleteClick},
    };
    int i = 0;
    for (const B& b : buttons) {
        *b.button = TPanelControls::CommandButton(panActions, b.name, QString::fromLatin1(b.caption), QString::fromLatin1(b.hint));
        auto click = b.click;
        (*b.button)->OnClick = [this, click](QObject* s) { (this->*click)(s); };
        grid->addWidget(*b.button, i / 5, i % 5);
        ++i;
    }
    panActions->OnDblClick = [this](QObject* s) { panActionsDblClick(s); };
    column->addWidget(panActions);

    panMView = new TcxGroupBox(QStringLiteral("Layers"), body);
    panMView->setObjectName(QStringLiteral("panMView"));
    auto* mview = new QVBoxLayout(panMView);
    chkDrawOuter = new TqlCheckLabel(panMView);
    chkDrawOuter->SetCaption(QStringLiteral("Draw outer"));
    chkDrawOuter->setFixedHeight(20);
    chkDrawBox = new TqlCheckLabel(panMView);
    chkDrawBox->SetCaption(QStringLiteral("Draw box"));
    chkDrawBox->setFixedHeight(20);
    auto* checks = new QHBoxLayout;
    checks->addWidget(chkDrawOuter);
    checks->addWidget(chkDrawBox);
    mview->addLayout(checks);
    comboResampleFilter = fixedList(panMView, ql_IEN_RESAMPLEF.data(), int(ql_IEN_RESAMPLEF.size()), 5);
    comboRotateFilter = fixedList(panMView, ql_IEN_ROTATEF.data(), int(ql_IEN_ROTATEF.size()), 2);
    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Resize filter"), panMView), 0, 0);
    filters->addWidget(comboResampleFilter, 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("Rotate filter"), panMView), 1, 0);
    filters->addWidget(comboRotateFilter, 1, 1);
    mview->addLayout(filters);
    PaintLayers = new TIELayerThumbnailView(panMView);
    PaintLayers->setObjectName(QStringLiteral("PaintLayers"));
    // The panel has no command that reorders layers: dragging entries is off.
    PaintLayers->setDragDropMode(QAbstractItemView::NoDragDrop);
    PaintLayers->setDragEnabled(false);
    PaintLayers->setMinimumHeight(420);
    PaintLayers->OnImageSelect = [this](TIEThumbnailView* s, int e) { PaintLayersImageSelect(s, e); };
    mview->addWidget(PaintLayers, 1);
    column->addWidget(panMView, 1);

    panBlender = new TcxGroupBox(QStringLiteral("Blend option"), body);
    panBlender->setObjectName(QStringLiteral("panBlender"));
    auto* blend = new QGridLayout(panBlender);
    comboBlend = fixedList(panBlender, ql_IEN_BLEND.data(), int(ql_IEN_BLEND.size()), 0);
    blend->addWidget(new QLabel(QStringLiteral("Blending mode"), panBlender), 0, 0);
    blend->addWidget(comboBlend, 0, 1);
    editBlend = new TqlSpinSlider(panBlender);
    editBlend->SetName(QStringLiteral("Transparency"));
    editBlend->setEditMode(TqlSpinSlider::teInt);
    editBlend->setIntMinValue(0);
    editBlend->setIntMaxValue(255);
    editBlend->setIntValue(255);
    editBlend->setFixedHeight(40);
    editBlend->CheckLabel()->SetCheckBoxVisible(false);
    editBlend->Loaded();
    blend->addWidget(editBlend, 1, 0, 1, 2);
    column->addWidget(panBlender);
    panBlender->setEnabled(false);

    connect(comboBlend, &QComboBox::currentIndexChanged, this, [this] { comboBlendPropertiesChange(); });
    editBlend->OnValueChange = [this](QObject* s) { editBlendValueChange(s); };
    chkDrawOuter->OnValueChange = [this](QObject* s) { chkSetOptions(s); };
    chkDrawBox->OnValueChange = [this](QObject* s) { chkSetOptions(s); };

    const QList<QWidget*> keyed{editBlend->Edit(), comboBlend, PaintLayers, comboResampleFilter, comboRotateFilter};
    for (QWidget* w : keyed)
        if (w) w->installEventFilter(this);

    if (sigbus::IsSignalRegistered(BUS_SIGNAL_LAYERS))
        sigbus::Connect(BUS_SIGNAL_LAYERS, sigbus::TSlotMethod(this, &TfrmLayersTool::layersSlot));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (DataKeeper && DataKeeper->LayerOptions) {
        chkDrawOuter->SetFChecked(DataKeeper->LayerOptions->DrawOuter != 0);
        chkDrawBox->SetFChecked(DataKeeper->LayerOptions->DrawBox != 0);
    }
    PaintLayers->TopFirst = DataKeeper && DataKeeper->GeneralOptions && DataKeeper->GeneralOptions->NewLayerOnTop;
    TQilHelper::Styler(this);
    Loaded = true;
}

TfrmLayersTool::~TfrmLayersTool() {
    Loaded = false;
    while (sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TfrmLayersTool::layersSlot))) {}
    if (PaintLayers) PaintLayers->SetAttachedView(nullptr);
}

bool TfrmLayersTool::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination k = key->keyCombination();
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
            k == QKeyCombination(Qt::ControlModifier, Qt::Key_Y)) {
            // Not taken here: the main window's Undo and Redo get the key.
            event->ignore();
            return true;
        }
    }
    return TFormRIBBasic::eventFilter(watched, event);
}

bool TfrmLayersTool::ready() const { return Loaded && PageContainer && Page && Page->PaintView; }

void* TfrmLayersTool::layersSlot(int code, void* data) {
    if (!Loaded) return nullptr;
    if (code == BUS_LAYERS_PAGE_CHANGED) updateData(static_cast<TImageContainer*>(data));
    else if (code == BUS_LAYERS_CHANGED) {
        RefreshList(false, static_cast<const TPressChange*>(data));
        // An undo or redo may have changed the current layer or its blend.
        if (ready()) showBlendOf(Page->PaintView->LayersCurrent());
    }
    return nullptr;
}

void TfrmLayersTool::updateData(TImageContainer* container) {
    Loaded = false;
    if (!container) {
        PageContainer = nullptr;
        Page = nullptr;
        PaintLayers->SetAttachedView(nullptr);
        m_shown.clear();
        panBlender->setEnabled(false);
    } else if (container != PageContainer) {
        PageContainer = container;
        Page = static_cast<TfrmPaint*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_ACTIVE_PAGE, nullptr));
        // The list is filled by RefreshList below, not by attaching.
        const auto select = PaintLayers->OnImageSelect;
        PaintLayers->OnImageSelect = nullptr;
        PaintLayers->blockSignals(true);
        PaintLayers->SetAttachedView(nullptr);
        PaintLayers->blockSignals(false);
        PaintLayers->OnImageSelect = select;
        m_shown.clear();
        RefreshList(true);
        if (Page) showBlendOf(Page->PaintView->LayersCurrent());
    }
    Loaded = true;
}

// ---- thumbnails ---------------------------------------------------------------------

namespace {

// Thumbnail pixels [tx0, tx1) x [ty0, ty1) of out (tw x th) from bitmap b: each averages up
// to 4 x 4 samples spread over its box.
void sampleCells(const TIEBitmap& b, QImage& out, int tx0, int tx1, int ty0, int ty1) {
    const int w = b.Width(), h = b.Height();
    const int tw = out.width(), th = out.height();
    const TIEBitmap* alpha = b.AlphaChannelOrNull();
    const int channels = b.ChannelCount();
    for (int ty = ty0; ty < ty1; ++ty) {
        const int y0 = int(std::int64_t(ty) * h / th), y1 = std::max(y0 + 1, int(std::int64_t(ty + 1) * h / th));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(ty));
        for (int tx = tx0; tx < tx1; ++tx) {
            const int x0 = int(std::int64_t(tx) * w / tw), x1 = std::max(x0 + 1, int(std::int64_t(tx + 1) * w / tw));
            const int ny = std::min(4, y1 - y0), nx = std::min(4, x1 - x0);
            int r = 0, g = 0, bl = 0, a = 0;
            for (int j = 0; j < ny; ++j) {
                const int y = y0 + (y1 - y0) * j / ny;
                const std::uint8_t* row = b.ScanLine(y);
                const std::uint8_t* arow = alpha ? alpha->ScanLine(y) : nullptr;
                for (int i = 0; i < nx; ++i) {
                    const int x = x0 + (x1 - x0) * i / nx;
                    if (channels >= 3) {
                        bl += row[3 * x];
                        g += row[3 * x + 1];
                        r += row[3 * x + 2];
                    } else {
                        bl += row[x];
                        g += row[x];
                        r += row[x];
                    }
                    a += arow ? arow[x] : 255;
                }
            }
            const int n = nx * ny;
            dst[tx] = qRgba(r / n, g / n, bl / n, a / n);
        }
    }
}

// The thumbnail pixels [lo, hi) along one side (n of them for `side` bitmap pixels) that
// sample bitmap pixels [from, to): a box is [t * side / n, (t + 1) * side / n), at least one
// pixel wide, sampled at up to 4 places spread over it, as sampleCells does. The boxes'
// samples come in order, so those pixels are one run; the others keep their bytes.
std::pair<int, int> cellsMeeting(int from, int to, int side, int n) {
    auto sampled = [&](int t) {
        const int a = int(std::int64_t(t) * side / n), b = std::max(a + 1, int(std::int64_t(t + 1) * side / n));
        const int k = std::min(4, b - a);
        for (int i = 0; i < k; ++i) {
            const int x = a + (b - a) * i / k;
            if (x >= from && x < to) return true;
        }
        return false;
    };
    int lo = std::max(0, int(std::int64_t(from) * n / side) - 1);
    int hi = std::max(lo, std::min(n, int(std::int64_t(to) * n / side) + 2));
    while (lo < hi && !sampled(lo)) ++lo;
    while (hi > lo && !sampled(hi - 1)) --hi;
    return {lo, hi};
}

// The thumbnail Thumbnail makes of a 24-bit bitmap without alpha (w x h), gathered from
// its rows as they are written, in any order and on several threads at once (distinct
// rows): each row a thumbnail pixel samples adds its samples to a line of sums of its own
// (no row is sampled by two thumbnail rows, nor twice), and whoever adds the last sampled
// row of a thumbnail row adds up its lines and writes that row of the thumbnail.
class RowThumbnail {
public:
    RowThumbnail(int w, int h, int size) {
        const double scale = std::min(1.0, std::min(double(size) / w, double(size) / h));
        tw_ = std::max(1, int(w * scale));
        th_ = std::max(1, int(h * scale));
        out_ = QImage(tw_, th_, QImage::Format_RGB32);
        bits_ = out_.bits();
        bytesPerLine_ = std::size_t(out_.bytesPerLine());
        slotOfRow_.assign(std::size_t(h), -1);
        rowsOf_.assign(std::size_t(th_), 0);
        for (int ty = 0; ty < th_; ++ty) {
            const int y0 = int(std::int64_t(ty) * h / th_), y1 = std::max(y0 + 1, int(std::int64_t(ty + 1) * h / th_));
            const int ny = std::min(4, y1 - y0);
            rowsOf_[std::size_t(ty)] = ny;
            for (int j = 0; j < ny; ++j) slotOfRow_[std::size_t(y0 + (y1 - y0) * j / ny)] = ty * 4 + j;
        }
        cellEnd_.assign(std::size_t(tw_), 0);
        for (int tx = 0; tx < tw_; ++tx) {
            const int x0 = int(std::int64_t(tx) * w / tw_), x1 = std::max(x0 + 1, int(std::int64_t(tx + 1) * w / tw_));
            const int nx = std::min(4, x1 - x0);
            for (int i = 0; i < nx; ++i) columns_.push_back(3 * (x0 + (x1 - x0) * i / nx));
            cellEnd_[std::size_t(tx)] = int(columns_.size());
        }
        // At most 4 samples of 255 in a cell's line: 16 bits hold its sums. Every line a
        // thumbnail row reads is written whole first, so the lines start unwritten.
        sums_.reset(new std::uint16_t[std::size_t(th_) * 4 * std::size_t(tw_) * 3]);
        added_ = std::make_unique<std::atomic<int>[]>(std::size_t(th_));
        for (int ty = 0; ty < th_; ++ty) added_[std::size_t(ty)].store(0, std::memory_order_relaxed);
    }

    // Rows [top, bottom) of b, as they now are.
    void addRows(const TIEBitmap& b, int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const int slot = slotOfRow_[std::size_t(y)];
            if (slot < 0) continue;
            const std::uint8_t* row = b.ScanLine(y);
            std::uint16_t* s = line(slot);
            int i = 0;
            for (int tx = 0; tx < tw_; ++tx, s += 3) {
                int bl = 0, g = 0, r = 0;
                for (const int end = cellEnd_[std::size_t(tx)]; i < end; ++i) {
                    const std::uint8_t* p = row + columns_[std::size_t(i)];
                    bl += p[0];
                    g += p[1];
                    r += p[2];
                }
                s[0] = std::uint16_t(bl), s[1] = std::uint16_t(g), s[2] = std::uint16_t(r);
            }
            const int ty = slot / 4;
            // The thread that adds a thumbnail row's last line sees the others' lines.
            if (added_[std::size_t(ty)].fetch_add(1, std::memory_order_acq_rel) + 1 == rowsOf_[std::size_t(ty)])
                writeRow(ty);
        }
    }

    // The thumbnail, once every row was added.
    QImage finish() const { return out_; }

private:
    std::uint16_t* line(int slot) { return sums_.get() + std::size_t(slot) * std::size_t(tw_) * 3; }

    void writeRow(int ty) {
        auto* dst = reinterpret_cast<QRgb*>(bits_ + std::size_t(ty) * bytesPerLine_);
        const int ny = rowsOf_[std::size_t(ty)];
        for (int tx = 0; tx < tw_; ++tx) {
            const int nx = cellEnd_[std::size_t(tx)] - (tx == 0 ? 0 : cellEnd_[std::size_t(tx - 1)]);
            int bl = 0, g = 0, r = 0;
            for (int j = 0; j < ny; ++j) {
                const std::uint16_t* s = line(ty * 4 + j) + std::size_t(tx) * 3;
                bl += s[0], g += s[1], r += s[2];
            }
            const int n = nx * ny;
            dst[tx] = qRgba(r / n, g / n, bl / n, 255);
        }
    }

    int tw_ = 1, th_ = 1;
    QImage out_;
    std::uint8_t* bits_ = nullptr;   // out_'s, taken once: rows are written from several threads
    std::size_t bytesPerLine_ = 0;
    std::vector<int> slotOfRow_;     // ty * 4 + j for the j-th sampled row of thumbnail row ty
    std::vector<int> rowsOf_;        // sampled rows of each thumbnail row
    std::vector<int> columns_;       // byte offsets of the sampled columns, cell by cell
    std::vector<int> cellEnd_;       // where each cell's columns end in columns_
    std::unique_ptr<std::uint16_t[]> sums_;   // blue, green, red per slot and cell
    std::unique_ptr<std::atomic<int>[]> added_;   // lines added per thumbnail row
};

} // namespace

QImage TfrmLayersTool::Thumbnail(const TIEBitmap& b, int size) {
    if (b.IsEmpty() || size <= 0) return QImage();
    const int w = b.Width(), h = b.Height();
    const double scale = std::min(1.0, std::min(double(size) / w, double(size) / h));
    const int tw = std::max(1, int(w * scale)), th = std::max(1, int(h * scale));
    QImage out(tw, th, b.AlphaChannelOrNull() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    sampleCells(b, out, 0, tw, 0, th);
    return out;
}

void TfrmLayersTool::RethumbRegion(const TIEBitmap& b, QImage& thumbnail, const TRect& region) {
    if (b.IsEmpty() || thumbnail.isNull()) return;
    const TRect r = region.Intersected(TRect(0, 0, b.Width(), b.Height()));
    if (r.IsEmpty()) return;
    const auto [tx0, tx1] = cellsMeeting(r.Left, r.Right, b.Width(), thumbnail.width());
    const auto [ty0, ty1] = cellsMeeting(r.Top, r.Bottom, b.Height(), thumbnail.height());
    sampleCells(b, thumbnail, tx0, tx1, ty0, ty1);
}

void TfrmLayersTool::RefreshList(bool all, const TPressChange* change) {
    TImageEnView* view = Page ? Page->PaintView : nullptr;
    if (!view || !PageContainer) {
        PaintLayers->Clear();
        m_shown.clear();
        m_made = Made{};
        return;
    }
    const int n = view->LayersCount();
    const int size = std::max(PaintLayers->ThumbWidth(), PaintLayers->ThumbHeight());
    const bool rebuild = all || PaintLayers->AttachedView() != view || PaintLayers->ImageCount() != n ||
                         int(m_shown.size()) != n;
    const auto select = PaintLayers->OnImageSelect;
    PaintLayers->OnImageSelect = nullptr;
    PaintLayers->LockUpdate();
    if (rebuild) {
        // Attaching rebuilds from the view through the library; the pictures are ours.
        PaintLayers->blockSignals(true);
        PaintLayers->TopFirst = DataKeeper && DataKeeper->GeneralOptions && DataKeeper->GeneralOptions->NewLayerOnTop;
        if (PaintLayers->AttachedView() != view) PaintLayers->SetAttachedView(view);
        PaintLayers->blockSignals(false);
        PaintLayers->Clear();
        m_shown.assign(size_t(n), Shown{});
        for (int e = 0; e < n; ++e) PaintLayers->AppendImage(QImage(), nullptr);
    }
    for (int e = 0; e < n; ++e) {
        const int index = PaintLayers->LayerOfEntry(e);
        TIELayer* l = view->Layers(index);
        if (!l) continue;
        const TImageContainer* c = Page->GetContainer(index);
        Shown now;
        now.bitmap = l->Bitmap();
        now.width = l->Bitmap() ? l->Bitmap()->Width() : 0;
        now.height = l->Bitmap() ? l->Bitmap()->Height() : 0;
        now.container = c;
        if (c) {
            now.undoIndex = c->UndoIndex;
            now.undoCount = c->UndoCount();
            now.undoGroup = c->UndoGroup;
        }
        Shown& was = m_shown[size_t(e)];
        const bool changed = rebuild || index == view->LayersCurrent() || was.bitmap != now.bitmap ||
                             was.width != now.width || was.height != now.height || was.container != now.container ||
                             was.undoIndex != now.undoIndex || was.undoCount != now.undoCount ||
                             was.undoGroup != now.undoGroup;
        // A thumbnail that showed the layer as it was at the press, when a release tells what
        // the press changed: only the thumbnail pixels over that part are made again.
        const bool inPart = !rebuild && change && c && change->Container == c && was.bitmap == now.bitmap &&
                            was.width == now.width && was.height == now.height && was.container == now.container &&
                            was.undoIndex == change->UndoIndexBefore && was.undoCount == change->UndoCountBefore &&
                            was.undoGroup == change->UndoGroupBefore && was.size == size && !was.thumbnail.isNull() &&
                            was.format == (l->Bitmap() ? l->Bitmap()->PixelFormat() : ienull) &&
                            was.thumbnail.hasAlphaChannel() == (l->Bitmap() && l->Bitmap()->AlphaChannelOrNull());
        if (changed && inPart && change->Region.IsEmpty()) {
            // The press changed no pixel: the thumbnail shown stays.
            now.thumbnail = std::move(was.thumbnail);
            now.size = was.size;
            now.format = was.format;
        } else if (changed && l->Bitmap()) {
            QImage thumbnail;
            if (inPart) {
                thumbnail = std::move(was.thumbnail);
                RethumbRegion(*l->Bitmap(), thumbnail, change->Region);
            } else if (!m_made.thumbnail.isNull() && m_made.bitmap == now.bitmap && m_made.width == now.width &&
                       m_made.height == now.height && m_made.size == size) {
                thumbnail = std::move(m_made.thumbnail);
            } else {
                thumbnail = Thumbnail(*l->Bitmap(), size);
            }
            PaintLayers->SetImage(e, thumbnail);
            now.thumbnail = std::move(thumbnail);
            now.size = size;
            now.format = l->Bitmap()->PixelFormat();
        } else {
            now.thumbnail = std::move(was.thumbnail);
            now.size = was.size;
            now.format = was.format;
        }
        was = std::move(now);
        PaintLayers->SetImageTopText(e, l->ShownName(index));
        PaintLayers->SetImageBottomText(
            e, QStringLiteral("%1 x %2   %3, %4").arg(l->Width()).arg(l->Height()).arg(l->PosX).arg(l->PosY));
    }
    m_made = Made{};
    PaintLayers->UnLockUpdate();
    const int current = PaintLayers->EntryOfLayer(view->LayersCurrent());
    if (current >= 0 && PaintLayers->SelectedImage() != current &&
        (rebuild || PaintLayers->MultiSelectedImages().size() <= 1))
        PaintLayers->SetSelectedImage(current);
    PaintLayers->OnImageSelect = select;
}

// ---- helpers ---------------------------------------------------------------------------

QPoint TfrmLayersTool::dialogPoint(int shift) const {
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    return QPoint(origin.x() - shift - width(), origin.y() + 40);
}

bool TfrmLayersTool::confirm(const QString& text) {
    if (Confirm) return Confirm(text);
    if (!qilDialog) return false;
    const QPoint at = dialogPoint(70);
    const bool accepted = qilDialog->Display(text, at.x(), at.y());
    backToWindow();
    return accepted;
}

void TfrmLayersTool::backToWindow() {
    // The keys go to the main window again once a dialog of the panel closed (without a
    // window manager nobody else gives the focus back, and Ctrl+Z would go nowhere).
    if (QWidget* w = parentWidget() ? parentWidget()->window() : window()) w->activateWindow();
}

void TfrmLayersTool::showBalloon(QWidget* at, const QString& title, const QString& text) {
    if (!DataKeeper) return;
    DataKeeper->HintControl = at;
    DataKeeper->HintTitle = title;
    DataKeeper->HintText = text;
    DataKeeper->HintPoint = TPoint(at ? at->mapToGlobal(QPoint(at->width() / 2, at->height())) : QCursor::pos());
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_SHOW_BALLOON, nullptr);
}

void TfrmLayersTool::showBlendOf(int layer) {
    TIELayer* l = Page ? Page->PaintView->Layers(layer) : nullptr;
    if (!l) return;
    const bool was = Loaded;
    Loaded = false;
    // What the layer weighs: its transparency and its opacity (a layer read from a file
    // keeps the file's opacity) together.
    editBlend->setIntValue(int(std::lround(std::clamp(l->Transparency * l->Opacity, 0.0, 255.0))));
    comboBlend->setCurrentIndex(std::clamp(int(l->Operation), 0, comboBlend->count() - 1));
    panBlender->setEnabled(layer != 0);
    Loaded = was;
}

bool TfrmLayersTool::appendLayer(const std::function<int(TImageContainer*)>& fill) {
    Page->BeginLayerStep();
    const bool added = addLayer(fill);
    Page->EndLayerStep();
    if (added) sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_IMAGE_CHANGED, nullptr);
    return added;
}

bool TfrmLayersTool::addLayer(const std::function<int(TImageContainer*)>& fill) {
    TImageEnVect* view = Page->PaintView;
    const int before = view->LayersCurrent();
    auto* c = new TImageContainer();
    c->View = view;
    c->GeneralOptions = DataKeeper ? DataKeeper->GeneralOptions : nullptr;
    const int index = view->LayersAdd(ielkImage);
    int result = -1;
    try {
        result = fill(c);
    } catch (...) {
        result = -1;
    }
    if (result != 0 || !c->Image) {
        // The view layer goes again: a layer without its container would break the pairing.
        delete c;
        view->LayersRemove(index);
        view->SetLayersCurrent(std::min(before, view->LayersCount() - 1));
        Page->SetContainer(view->LayersCurrent());
        return false;
    }
    view->Layers(index)->UserData = reinterpret_cast<std::intptr_t>(new int(0));
    if (index < view->LayersCount()) {
        Page->NewLayer(c);
        Page->SetContainer(index);
        Page->SyncEngineSelection(true);
    }
    view->Update();
    RefreshList(true);
    showBlendOf(index);
    return true;
}

// ---- commands --------------------------------------------------------------------------

void TfrmLayersTool::btnLayerEmtyClick(QObject*) {
    if (!ready()) return;
    int w = std::max(1, PageContainer->Width / 2), h = std::max(1, PageContainer->Height / 2);
    unsigned colour = clWhite;
    bool transparent = true;
    if (AskNewLayer) {
        if (!AskNewLayer(w, h, colour, transparent)) return;
    } else {
        const QPoint at = dialogPoint(80);
        TfrmNewImage dialog(this, at.x(), at.y());
        dialog.setWindowTitle(QStringLiteral("Append empty layer"));
        dialog.editWidth->setIntValue(w);
        dialog.editHeight->setIntValue(h);
        dialog.chkTransparent->SetFChecked(true);
        const int answer = dialog.exec();
        backToWindow();
        if (answer != 1) return;
        w = dialog.editWidth->IntValue();
        h = dialog.editHeight->IntValue();
        colour = dialog.comboColor->SelectedColor();
        transparent = dialog.chkTransparent->Checked();
    }
    TImageEnVect* view = Page->PaintView;
    appendLayer([&](TImageContainer* c) { return c->CreateQuillmoorImage(w, h, TColor(colour), transparent, view); });
}

void TfrmLayersTool::btnLayerImportClick(QObject*) {
    if (!ready()) return;
    int frame = 0;
    QString file;
    if (AskImportFile) file = AskImportFile(frame);
    else {
        file = TOpenImageEnDialog::GetOpenImage(this, QStringLiteral("Import image as a new layer"), &frame);
        backToWindow();
    }
    if (file.isEmpty()) return;
    TImageEnVect* view = Page->PaintView;
    // Read apart from the view first: a layered file read into the view would replace its
    // layers behind the page's back.
    appendLayer([&](TImageContainer* c) {
        std::unique_ptr<TIEBitmap> read(c->LoadSingleImage(file, nullptr, frame));
        if (!read) return c->LastError != 0 ? c->LastError : -1;
        return c->LoadQuillmoorImage(read.get(), view);
    });
}

void TfrmLayersTool::btnLayerPasteClick(QObject*) {
    if (!ready() || !TImageEnProc::IsClipboardAvailable()) return;
    TIEBitmap pasted;
    try {
        TImageEnProc proc(&pasted);
        if (!proc.PasteFromClipboard(iecpAuto) || pasted.IsEmpty()) return;
        if (pasted.PixelFormat() != ie24RGB && !proc.ConvertTo24Bit()) return;
    } catch (...) {
        return;
    }
    TImageEnVect* view = Page->PaintView;
    appendLayer([&](TImageContainer* c) { return c->LoadQuillmoorImage(&pasted, view); });
}

void TfrmLayersTool::btnLayerSelectionClick(QObject*) {
    if (!ready()) return;
    TImageEnVect* view = Page->PaintView;
    if (!view->Selected()) return;
    TImageContainer* current = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    TIELayer* layer = view->CurrentLayer();
    if (!current || !current->Bitmap || !layer) return;
    view->MakeSelectionFeather(DataKeeper && DataKeeper->SelectionSettings ? DataKeeper->SelectionSettings->Feather : 0);
    // Colours of the selected part, alpha = selection mask x the layer's own alpha.
    const QImage part = view->Selection().CopySelected(*current->Bitmap, layer->PosX, layer->PosY, true);
    if (part.isNull()) return;
    TIEBitmap fresh;
    if (!fresh.AssignImage(part) || fresh.IsEmpty()) return;
    appendLayer([&](TImageContainer* c) { return c->LoadQuillmoorImage(&fresh, view); });
}

void TfrmLayersTool::btnLayerDuplicateClick(QObject*) {
    if (!ready()) return;
    TImageEnVect* view = Page->PaintView;
    TIEBitmap* source = view->IEBitmap();
    if (!source || source->IsEmpty()) return;
    TIEBitmap copy;
    copy.Assign(*source);
    appendLayer([&](TImageContainer* c) { return c->LoadQuillmoorImage(&copy, view); });
}

void TfrmLayersTool::btnLayerDeleteClick(QObject*) {
    if (!ready()) return;
    const int index = Page->PaintView->LayersCurrent();
    if (index == 0) {
        showBalloon(btnLayerDelete, QStringLiteral("No way!"), QStringLiteral("Background image can not be deleted."));
        return;
    }
    if (!confirm(QStringLiteral("<b>Warning:</b> Do you want to delete current layer?"))) return;
    Loaded = false;
    // Kept by the page's layer history: undo brings the layer back as it was.
    Page->BeginLayerStep();
    Page->LayerRemove(index);
    Page->EndLayerStep();
    Page->SyncEngineSelection(true);
    Loaded = true;
    RefreshList(true);
    showBlendOf(Page->PaintView->LayersCurrent());
    showBalloon(btnLayerDelete, QStringLiteral("Done"), QStringLiteral("Layer ") + QString::number(index) +
                                                            QStringLiteral(" deleted."));
}

bool TfrmLayersTool::Fix(bool selectedOnly) {
    if (!Page || Page->LayerFlags == 0) return false;
    TImageEnVect* view = Page->PaintView;
    const TResampleFilter resample = TResampleFilter(std::max(0, comboResampleFilter->currentIndex()));
    view->LayersRotationFilter = TIEAntialiasMode(std::max(0, comboRotateFilter->currentIndex()));
    view->LayersRotationAntialias = true;
    const int current = view->LayersCurrent();
    std::vector<int> scope;
    if (selectedOnly) scope = PaintLayers->SelectedLayers();
    for (int i = 1; i < view->LayersCount(); ++i) {
        if (selectedOnly && std::find(scope.begin(), scope.end(), i) == scope.end()) continue;
        TIELayer* l = view->Layers(i);
        int* flags = flagWord(l);
        if (!flags || *flags == 0) continue;
        l->ResampleFilter = resample;
        l->UseResampleFilter = true;
        // A layer both resized and turned: its size first, then its rotation. The page fixes
        // the states the layer's own steps keep the same way.
        const int what = *flags;
        const TIEAntialiasMode quality = view->LayersRotationAntialias ? view->LayersRotationFilter : ierNone;
        *flags = 0;
        Page->FixLayer(i, [what, quality](TIELayer& layer) {
            if (what & 1) layer.FixSize();
            if (what & 2) layer.FixRotation(quality);
        });
        l = view->Layers(i);
        l->UseResampleFilter = false;
    }
    int all = 0;
    for (int i = 1; i < view->LayersCount(); ++i)
        if (const int* w = flagWord(view->Layers(i))) all |= *w;
    Page->LayerFlags = all;
    if (PageContainer && PageContainer->OnImageModified) PageContainer->OnImageModified(nullptr);
    view->SetLayersCurrent(current);
    Page->SetContainer(current);
    return true;
}

void TfrmLayersTool::btnLayerFixClick(QObject*) {
    if (!ready()) return;
    const bool worked = Fix(false);
    Page->SyncEngineSelection(true);
    RefreshList(true);
    showBalloon(btnLayerFix, QStringLiteral("Done"),
                worked ? QStringLiteral("Layers succesfully fixed.") : QStringLiteral("Layers already fixed."));
}

void TfrmLayersTool::btnLayerStampClick(QObject*) {
    if (!ready() || Page->PaintView->LayersCount() < 2) return;
    if (!confirm(QStringLiteral("<b>Warning:</b> All layers will be fixed and merged into one single image. Current "
                                "image will be replaced with merged layers.")))
        return;
    TImageEnVect* view = Page->PaintView;
    TImageContainer* bg = Page->BackgroundContainer;
    if (!bg || !bg->Image) return;
    Loaded = false;
    // The layers are drawn as they are shown (a resized or turned layer too), without
    // fixing them first: the stamp is one step that undo takes back to the layers as they were.
    // Where the merged picture has the background's own size and place, it is drawn straight
    // into the background's memory (which the engine borrows) once the background's old
    // pixels are recorded (from the engine's copy of them), before the layers above go.
    TIEBitmap merged;
    const bool inPlace = view->Layers(0) && view->Layers(0)->Bitmap() == bg->Bitmap && bg->Bitmap &&
                         bg->Bitmap->Width() == bg->Width && bg->Bitmap->Height() == bg->Height &&
                         withLayersAsMerged(view, [&] { return view->CanDrawLayersOntoLowest(true); });
    const bool drawn = inPlace || drawAllLayers(view, merged);
    if (drawn && (inPlace || !merged.IsEmpty())) {
        Page->BeginLayerStep();
        PaintLayers->SetSelectedImage(0);
        view->SetLayersCurrent(0);
        Page->SetContainer(0);
        // The background as it was, at its old size: the pixel part of the step.
        kreSelectSurfaceById(bg->SurfaceId);
        bg->PrepareWholeUndo();
        // In place, the engine takes each band of rows of its copy into the record, has the
        // band drawn and takes its new rows into its copy (the commit), all in one pass. The
        // background's thumbnail is gathered from the rows just drawn, while they are at hand.
        const int thumbSize = std::max(PaintLayers->ThumbWidth(), PaintLayers->ThumbHeight());
        const TIEBitmap* lowest = view->Layers(0) ? view->Layers(0)->Bitmap() : nullptr;
        std::unique_ptr<RowThumbnail> thumb;
        if (inPlace && lowest && thumbSize > 0 && !lowest->IsEmpty() && lowest->PixelFormat() == ie24RGB &&
            !lowest->AlphaChannelOrNull())
            thumb = std::make_unique<RowThumbnail>(lowest->Width(), lowest->Height(), thumbSize);
        struct Pass {
            const std::function<void(int, int)>* drawRows;
            RowThumbnail* thumb;
            const TIEBitmap* lowest;
        };
        const bool committed = inPlace && withLayersAsMerged(view, [&] {
            return view->DrawLayersOntoLowest(true, [&](const std::function<void(int, int)>& drawRows) {
                Pass pass{&drawRows, thumb.get(), lowest};
                return kreRedrawSurface(
                    [](int top, int bottom, void* context) {
                        const Pass& p = *static_cast<const Pass*>(context);
                        (*p.drawRows)(top, bottom);
                        if (p.thumb) p.thumb->addRows(*p.lowest, top, bottom);
                    },
                    &pass);
            });
        });
        if (committed && thumb) m_made = Made{lowest, lowest->Width(), lowest->Height(), thumbSize, thumb->finish()};
        // Recorded once: the step takes the engine's record as it is, without a copy. The
        // engine is left without room: the next stamp gives it room before its record.
        TUndoStep step;
        if (committed) step.BeginRecorded(bg, {.EngineRoom = false});
        else step.Begin(bg, nullptr, {.EngineRoom = false});
        Page->AddPixelStepToLayerStep(bg);
        const bool drawnInPlace =
            committed || (inPlace && withLayersAsMerged(view, [&] { return view->DrawLayersOntoLowest(true); }));
        // Refused only if something changed the layers since the check above.
        if (!drawnInPlace && merged.IsEmpty()) drawAllLayers(view, merged);
        if (drawnInPlace || !merged.IsEmpty()) {
            for (int i = view->LayersCount() - 1; i >= 1; --i) Page->LayerRemove(i);
            if (TIELayer* l0 = view->Layers(0)) l0->PosX = l0->PosY = 0;
            const bool sameMemory = merged.Width() == bg->Width && merged.Height() == bg->Height &&
                                    merged.PixelFormat() == ie24RGB && !merged.HasAlphaChannel() &&
                                    !bg->Bitmap->HasAlphaChannel();
            kreSelectSurfaceById(bg->SurfaceId);
            if (drawnInPlace) {
                // Already in the memory the engine borrows; its copy is brought up to date by the
                // commit below, or was in the same pass.
            } else if (sameMemory) {
                // Same size, no alpha: the pixels go into the memory the engine already borrows;
                // the commit below brings its copy of them up to date in place.
                bg->Bitmap->Assign(merged);
            } else {
                // The merged picture becomes layer 0's bitmap as it is; the surface is rebuilt on it.
                *bg->Bitmap = std::move(merged);
                bg->ReCreateQuillmoorImage();
                kreSelectSurfaceById(bg->SurfaceId);
            }
        }
        if (!committed) kreSetUndoRect(nullptr, 0);
        // The pixel part belongs to the layer step already: it stays even unchanged.
        step.Commit({.Surface = !committed, .DropUnchanged = false, .Report = false});
        Page->EndLayerStep();
    }
    PageContainer = Page->BackgroundContainer;
    Loaded = true;
    Page->SelectLayer(0, false);
    Page->SyncEngineSelection(true);
    RefreshList(true);
    showBlendOf(0);
}

void TfrmLayersTool::btnLayerStampNewClick(QObject*) {
    if (!ready() || Page->PaintView->LayersCount() < 2) return;
    if (!confirm(QStringLiteral("<b>Warning:</b> All layers will be fixed and merged into new image. Original layers "
                                "will be preserved.")))
        return;
    TImageEnVect* view = Page->PaintView;
    Loaded = false;
    Fix(false);
    TIEBitmap merged;
    const bool drawn = drawAllLayers(view, merged);
    TImageContainer* fresh = nullptr;
    if (drawn && !merged.IsEmpty())
        fresh = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_NEW_PAGE_FROM_BITMAP, &merged));
    Loaded = true;
    if (fresh) updateData(fresh);
    else RefreshList(true);
}

void TfrmLayersTool::btnLayerMergeClick(QObject*) {
    if (!ready()) return;
    TImageEnVect* view = Page->PaintView;
    if (view->LayersCount() < 2) return;
    std::vector<int> selected;
    for (int l : PaintLayers->SelectedLayers())
        if (l > 0 && l < view->LayersCount()) selected.push_back(l);
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    // Nothing above the background chosen: nothing to merge into.
    if (selected.empty()) return;
    if (!confirm(QStringLiteral("<b>Warning:</b> All selected layers (except background layer) will be fixed and merged "
                                "into one single layer.")))
        return;
    Loaded = false;
    int target = selected.front();
    if (selected.size() == 1) {
        // One layer: nothing to merge; it is only fixed.
        Fix(true);
    } else {
        const int merged = mergeLayers(selected);
        if (merged > 0) target = merged;
    }
    PageContainer = Page->BackgroundContainer;
    Loaded = true;
    Page->SelectLayer(target, false);
    Page->SyncEngineSelection(true);
    RefreshList(true);
    showBlendOf(target);
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_RECREATE_ACTION, nullptr);
}

int TfrmLayersTool::mergeLayers(const std::vector<int>& selected) {
    TImageEnVect* view = Page->PaintView;
    const int top = selected.back();
    TRect area;
    for (int i : selected) area = area.United(view->Layers(i)->ShownRect());
    if (area.IsEmpty()) return -1;
    // The merged layer shows over what lies under it exactly what the merged layers and
    // the layers between them showed: where they cover, it holds the picture as the page
    // showed it, opaque; elsewhere it is transparent. So blend operations and transparency
    // of the merged layers are kept in the picture, whatever lies under them. Layers
    // reaching past the background are kept whole.
    std::vector<bool> cropped;
    for (int i = 0; i < view->LayersCount(); ++i) {
        cropped.push_back(view->Layers(i)->Cropped);
        view->Layers(i)->Cropped = false;
    }
    const TColor background = view->Background();
    std::vector<const TIELayer*> upToTop, without;
    for (int i = 0; i <= top; ++i) {
        upToTop.push_back(view->Layers(i));
        if (std::find(selected.begin(), selected.end(), i) == selected.end()) {
            // A mask layer goes with the layer it masks.
            if (i > 0 && view->Layers(i)->IsMask && std::find(selected.begin(), selected.end(), i - 1) != selected.end())
                continue;
            without.push_back(view->Layers(i));
        }
    }
    TIEBitmap shown, under, onBlack, onWhite;
    bool ok = TIECompositor::ComposeToBitmap(upToTop, area, background, shown) &&
              TIECompositor::ComposeToBitmap(without, area, background, under);
    // Where the merged layers lay anything at all: drawn alone, normally, on black and on white.
    {
        TIELayer* base = view->Layers(0);
        const bool baseVisible = base->Visible;
        base->Visible = false;
        std::vector<const TIELayer*> alone{base};
        std::vector<std::pair<TIELayer*, TIERenderOperation>> ops;
        for (int i : selected) {
            TIELayer* l = view->Layers(i);
            ops.push_back({l, l->Operation});
            l->Operation = ielNormal;
            alone.push_back(l);
            if (TIELayer* mask = view->GetLayerMask(i)) alone.push_back(mask);
        }
        ok = ok && TIECompositor::ComposeToBitmap(alone, area, clBlack, onBlack) &&
             TIECompositor::ComposeToBitmap(alone, area, clWhite, onWhite);
        for (auto& [l, op] : ops) l->Operation = op;
        base->Visible = baseVisible;
    }
    for (int i = 0; i < view->LayersCount(); ++i) view->Layers(i)->Cropped = cropped[size_t(i)];
    TIEBitmap picture;
    ok = ok && picture.Allocate(area.Width(), area.Height(), ie24RGB);
    TIEBitmap* alpha = ok ? picture.AlphaChannel() : nullptr;
    if (!alpha) return -1;
    for (int y = 0; y < area.Height(); ++y) {
        const std::uint8_t* s = shown.ScanLine(y);
        const std::uint8_t* u = under.ScanLine(y);
        const std::uint8_t* b = onBlack.ScanLine(y);
        const std::uint8_t* w = onWhite.ScanLine(y);
        std::uint8_t* d = picture.ScanLine(y);
        std::uint8_t* a = alpha->ScanLine(y);
        for (int x = 0; x < area.Width(); ++x, s += 3, u += 3, b += 3, w += 3, d += 3) {
            const bool bare = b[0] == 0 && b[1] == 0 && b[2] == 0 && w[0] == 255 && w[1] == 255 && w[2] == 255;
            const bool covered = !bare || s[0] != u[0] || s[1] != u[1] || s[2] != u[2];
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            a[x] = covered ? 255 : 0;
        }
    }

    Page->BeginLayerStep();
    if (Page->CurrentAction) Page->FreeCurrentAction();
    const QString name = view->Layers(selected.front())->Name;
    const int index = view->LayersInsert(top + 1, &picture);
    TIELayer* layer = view->Layers(index);
    layer->PosX = area.Left;
    layer->PosY = area.Top;
    layer->Name = name;
    auto* c = new TImageContainer();
    c->View = view;
    c->GeneralOptions = DataKeeper ? DataKeeper->GeneralOptions : nullptr;
    if (c->CreateQuillmoorImage(layer->Bitmap()) != 0 || !c->Image) {
        delete c;
        view->LayersRemove(index);
        Page->EndLayerStep();
        return -1;
    }
    layer->UserData = reinterpret_cast<std::intptr_t>(new int(0));
    Page->InsertContainer(index, c);
    // The merged layers go, from the top down; the page keeps them for undo.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) Page->LayerRemove(*it);
    int all = 0;
    for (int i = 1; i < view->LayersCount(); ++i)
        if (const int* w = flagWord(view->Layers(i))) all |= *w;
    Page->LayerFlags = all;
    const int merged = index - int(selected.size());
    view->SetLayersCurrent(merged);
    Page->SetContainer(merged);
    Page->EndLayerStep();
    return merged;
}

// ---- options and blend -------------------------------------------------------------------

void TfrmLayersTool::chkSetOptions(QObject*) {
    if (!Loaded || !PageContainer || !DataKeeper || !DataKeeper->LayerOptions) return;
    DataKeeper->LayerOptions->DrawOuter = chkDrawOuter->Checked() ? 1 : 0;
    DataKeeper->LayerOptions->DrawBox = chkDrawBox->Checked() ? 1 : 0;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_LAYERS_OPTIONS_CHANGED, nullptr);
    if (Page) Page->PaintView->Update();
}

void TfrmLayersTool::PaintLayersImageSelect(TIEThumbnailView*, int entry) {
    if (!ready()) return;
    const int layer = PaintLayers->LayerOfEntry(entry);
    if (layer < 0) return;
    if (layer != Page->PaintView->LayersCurrent()) {
        Loaded = false;
        Page->PaintView->SetLayersCurrent(layer);
        Page->SyncEngineSelection(true);
        Loaded = true;
    }
    showBlendOf(layer);
}

void TfrmLayersTool::editBlendValueChange(QObject*) {
    if (!ready()) return;
    TIELayer* l = Page->PaintView->CurrentLayer();
    if (!l || Page->PaintView->LayersCurrent() == 0) return;
    const int value = std::clamp(editBlend->IntValue(), 0, 255);
    if (l->Transparency == value && l->Opacity == 1.0) return;
    Page->BeginLayerStep();
    l->Transparency = value;
    l->Opacity = 1.0;   // the value shown is the whole weight
    Page->EndLayerStep(1);
    // Only this layer is shown otherwise (a mask layer changes the one under it).
    Page->PaintView->RefreshLayers(Page->PaintView->LayersCurrent() - (l->IsMask ? 1 : 0));
    RefreshList(false);
}

void TfrmLayersTool::comboBlendPropertiesChange() {
    if (!ready()) return;
    TIELayer* l = Page->PaintView->CurrentLayer();
    if (!l || Page->PaintView->LayersCurrent() == 0) return;
    const TIERenderOperation op = TIERenderOperation(std::max(0, comboBlend->currentIndex()));
    if (l->Operation == op) return;
    Page->BeginLayerStep();
    l->Operation = op;
    Page->EndLayerStep(2);
    Page->PaintView->RefreshLayers(Page->PaintView->LayersCurrent() - (l->IsMask ? 1 : 0));
}

void TfrmLayersTool::panActionsDblClick(QObject*) { StickUnstick(panActions); }
