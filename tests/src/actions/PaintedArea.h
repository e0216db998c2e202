#pragma once
// What the view's repaints cover, beside what changed on the layer. Grabbing the view
// paints all of it afresh, so a grab cannot tell whether a changed part was ever shown:
// only the paint events between two looks at the layer can. Every layer pixel that changed
// in between must lie in what they painted, or the screen stays stale there.
#include "imaging/TIEBitmap.h"

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPoint>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Install on the viewport: counts its paint events and gathers the area they painted.
struct PaintedArea : QObject {
    int paints = 0;
    QRegion painted;
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(e)->region();
            if (onPaint) onPaint();
        }
        return false;
    }
};

// The layer's bytes, to compare with a later look.
inline std::vector<std::uint8_t> layerBytes(const TIEBitmap& b) {
    return std::vector<std::uint8_t>(b.Bits(), b.Bits() + std::size_t(b.RowLen()) * b.Height());
}

// The layer pixels that differ from `before` and lie outside `painted` once taken to the
// view by `toView`, as "x,y" (the first few; empty: every change was repainted).
inline std::string changedButNotPainted(const std::vector<std::uint8_t>& before, const TIEBitmap& now,
                                    const QRegion& painted, const std::function<QPoint(int, int)>& toView) {
    std::string missed;
    int count = 0;
    const int bytes = now.PixelFormat() == ie24RGB ? 3 : 4;
    if (before.size() != std::size_t(now.RowLen()) * now.Height()) return "the layer changed size";
    for (int y = 0; y < now.Height(); ++y) {
        const std::uint8_t* row = now.ScanLine(y);
        const std::uint8_t* old = before.data() + (row - now.Bits());
        for (int x = 0; x < now.Width(); ++x) {
            bool same = true;
            for (int i = 0; i < bytes; ++i) same = same && row[bytes * x + i] == old[bytes * x + i];
            if (same || painted.contains(toView(x, y))) continue;
            if (++count <= 5) missed += std::to_string(x) + "," + std::to_string(y) + " ";
        }
    }
    if (count > 5) missed += "and " + std::to_string(count - 5) + " more";
    return missed;
}
