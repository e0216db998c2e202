#pragma once
#include "imaging/IETypes.h"
#include "imaging/TIEBitmap.h"

#include <QPointF>
#include <QString>
#include <cstdint>
#include <memory>

class TImageEnView;

// One layer of a view: a bitmap placed at PosX, PosY in the view's bitmap coordinates
// (layer 0's pixels), shown at Width() x Height(), blended onto the layers under it.
// The bitmap is owned, or external (SetExternalBitmap: shown, never copied or freed).
class TIELayer {
public:
    explicit TIELayer(TImageEnView* ownerOrNull);
    TIELayer(const TIELayer&) = delete;
    TIELayer& operator=(const TIELayer&) = delete;

    TIEBitmap* Bitmap() { return m_bitmap; }
    const TIEBitmap* Bitmap() const { return m_bitmap; }
    // Shows an external bitmap; null goes back to the layer's own bitmap.
    void SetExternalBitmap(TIEBitmap* bitmapOrNull);
    bool IsExternal() const { return m_bitmap != m_own.get(); }

    // Shown size in bitmap coordinates; the bitmap's own size until set. A shown size that
    // differs from the bitmap is resampled on display until FixSize bakes it in.
    int Width() const;
    int Height() const;
    void SetWidth(int w) { m_width = w; }
    void SetHeight(int h) { m_height = h; }
    // Resamples the bitmap to the shown size with ResampleFilter (or Fast linear when
    // UseResampleFilter is off); the shown size then follows the bitmap again.
    void FixSize();
    // Bakes the display rotation into the bitmap (the bitmap grows; the new corners are
    // transparent) and moves the layer so the picture stays where it was shown.
    void FixRotation(TIEAntialiasMode quality = ierBilinear);
    // The layer's rectangle in bitmap coordinates (rotation ignored).
    TRect Rect() const { return TRect(PosX, PosY, PosX + Width(), PosY + Height()); }
    // Display rotation: whether the layer is shown turned; where its own upright point
    // (x, y) (bitmap coordinates) is shown; the upright point shown at (x, y); and the
    // rectangle holding it as shown (Rect() when upright).
    bool IsRotated() const;
    QPointF ShownPoint(double x, double y) const;
    QPointF UprightPoint(double x, double y) const;
    TRect ShownRect() const;

    // Conversions between the view's client coordinates and this layer's bitmap pixels;
    // not clipped.
    int ConvXScr2Bmp(int x) const;
    int ConvYScr2Bmp(int y) const;
    int ConvXBmp2Scr(int x) const;
    int ConvYBmp2Scr(int y) const;

    int PosX = 0;
    int PosY = 0;
    bool Visible = true;
    // The view draws this layer's box (the current layer's also with LayersDrawBox).
    bool VisibleBox = false;
    bool Selectable = true;
    bool Locked = false;
    bool Selected = false;
    // Shown only inside layer 0's rectangle.
    bool Cropped = false;
    bool DrawOuter = false;
    // Both weigh every pixel: Transparency 0-255 and Opacity 0.0-1.0.
    int Transparency = 255;
    double Opacity = 1.0;
    TIERenderOperation Operation = ielNormal;
    TResampleFilter ResampleFilter = rfFastLinear;
    bool UseResampleFilter = false;
    // A mask layer is invisible and masks the layer right under it by its grey values.
    bool IsMask = false;
    void SetIsMask(bool on) { IsMask = on; }
    // Display rotation in degrees, counter-clockwise, around (RotateCenterX, RotateCenterY)
    // given as fractions of the shown size.
    double Rotate = 0.0;
    double RotateCenterX = 0.5;
    double RotateCenterY = 0.5;
    std::intptr_t UserData = 0;
    QString Name;
    // The name the layers list shows and a layered file keeps for the layer at `index` of
    // its view: its own, or "Background" for the bottom layer and "Layer <index>" above it.
    QString ShownName(int index) const;

    TImageEnView* Owner() const { return m_owner; }
    void SetOwner(TImageEnView* ownerOrNull) { m_owner = ownerOrNull; }

private:
    TImageEnView* m_owner = nullptr;
    std::unique_ptr<TIEBitmap> m_own;
    TIEBitmap* m_bitmap = nullptr;
    int m_width = -1;
    int m_height = -1;
};
