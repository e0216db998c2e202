#pragma once
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

// A read-only picker of one image out of a list: the field shows the picked file's
// name; a click opens a list of thumbnails (ThumbSize in cells of CellSize, Columns to
// a row) under a header, with page navigation in the footer. A pick closes the list and
// raises SelectImage.
class TImagePicker : public QWidget {
    Q_OBJECT
public:
    explicit TImagePicker(QWidget* parent = nullptr);

    struct Entry {
        QString Path;
        QImage Thumb;   // null when the picture did not load
    };

    // Adds every file matching the pattern (a folder followed by a mask such as
    // "*.png"), in the folder's order, with its thumbnail.
    void AddImagesFromFolder(const QString& pattern);
    int Count() const { return int(m_entries.size()); }
    const Entry& At(int index) const { return m_entries[index]; }
    void Delete(int index);
    void Clear();
    int ItemIndex() const { return m_index; }
    // Sets the shown item; raises nothing.
    void SetItemIndex(int index);
    // What a pick in the list does: shows the item and raises SelectImage.
    void Pick(int index);

    QString Header = QStringLiteral("Select image");
    QString FooterCaption;
    QSize DropDownSize{600, 450};
    int ThumbSize = 96;
    int CellSize = 120;
    int Columns = 4;
    // Which page the drop-down list shows (0 first).
    int Page = 0;
    int PageCount() const;

    // Opens the list under the field (what a click does).
    void DropDown();
    QWidget* DropDownList() const { return m_popup; }

signals:
    void SelectImage(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void fillPopup();
    QList<Entry> m_entries;
    int m_index = -1;
    QLabel* m_field = nullptr;
    QToolButton* m_button = nullptr;
    QWidget* m_popup = nullptr;
};
