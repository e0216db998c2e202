#include "imaging/widgets/TIEFolderThumbnailView.h"
#include "vcl/TJpegScans.h"
#include "vcl/TPngChunks.h"
#include "vcl/TRegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QPointer>

TIEFolderThumbnailView::TIEFolderThumbnailView(QWidget* parent) : TIEThumbnailView(parent) {
    SetThumbSize(130, 130);
    SetShowText(true);
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
}

// The readers may still post their pictures: let them finish while this object exists,
// and the posted calls die with it.
TIEFolderThumbnailView::~TIEFolderThumbnailView() {
    m_pool.clear();
    m_pool.waitForDone();
}

bool TIEFolderThumbnailView::SetFolder(const QString& folder) {
    ++m_generation;
    m_pool.clear();
    Clear();
    m_files.clear();
    m_folder = folder;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return false;
    QStringList patterns;
    for (const QByteArray& suffix : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(suffix);
    // Extensions match whatever their case.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    LockUpdate();
    for (const QFileInfo& fi : entries) {
        if (!QDir::match(patterns, fi.fileName().toLower())) continue;
        // A link to a pipe or a device is listed as a file: reading it would block a worker
        // or never end.
        if (!TRegularFile::IsRegular(fi.absoluteFilePath())) continue;
        m_files << fi.absoluteFilePath();
        const int i = AppendImage(QImage());
        SetImageBottomText(i, fi.fileName());
    }
    UnLockUpdate();
    startLoading(m_generation);
    return true;
}

QString TIEFolderThumbnailView::FileName(int index) const {
    return index >= 0 && index < m_files.size() ? m_files[index] : QString();
}

void TIEFolderThumbnailView::startLoading(int generation) {
    const QSize box(ThumbWidth(), ThumbHeight());
    for (int i = 0; i < m_files.size(); ++i) {
        const QString path = m_files[i];
        m_pool.start([this, path, box, i, generation] {
            // A chunk claiming more than the file holds would cost the decoder gigabytes, and
            // thousands of scans minutes.
            if (!TPngChunks::FileFits(path) || !TJpegScans::FileFits(path)) return;
            QImageReader reader(path);
            reader.setAutoTransform(true);
            // Large pictures are decoded at a reduced size where the format allows.
            const QSize full = reader.size();
            if (full.isValid() && (full.width() > box.width() * 2 || full.height() > box.height() * 2))
                reader.setScaledSize(full.scaled(box * 2, Qt::KeepAspectRatio));
            QImage img = reader.read();
            if (!img.isNull()) img = img.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QMetaObject::invokeMethod(
                this,
                [this, img, i, generation] {
                    if (generation == m_generation && !img.isNull()) SetImage(i, img);
                },
                Qt::QueuedConnection);
        });
    }
}

void TIEFolderThumbnailView::WaitForThumbnails() {
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}
