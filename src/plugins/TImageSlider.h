#pragma once
#include <QImage>
#include <QList>
#include <QWidget>

// Shows one picture of a collection at a time, fitted into the control, with arrows at
// the sides: a click on the left or right third (or the arrow keys) steps through the
// pictures. An item whose picture did not load shows empty.
class TImageSlider : public QWidget {
    Q_OBJECT
public:
    explicit TImageSlider(QWidget* parent = nullptr);

    int Count() const { return int(m_images.size()); }
    void Add(const QImage& picture);
    void Clear();
    // -1 when there are no items.
    int ItemIndex() const { return m_index; }
    void SetItemIndex(int index);
    void Next() { SetItemIndex(m_index + 1); }
    void Previous() { SetItemIndex(m_index - 1); }

signals:
    void ItemChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<QImage> m_images;
    int m_index = -1;
};
