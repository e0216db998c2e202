#include "imaging/widgets/TIELayerThumbnailView.h"

#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnView.h"

#include <QDropEvent>

namespace {

// What a layer's thumbnail is made from. A large bitmap without alpha is picked down to
// twice the thumbnail straight from its pixel memory (no full-size copy); the list smooths
// the rest.
QImage thumbSource(const TIEBitmap* b, int tw, int th) {
    if (!b || b->IsEmpty()) return {};
    if (b->HasAlphaChannel() || b->PixelFormat() != ie24RGB || tw <= 0 || th <= 0 ||
        (b->Width() <= 2 * tw && b->Height() <= 2 * th))
        return b->CopyToQImage();
    // Rows are stored bottom-up: the view over them is upside down.
    const QImage raw(b->Bits(), b->Width(), b->Height(), b->RowLen(), QImage::Format_BGR888);
    return raw.scaled(2 * tw, 2 * th, Qt::KeepAspectRatio, Qt::FastTransformation).mirrored(false, true);
}

}  // namespace

TIELayerThumbnailView::TIELayerThumbnailView(QWidget* parent) : TIEThumbnailView(parent) {
    SetThumbSize(180, 180);
    SetShowText(true);
    SetMultiSelect(true);
    SetOneColumn(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setMovement(QListView::Snap);
}

TIELayerThumbnailView::~TIELayerThumbnailView() = default;

void TIELayerThumbnailView::SetAttachedView(TImageEnView* view) {
    m_view = view;
    Update();
}

int TIELayerThumbnailView::LayerOfEntry(int entry) const {
    if (!m_view || entry < 0 || entry >= m_view->LayersCount()) return -1;
    return TopFirst ? m_view->LayersCount() - 1 - entry : entry;
}

int TIELayerThumbnailView::EntryOfLayer(int layer) const { return LayerOfEntry(layer); }

void TIELayerThumbnailView::Update() {
    LockUpdate();
    Clear();
    if (m_view) {
        for (int e = 0; e < m_view->LayersCount(); ++e) {
            const TIELayer* l = m_view->Layers(LayerOfEntry(e));
            const int i = AppendImage(thumbSource(l->Bitmap(), ThumbWidth(), ThumbHeight()), const_cast<TIELayer*>(l));
            SetImageTopText(i, l->Name);
            SetImageBottomText(i, QStringLiteral("%1 x %2   %3, %4").arg(l->Width()).arg(l->Height()).arg(l->PosX).arg(l->PosY));
        }
    }
    UnLockUpdate();
    if (m_view) {
        const int e = EntryOfLayer(m_view->LayersCurrent());
        if (e >= 0) {
            const auto saved = OnImageSelect;
            OnImageSelect = nullptr;  // a rebuild is no user selection
            SetSelectedImage(e);
            OnImageSelect = saved;
        }
    }
}

std::vector<int> TIELayerThumbnailView::SelectedLayers() const {
    std::vector<int> layers;
    for (int e : MultiSelectedImages()) layers.push_back(LayerOfEntry(e));
    std::sort(layers.begin(), layers.end());
    return layers;
}

bool TIELayerThumbnailView::MoveLayer(int from, int to) {
    if (!m_view || from == to || !m_view->LayersMove(from, to)) return false;
    Update();
    if (OnLayerMoved) OnLayerMoved(this, from, to);
    return true;
}

void TIELayerThumbnailView::dropEvent(QDropEvent* event) {
    // The list does not move entries itself: the layer moves and the entries are rebuilt.
    const int fromEntry = currentRow();
    QModelIndex target = indexAt(event->position().toPoint());
    const int toEntry = target.isValid() ? target.row() : count() - 1;
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (fromEntry >= 0 && toEntry >= 0) MoveLayer(LayerOfEntry(fromEntry), LayerOfEntry(toEntry));
}
