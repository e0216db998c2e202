#pragma once
#include "gui/ImageListBox.h"

#include <QListWidget>
#include <QString>
#include <QWidget>

class QMimeData;
class QToolButton;
class ShellFolderCombo;
class TcxGroupBox;

// A narrow strip of thumbnails of the JPEG files of one folder, shown at the left side of
// the panel that owns it. The painter picks the folder in the combo at the top and drags a
// thumbnail onto one of the owner's image views. The browser knows nothing of what the
// pictures are for beyond its header caption and its style number, which travels with every
// drag; the drop targets decide by that number what they take.
class TfrmBrowse : public QWidget {
    Q_OBJECT
public:
    // The drag format: three lines, the style number, the full path of the file and the
    // folder shown (with a trailing "/").
    static const char* const DragMimeType;
    // Thumbnails are read no larger than this, keeping the aspect ratio.
    static constexpr int ThumbSize = 60;
    static constexpr int ItemSize = 80;

    explicit TfrmBrowse(QWidget* owner);
    ~TfrmBrowse() override;

    void SetStyle(int style);
    void SetInitialDirectory(const QString& path);

    // Reads a drag of this browser; false for any other data.
    static bool ReadDrag(const QMimeData* data, int* style, QString* file, QString* folder);

    // The folder whose pictures are listed (empty before the first).
    QString Folder() const;
    // False while thumbnails of the folder shown are still being read.
    bool ThumbnailsDone() const { return imageListBoxFolder->ThumbnailsDone(); }

    // Handlers.
    void comboShellPropertiesEditValueChanged();
    void listShellSelectItem(QListWidgetItem* item);
    void btnCloseClick();

    int Style = 0;
    int BrowseWidth = 200;
    QWidget* Owner = nullptr;

    QWidget* panLeft = nullptr;
    QListWidget* listShell = nullptr;
    QWidget* splitter = nullptr;
    TcxGroupBox* panMain = nullptr;
    ShellFolderCombo* comboShell = nullptr;
    ImageListBox* imageListBoxFolder = nullptr;
    QToolButton* btnClose = nullptr;

signals:
    // Every thumbnail of the folder shown has been read (or found unreadable).
    void ThumbnailsFinished();

private:
    void fillShellList(const QString& folder);
};
