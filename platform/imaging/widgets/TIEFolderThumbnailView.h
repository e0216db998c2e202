#pragma once
#include "imaging/widgets/TIEThumbnailView.h"

#include <QStringList>
#include <QThreadPool>

// Thumbnails of the image files of one folder, file names below, sorted by name. The
// pictures are read on a thread pool: each entry first shows an empty cell and its
// thumbnail arrives when it is read; a file that cannot be read keeps the empty cell.
class TIEFolderThumbnailView : public TIEThumbnailView {
    Q_OBJECT
public:
    explicit TIEFolderThumbnailView(QWidget* parent = nullptr);
    ~TIEFolderThumbnailView() override;

    // Shows the image files of folder (not its subfolders). A missing folder shows nothing
    // and gives false.
    bool SetFolder(const QString& folder);
    QString Folder() const { return m_folder; }
    // Full path of entry index; empty outside.
    QString FileName(int index) const;
    // Blocks until every thumbnail of the current folder has arrived (tests, batch use).
    void WaitForThumbnails();

private:
    void startLoading(int generation);

    QString m_folder;
    QStringList m_files;
    int m_generation = 0;
    QThreadPool m_pool;
};
