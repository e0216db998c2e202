#pragma once
#include "imaging/TIEBitmap.h"
#include "vcl/TColor.h"

#include <QListWidget>
#include <functional>
#include <vector>

// A list of image thumbnails: flat, white background, the selected thumbnails framed in
// the selection colour, optional texts above and below each image. Each entry carries a
// user pointer. Multi-selection takes regions (drag), Shift ranges and Ctrl toggles, and
// keeps at least one entry selected.
class TIEThumbnailView : public QListWidget {
    Q_OBJECT
public:
    explicit TIEThumbnailView(QWidget* parent = nullptr);
    ~TIEThumbnailView() override;

    void Clear();
    // Appends a thumbnail of bitmap (scaled to fit the thumbnail size, aspect kept); returns its index.
    int AppendImage(const TIEBitmap& bitmap, void* userPointer = nullptr);
    int AppendImage(const QImage& image, void* userPointer = nullptr);
    int ImageCount() const { return count(); }
    void* ImageUserPointer(int index) const;
    // Replaces the picture of an entry.
    void SetImage(int index, const QImage& image);
    QImage ThumbnailImage(int index) const;
    void SetImageTopText(int index, const QString& text);
    void SetImageBottomText(int index, const QString& text);
    QString ImageTopText(int index) const;
    QString ImageBottomText(int index) const;

    // The focused selected entry; -1 when none. Setting it selects only that entry.
    int SelectedImage() const;
    void SetSelectedImage(int index);
    // Every selected entry in ascending order.
    std::vector<int> MultiSelectedImages() const;
    void SetMultiSelect(bool on);
    bool MultiSelect() const { return m_multi; }

    void SetThumbSize(int width, int height);
    int ThumbWidth() const { return m_thumbW; }
    int ThumbHeight() const { return m_thumbH; }
    // One column of thumbnails instead of a flowing grid.
    void SetOneColumn(bool on);
    void SetSelectionColor(TColor c);
    TColor SelectionColor() const { return m_selColor; }
    // Texts drawn above and below the pictures.
    void SetShowText(bool on);
    bool ShowText() const { return m_showText; }

    // Counted: the list repaints when the count returns to 0.
    void LockUpdate();
    void UnLockUpdate();

    // After the selection changed (by the user or by SetSelectedImage), with the focused index.
    std::function<void(TIEThumbnailView*, int)> OnImageSelect;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    QImage fitted(const QImage& image) const;
    void relayout();

private:
    void selectionChangedByList();

    int m_thumbW = 60;
    int m_thumbH = 60;
    bool m_multi = false;
    bool m_showText = false;
    bool m_oneColumn = false;
    TColor m_selColor = TColor(0x6CD0FF);
    int m_locks = 0;
    bool m_settingSelection = false;
};
