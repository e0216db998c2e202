/*
 * Lists a folder's matching files as icons and fills in their thumbnails from a background task.
 * ListFolder ends the previous listing, adds placeholder items on the calling thread, then starts
 * a worker that reads the paths in order. Each result is posted back to thumbnailRead, which
 * updates the item and counts down to ThumbnailsFinished. A cancel flag per listing stops the
 * worker early, a generation number rejects results already queued, and a shared, locked owner
 * record covers the box being destroyed while a worker runs.
 */
#include "ImageListBox.h"
#include "vcl/TJpegScans.h"
#include "vcl/TPngChunks.h"
#include "vcl/TRegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <mutex>

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int ThumbRole = Qt::UserRole + 1;

// The list itself: dragging an item carries the box's drag format.
class ThumbList : public QListWidget {
public:
    ThumbList(ImageListBox* box, QWidget* parent) : QListWidget(parent), m_box(box) {}

protected:
    QStringList mimeTypes() const override {
        // Asked for at drag time, so a later SetDragMimeType takes effect without rebuilding the
        // list.
        return m_box->DragMimeType().isEmpty() ? QStringList() : QStringList{m_box->DragMimeType()};
    }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
        if (items.isEmpty()) return nullptr;
        // The list allows a single selection, so the first item is the whole drag. A null result
        // makes the view start no drag.
        return m_box->MimeFor(row(items.first()));
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    ImageListBox* m_box;
};

// The size a picture of `full` is read at: within side x side, aspect kept, never enlarged.
QSize thumbSizeFor(const QSize& full, int side) {
    // With side 60, 4000x3000 becomes 60x45 and 40x30 stays as it is. 5000x10 scales to 60x0 in
    // whole numbers, which the last step raises to 60x1.
    if (!full.isValid() || full.isEmpty()) return {};
    if (full.width() <= side && full.height() <= side) return full;
    QSize s = full.scaled(side, side, Qt::KeepAspectRatio);
    return s.expandedTo(QSize(1, 1));
}

// A picture read at thumbnail size: its header first, then at most side x side.
QImage readThumbnail(const QString& path, int side) {
    // A chunk claiming more than the file holds would cost the decoder gigabytes, and
    // thousands of scans minutes.
    if (!TPngChunks::FileFits(path) || !TJpegScans::FileFits(path)) return {};
    QImageReader reader(path);
    // size() asks the format handler without decoding the picture. If it can't tell the size, the
    // file counts as unreadable, since it could only be read at full size.
    const QSize size = thumbSizeFor(reader.size(), side);
    if (!size.isValid()) return {};
    reader.setScaledSize(size);
    return reader.read();
}

QPixmap placeholder(int side) {
    QPixmap p(side, side);
    p.fill(QColor(0x40, 0x40, 0x40));
    return p;
}

}  // namespace

// Held through shared_ptr by the box and by each running worker, so the mutex still exists when a
// worker outlives the box.
struct ImageListBox::Owner {
    std::mutex lock;
    ImageListBox* box = nullptr;
};

std::function<QImage(const QString&, int)> ImageListBox::ReadThumbnail = readThumbnail;

