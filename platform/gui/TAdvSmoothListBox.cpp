/*
 * Shows a list of gradient-drawn items between a header and a footer label and turns user picks
 * into ItemSelected. A change of the current row goes from QListWidget's signal to
 * SmoothList::rowChanged, which passes it on at once or holds it until the mouse press ends, and
 * then through OnPick to the signal. Changes made by SetItemIndex, DeleteItem and Clear stop at
 * m_settingIndex, which they raise around their calls. Category and tag live in each item's data
 * roles, and the delegate reads the colours from the box at each paint.
 */
#include "TAdvSmoothListBox.h"

#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <functional>

namespace {

constexpr int CategoryRole = Qt::UserRole + 1;
constexpr int TagRole = Qt::UserRole + 2;

// Draws an item as a rounded bar with a vertical gradient and its caption.
class SmoothItemDelegate : public QStyledItemDelegate {
public:
    // The box becomes the Qt parent and so owns the delegate; the cast is needed because a parent
    // pointer is not const.
    explicit SmoothItemDelegate(const TAdvSmoothListBox* box) : QStyledItemDelegate(const_cast<TAdvSmoothListBox*>(box)), m_box(box) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TAdvSmoothListBox::ItemColors& c = m_box->Colors();
        const bool selected = option.state & QStyle::State_Selected;
        const bool enabled = index.flags() & Qt::ItemIsEnabled;
        // The half pixels put the one-pixel border on whole pixels, and the rest leaves a
        // one-pixel gap around each bar.
        const QRectF r = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, selected ? c.SelectedFill : c.Fill);
        g.setColorAt(1, selected ? c.SelectedFillTo : c.FillTo);
        p->setPen(selected ? c.SelectedBorder : c.Border);
        p->setBrush(g);
        p->drawRoundedRect(r, 3, 3);
        QFont font = index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>() : option.font;
        p->setFont(font);
        QColor text = selected ? c.SelectedCaption : c.Caption;
        if (!enabled) text.setAlpha(110);
        p->setPen(text);
        p->drawText(r.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Room for the bar around the text: a hint of 20 becomes 28, while one of 13 is raised to
        // 24.
        s.setHeight(std::max(s.height() + 8, 24));
        return s;
    }

private:
    const TAdvSmoothListBox* m_box;
};

// A list that tells of a row picked with the mouse once the button is released: what the
// pick sets off may change the list's width or scroll range, and the press must not go on
// selecting in a layout that moved under the pointer.
class SmoothList : public QListWidget {
public:
    explicit SmoothList(QWidget* parent) : QListWidget(parent) {}

    // Called with each current row a pick leaves, at once from the keys and code, at the
    // release from the mouse.
    std::function<void(int)> OnPick;

    // While a press is held only the fact of a change is kept, not the row, because finishPress
    // reads the current row itself: passing rows 2 and 5 in one press reports 5 once.
    void rowChanged(int row) {
        if (m_pressed) m_pending = true;
        else if (OnPick) OnPick(row);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Set before the base class runs, as it changes the current row inside this call and
        // rowChanged must already see the press.
        m_pressed = true;
        QListWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QListWidget::mouseReleaseEvent(e);
        finishPress();
    }
    // A press can end without a release reaching the list, so losing focus or being hidden also
    // closes it; otherwise later key picks would stay held back.
    void focusOutEvent(QFocusEvent* e) override {
        QListWidget::focusOutEvent(e);
        finishPress();
    }
    void hideEvent(QHideEvent* e) override {
        QListWidget::hideEvent(e);
        finishPress();
    }

private:
    // Both flags are cleared before OnPick runs, because a handler that hides the list or takes
    // its focus comes back here and would report the pick again.
    void finishPress() {
        if (!m_pressed) return;
        m_pressed = false;
        if (!m_pending) return;
        m_pending = false;
        if (OnPick) OnPick(currentRow());
    }
    bool m_pressed = false;
    bool m_pending = false;
};

}  // namespace

TAdvSmoothListBox::TAdvSmoothListBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TAdvSmoothListBox"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_header = new QLabel(this);
    m_header->setAlignment(Qt::AlignCenter);
    auto* list = new SmoothList(this);
    m_list = list;
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(false);
    m_list->setItemDelegate(new SmoothItemDelegate(this));
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_footer = new QLabel(this);
    m_footer->setAlignment(Qt::AlignCenter);
    m_footer->setVisible(false);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_footer);
    list->OnPick = [this](int row) {
        // Row -1 means that no item is current, which is not a pick.
        if (row >= 0) emit ItemSelected(row);
    };
    connect(m_list, &QListWidget::currentRowChanged, this, [this, list](int row) {
        if (!m_settingIndex) list->rowChanged(row);
    });
}

