/*
 * Lets the painter pick one image file and, for a multi-image file, one frame of it, with a small
 * picture beside the file list. A change of selection or of the typed name goes to PreviewFile,
 * which reads the header and sets the frame range, then to showFrame, which decodes and draws the
 * chosen frame. The path in m_previewed ties these together: it is empty unless the header could
 * be read, and SelectedFrame trusts the spin box only while that path is the file chosen.
 */
#include "TOpenImageEnDialog.h"

#include "TImageEnIO.h"
#include "imaging/TIEBitmap.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewSide = 180;
// Larger pictures are not read for the preview: it would hold the dialog up.
constexpr qint64 kPreviewPixels = 40LL * 1000 * 1000;

QString imageFilter() {
    QStringList patterns;
    for (const QString& s : TImageEnIO::ReadableSuffixes()) patterns << QStringLiteral("*.") + s;
    return QStringLiteral("Images (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace

TOpenImageEnDialog::TOpenImageEnDialog(QWidget* parent, const QString& title)
    : QFileDialog(parent, title.isEmpty() ? QStringLiteral("Open") : title) {
    setObjectName(QStringLiteral("OpenImageEnDialog"));
    // Our own dialog, so that the preview and the frame choice can stand beside the list.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(imageFilter());

    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("panPreview"));
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(6, 0, 0, 0);
    labelPreview = new QLabel(side);
    labelPreview->setObjectName(QStringLiteral("labelPreview"));
    labelPreview->setFixedSize(kPreviewSide, kPreviewSide);
    labelPreview->setAlignment(Qt::AlignCenter);
    labelPreview->setFrameShape(QFrame::StyledPanel);
    column->addWidget(labelPreview);
    labelFrames = new QLabel(side);
    labelFrames->setObjectName(QStringLiteral("labelFrames"));
    column->addWidget(labelFrames);
    auto* frameRow = new QHBoxLayout();
    auto* frameCaption = new QLabel(QStringLiteral("Frame"), side);
    spinFrame = new QSpinBox(side);
    spinFrame->setObjectName(QStringLiteral("spinFrame"));
    spinFrame->setRange(1, 1);
    spinFrame->setEnabled(false);
    frameCaption->setBuddy(spinFrame);
    frameRow->addWidget(frameCaption);
    frameRow->addWidget(spinFrame, 1);
    column->addLayout(frameRow);
    column->addStretch(1);
    // The widget-based dialog lays itself out in a grid, so the panel goes into a new column after
    // the last one and spans every row.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(side, 0, grid->columnCount(), grid->rowCount(), 1);

    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { PreviewFile(path); });
    // A name typed or set in the name field shows too, once it names a file.
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
            const QString path = text.isEmpty() ? QString() : directory().absoluteFilePath(text);
            // Selecting a file in the list can also fill the name field; the comparison keeps a
            // file already previewed from being read again and its frame choice from being reset
            // to 1.
            if (QFileInfo(path).isFile() && QFileInfo(path) != QFileInfo(m_previewed)) PreviewFile(path);
        });
    connect(spinFrame, &QSpinBox::valueChanged, this, [this] { showFrame(); });
    PreviewFile(QString());
}

void TOpenImageEnDialog::PreviewFile(const QString& path) {
    m_previewed.clear();
    // Changing the range or value would otherwise emit valueChanged and decode a frame midway;
    // with signals blocked, showFrame runs once, at the end.
    const QSignalBlocker still(spinFrame);
    spinFrame->setRange(1, 1);
    spinFrame->setEnabled(false);
    labelFrames->clear();
    labelPreview->setText(QStringLiteral("No preview"));
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    TImageEnIO io;
    if (!io.ParamsFromFile(path)) return;
    m_previewed = path;
    // A header that reports no frame count still yields a valid range of 1 to 1.
    const int count = std::max(1, io.Params.ImageCount);
    spinFrame->setRange(1, count);
    spinFrame->setValue(1);
    spinFrame->setEnabled(count > 1);
    labelFrames->setText(count == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(count));
    showFrame();
}

void TOpenImageEnDialog::showFrame() {
    labelPreview->setText(QStringLiteral("No preview"));
    if (m_previewed.isEmpty()) return;
    TImageEnIO header;
    if (!header.ParamsFromFile(m_previewed) ||
        qint64(header.Params.Width) * header.Params.Height > kPreviewPixels)
        return;
    TIEBitmap picture;
    TImageEnIO io(&picture);
    // The spin box counts from 1, LoadFromFile from 0.
    if (!io.LoadFromFile(m_previewed, spinFrame->value() - 1) || picture.IsEmpty()) return;
    // Fits the picture into 176 x 176, inside the label's frame: 4000 x 3000 becomes 176 x 132.
    const QImage shown = picture.CopyToQImage().scaled(kPreviewSide - 4, kPreviewSide - 4, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation);
    labelPreview->setPixmap(QPixmap::fromImage(shown));
}

bool TOpenImageEnDialog::Execute() { return exec() == QDialog::Accepted && !FileName().isEmpty(); }

QString TOpenImageEnDialog::FileName() const {
    const QStringList chosen = selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

int TOpenImageEnDialog::SelectedFrame() const {
    // The frame chosen belongs to the file previewed; another file opens at its first.
    const QString file = FileName();
    if (file.isEmpty() || m_previewed.isEmpty() || QFileInfo(file) != QFileInfo(m_previewed)) return 0;
    return spinFrame->value() - 1;
}

QString TOpenImageEnDialog::GetOpenImage(QWidget* parent, const QString& title, int* frame) {
    // Set before the dialog runs, so a cancelled choice leaves frame 0 along with the empty path;
    // frame may be null.
    if (frame) *frame = 0;
    TOpenImageEnDialog dialog(parent, title);
    if (!dialog.Execute()) return QString();
    if (frame) *frame = dialog.SelectedFrame();
    return dialog.FileName();
}
