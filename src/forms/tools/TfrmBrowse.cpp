#include "TfrmBrowse.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "gui/ShellFolderCombo.h"
#include "gui/TcxGroupBox.h"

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

const char* const TfrmBrowse::DragMimeType = "application/x-quillmoor-browse-item";

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int ThumbRole = Qt::UserRole + 1;

// The list itself: dragging an item carries the browser's own drag format.
class BrowseList : public QListWidget {
public:
    BrowseList(TfrmBrowse::ImageListBox* box, QWidget* parent) : QListWidget(parent), m_box(box) {}

protected:
    QStringList mimeTypes() const override { return {QLatin1String(TfrmBrowse::DragMimeType)}; }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
        if (items.isEmpty()) return nullptr;
        return m_box->MimeFor(row(items.first()));
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    TfrmBrowse::ImageListBox* m_box;
};

// The size a picture of `full` is read at: within ThumbSize x ThumbSize, aspect kept,
// never enlarged.
QSize thumbSizeFor(const QSize& full) {
    if (!full.isValid() || full.isEmpty()) return {};
    if (full.width() <= TfrmBrowse::ThumbSize && full.height() <= TfrmBrowse::ThumbSize) return full;
    QSize s = full.scaled(TfrmBrowse::ThumbSize, TfrmBrowse::ThumbSize, Qt::KeepAspectRatio);
    return s.expandedTo(QSize(1, 1));
}

QPixmap placeholder() {
    QPixmap p(TfrmBrowse::ThumbSize, TfrmBrowse::ThumbSize);
    p.fill(QColor(0x40, 0x40, 0x40));
    return p;
}

}  // namespace

// ---- the list of pictures