int TAdvSmoothListBox::Count() const { return m_list->count(); }

int TAdvSmoothListBox::AddItem(const QString& caption, int categoryId) {
    auto* item = new QListWidgetItem(caption, m_list);
    item->setData(CategoryRole, categoryId);
    item->setData(TagRole, 0);
    return m_list->count() - 1;
}

// Removing the current item makes the list choose another one; m_settingIndex keeps that from
// looking like a user's pick. takeItem hands over ownership, hence the delete.
void TAdvSmoothListBox::DeleteItem(int index) {
    if (index < 0 || index >= Count()) return;
    m_settingIndex = true;
    delete m_list->takeItem(index);
    m_settingIndex = false;
}

void TAdvSmoothListBox::Clear() {
    m_settingIndex = true;
    m_list->clear();
    m_settingIndex = false;
}

QString TAdvSmoothListBox::Caption(int index) const {
    const QListWidgetItem* it = m_list->item(index);
    return it ? it->text() : QString();
}

void TAdvSmoothListBox::SetCaption(int index, const QString& caption) {
    if (QListWidgetItem* it = m_list->item(index)) it->setText(caption);
}

// An index out of range also gives -1, the same as an item added with the default category.
int TAdvSmoothListBox::CategoryID(int index) const {
    const QListWidgetItem* it = m_list->item(index);
    return it ? it->data(CategoryRole).toInt() : -1;
}

void TAdvSmoothListBox::SetCategoryID(int index, int id) {
    if (QListWidgetItem* it = m_list->item(index)) it->setData(CategoryRole, id);
}

int TAdvSmoothListBox::Tag(int index) const {
    const QListWidgetItem* it = m_list->item(index);
    return it ? it->data(TagRole).toInt() : 0;
}

void TAdvSmoothListBox::SetTag(int index, int tag) {
    if (QListWidgetItem* it = m_list->item(index)) it->setData(TagRole, tag);
}

bool TAdvSmoothListBox::ItemEnabled(int index) const {
    const QListWidgetItem* it = m_list->item(index);
    return it && (it->flags() & Qt::ItemIsEnabled);
}

void TAdvSmoothListBox::SetItemEnabled(int index, bool enabled) {
    if (QListWidgetItem* it = m_list->item(index))
        it->setFlags(enabled ? it->flags() | Qt::ItemIsEnabled : it->flags() & ~Qt::ItemIsEnabled);
}

QFont TAdvSmoothListBox::CaptionFont(int index) const {
    const QListWidgetItem* it = m_list->item(index);
    if (!it) return font();
    const QVariant f = it->data(Qt::FontRole);
    return f.isValid() ? f.value<QFont>() : m_list->font();
}

void TAdvSmoothListBox::SetCaptionFont(int index, const QFont& font) {
    if (QListWidgetItem* it = m_list->item(index)) it->setData(Qt::FontRole, font);
}

// Changes only the two attributes and keeps the rest of the item's present font, or of the list's
// font if it has none of its own.
void TAdvSmoothListBox::SetCaptionBoldItalic(int index, bool bold, bool italic) {
    QFont f = CaptionFont(index);
    f.setBold(bold);
    f.setItalic(italic);
    SetCaptionFont(index, f);
}

int TAdvSmoothListBox::ItemIndex() const { return m_list->currentRow(); }

// An index outside the list clears the selection instead of being ignored.
void TAdvSmoothListBox::SetItemIndex(int index) {
    m_settingIndex = true;
    if (index < 0 || index >= Count()) {
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
    } else {
        m_list->setCurrentRow(index);
        m_list->scrollToItem(m_list->item(index));
    }
    m_settingIndex = false;
}

void TAdvSmoothListBox::SetHeaderCaption(const QString& text) { m_header->setText(text); }
QString TAdvSmoothListBox::HeaderCaption() const { return m_header->text(); }
void TAdvSmoothListBox::SetHeaderVisible(bool visible) { m_header->setVisible(visible); }
void TAdvSmoothListBox::SetFooterCaption(const QString& text) { m_footer->setText(text); }
QString TAdvSmoothListBox::FooterCaption() const { return m_footer->text(); }
void TAdvSmoothListBox::SetFooterVisible(bool visible) { m_footer->setVisible(visible); }

void TAdvSmoothListBox::SetColors(const ItemColors& colors) {
    m_colors = colors;
    // The delegate fetches the colours while painting, so a repaint of the viewport is enough.
    m_list->viewport()->update();
}
