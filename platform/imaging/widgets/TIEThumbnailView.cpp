/*
 * Turns a QListWidget into a list of thumbnails. Each entry is an item whose data roles hold a
 * picture already scaled to the thumbnail size, two texts and a user pointer; ThumbDelegate paints
 * from these roles and from the view's settings. Settings that affect the cell size end in
 * relayout, because the delegate's sizeHint reads them. Selection changes reach OnImageSelect
 * either through the list's own signal or through SetSelectedImage, which mutes that signal and
 * reports once itself.
 */
#include "imaging/widgets/TIEThumbnailView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int UserRole = Qt::UserRole;          // void* user pointer
constexpr int TopTextRole = Qt::UserRole + 1;
constexpr int BottomTextRole = Qt::UserRole + 2;
constexpr int ImageRole = Qt::UserRole + 3;     // the thumbnail QImage
constexpr int Margin = 4;

QColor qcolor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Draws one entry: white cell, the picture centred, a frame in the selection colour when
// selected, the texts above and below.
class ThumbDelegate : public QStyledItemDelegate {
public:
    explicit ThumbDelegate(TIEThumbnailView* view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        const QRect cell = option.rect.adjusted(1, 1, -1, -1);
        p->fillRect(cell, Qt::white);
        const bool selected = option.state & QStyle::State_Selected;
        // Fills the whole cell; the picture drawn over it leaves the colour showing as a frame.
        if (selected) p->fillRect(cell, qcolor(m_view->SelectionColor()));
        const int textH = m_view->ShowText() ? option.fontMetrics.height() : 0;
        const QRect picArea = cell.adjusted(Margin, Margin + textH, -Margin, -Margin - textH);
        const QImage img = index.data(ImageRole).value<QImage>();
        if (!img.isNull()) {
            // Centres pictures that fill the area in one direction only: one of 60 x 30 in a 60 x
            // 60 area starts 15 pixels down.
            const QRect r(picArea.left() + (picArea.width() - img.width()) / 2,
                          picArea.top() + (picArea.height() - img.height()) / 2, img.width(), img.height());
            // Keeps the selection colour from showing through transparent pixels.
            p->fillRect(r, Qt::white);
            p->drawImage(r, img);
        }
        if (m_view->ShowText()) {
            p->setPen(Qt::black);
            p->drawText(QRect(cell.left(), cell.top(), cell.width(), textH), Qt::AlignCenter,
                        index.data(TopTextRole).toString());
            p->drawText(QRect(cell.left(), cell.bottom() - textH, cell.width(), textH), Qt::AlignCenter,
                        index.data(BottomTextRole).toString());
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int textH = m_view->ShowText() ? option.fontMetrics.height() : 0;
        // The extra 2 makes up for the pixel paint trims from each side. A 60 pixel thumbnail
        // without text gives a cell of 70, and 70 - 2 - 8 leaves exactly 60 for the picture.
        return QSize(m_view->ThumbWidth() + 2 * Margin + 2, m_view->ThumbHeight() + 2 * Margin + 2 * textH + 2);
    }

private:
    TIEThumbnailView* m_view;
};

}  // namespace

TIEThumbnailView::TIEThumbnailView(QWidget* parent) : QListWidget(parent) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    // Lets Qt measure one entry for all, which holds as long as sizeHint ignores the index.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // setItemDelegate does not take ownership; the delegate is freed as a child of this view.
    setItemDelegate(new ThumbDelegate(this));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] { selectionChangedByList(); });
}

TIEThumbnailView::~TIEThumbnailView() = default;

void TIEThumbnailView::Clear() { clear(); }