TfrmBrowse::ImageListBox::ImageListBox(TfrmBrowse* browser) : QWidget(nullptr), m_browser(browser) {
    setObjectName(QStringLiteral("imageListBoxFolder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* head = new QWidget(this);
    head->setFixedHeight(20);
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(4);
    CloseButton = new QToolButton(head);
    CloseButton->setObjectName(QStringLiteral("btnClose"));
    CloseButton->setText(QStringLiteral("X"));
    QFont bold = CloseButton->font();
    bold.setBold(true);
    CloseButton->setFont(bold);
    CloseButton->setFixedSize(20, 20);
    Header = new QLabel(head);
    Header->setObjectName(QStringLiteral("labHeader"));
    Header->setAlignment(Qt::AlignCenter);
    headLayout->addWidget(CloseButton);
    headLayout->addWidget(Header, 1);
    layout->addWidget(head);

    m_list = new BrowseList(this, this);
    m_list->setObjectName(QStringLiteral("listPictures"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(ThumbSize, ThumbSize));
    m_list->setGridSize(QSize(ItemSize, ItemSize));
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setToolTip(QStringLiteral("Click to select then drag and drop."));
    layout->addWidget(m_list, 1);
}

void TfrmBrowse::ImageListBox::SetHeaderCaption(const QString& text) { Header->setText(text); }
QString TfrmBrowse::ImageListBox::HeaderCaption() const { return Header->text(); }

QString TfrmBrowse::ImageListBox::Location(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->data(PathRole).toString() : QString();
}

QImage TfrmBrowse::ImageListBox::Thumbnail(int index) const {
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->data(ThumbRole).value<QImage>() : QImage();
}

QMimeData* TfrmBrowse::ImageListBox::MimeFor(int index) const {
    const QString file = Location(index);
    if (file.isEmpty()) return nullptr;
    QString folder = m_footer;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    auto* data = new QMimeData();
    data->setData(QLatin1String(DragMimeType),
                  QStringLiteral("%1\n%2\n%3").arg(Tag).arg(file, folder).toUtf8());
    return data;
}

// ---- the browser

TfrmBrowse::TfrmBrowse(QWidget* owner) : QWidget(owner), Owner(owner) {
    setObjectName(QStringLiteral("frmBrowse"));
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    panLeft = new QWidget(this);
    panLeft->setObjectName(QStringLiteral("panLeft"));
    panLeft->setFixedWidth(185);
    auto* leftLayout = new QVBoxLayout(panLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    listShell = new QListWidget(panLeft);
    listShell->setObjectName(QStringLiteral("listShell"));
    leftLayout->addWidget(listShell);
    root->addWidget(panLeft);

    splitter = new QFrame(this);
    splitter->setObjectName(QStringLiteral("splitter"));
    static_cast<QFrame*>(splitter)->setFrameShape(QFrame::VLine);
    splitter->setFixedWidth(4);
    root->addWidget(splitter);

    panMain = new TcxGroupBox(QString(), this);
    panMain->setObjectName(QStringLiteral("panMain"));
    auto* mainLayout = new QVBoxLayout(panMain);
    mainLayout->setContentsMargins(2, 2, 2, 2);
    mainLayout->setSpacing(2);
    comboShell = new ShellFolderCombo(panMain);
    comboShell->setObjectName(QStringLiteral("comboShell"));
    mainLayout->addWidget(comboShell);
    imageListBoxFolder = new ImageListBox(this);
    imageListBoxFolder->setParent(panMain);
    mainLayout->addWidget(imageListBoxFolder, 1);
    btnClose = imageListBoxFolder->CloseButton;
    root->addWidget(panMain, 1);

    connect(comboShell, &ShellFolderCombo::FolderChanged, this, [this] { comboShellPropertiesEditValueChanged(); });
    connect(listShell, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { listShellSelectItem(item); });
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
    BrowseWidth = 200;
}

TfrmBrowse::~TfrmBrowse() { stopReading(); }

void TfrmBrowse::SetStyle(int style) {
    Style = style;
    switch (style) {
    case 1: imageListBoxFolder->SetHeaderCaption(QStringLiteral("Textures")); break;
    case 2: imageListBoxFolder->SetHeaderCaption(QStringLiteral("Background Tiles")); break;
    case 4: imageListBoxFolder->SetHeaderCaption(QStringLiteral("Stencils")); break;
    default: break;
    }
    splitter->hide();
    panLeft->hide();
    // Two columns of items; rows follow the count.
    imageListBoxFolder->List()->setMinimumWidth(2 * ItemSize + 4);
    imageListBoxFolder->Tag = style;
}

void TfrmBrowse::SetInitialDirectory(const QString& path) {
    const QString before = comboShell->Path();
    if (!comboShell->SetPath(path)) return;
    // The same folder again lists it again (pictures may have been added meanwhile).
    if (comboShell->Path() == before) comboShellPropertiesEditValueChanged();
}

QString TfrmBrowse::Folder() const { return imageListBoxFolder->FooterCaption(); }

bool TfrmBrowse::ReadDrag(const QMimeData* data, int* style, QString* file, QString* folder) {
    if (!data || !data->hasFormat(QLatin1String(DragMimeType))) return false;
    const QStringList parts = QString::fromUtf8(data->data(QLatin1String(DragMimeType))).split(QLatin1Char('\n'));
    if (parts.size() != 3) return false;
    bool ok = false;
    const int s = parts[0].toInt(&ok);
    if (!ok || parts[1].isEmpty()) return false;
    if (style) *style = s;
    if (file) *file = parts[1];
    if (folder) *folder = parts[2];
    return true;
}

void TfrmBrowse::stopReading() {
    if (m_cancel) m_cancel->store(true);
    m_reader.waitForFinished();
    m_cancel.reset();
    ++m_generation;
    m_pending = 0;
}

void TfrmBrowse::comboShellPropertiesEditValueChanged() {
    stopReading();
    const QString folder = comboShell->Path();
    imageListBoxFolder->SetFooterCaption(folder);
    QListWidget* list = imageListBoxFolder->List();
    list->clear();
    if (!panLeft->isHidden()) fillShellList(folder);

    // Only JPEG files are listed, whatever the letter case of their extension.
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList(QStringList{QStringLiteral("*.jpg")}, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::IgnoreCase);
    if (files.isEmpty()) {
        emit ThumbnailsFinished();
        return;
    }
    const QPixmap blank = placeholder();
    QStringList paths;
    paths.reserve(files.size());
    list->setUpdatesEnabled(false);
    for (const QFileInfo& f : files) {
        auto* item = new QListWidgetItem(QIcon(blank), f.completeBaseName(), list);
        item->setData(PathRole, f.absoluteFilePath());
        item->setToolTip(f.fileName());
        item->setSizeHint(QSize(ItemSize, ItemSize));
        paths << f.absoluteFilePath();
    }
    list->setUpdatesEnabled(true);

    // The pictures are read at thumbnail size on a worker; each arrives on this thread as
    // a queued call. A later folder change cancels the worker and ignores what it still sends.
    m_pending = paths.size();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    const unsigned generation = m_generation;
    m_reader = QtConcurrent::run([this, paths, cancel, generation] {
        for (int i = 0; i < paths.size(); ++i) {
            if (cancel->load()) return;
            QImageReader reader(paths[i]);
            const QSize size = thumbSizeFor(reader.size());
            QImage image;
            if (size.isValid()) {
                reader.setScaledSize(size);
                image = reader.read();
            }
            if (cancel->load()) return;
            QMetaObject::invokeMethod(
                this, [this, generation, i, image] { thumbnailRead(generation, i, image); }, Qt::QueuedConnection);
        }
    });
}

void TfrmBrowse::thumbnailRead(unsigned generation, int index, const QImage& image) {
    if (generation != m_generation) return;
    QListWidgetItem* item = imageListBoxFolder->List()->item(index);
    if (item && !image.isNull()) {
        item->setData(ThumbRole, image);
        // Centred on the square the list reserves, so every caption sits on one line.
        QPixmap square(ThumbSize, ThumbSize);
        square.fill(Qt::transparent);
        {
            QPainter p(&square);
            p.drawImage((ThumbSize - image.width()) / 2, (ThumbSize - image.height()) / 2, image);
        }
        item->setIcon(QIcon(square));
    }
    if (m_pending > 0 && --m_pending == 0) emit ThumbnailsFinished();
}

void TfrmBrowse::fillShellList(const QString& folder) {
    listShell->clear();
    const QDir dir(folder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QListWidgetItem(f.fileName(), listShell);
        item->setData(PathRole, f.absoluteFilePath());
    }
}

void TfrmBrowse::listShellSelectItem(QListWidgetItem* item) {
    if (!item) return;
    comboShell->SetPath(item->data(PathRole).toString());
}

void TfrmBrowse::btnCloseClick() {
    if (!sigbus::slotList) return;
    sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_TOGGLE_BROWSE, Owner);
}
