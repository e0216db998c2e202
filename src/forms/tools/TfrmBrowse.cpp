/*
 * Shows the JPEG thumbnails of a folder and packs a chosen one as a drag that other panels can
 * take. A folder change travels one way: the folder combo is set, its FolderChanged signal runs
 * the change handler, and that relists the thumbnails and, unless it is hidden, the subfolder list
 * at the left. SetStyle gives the strip its number and hides the left part; ReadDrag turns a drag
 * back into number, file and folder for the receiving panel. Closing is only requested here, over
 * the signal bus with the owner as argument.
 */
#include "TfrmBrowse.h"
#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "gui/ShellFolderCombo.h"
#include "gui/TcxGroupBox.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <QVBoxLayout>

const char* const TfrmBrowse::DragMimeType = "application/x-quillmoor-browse-item";

namespace {
// Item data with the absolute path of a subfolder; the row text is the bare name, which is not
// enough to open it.
constexpr int PathRole = Qt::UserRole;
}  // namespace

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
    imageListBoxFolder = new ImageListBox(panMain);
    imageListBoxFolder->SetFileMask(QStringLiteral("*.jpg"));
    imageListBoxFolder->SetThumbSize(ThumbSize, ItemSize);
    imageListBoxFolder->SetDragMimeType(QLatin1String(DragMimeType));
    imageListBoxFolder->List()->setToolTip(QStringLiteral("Click to select then drag and drop."));
    mainLayout->addWidget(imageListBoxFolder, 1);
    btnClose = imageListBoxFolder->CloseButton;
    root->addWidget(panMain, 1);

    connect(comboShell, &ShellFolderCombo::FolderChanged, this, [this] { comboShellPropertiesEditValueChanged(); });
    connect(listShell, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { listShellSelectItem(item); });
    connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
    connect(imageListBoxFolder, &ImageListBox::ThumbnailsFinished, this, &TfrmBrowse::ThumbnailsFinished);
    BrowseWidth = 200;
}

TfrmBrowse::~TfrmBrowse() = default;

// Styles 1, 2 and 4 set a caption; another number keeps the caption already shown. The subfolder
// list is hidden from here on, so folder changes skip filling it.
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
    // A new folder is listed by way of FolderChanged, so only an unchanged path needs the explicit
    // call below. Without the comparison a new folder would be listed twice.
    const QString before = comboShell->Path();
    if (!comboShell->SetPath(path)) return;
    // The same folder again lists it again (pictures may have been added meanwhile).
    if (comboShell->Path() == before) comboShellPropertiesEditValueChanged();
}

QString TfrmBrowse::Folder() const { return imageListBoxFolder->FooterCaption(); }

// A payload of 2, /pics/a.jpg and /pics/ on three lines gives style 2, that file and that folder.
// The outputs are written only after the checks have passed, and each may be null, so a drag-over
// test can ask for the style alone.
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

void TfrmBrowse::comboShellPropertiesEditValueChanged() {
    const QString folder = comboShell->Path();
    // isHidden() reflects the hide() of SetStyle, not whether the browser is on screen, so a list
    // that was not hidden is filled before the first show too.
    if (!panLeft->isHidden()) fillShellList(folder);
    // Only JPEG files are listed, whatever the letter case of their extension.
    imageListBoxFolder->ListFolder(folder);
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
