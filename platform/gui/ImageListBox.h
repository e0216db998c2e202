#pragma once
#include <QImage>
#include <QListWidget>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QMimeData;
class QToolButton;

// A list of thumbnails of the pictures of one folder: a header (caption and close button)
// over the items, and a hidden footer that holds the folder shown. ListFolder lists the
// files that match the file mask (letter case ignored), sorted by name, and reads their
// thumbnails on a worker; each arrives on the user-interface thread.
// With a drag format set, dragging an item carries three lines: Tag, the full path of the
// file and the folder shown (with a trailing "/").
// The box never waits for its worker: a new listing, Clear and the box's end only tell it to
// stop, and a picture it is still decoding then is dropped when it is done.
class ImageListBox : public QWidget {
    Q_OBJECT
public:
    explicit ImageListBox(QWidget* parent = nullptr);
    ~ImageListBox() override;

    QListWidget* List() const { return m_list; }
    int Tag = 0;

    void SetHeaderVisible(bool visible);
    void SetHeaderCaption(const QString& text);
    QString HeaderCaption() const;
    // The footer holds the folder shown; it is hidden unless switched on.
    void SetFooterCaption(const QString& text);
    QString FooterCaption() const { return m_footer; }
    void SetFooterVisible(bool visible);

    // The files listed, e.g. "*.png"; several masks are separated by ";".
    void SetFileMask(const QString& mask) { m_mask = mask; }
    QString FileMask() const { return m_mask; }
    // Items show their file's base name under the picture unless switched off.
    void SetCaptionsVisible(bool visible) { m_captions = visible; }
    // Thumbnails are read no larger than thumb x thumb (aspect kept, never enlarged) and
    // laid out on a grid of item x item.
    void SetThumbSize(int thumb, int item);
    int ThumbSize() const { return m_thumbSize; }
    int ItemSize() const { return m_itemSize; }
    // Empty: items cannot be dragged.
    void SetDragMimeType(const QString& type);
    QString DragMimeType() const { return m_dragType; }

    // Lists `folder` (footer = folder) and starts reading its thumbnails; a listing still
    // being read is cancelled first. A folder that does not exist lists nothing.
    void ListFolder(const QString& folder);
    void Clear();

    int Count() const { return m_list->count(); }
    // The full path of item `index`, empty when there is none.
    QString Location(int index) const;
    int ItemIndex() const { return m_list->currentRow(); }
    // Selects an item without raising ItemSelected.
    void SetItemIndex(int index);
    // The thumbnail of item `index` (null until it has been read, or when it cannot be).
    QImage Thumbnail(int index) const;
    // The drag data of item `index`; null for no item or without a drag format.
    QMimeData* MimeFor(int index) const;
    // False while thumbnails of the folder shown are still being read.
    bool ThumbnailsDone() const { return m_pending == 0; }

    // Replaceable: reads the picture of `path` no larger than side x side, null when it
    // cannot be read. Called on the worker; a listing keeps the reader it started with.
    static std::function<QImage(const QString& path, int side)> ReadThumbnail;

    QLabel* Header = nullptr;
    QToolButton* CloseButton = nullptr;
    QLabel* Footer = nullptr;

signals:
    // The user made item `index` current (click or keys).
    void ItemSelected(int index);
    // Every thumbnail of the folder shown has been read (or found unreadable).
    void ThumbnailsFinished();

private:
    // What the box shares with its workers: the box while it lives. A worker hands over a
    // thumbnail while it holds the lock, and the box lets go of it under the same lock.
    struct Owner;

    void stopReading();
    void thumbnailRead(unsigned generation, int index, const QImage& image);

    QWidget* m_head = nullptr;
    QListWidget* m_list = nullptr;
    QString m_footer;
    QString m_mask = QStringLiteral("*.jpg");
    QString m_dragType;
    bool m_captions = true;
    bool m_silent = false;
    int m_thumbSize = 60;
    int m_itemSize = 80;
    std::shared_ptr<Owner> m_owner;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    unsigned m_generation = 0;
    int m_pending = 0;
};
