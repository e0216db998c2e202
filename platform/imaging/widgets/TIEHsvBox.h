#pragma once
#include "vcl/TColor.h"

#include <QWidget>
#include <functional>

// A hue, saturation and value colour box: a saturation (across) by value (down) square for
// the current hue, with a hue strip at its right. Clicking or dragging in either picks.
class TIEHsvBox : public QWidget {
    Q_OBJECT
public:
    explicit TIEHsvBox(QWidget* parent = nullptr);
    ~TIEHsvBox() override;

    TColor Color() const;
    // Sets the colour (raises no change event).
    void SetColor(TColor c);
    // Hue 0-359, saturation and value 0-255.
    int Hue() const { return m_hue; }
    int Sat() const { return m_sat; }
    int Val() const { return m_val; }
    void SetHsv(int hue, int sat, int val);

    // After the user picked a colour.
    std::function<void(TIEHsvBox*)> OnChange;

    // Width of the hue strip in pixels.
    static constexpr int StripWidth = 16;
    static constexpr int Gap = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect squareRect() const;
    QRect stripRect() const;
    void pick(QPoint p, bool strip);

    int m_hue = 0;
    int m_sat = 0;
    int m_val = 255;
    bool m_dragStrip = false;
};
