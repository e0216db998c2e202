/*
 * Works out one client pixel by blending the layers in list order, the first at the bottom, onto
 * the background colour. A mask layer paints nothing itself but scales the alpha of the layer just
 * before it in the list. No filtering takes place, so each layer contributes exactly one bitmap
 * pixel at most.
 */
#pragma once
// What a view shows, the slow way, for tests of the fast composition.
#include "imaging/TIEBlender.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TIELayer.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Pixel (x, y) of what the client shows, the slow way: every layer looked up through the
// geometry and blended pixel by pixel with the scalar blender.
inline QRgb referencePixel(const std::vector<const TIELayer*>& layers, const TIEViewGeometry& g, int cx, int cy,
                    TColor background) {
    const QRgb bg = TColorToQRgb(background);
    // Blue first, as in the bitmap rows that top is copied from; the return value puts the order
    // right.
    std::uint8_t px[3] = {std::uint8_t(qBlue(bg)), std::uint8_t(qGreen(bg)), std::uint8_t(qRed(bg))};
    const int bx = g.XScr2Bmp(cx), by = g.YScr2Bmp(cy);
    // Scales from the layer's size to its bitmap's: a bitmap 100 wide shown 200 wide gives column
    // 25 for x = 51. Outside the layer lx and ly stay unset.
    auto sample = [&](const TIELayer& l, int& lx, int& ly) {
        const TIEBitmap& b = *l.Bitmap();
        const int x = bx - l.PosX, y = by - l.PosY;
        if (x < 0 || y < 0 || x >= l.Width() || y >= l.Height()) return false;
        lx = int(std::int64_t(x) * b.Width() / l.Width());
        ly = int(std::int64_t(y) * b.Height() / l.Height());
        return true;
    };
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const TIELayer& l = *layers[i];
        if (!l.Visible || l.IsMask) continue;
        const int weight = int(std::lround(l.Transparency * l.Opacity));
        int lx, ly;
        if (weight == 0 || !sample(l, lx, ly)) continue;
        const TIEBitmap& b = *l.Bitmap();
        std::uint8_t top[3];
        if (b.PixelFormat() == ie8g) top[0] = top[1] = top[2] = b.ScanLine(ly)[lx];
        else std::copy_n(b.ScanLine(ly) + lx * 3, 3, top);
        int alpha = b.HasAlphaChannel() ? b.AlphaChannelOrNull()->ScanLine(ly)[lx] : 255;
        bool hasAlpha = b.HasAlphaChannel();
        if (i + 1 < layers.size() && layers[i + 1]->IsMask) {
            const TIELayer& m = *layers[i + 1];
            // mv stays 0 where the mask does not reach, which hides the layer there. A colour mask
            // is read from its green byte.
            int mx, my, mv = 0;
            if (sample(m, mx, my)) mv = m.Bitmap()->ScanLine(my)[m.Bitmap()->PixelFormat() == ie8g ? mx : mx * 3 + 1];
            // Rounds to nearest: alpha 200 under mask 100 gives 20127 / 255 = 78.
            alpha = (alpha * mv + 127) / 255;
            hasAlpha = true;
        }
        const std::uint8_t a = std::uint8_t(alpha);
        TIEBlender::BlendRow(l.Operation, top, hasAlpha ? &a : nullptr, weight, px, 3, 1, by);
    }
    return qRgb(px[2], px[1], px[0]);
}
