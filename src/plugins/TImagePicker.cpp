/*
 * Lets the user choose one image from a list whose entries hold a path and a thumbnail made when
 * the file is added. A click on the field or its arrow opens a popup that is created on first use,
 * kept afterwards, and refilled on each opening and page turn. A click on a cell ends in Pick,
 * which sets the index, closes the popup and emits the signal. The field text depends on both
 * m_entries and m_index, so code that removes entries must bring the two back in line.
 */
#include "TImagePicker.h"

#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TImagePicker::TImagePicker(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_field = new QLabel(this);
    m_field->setFrameShape(QFrame::StyledPanel);
    m_field->setTextFormat(Qt::PlainText);
    layout->addWidget(m_field, 1);
    m_button = new QToolButton(this);
    m_button->setArrowType(Qt::DownArrow);
    m_button->setFixedWidth(18);
    layout->addWidget(m_button);
    connect(m_button, &QToolButton::clicked, this, &TImagePicker::DropDown);
}

void TImagePicker::AddImagesFromFolder(const QString& pattern) {
    const QFileInfo info(pattern);
    QDir dir = info.dir();
    const QStringList files =
        dir.entryList(QStringList{info.fileName()}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : files) {
        Entry e;
        e.Path = dir.filePath(name);
        TIEBitmap picture;
        TImageEnIO io(&picture);
        if (io.LoadFromFile(e.Path) && !picture.IsEmpty())
            e.Thumb = picture.CopyToQImage().scaled(ThumbSize, ThumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Added even when loading failed: the null Thumb then gives a cell without an icon that
        // still has its tooltip and can be picked.
        m_entries.append(e);
    }
}

void TImagePicker::Delete(int index) {
    if (index < 0 || index >= m_entries.size()) return;
    m_entries.removeAt(index);
    // With three entries and the last one selected, a deletion leaves size 2 and index 2, so the
    // index becomes 1. Deleting the only entry gives -1, and SetItemIndex then blanks the field.
    if (m_index >= m_entries.size()) m_index = int(m_entries.size()) - 1;
    SetItemIndex(m_index);
}

void TImagePicker::Clear() {
    m_entries.clear();
    m_index = -1;
    m_field->clear();
}

void TImagePicker::SetItemIndex(int index) {
    m_index = index >= 0 && index < m_entries.size() ? index : -1;
    m_field->setText(m_index >= 0 ? QFileInfo(m_entries[m_index].Path).fileName() : QString());
}

void TImagePicker::Pick(int index) {
    if (index < 0 || index >= m_entries.size()) return;
    // The index is set before the signal goes out, so a slot that asks for ItemIndex() gets the
    // new item.
    SetItemIndex(index);
    if (m_popup) m_popup->close();
    emit SelectImage(index);
}

int TImagePicker::PageCount() const {
    // Must agree with perPage in fillPopup. By default (450 - 60) / 120 gives 3 rows, times 4
    // columns makes 12 a page, so 13 entries need (13 + 11) / 12 = 2 pages. An empty list still
    // counts as one page.
    const int perPage = std::max(1, Columns * std::max(1, (DropDownSize.height() - 60) / CellSize));
    return std::max(1, (int(m_entries.size()) + perPage - 1) / perPage);
}

void TImagePicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) DropDown();
}

void TImagePicker::DropDown() {
    if (!m_popup) {
        m_popup = new QWidget(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("pickerList"));
        m_popup->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    m_popup->resize(DropDownSize);
    fillPopup();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
}

void TImagePicker::fillPopup() {
    // Rebuild the list's contents for the current page.
    delete m_popup->layout();
    // A widget holds only one layout, so the old one had to go first, but deleting it leaves the
    // widgets it arranged. They are removed here.
    for (QObject* child : m_popup->children())
        if (child->isWidgetType()) {
            // The page buttons rebuild the list from their own click: let them go later.
            static_cast<QWidget*>(child)->hide();
            child->deleteLater();
        }
    auto* v = new QVBoxLayout(m_popup);
    auto* header = new QLabel(Header, m_popup);
    header->setAlignment(Qt::AlignCenter);
    v->addWidget(header);
    auto* grid = new QGridLayout();
    const int rows = std::max(1, (DropDownSize.height() - 60) / CellSize);
    const int perPage = Columns * rows;
    // The list may have shrunk since the last fill: on page 1 with 13 entries, deleting one leaves
    // a single page and Page falls back to 0.
    Page = std::clamp(Page, 0, PageCount() - 1);
    for (int i = 0; i < perPage; ++i) {
        const int index = Page * perPage + i;
        if (index >= m_entries.size()) break;
        auto* cell = new QToolButton(m_popup);
        cell->setFixedSize(CellSize, CellSize);
        cell->setIconSize(QSize(ThumbSize, ThumbSize));
        cell->setIcon(QPixmap::fromImage(m_entries[index].Thumb));
        cell->setToolTip(QFileInfo(m_entries[index].Path).fileName());
        connect(cell, &QToolButton::clicked, this, [this, index] { Pick(index); });
        grid->addWidget(cell, i / Columns, i % Columns);
    }
    v->addLayout(grid, 1);
    auto* footer = new QHBoxLayout();
    auto* prev = new QPushButton(QStringLiteral("<"), m_popup);
    auto* next = new QPushButton(QStringLiteral(">"), m_popup);
    auto* where = new QLabel(QStringLiteral("%1 / %2  %3").arg(Page + 1).arg(PageCount()).arg(FooterCaption), m_popup);
    prev->setEnabled(Page > 0);
    next->setEnabled(Page + 1 < PageCount());
    connect(prev, &QPushButton::clicked, this, [this] { --Page; fillPopup(); });
    connect(next, &QPushButton::clicked, this, [this] { ++Page; fillPopup(); });
    footer->addWidget(prev);
    footer->addWidget(where, 1);
    footer->addWidget(next);
    v->addLayout(footer);
}
