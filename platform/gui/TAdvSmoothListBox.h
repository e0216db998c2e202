#pragma once
#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;
class QListWidget;

// A list of captioned items between a header and a footer caption, drawn with gradient
// fills. Each item carries a category id (-1 by default), a tag and an enabled state;
// the forms mark their built-in items by the default category id and user items by a
// non-negative one. Selecting an item with the mouse or the keys raises ItemSelected;
// setting the selection from code raises nothing.
class TAdvSmoothListBox : public QWidget {
    Q_OBJECT
public:
    // The item fills a styling pass sets: a vertical gradient from Fill to FillTo in a
    // Border frame, the selected item likewise with its own colours.
    struct ItemColors {
        QColor Fill = QColor(0x60, 0x60, 0x60);
        QColor FillTo = QColor(0x48, 0x48, 0x48);
        QColor Border = QColor(0x30, 0x30, 0x30);
        QColor Caption = QColor(0xE0, 0xE0, 0xE0);
        QColor SelectedFill = QColor(0xFF, 0xD0, 0x6C);
        QColor SelectedFillTo = QColor(0xFF, 0xD9, 0xAA);
        QColor SelectedBorder = QColor(0xAD, 0xD1, 0xFF);
        QColor SelectedCaption = QColor(0x20, 0x20, 0x20);
    };

    explicit TAdvSmoothListBox(QWidget* parent = nullptr);

    int Count() const;
    // Appends an item; returns its index.
    int AddItem(const QString& caption, int categoryId = -1);
    void DeleteItem(int index);
    void Clear();

    QString Caption(int index) const;
    void SetCaption(int index, const QString& caption);
    int CategoryID(int index) const;
    void SetCategoryID(int index, int id);
    int Tag(int index) const;
    void SetTag(int index, int tag);
    bool ItemEnabled(int index) const;
    void SetItemEnabled(int index, bool enabled);
    QFont CaptionFont(int index) const;
    void SetCaptionFont(int index, const QFont& font);
    // Bold and italic on the list's own font.
    void SetCaptionBoldItalic(int index, bool bold, bool italic);

    // -1 when nothing is selected. Setting it raises no event.
    int ItemIndex() const;
    void SetItemIndex(int index);

    void SetHeaderCaption(const QString& text);
    QString HeaderCaption() const;
    void SetHeaderVisible(bool visible);
    void SetFooterCaption(const QString& text);
    QString FooterCaption() const;
    void SetFooterVisible(bool visible);

    const ItemColors& Colors() const { return m_colors; }
    void SetColors(const ItemColors& colors);

    // The inner list, for keyboard focus and tests.
    QListWidget* List() const { return m_list; }

signals:
    void ItemSelected(int index);

private:
    QLabel* m_header = nullptr;
    QLabel* m_footer = nullptr;
    QListWidget* m_list = nullptr;
    ItemColors m_colors;
    bool m_settingIndex = false;
};