QImage TIEThumbnailView::fitted(const QImage& image) const {
    if (image.isNull()) return image;
    // Small pictures are enlarged too. A 400 x 200 image fitted into 60 x 60 becomes 60 x 30.
    return image.scaled(m_thumbW, m_thumbH, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

int TIEThumbnailView::AppendImage(const TIEBitmap& bitmap, void* userPointer) {
    // An empty bitmap still gets an entry, with a blank cell, so that indexes stay in step with
    // the caller's own list.
    return AppendImage(bitmap.IsEmpty() ? QImage() : bitmap.CopyToQImage(), userPointer);
}

int TIEThumbnailView::AppendImage(const QImage& image, void* userPointer) {
    auto* item = new QListWidgetItem;
    item->setData(UserRole, QVariant::fromValue(userPointer));
    item->setData(ImageRole, fitted(image));
    addItem(item);
    return count() - 1;
}

void* TIEThumbnailView::ImageUserPointer(int index) const {
    // item() gives null for an index out of range, so the accessors here answer with an empty
    // value and the setters do nothing.
    const QListWidgetItem* it = item(index);
    return it ? it->data(UserRole).value<void*>() : nullptr;
}

void TIEThumbnailView::SetImage(int index, const QImage& image) {
    if (QListWidgetItem* it = item(index)) it->setData(ImageRole, fitted(image));
}

QImage TIEThumbnailView::ThumbnailImage(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(ImageRole).value<QImage>() : QImage();
}

void TIEThumbnailView::SetImageTopText(int index, const QString& text) {
    if (QListWidgetItem* it = item(index)) it->setData(TopTextRole, text);
}

void TIEThumbnailView::SetImageBottomText(int index, const QString& text) {
    if (QListWidgetItem* it = item(index)) it->setData(BottomTextRole, text);
}

QString TIEThumbnailView::ImageTopText(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(TopTextRole).toString() : QString();
}

QString TIEThumbnailView::ImageBottomText(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(BottomTextRole).toString() : QString();
}

int TIEThumbnailView::SelectedImage() const {
    const QModelIndex cur = currentIndex();
    // The current entry can be unselected, for example after a Ctrl click on it; the lowest
    // selected row then stands in for it.
    if (cur.isValid() && selectionModel()->isSelected(cur)) return cur.row();
    const std::vector<int> all = MultiSelectedImages();
    return all.empty() ? -1 : all.front();
}

void TIEThumbnailView::SetSelectedImage(int index) {
    // Clearing and selecting can each emit itemSelectionChanged. The flag holds those back so that
    // OnImageSelect runs once, with the final state. An index out of range leaves nothing selected
    // and reports -1.
    m_settingSelection = true;
    clearSelection();
    if (QListWidgetItem* it = item(index)) {
        setCurrentItem(it);
        it->setSelected(true);
    }
    m_settingSelection = false;
    if (OnImageSelect) OnImageSelect(this, SelectedImage());
}

std::vector<int> TIEThumbnailView::MultiSelectedImages() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.push_back(i.row());
    // Qt returns the selected indexes in no promised order; SelectedImage relies on the first
    // being the lowest.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TIEThumbnailView::SetMultiSelect(bool on) {
    m_multi = on;
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TIEThumbnailView::relayout() {
    if (m_oneColumn) {
        setFlow(QListView::TopToBottom);
        setWrapping(false);
    } else {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
    }
    doItemsLayout();
}

void TIEThumbnailView::SetThumbSize(int width, int height) {
    // Entries already in the list keep the picture fitted at the former size; only pictures added
    // or set from now on use the new one.
    m_thumbW = std::max(1, width);
    m_thumbH = std::max(1, height);
    relayout();
}

void TIEThumbnailView::SetOneColumn(bool on) {
    m_oneColumn = on;
    relayout();
}

void TIEThumbnailView::SetSelectionColor(TColor c) {
    m_selColor = c;
    // The colour does not affect cell sizes, so a repaint is enough.
    viewport()->update();
}

void TIEThumbnailView::SetShowText(bool on) {
    m_showText = on;
    relayout();
}

void TIEThumbnailView::LockUpdate() {
    // Only the outermost lock and its matching unlock touch the widget: after two locks, the first
    // unlock merely takes the count from 2 to 1.
    if (m_locks++ == 0) setUpdatesEnabled(false);
}

void TIEThumbnailView::UnLockUpdate() {
    // A surplus unlock is ignored, so the count cannot fall below zero and upset the next pair.
    if (m_locks == 0) return;
    if (--m_locks == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

void TIEThumbnailView::mousePressEvent(QMouseEvent* event) {
    // A click on empty space keeps the selection: one entry always stays selected.
    if (!indexAt(event->position().toPoint()).isValid() && !MultiSelectedImages().empty()) return;
    // A right click selects the entry under the pointer, as a left click would.
    if (event->button() == Qt::RightButton) {
        const QModelIndex i = indexAt(event->position().toPoint());
        // An entry that is already selected keeps the whole multiple selection; any other becomes
        // the only one selected.
        if (i.isValid() && !selectionModel()->isSelected(i)) SetSelectedImage(i.row());
        return;
    }
    QListWidget::mousePressEvent(event);
}

void TIEThumbnailView::selectionChangedByList() {
    // SetSelectedImage is at work and reports by itself when it is done.
    if (m_settingSelection) return;
    if (OnImageSelect) OnImageSelect(this, SelectedImage());
}
