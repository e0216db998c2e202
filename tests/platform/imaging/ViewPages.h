#pragma once
// Views for the view tests: what a view shows, painted on magenta (so that a pixel it leaves
// unpainted shows), and a page of three layers that are all read at every pixel.
#include "TestBitmaps.h"
#include "imaging/view/TImageEnVect.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

inline QImage shown(TImageEnView& v) {
    QImage img(v.viewport()->size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    v.PaintTo(p, img.rect());
    return img;
}

// A `view` x `page` view at 100 % of a patterned page, a half transparent layer over it and a
// multiplied `top` layer with an alpha channel at `topAt`.
inline void showThreeLayers(TImageEnVect& v, QSize view, QSize page, QSize top, QPoint topAt) {
    v.SetScrollBars(false);
    v.resize(view);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    *v.IEBitmap() = pattern(page.width(), page.height(), 1);
    const int a = v.LayersAdd(pattern(page.width(), page.height(), 50));
    v.Layers(a)->Opacity = 0.5;
    TIEBitmap layer = pattern(top.width(), top.height(), 90);
    TIEBitmap* alpha = layer.AlphaChannel();
    for (int y = 0; y < alpha->Height(); ++y)
        for (int x = 0; x < alpha->Width(); ++x) alpha->ScanLine(y)[x] = std::uint8_t((x * 3 + y) & 255);
    const int b = v.LayersAdd(std::move(layer));
    v.Layers(b)->Operation = ielMul;
    v.Layers(b)->PosX = topAt.x();
    v.Layers(b)->PosY = topAt.y();
    v.SetZoom(100);
    v.Update();
}
