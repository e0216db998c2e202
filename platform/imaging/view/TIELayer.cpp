#include "imaging/view/TIELayer.h"

#include "imaging/view/TImageEnView.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

TIELayer::TIELayer(TImageEnView* ownerOrNull)
    : m_owner(ownerOrNull), m_own(std::make_unique<TIEBitmap>()), m_bitmap(m_own.get()) {}

void TIELayer::SetExternalBitmap(TIEBitmap* bitmapOrNull) {
    m_bitmap = bitmapOrNull ? bitmapOrNull : m_own.get();
    m_width = m_height = -1;
}

int TIELayer::Width() const { return m_width >= 0 ? m_width : m_bitmap->Width(); }
int TIELayer::Height() const { return m_height >= 0 ? m_height : m_bitmap->Height(); }

void TIELayer::FixSize() {
    const int w = Width(), h = Height();
    if (w == m_bitmap->Width() && h == m_bitmap->Height()) { m_width = m_height = -1; return; }
    TIEBitmap resized;
    if (w <= 0 || h <= 0 || m_bitmap->IsEmpty() || !resized.Allocate(w, h, m_bitmap->PixelFormat())) return;
    m_bitmap->StretchRectTo(resized, TRect(0, 0, w, h), TRect(0, 0, m_bitmap->Width(), m_bitmap->Height()),
                            UseResampleFilter ? ResampleFilter : rfFastLinear, true);
    m_bitmap->Assign(resized);
    m_width = m_height = -1;
}

void TIELayer::FixRotation(TIEAntialiasMode quality) {
    if (Rotate == 0.0 || m_bitmap->IsEmpty() || m_bitmap->PixelFormat() != ie24RGB) return;
    FixSize();
    TIEBitmap& b = *m_bitmap;
    const int w = b.Width(), h = b.Height();
    const double cx = w * RotateCenterX, cy = h * RotateCenterY;
    const double rad = Rotate * 3.14159265358979323846 / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    // Corners turned counter-clockwise on screen (y down) around the centre.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    const double xs[4] = {0, double(w), 0, double(w)}, ys[4] = {0, 0, double(h), double(h)};
    for (int i = 0; i < 4; ++i) {
        const double dx = xs[i] - cx, dy = ys[i] - cy;
        const double rx = cx + dx * c + dy * s, ry = cy - dx * s + dy * c;
        minX = std::min(minX, rx); maxX = std::max(maxX, rx);
        minY = std::min(minY, ry); maxY = std::max(maxY, ry);
    }
    const int nx = int(std::floor(minX)), ny = int(std::floor(minY));
    const int nw = int(std::ceil(maxX)) - nx, nh = int(std::ceil(maxY)) - ny;
    TIEBitmap out;
    if (!out.Allocate(nw, nh, ie24RGB)) return;
    // The warp runs on upright copies: bitmap rows are bottom-up, OpenCV's top-down.
    const cv::Mat M = (cv::Mat_<double>(2, 3) << c, s, cx - cx * c - cy * s - nx,
                                                 -s, c, cy + cx * s - cy * c - ny);
    const int interp = quality == ierNone ? cv::INTER_NEAREST
                       : quality == ierBicubic ? cv::INTER_CUBIC : cv::INTER_LINEAR;
    auto warpUpright = [&](TIEBitmap& from, TIEBitmap& to, int type) {
        cv::Mat src(from.Height(), from.Width(), type, from.Bits(), size_t(from.RowLen()));
        cv::Mat dst(to.Height(), to.Width(), type, to.Bits(), size_t(to.RowLen()));
        cv::Mat upright, warped;
        cv::flip(src, upright, 0);
        cv::warpAffine(upright, warped, M, dst.size(), interp, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        cv::flip(warped, dst, 0);
    };
    warpUpright(b, out, CV_8UC3);
    TIEBitmap* oa = out.AlphaChannel();
    TIEBitmap* ba = b.AlphaChannel();  // opaque when the layer had none
    if (!oa || !ba) return;
    warpUpright(*ba, *oa, CV_8UC1);
    b.Assign(out);
    PosX += nx;
    PosY += ny;
    Rotate = 0.0;
}

int TIELayer::ConvXScr2Bmp(int x) const {
    const int bx = m_owner ? m_owner->XScr2Bmp(x) : x;
    const int w = Width();
    if (w <= 0) return bx - PosX;
    return int(std::floor(double(bx - PosX) * m_bitmap->Width() / w));
}

int TIELayer::ConvYScr2Bmp(int y) const {
    const int by = m_owner ? m_owner->YScr2Bmp(y) : y;
    const int h = Height();
    if (h <= 0) return by - PosY;
    return int(std::floor(double(by - PosY) * m_bitmap->Height() / h));
}

int TIELayer::ConvXBmp2Scr(int x) const {
    const int bw = m_bitmap->Width();
    const int bx = PosX + (bw > 0 ? int(std::floor(double(x) * Width() / bw)) : x);
    return m_owner ? m_owner->XBmp2Scr(bx) : bx;
}

int TIELayer::ConvYBmp2Scr(int y) const {
    const int bh = m_bitmap->Height();
    const int by = PosY + (bh > 0 ? int(std::floor(double(y) * Height() / bh)) : y);
    return m_owner ? m_owner->YBmp2Scr(by) : by;
}
