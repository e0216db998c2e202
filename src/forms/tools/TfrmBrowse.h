#pragma once
#include <QFuture>
#include <QImage>
#include <QListWidget>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>

class QLabel;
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

    // The list of pictures: a header caption over the items and a hidden footer that
    // holds the folder shown. Its tag is the browser's style.
    class ImageListBox : public QWidget {
    public:
        explicit ImageListBox(TfrmBrowse* browser);
        QListWidget* List() const { return m_list; }
        int Tag = 0;
        void SetHeaderCaption(const QString& text);
        QString HeaderCaption() const;
        void SetFooterCaption(const QString& text) { m_footer = text; }
        QString FooterCaption() const { return m_footer; }
        int Count() const { return m_list->count(); }
        // The full path of item `index`, empty when there is none.
        QString Location(int index) const;
        int ItemIndex() const { return m_list->currentRow(); }
        void SetItemIndex(int index) { m_list->setCurrentRow(index); }
        // The thumbnail of item `index` (null until it has been read, or when it cannot be).
        QImage Thumbnail(int index) const;
        // The drag data of item `index`, as a drag from the list carries it; null for no item.
        QMimeData* MimeFor(int index) const;

        QLabel* Header = nullptr;
        QToolButton* CloseButton = nullptr;

    private:
        TfrmBrowse* m_browser;
        QListWidget* m_list = nullptr;
        QString m_footer;
    };

    explicit TfrmBrowse(QWidget* owner);
    ~TfrmBrowse() override;

    void SetStyle(int style);
    void SetInitialDirectory(const QString& path);

    // Reads a drag of this browser; false for any other data.
    static bool ReadDrag(const QMimeData* data, int* style, QString* file, QString* folder);

    // The folder whose pictures are listed (empty before the first).
    QString Folder() const;
    // False while thumbnails of the folder shown are still being read.
    bool ThumbnailsDone() const { return m_pending == 0; }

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
    void stopReading();
    void fillShellList(const QString& folder);
    void thumbnailRead(unsigned generation, int index, const QImage& image);

    QFuture<void> m_reader;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    unsigned m_generation = 0;
    int m_pending = 0;
};
