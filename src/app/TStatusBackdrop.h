#pragma once
#include <QImage>
#include <QWidget>
#include <vector>

// The status bar's left part, which holds the pointer's position and colour. Those change
// up to once a frame during a drag, and their labels are see-through: each new text would
// have the window, the bar and its frame paint again under them. This part keeps a picture
// of what those paint under it and paints that itself, so a label's repaint stops here.
// The picture is taken again when the part or anything above it is moved, resized, enabled
// or disabled, or given another palette, style or pixel ratio.
class TStatusBackdrop : public QWidget {
public:
    explicit TStatusBackdrop(QWidget* parent);
    // How often the picture was taken (for the tests).
    int Captures() const { return m_captures; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<qint64> stateNow() const;
    void capture();

    QImage m_kept;
    std::vector<qint64> m_keptState;
    int m_captures = 0;
};