ImageListBox::ImageListBox(QWidget* parent) : QWidget(parent), m_owner(std::make_shared<Owner>()) {
    m_owner->box = this;
    setObjectName(QStringLiteral("imageListBoxFolder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_head = new QWidget(this);
    m_head->setFixedHeight(20);
    auto* headLayout = new QHBoxLayout(m_head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(4);
    CloseButton = new QToolButton(m_head);
    CloseButton->setObjectName(QStringLiteral("btnClose"));
    CloseButton->setText(QStringLiteral("X"));
    QFont bold = CloseButton->font();
    bold.setBold(true);
    CloseButton->setFont(bold);
    CloseButton->setFixedSize(20, 20);
    Header = new QLabel(m_head);
    Header->setObjectName(QStringLiteral("labHeader"));
    Header->setAlignment(Qt::AlignCenter);
    headLayout->addWidget(CloseButton);
    headLayout->addWidget(Header, 1);
    layout->addWidget(m_head);

    m_list = new ThumbList(this, this);
    m_list->setObjectName(QStringLiteral("listPictures"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_list->setDefaultDropAction(Qt::CopyAction);
    // Needs m_list, so it can't run before the list is created.
    SetThumbSize(m_thumbSize, m_itemSize);
    layout->addWidget(m_list, 1);
    Footer = new QLabel(this);
    Footer->setObjectName(QStringLiteral("labFooter"));
    Footer->setWordWrap(true);
    Footer->hide();
    layout->addWidget(Footer);

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means that no item is current; it is not reported.
        if (!m_silent && row >= 0) emit ItemSelected(row);
    });
}

ImageListBox::~ImageListBox() {
    stopReading();
    // Waits at most for a worker to post one result, not for a decode. After this a worker finds a
    // null box, and Qt discards calls already queued for the destroyed object.
    const std::lock_guard hold(m_owner->lock);
    m_owner->box = nullptr;
}

void ImageListBox::SetHeaderVisible(bool visible) { m_head->setVisible(visible); }
void ImageListBox::SetHeaderCaption(const QString& text) { Header->setText(text); }
QString ImageListBox::HeaderCaption() const { return Header->text(); }
void ImageListBox::SetFooterCaption(const QString& text) {
    // Keeps the folder as given, because MimeFor builds on "/" separators; only the label shows
    // the native form.
    m_footer = text;
    Footer->setText(QDir::toNativeSeparators(text));
}
void ImageListBox::SetFooterVisible(bool visible) { Footer->setVisible(visible); }

void ImageListBox::SetThumbSize(int thumb, int item) {
    m_thumbSize = std::max(1, thumb);
    // The grid cell is never smaller than the picture: thumb 80 with item 60 gives 80 for both.
    m_itemSize = std::max(m_thumbSize, item);
    m_list->setIconSize(QSize(m_thumbSize, m_thumbSize));
    m_list->setGridSize(QSize(m_itemSize, m_itemSize));
}

void ImageListBox::SetDragMimeType(const QString& type) {
    m_dragType = type;
    const bool drag = !type.isEmpty();
    m_list->setDragEnabled(drag);
    m_list->setDragDropMode(drag ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

QString ImageListBox::Location(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->data(PathRole).toString() : QString();
}

void ImageListBox::SetItemIndex(int index) {
    m_silent = true;
    m_list->setCurrentRow(index);
    m_silent = false;
}

QImage ImageListBox::Thumbnail(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->data(ThumbRole).value<QImage>() : QImage();
}

QMimeData* ImageListBox::MimeFor(int index) const {
    const QString file = Location(index);
    if (file.isEmpty() || m_dragType.isEmpty()) return nullptr;
    // Taken from the footer text, so a later SetFooterCaption also changes the folder that a drag
    // carries.
    QString folder = m_footer;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    auto* data = new QMimeData();
    // File and folder go in through one arg call, so a name such as "a%3.png" isn't itself treated
    // as a placeholder. With Tag 3 the text is "3", "/pics/a.png" and "/pics/" on separate lines.
    data->setData(m_dragType, QStringLiteral("%1\n%2\n%3").arg(Tag).arg(file, folder).toUtf8());
    return data;
}

void ImageListBox::stopReading() {
    // Not waited for: a worker deep in a large picture finishes it on its own, and what it
    // sends then belongs to a listing that is over.
    if (m_cancel) m_cancel->store(true);
    m_cancel.reset();
    // Makes thumbnailRead ignore results that were queued before the flag was set. Resetting
    // m_pending means a cancelled listing counts as done but emits no ThumbnailsFinished.
    ++m_generation;
    m_pending = 0;
}

void ImageListBox::Clear() {
    stopReading();
    // Clearing can move the current row, which must not look like a choice by the user.
    m_silent = true;
    m_list->clear();
    m_silent = false;
}

void ImageListBox::ListFolder(const QString& folder) {
    // Must come first: it raises the generation that the new worker is given below.
    Clear();
    SetFooterCaption(folder);
    // Without QDir::CaseSensitive the masks match whatever the letter case of a name.
    const QDir dir(folder);
    // An empty folder name is handled separately below because QDir would take it as the current
    // directory.
    const QStringList masks = m_mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QFileInfoList files =
        folder.isEmpty() ? QFileInfoList()
                         : dir.entryInfoList(masks, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot,
                                             QDir::Name | QDir::IgnoreCase);
    // Links to pipes or devices are listed as files: reading one would block the worker or
    // never end.
    files.removeIf([](const QFileInfo& f) { return !TRegularFile::IsRegular(f.absoluteFilePath()); });
    if (files.isEmpty()) {
        // Emitted before ListFolder returns, so listeners must be connected beforehand.
        emit ThumbnailsFinished();
        return;
    }
    const QPixmap blank = placeholder(m_thumbSize);
    QStringList paths;
    paths.reserve(files.size());
    m_silent = true;
    m_list->setUpdatesEnabled(false);
    for (const QFileInfo& f : files) {
        auto* item = new QListWidgetItem(QIcon(blank), m_captions ? f.completeBaseName() : QString(), m_list);
        item->setData(PathRole, f.absoluteFilePath());
        item->setToolTip(f.fileName());
        item->setSizeHint(QSize(m_itemSize, m_itemSize));
        // Paths and items are added in the same order, so the worker's index i is also the row.
        paths << f.absoluteFilePath();
    }
    m_list->setUpdatesEnabled(true);
    m_silent = false;

    // The pictures are read at thumbnail size on a worker; each arrives on this thread as
    // a queued call. A later listing cancels the worker and ignores what it still sends.
    m_pending = int(paths.size());
    // A new flag for each listing; reusing one would revive a cancelled worker when it was set
    // back to false.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    // The worker gets copies of these values and doesn't read the box's members from its own
    // thread.
    const unsigned generation = m_generation;
    const int side = m_thumbSize;
    (void)QtConcurrent::run([owner = m_owner, read = ReadThumbnail, paths, cancel, generation, side] {
        for (int i = 0; i < paths.size(); ++i) {
            if (cancel->load()) return;
            const QImage image = read ? read(paths[i], side) : QImage();
            // Checked again because the listing may have ended during the read.
            if (cancel->load()) return;
            // Held across the test and the post, so the box can't be destroyed between them. A
            // null image is posted too, otherwise the countdown would never reach zero.
            const std::lock_guard hold(owner->lock);
            if (ImageListBox* box = owner->box)
                QMetaObject::invokeMethod(
                    box, [box, generation, i, image] { box->thumbnailRead(generation, i, image); },
                    Qt::QueuedConnection);
        }
    });
}

void ImageListBox::thumbnailRead(unsigned generation, int index, const QImage& image) {
    // Leaves m_pending alone, as it now counts the newer listing's pictures.
    if (generation != m_generation) return;
    QListWidgetItem* item = m_list->item(index);
    if (item && !image.isNull()) {
        item->setData(ThumbRole, image);
        // Centred on the square the list reserves, so every caption sits on one line.
        QPixmap square(m_thumbSize, m_thumbSize);
        square.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is used for the icon. A 60x45
            // image in a 60 square is drawn at x 0, y 7.
            QPainter p(&square);
            p.drawImage((m_thumbSize - image.width()) / 2, (m_thumbSize - image.height()) / 2, image);
        }
        item->setIcon(QIcon(square));
    }
    // Unreadable pictures count as well. The signal comes last, so a slot may start another
    // listing from it.
    if (m_pending > 0 && --m_pending == 0) emit ThumbnailsFinished();
}
