/*
 * Runs picture operations on one attached bitmap, from format conversion, resizing and rotation to
 * clipboard, statistics, enhancement and edge detection, and keeps undo and redo lists beside it.
 * An operation that changes the picture normally calls autoUndo, checks the format, and then
 * either edits the pixels in place, by scan line or through an OpenCV matrix, or builds a second
 * bitmap and moves it over the attached one at the end. The lists are filled by save and
 * SaveUndoLayers and played back by restore, which work on the attached bitmap or, when a view is
 * set, on its layers. ScanLine counts rows from the top, whereas matOver shows them from the
 * bottom up, so code must not mix the two orders.
 */
#include "imaging/proc/TImageEnProc.h"
#include "imaging/TIEParallel.h"
#include "imaging/proc/TIEEdgeISEF.h"

#include "imaging/view/TImageEnView.h"
#include "vcl/TJpegScans.h"
#include "vcl/TPngChunks.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

bool usable(const TIEBitmap* b) { return b && !b->IsEmpty(); }

// OpenCV over a bitmap's memory. The rows are bottom-up, so OpenCV sees the picture
// upside down; operations that do not care (flip both ways, resize) use it as it is.
cv::Mat matOver(TIEBitmap& b) {
    // A header without ownership, valid while the bitmap keeps its memory. Any format but ie24RGB
    // is taken as one byte per pixel, so callers check the format first. OpenCV writes through it
    // only when a result has the same size and type; otherwise it would allocate a new matrix and
    // leave the bitmap alone.
    return cv::Mat(b.Height(), b.Width(), b.PixelFormat() == ie24RGB ? CV_8UC3 : CV_8UC1, b.Bits(),
                   size_t(b.RowLen()));
}

struct Box {
    std::vector<std::array<std::uint8_t, 3>> colours;
};

// Median cut: splits the box with the widest channel range at its median until there are
// `count` boxes; each palette entry is the mean of its box.
std::vector<std::array<int, 3>> medianCut(const TIEBitmap& b, int count) {
    std::vector<std::array<std::uint8_t, 3>> samples;
    // Takes about 65536 samples from a large picture by skipping rows and columns alike: 1024 x
    // 1024 pixels give a step of 4, hence 256 x 256 samples. The pixels are read as three bytes
    // each, so b must be 24-bit.
    const int step = std::max(1, int(std::sqrt(double(b.Width()) * b.Height() / 65536.0)));
    for (int y = 0; y < b.Height(); y += step) {
        const std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); x += step) samples.push_back({p[x * 3], p[x * 3 + 1], p[x * 3 + 2]});
    }
    std::vector<Box> boxes(1);
    boxes[0].colours = std::move(samples);
    while (int(boxes.size()) < count) {
        int best = -1, bestRange = 0, bestChannel = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            if (boxes[std::size_t(i)].colours.size() < 2) continue;
            for (int c = 0; c < 3; ++c) {
                auto [lo, hi] = std::minmax_element(boxes[std::size_t(i)].colours.begin(), boxes[std::size_t(i)].colours.end(),
                                                    [c](const auto& a, const auto& z) { return a[std::size_t(c)] < z[std::size_t(c)]; });
                const int range = (*hi)[std::size_t(c)] - (*lo)[std::size_t(c)];
                // Strictly greater, starting from 0: a box whose samples all have one colour is
                // never chosen. When no box qualifies, the palette stays smaller than count.
                if (range > bestRange) { bestRange = range; best = i; bestChannel = c; }
            }
        }
        if (best < 0) break;
        auto& cs = boxes[std::size_t(best)].colours;
        const std::size_t mid = cs.size() / 2;
        // nth_element is enough because only the division around the middle matters, not a full
        // order. With at least two samples mid is 1 or more, so neither half is empty.
        std::nth_element(cs.begin(), cs.begin() + std::ptrdiff_t(mid), cs.end(),
                         [bestChannel](const auto& a, const auto& z) { return a[std::size_t(bestChannel)] < z[std::size_t(bestChannel)]; });
        Box upper;
        upper.colours.assign(cs.begin() + std::ptrdiff_t(mid), cs.end());
        cs.resize(mid);
        // push_back may move the vector's storage, so the reference cs must not be used after this
        // line.
        boxes.push_back(std::move(upper));
    }
    std::vector<std::array<int, 3>> palette;
    for (const Box& box : boxes) {
        if (box.colours.empty()) continue;
        long long s[3] = {0, 0, 0};
        for (const auto& c : box.colours)
            for (int k = 0; k < 3; ++k) s[k] += c[std::size_t(k)];
        const long long n = (long long)box.colours.size();
        // Whole-number means, rounded down, with the channels in the pixel's byte order: blue,
        // green, red.
        palette.push_back({int(s[0] / n), int(s[1] / n), int(s[2] / n)});
    }
    return palette;
}

}  // namespace

bool TImageEnProc::ConvertTo24Bit() {
    autoUndo();
    if (!usable(m_bitmap)) return false;
    TIEBitmap& b = *m_bitmap;
    if (b.PixelFormat() == ie24RGB) return true;
    TIEBitmap out;
    if (!out.Allocate(b.Width(), b.Height(), ie24RGB)) return false;
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* s = b.ScanLine(y);
        std::uint8_t* d = out.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, d += 3) {
            std::uint8_t v = 0;
            // The leftmost pixel of a 1-bit row is the highest bit of its byte, and a set bit
            // means white.
            if (b.PixelFormat() == ie1g) v = (s[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            else if (b.PixelFormat() == ie32f) v = std::uint8_t(std::clamp(reinterpret_cast<const float*>(s)[x], 0.0f, 1.0f) * 255.0f + 0.5f);
            else v = s[x];
            d[0] = d[1] = d[2] = v;
        }
    }
    // The alpha channel moves to the new bitmap before b is replaced. A failed allocation has
    // returned by now, with the old picture intact.
    if (b.HasAlphaChannel()) out.SetAlphaChannel(*b.AlphaChannel());
    b = std::move(out);
    return true;
}

bool TImageEnProc::ConvertTo8Gray() {
    autoUndo();
    if (!usable(m_bitmap)) return false;
    TIEBitmap& b = *m_bitmap;
    if (b.PixelFormat() == ie8g) return true;
    // GrayRow reads three bytes per pixel, so other formats pass through 24 bits first. b still
    // refers to the attached bitmap afterwards, now in the new format.
    if (b.PixelFormat() != ie24RGB && !ConvertTo24Bit()) return false;
    TIEBitmap out;
    if (!out.Allocate(b.Width(), b.Height(), ie8g)) return false;
    for (int y = 0; y < b.Height(); ++y) GrayRow(b.ScanLine(y), out.ScanLine(y), b.Width());
    if (b.HasAlphaChannel()) out.SetAlphaChannel(*b.AlphaChannel());
    b = std::move(out);
    return true;
}

bool TImageEnProc::ConvertToGray() {
    autoUndo();
    if (!usable(m_bitmap) || m_bitmap->PixelFormat() != ie24RGB) return false;
    TIEBitmap& b = *m_bitmap;
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) p[0] = p[1] = p[2] = std::uint8_t(GrayOf(p[2], p[1], p[0]));
    }
    return true;
}

bool TImageEnProc::ConvertToPaletteOrdered(int colors) {
    autoUndo();
    if (!usable(m_bitmap) || m_bitmap->PixelFormat() != ie24RGB) return false;
    colors = std::clamp(colors, 2, 256);
    TIEBitmap& b = *m_bitmap;
    const auto palette = medianCut(b, colors);
    if (palette.empty()) return false;
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The dither amplitude follows the palette's coarseness.
    const int spread = std::max(4, 256 / int(std::cbrt(double(palette.size())) + 1));
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) {
            // Moves the pixel down or up by its place in the 4 x 4 pattern before the nearest
            // colour is sought. With a spread of 36 the offsets run from -18 (cell 0) to 15 (cell
            // 15).
            const int offset = (bayer[y & 3][x & 3] - 8) * spread / 16;
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = std::clamp(p[k] + offset, 0, 255);
            // The start value lies above the largest possible squared distance, 3 * 255 * 255 =
            // 195075, so the first entry is always taken. On a tie the earlier entry stays.
            int best = 0, bestDist = 1 << 30;
            for (int i = 0; i < int(palette.size()); ++i) {
                const auto& q = palette[std::size_t(i)];
                const int d = (c[0] - q[0]) * (c[0] - q[0]) + (c[1] - q[1]) * (c[1] - q[1]) + (c[2] - q[2]) * (c[2] - q[2]);
                if (d < bestDist) { bestDist = d; best = i; }
            }
            const auto& q = palette[std::size_t(best)];
            p[0] = std::uint8_t(q[0]); p[1] = std::uint8_t(q[1]); p[2] = std::uint8_t(q[2]);
        }
    }
    return true;
}

std::vector<std::array<std::uint8_t, 3>> TImageEnProc::CalcImagePalette(int colors) const {
    std::vector<std::array<std::uint8_t, 3>> out;
    if (!usable(m_bitmap) || m_bitmap->PixelFormat() != ie24RGB) return out;
    // Median cut splits runs of one colour too: each colour is listed once.
    for (const auto& c : medianCut(*m_bitmap, std::clamp(colors, 2, 256))) {
        const std::array<std::uint8_t, 3> e{std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2])};
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    }
    return out;
}

bool TImageEnProc::Resample(int width, int height, TResampleFilter filter, bool keepAspect) {
    autoUndo();
    if (!usable(m_bitmap) || width <= 0 || height <= 0) return false;
    TIEBitmap& b = *m_bitmap;
    if (b.PixelFormat() != ie24RGB && b.PixelFormat() != ie8g) return false;
    if (keepAspect) {
        // The smaller of the two scales makes the picture fit inside the box: 4000 x 3000 into 800
        // x 800 gives 0.2, hence 800 x 600. Very flat pictures keep at least one pixel each way.
        const double s = std::min(double(width) / b.Width(), double(height) / b.Height());
        width = std::max(1, int(std::lround(b.Width() * s)));
        height = std::max(1, int(std::lround(b.Height() * s)));
    }
    TIEBitmap out;
    if (!out.Allocate(width, height, b.PixelFormat())) return false;
    b.StretchRectTo(out, TRect(0, 0, width, height), TRect(0, 0, b.Width(), b.Height()), filter, true);
    b = std::move(out);
    return true;
}

bool TImageEnProc::ResampleTo(TIEBitmap& dest, int width, int height, TResampleFilter filter) const {
    // The destination may not be the attached bitmap, since it could be reallocated and is written
    // while the source is still being read.
    if (!usable(m_bitmap) || &dest == m_bitmap || width <= 0 || height <= 0) return false;
    const TIEBitmap& b = *m_bitmap;
    if (b.PixelFormat() != ie24RGB && b.PixelFormat() != ie8g) return false;
    // Every pixel is written below: a buffer of the right size needs no clearing first.
    if (dest.Width() != width || dest.Height() != height || dest.PixelFormat() != b.PixelFormat()) {
        if (!dest.Allocate(width, height, b.PixelFormat())) return false;
    } else if (!b.HasAlphaChannel()) {
        // A buffer used again may carry the alpha channel of an earlier picture, which would then
        // wrongly apply to this one.
        dest.RemoveAlphaChannel();
    }
    b.StretchRectTo(dest, TRect(0, 0, width, height), TRect(0, 0, b.Width(), b.Height()), filter, true);
    // When the source has an alpha channel, the call counts as done only if the destination has
    // one too.
    return !b.HasAlphaChannel() || dest.HasAlphaChannel();
}

bool TImageEnProc::Flip(TFlipDirection direction) {
    autoUndo();
    if (!usable(m_bitmap)) return false;
    TIEBitmap& b = *m_bitmap;
    if (b.PixelFormat() != ie24RGB && b.PixelFormat() != ie8g) return false;
    // For OpenCV, 1 mirrors the columns and 0 the rows. Either gives the right picture on
    // bottom-up rows as well.
    const int code = direction == fdHorizontal ? 1 : 0;
    cv::Mat m = matOver(b);
    cv::flip(m, m, code);
    if (b.HasAlphaChannel()) {
        cv::Mat a = matOver(*b.AlphaChannel());
        // The alpha channel is a bitmap of its own and must be mirrored in the same way to stay in
        // line with the colours.
        cv::flip(a, a, code);
    }
    return true;
}

bool TImageEnProc::RotateBitmap(const TIEBitmap& srcConst, double angle, double cx, double cy,
                                TIEAntialiasMode quality, TColor background, TIEBitmap& out, int& offX, int& offY) {
    if (srcConst.IsEmpty() || (srcConst.PixelFormat() != ie24RGB && srcConst.PixelFormat() != ie8g)) return false;
    if (!std::isfinite(angle) || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    TIEBitmap& src = const_cast<TIEBitmap&>(srcConst);  // read only: OpenCV headers want non-const data
    const int w = src.Width(), h = src.Height();
    const double rad = angle * 3.14159265358979323846 / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    // Counter-clockwise on screen (y down): (dx, dy) -> (dx c + dy s, -dx s + dy c).
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    const double xs[4] = {0, double(w), 0, double(w)}, ys[4] = {0, 0, double(h), double(h)};
    // The turned corners give the size of the result. A 100 x 50 picture turned by 90 degrees
    // about (50, 25) spans x 25..75 and y -25..75, so the result is 50 x 100 with its top left at
    // (25, -25).
    for (int i = 0; i < 4; ++i) {
        const double dx = xs[i] - cx, dy = ys[i] - cy;
        const double rx = cx + dx * c + dy * s, ry = cy - dx * s + dy * c;
        minX = std::min(minX, rx); maxX = std::max(maxX, rx);
        minY = std::min(minY, ry); maxY = std::max(maxY, ry);
    }
    // The small margin absorbs rounding in sine and cosine; without it a quarter turn could gain
    // an empty row or column.
    const int nx = int(std::floor(minX + 1e-6)), ny = int(std::floor(minY + 1e-6));
    const int nw = int(std::ceil(maxX - 1e-6)) - nx, nh = int(std::ceil(maxY - 1e-6)) - ny;
    TIEBitmap result;
    if (nw <= 0 || nh <= 0 || !result.Allocate(nw, nh, src.PixelFormat())) return false;
    // The map on continuous coordinates, moved to OpenCV's pixel centres (pixel i at i, not i + 0.5).
    const double tx = cx - cx * c - cy * s - nx + 0.5 * (c + s) - 0.5;
    const double ty = cy + cx * s - cy * c - ny + 0.5 * (c - s) - 0.5;
    // The map from source to result; warpAffine inverts it itself because WARP_INVERSE_MAP is not
    // set.
    const cv::Mat M = (cv::Mat_<double>(2, 3) << c, s, tx, -s, c, ty);
    const int interp = quality == ierNone ? cv::INTER_NEAREST : quality == ierBicubic ? cv::INTER_CUBIC : cv::INTER_LINEAR;
    const bool transparent = background == clNone || background == -1;
    // The colour follows the pixel's byte order, blue first. An 8-bit grey picture takes the red
    // part of the background as its level.
    const cv::Scalar fill = transparent ? cv::Scalar::all(0)
                            : src.PixelFormat() == ie8g ? cv::Scalar(GetRValue(background))
                            : cv::Scalar(GetBValue(background), GetGValue(background), GetRValue(background));
    // The warp runs on upright copies: bitmap rows are bottom-up, OpenCV's top-down.
    auto warp = [&](TIEBitmap& from, TIEBitmap& to, const cv::Scalar& border) {
        cv::Mat upright, warped;
        cv::flip(matOver(from), upright, 0);
        cv::warpAffine(upright, warped, M, cv::Size(to.Width(), to.Height()), interp, cv::BORDER_CONSTANT, border);
        // dst already has the size and type of warped, so the flip back to bottom-up order lands
        // in the bitmap's memory.
        cv::Mat dst = matOver(to);
        cv::flip(warped, dst, 0);
    };
    warp(src, result, fill);
    if (transparent || src.HasAlphaChannel()) {
        TIEBitmap* ra = result.AlphaChannel();
        if (!ra) return false;
        if (src.HasAlphaChannel()) {
            // The corners the picture does not cover become transparent without a background
            // colour, and opaque with one.
            warp(*src.AlphaChannel(), *ra, cv::Scalar(transparent ? 0 : 255));
        } else {
            // A picture without alpha counts as opaque: a plane of 255 is warped the same way with
            // 0 around it, so the alpha follows the turned outline.
            TIEBitmap ones(w, h, ie8g);
            std::memset(ones.Bits(), 255, ones.ByteSize());
            warp(ones, *ra, cv::Scalar(0));
        }
    }
    // The outputs are set only at this point, so a call that fails leaves out, offX and offY
    // alone. The offsets tell where the result's top left lies in the source's coordinates.
    out = std::move(result);
    offX = nx;
    offY = ny;
    return true;
}

bool TImageEnProc::Rotate(double angle, TIEAntialiasMode quality, TColor background) {
    autoUndo();
    if (!usable(m_bitmap)) return false;
    TIEBitmap out;
    int ox = 0, oy = 0;
    // Turns about the picture's own centre. The offsets are dropped, as the attached bitmap simply
    // becomes the larger enclosing picture.
    if (!RotateBitmap(*m_bitmap, angle, m_bitmap->Width() / 2.0, m_bitmap->Height() / 2.0, quality, background, out, ox, oy))
        return false;
    *m_bitmap = std::move(out);
    return true;
}

bool TImageEnProc::ImageResize(int width, int height, TIEHAlign hAlign, TIEVAlign vAlign, TColor fill) {
    autoUndo();
    if (!usable(m_bitmap) || width <= 0 || height <= 0) return false;
    TIEBitmap& b = *m_bitmap;
    TIEBitmap out;
    if (!out.Allocate(width, height, b.PixelFormat())) return false;
    out.Fill(fill);
    // Position of the old picture on the new canvas. It turns negative when the canvas is smaller:
    // centring 150 columns in 100 gives -25, so 25 columns are lost on each side.
    const int x = hAlign == iehLeft ? 0 : hAlign == iehCenter ? (width - b.Width()) / 2 : width - b.Width();
    const int y = vAlign == ievTop ? 0 : vAlign == ievCenter ? (height - b.Height()) / 2 : height - b.Height();
    // With an alpha channel the new margin starts out transparent; it must be cleared before the
    // copy, or the copied alpha would be wiped.
    if (b.HasAlphaChannel()) out.AlphaFill(0);
    b.CopyRectTo(out, 0, 0, x, y, b.Width(), b.Height(), true);
    b = std::move(out);
    return true;
}

bool TImageEnProc::IsClipboardAvailable() {
    // Qt's clipboard needs a running application object, so without one the answer is simply no.
    if (!QGuiApplication::instance()) return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

bool TImageEnProc::PasteFromClipboard(TIEPasteMode, QString* refused) {
    // The text is emptied first: after a false answer, a filled refused means that a check turned
    // the picture down, and an empty one any other cause.
    if (refused) refused->clear();
    autoUndo();
    if (!m_bitmap || !IsClipboardAvailable()) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Another program's picture comes as the bytes of a file, which the clipboard decodes
    // by their content whatever format they are offered as: each is checked first. (Our
    // own copies are pictures already.)
    if (const QMimeData* data = clipboard->mimeData(); data && !clipboard->ownsClipboard()) {
        for (const QString& format : data->formats()) {
            if (!format.startsWith(QLatin1String("image/")) && format != QLatin1String("application/x-qt-image")) continue;
            const QByteArray bytes = data->data(format);
            // Both checks have to pass for every image format on offer, so one unfit entry refuses
            // the whole paste. The second check runs only if the first passed, so why holds the
            // reason of the one that failed.
            if (QString why; !TPngChunks::Fit(bytes, &why) || !TJpegScans::Fit(bytes, &why)) {
                if (refused) *refused = QStringLiteral("The picture on the clipboard (%1) was not pasted. %2").arg(format, why);
                return false;
            }
        }
    }
    const QImage image = clipboard->image();
    TIEBitmap pasted;
    if (image.isNull() || !pasted.AssignImage(image)) return false;
    if (pasted.PixelFormat() != ie24RGB) {
        // A second processor converts the local bitmap, so the attached picture is replaced only
        // after decoding and conversion have both succeeded.
        TImageEnProc p(&pasted);
        if (!p.ConvertTo24Bit()) return false;
    }
    *m_bitmap = std::move(pasted);
    return true;
}

bool TImageEnProc::CopyToClipboard() const {
    if (!usable(m_bitmap) || !QGuiApplication::instance()) return false;
    const QImage image = m_bitmap->CopyToQImage();
    if (image.isNull()) return false;
    QGuiApplication::clipboard()->setImage(image);
    return true;
}

// ---- undo and redo

struct TImageEnProc::Entry {
    // One saved state. For ieuLayer it holds a placement only; otherwise it holds pixels, and an
    // empty image then stands for an empty bitmap. When parts is filled, the entry's own image and
    // placement are not used.
    TIEUndoSource source = ieuImage;
    int layer = -1;  // the view's layer, -1 for the attached bitmap
    TIEBitmap image;
    // Placement of a layer.
    int posX = 0, posY = 0, width = 0, height = 0;
    double rotate = 0, rotateCenterX = 0.5, rotateCenterY = 0.5;
    bool visible = true;
    int transparency = 255;
    double opacity = 1.0;
    TIERenderOperation operation = ielNormal;
    // Several layers saved together (SaveUndoLayers): each part holds a bitmap and a placement.
    std::vector<std::unique_ptr<Entry>> parts;

    // Copies every placement field that givePlacement writes back; a new field has to be added to
    // both, or undo would lose it.
    void takePlacement(const TIELayer& l) {
        posX = l.PosX;
        posY = l.PosY;
        width = l.Width();
        height = l.Height();
        rotate = l.Rotate;
        rotateCenterX = l.RotateCenterX;
        rotateCenterY = l.RotateCenterY;
        visible = l.Visible;
        transparency = l.Transparency;
        opacity = l.Opacity;
        operation = l.Operation;
    }
    // A shown size equal to the bitmap's (bitmapWidth x bitmapHeight) follows the bitmap again.
    void givePlacement(TIELayer& l, int bitmapWidth, int bitmapHeight) const {
        l.PosX = posX;
        l.PosY = posY;
        // For a 200 x 100 bitmap shown at 200 x 50, the width is set to -1 and the height to 50.
        l.SetWidth(width == bitmapWidth ? -1 : width);
        l.SetHeight(height == bitmapHeight ? -1 : height);
        l.Rotate = rotate;
        l.RotateCenterX = rotateCenterX;
        l.RotateCenterY = rotateCenterY;
        l.Visible = visible;
        l.Transparency = transparency;
        l.Opacity = opacity;
        l.Operation = operation;
    }
};

TImageEnProc::TImageEnProc(TIEBitmap* bitmapOrNull) : m_bitmap(bitmapOrNull) {}

TImageEnProc::~TImageEnProc() = default;

void TImageEnProc::autoUndo() {
    // Operations call this before they change a pixel, since the entry is a copy of the bitmap as
    // it stands now.
    if (AutoUndo && usable(m_bitmap)) SaveUndo(ieuImage);
}

// Builds the entry completely before adding it, so a failure leaves the list as it was. Shared by
// the undo and redo lists.
bool TImageEnProc::save(std::vector<std::unique_ptr<Entry>>& list, TIEUndoSource source) {
    auto e = std::make_unique<Entry>();
    e->source = source;
    if (source == ieuLayer) {
        const TIELayer* l = m_view ? m_view->Layers(m_view->LayersCurrent()) : nullptr;
        if (!l) return false;
        e->layer = m_view->LayersCurrent();
        e->takePlacement(*l);
    } else {
        const TIEBitmap* b = m_view ? m_view->IEBitmap() : m_bitmap;
        if (!b) return false;
        // Remembers which layer the pixels came from, so that restore finds it again even if
        // another layer is current by then.
        if (m_view) e->layer = m_view->LayersCurrent();
        if (!b->IsEmpty()) {
            e->image.Assign(*b);
            // Assign is not asked for a result here; a copy whose size differs from the source
            // shows that it did not succeed.
            if (e->image.Width() != b->Width() || e->image.Height() != b->Height()) return false;  // no memory
        }
    }
    list.push_back(std::move(e));
    const std::size_t limit = std::size_t(std::max(1, UndoLimit));
    // The newest entry is at the back, so the oldest go from the front. A limit of 0 or less still
    // keeps one entry.
    if (list.size() > limit) list.erase(list.begin(), list.begin() + std::ptrdiff_t(list.size() - limit));
    return true;
}

// Saves pixels and placement of several layers as one entry, so a single undo brings them all
// back. If one layer is missing or cannot be copied, nothing is added.
bool TImageEnProc::SaveUndoLayers(const std::vector<int>& layers) {
    if (!m_view || layers.empty()) return false;
    auto e = std::make_unique<Entry>();
    e->source = ieuLayer;
    for (int index : layers) {
        const TIELayer* l = m_view->Layers(index);
        if (!l || !l->Bitmap()) return false;
        auto part = std::make_unique<Entry>();
        part->layer = index;
        part->image.Assign(*l->Bitmap());
        if (part->image.Width() != l->Bitmap()->Width() || part->image.Height() != l->Bitmap()->Height()) return false;
        part->takePlacement(*l);
        e->parts.push_back(std::move(part));
    }
    // This entry goes straight into the undo list, so the limit used in save has to be applied
    // here as well.
    m_undo.push_back(std::move(e));
    const std::size_t limit = std::size_t(std::max(1, UndoLimit));
    if (m_undo.size() > limit) m_undo.erase(m_undo.begin(), m_undo.begin() + std::ptrdiff_t(m_undo.size() - limit));
    return true;
}

bool TImageEnProc::restore(const Entry& e) {
    // Grouped entries come first: their own source says ieuLayer and their own layer is -1, so the
    // code below would look for the wrong thing.
    if (!e.parts.empty()) {
        bool all = true;
        for (const auto& part : e.parts) {
            TIELayer* l = m_view ? m_view->Layers(part->layer) : nullptr;
            if (!l || !l->Bitmap()) {
                // A layer that no longer exists is passed over and the others are still restored;
                // the answer is then false although part of the picture may have changed.
                all = false;
                continue;
            }
            l->Bitmap()->Assign(part->image);
            // The saved image's size is passed because the layer's bitmap has just taken that
            // size.
            part->givePlacement(*l, part->image.Width(), part->image.Height());
        }
        if (m_view) m_view->Update();
        return all;
    }
    TIELayer* l = nullptr;
    if (m_view) {
        l = m_view->Layers(e.layer);
        // With a view attached, the remembered layer is the only target; the code does not fall
        // back on another bitmap.
        if (!l) return false;  // the layer is gone
    }
    if (e.source == ieuLayer) {
        if (!l) return false;
        e.givePlacement(*l, l->Bitmap()->Width(), l->Bitmap()->Height());
    } else {
        TIEBitmap* b = l ? l->Bitmap() : m_bitmap;
        if (!b) return false;
        // An entry saved from an empty bitmap brings back the emptiness.
        if (e.image.IsEmpty()) b->FreeImage();
        else b->Assign(e.image);
    }
    if (m_view) m_view->Update();
    return true;
}

void TImageEnProc::ClearAllUndo() { m_undo.clear(); }

void TImageEnProc::ClearAllRedo() { m_redo.clear(); }

bool TImageEnProc::SaveUndo(TIEUndoSource source) { return save(m_undo, source); }

bool TImageEnProc::SaveRedo(TIEUndoSource source) { return save(m_redo, source); }

bool TImageEnProc::Undo() {
    if (m_undo.empty()) return false;
    // The entry leaves the list before it is restored, so it is used up even when restore fails.
    // Nothing is put on the redo list here: a caller who wants redo calls SaveRedo beforehand.
    std::unique_ptr<Entry> e = std::move(m_undo.back());
    m_undo.pop_back();
    return restore(*e);
}

bool TImageEnProc::UndoAt(int position) {
    if (position < 0 || position >= int(m_undo.size())) return false;
    // Position 0 is the newest entry, at the back of the list. Unlike Undo, this keeps the entry,
    // so it can be restored again.
    return restore(*m_undo[m_undo.size() - 1 - std::size_t(position)]);
}

bool TImageEnProc::RedoAt(int position) {
    if (position < 0 || position >= int(m_redo.size())) return false;
    // Counted like UndoAt: 0 is the last saved entry, and the list stays unchanged.
    return restore(*m_redo[m_redo.size() - 1 - std::size_t(position)]);
}

bool TImageEnProc::ColorStatistics(const TIEBitmap* mask, int& colours, TColor& average, double& stdDev) const {
    if (!m_bitmap || m_bitmap->IsEmpty() || m_bitmap->PixelFormat() != ie24RGB) return false;
    const int w = m_bitmap->Width(), h = m_bitmap->Height();
    // The mask must match the picture pixel for pixel; any value other than 0 includes the pixel.
    if (mask && (mask->PixelFormat() != ie8g || mask->Width() != w || mask->Height() != h)) return false;
    // One bit for each of the 2^24 possible colours, 2 MB in all, whatever the size of the
    // picture. The upper bits of the key choose the word and the lowest six the bit: key 65 is bit
    // 1 of word 1.
    std::vector<std::uint64_t> seen((std::size_t(1) << 24) / 64, 0);
    std::int64_t count = 0, distinct = 0;
    double sum[3] = {0, 0, 0}, grey = 0, grey2 = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = m_bitmap->ScanLine(y);
        const std::uint8_t* m = mask ? mask->ScanLine(y) : nullptr;
        for (int x = 0; x < w; ++x, p += 3) {
            if (m && !m[x]) continue;
            ++count;
            const std::uint32_t key = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
            std::uint64_t& word = seen[key >> 6];
            const std::uint64_t bit = std::uint64_t(1) << (key & 63);
            if (!(word & bit)) {
                word |= bit;
                ++distinct;
            }
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            const double g = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
            grey += g;
            grey2 += g * g;
        }
    }
    // An empty selection has no average; the outputs keep their old values.
    if (count == 0) return false;
    colours = int(distinct);
    average = RGB(int(sum[2] / count + 0.5), int(sum[1] / count + 0.5), int(sum[0] / count + 0.5));
    const double mean = grey / count;
    // Spread of the grey values as the mean of the squares less the square of the mean. Rounding
    // can take this slightly below 0 for an even area, and the square root would then be NaN.
    stdDev = std::sqrt(std::max(0.0, grey2 / count - mean * mean));
    return true;
}

bool TImageEnProc::LogMagnitudeSpectrum(TIEBitmap& out) const {
    if (!m_bitmap || m_bitmap->IsEmpty() || m_bitmap->PixelFormat() != ie24RGB) return false;
    const int w = m_bitmap->Width(), h = m_bitmap->Height();
    cv::Mat grey(h, w, CV_32F);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = m_bitmap->ScanLine(y);
        float* g = grey.ptr<float>(y);
        for (int x = 0; x < w; ++x, p += 3) g[x] = 0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0];
    }
    cv::Mat spectrum;
    cv::dft(grey, spectrum, cv::DFT_COMPLEX_OUTPUT);
    cv::Mat planes[2];
    cv::split(spectrum, planes);
    cv::Mat magnitude;
    cv::magnitude(planes[0], planes[1], magnitude);
    // Adding 1 makes a magnitude of 0 come out as 0 instead of minus infinity.
    magnitude += 1.0f;
    cv::log(magnitude, magnitude);
    // The zero frequency in the middle.
    const int cx = w / 2, cy = h / 2;
    cv::Mat centred(h, w, CV_32F);
    // Shifts by half the size with wrap-around, which also works for odd sizes: with w = 5, column
    // 0 goes to column 2, the middle.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) centred.at<float>((y + cy) % h, (x + cx) % w) = magnitude.at<float>(y, x);
    // Stretched between this picture's own smallest and largest value, so the brightness of two
    // spectra cannot be compared directly.
    cv::normalize(centred, centred, 0, 255, cv::NORM_MINMAX);
    if (!out.Allocate(w, h, ie24RGB)) return false;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = out.ScanLine(y);
        const float* s = centred.ptr<float>(y);
        for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = std::uint8_t(std::lround(s[x]));
    }
    return true;
}

// Answers the share of the most frequent colour in percent, for instance 20 for 200 of 1000
// pixels, or -1 when there is no picture or its format is not handled; color is then left alone.
double TImageEnProc::GetDominantColor(TColor& color) const {
    if (!m_bitmap || m_bitmap->IsEmpty()) return -1.0;
    const int w = m_bitmap->Width();
    const int h = m_bitmap->Height();
    const TIEPixelFormat format = m_bitmap->PixelFormat();
    if (format != ie24RGB && format != ie8g) return -1.0;
    // Counting by key: 24-bit colours in a hash table, grey levels in a small array.
    std::uint32_t best = 0;
    std::int64_t bestCount = 0;
    if (format == ie8g) {
        std::int64_t counts[256] = {};
        int firstRow[256];
        std::fill(firstRow, firstRow + 256, -1);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = m_bitmap->ScanLine(y);
            for (int x = 0; x < w; ++x) {
                ++counts[row[x]];
                // Holds the index of the first pixel with this level, counted row by row. It
                // settles ties in favour of the level met first.
                if (firstRow[row[x]] < 0) firstRow[row[x]] = y * w + x;
            }
        }
        int bestFirst = 0;
        for (int v = 0; v < 256; ++v)
            if (counts[v] > bestCount || (counts[v] == bestCount && counts[v] > 0 && firstRow[v] < bestFirst)) {
                best = std::uint32_t(v);
                bestCount = counts[v];
                bestFirst = firstRow[v];
            }
        color = RGB(int(best), int(best), int(best));
    } else {
        struct Entry {
            std::int64_t count;
            std::int64_t first;
        };
        std::unordered_map<std::uint32_t, Entry> counts;
        // Room for the worst case of one colour per pixel, but for no more than 2^20 entries at
        // the start; the table still grows when needed.
        counts.reserve(std::size_t(std::min<std::int64_t>(std::int64_t(w) * h, 1 << 20)));
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = m_bitmap->ScanLine(y);
            for (int x = 0; x < w; ++x) {
                const std::uint32_t key = std::uint32_t(row[3 * x]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 |
                                          std::uint32_t(row[3 * x + 2]);
                // try_emplace leaves an existing entry alone, so first keeps the position where
                // the colour was first met.
                auto [it, added] = counts.try_emplace(key, Entry{0, std::int64_t(y) * w + x});
                ++it->second.count;
            }
        }
        std::int64_t bestFirst = 0;
        // The order of a hash table is not fixed, so a tie is decided by the first position;
        // otherwise equal counts could give different colours from run to run.
        for (const auto& [key, e] : counts)
            if (e.count > bestCount || (e.count == bestCount && e.first < bestFirst)) {
                best = key;
                bestCount = e.count;
                bestFirst = e.first;
            }
        // key holds blue, green, red from the high byte down.
        color = RGB(int(best & 0xFF), int((best >> 8) & 0xFF), int((best >> 16) & 0xFF));
    }
    return 100.0 * double(bestCount) / (double(w) * double(h));
}

// ---- work-map operations ------------------------------------------------------------

namespace {

bool usable24(const TIEBitmap* b) { return usable(b) && b->PixelFormat() == ie24RGB; }

cv::Mat greyOf(TIEBitmap& b) {
    cv::Mat grey;
    // Expects a 24-bit bitmap, as the conversion needs three channels; callers ask usable24 first.
    // The result is a separate plane with its rows bottom-up.
    cv::cvtColor(matOver(b), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Writes a one-channel 0/255 picture into all three channels.
void putGrey(TIEBitmap& b, const cv::Mat& grey) {
    cv::Mat out = matOver(b);
    // out has the right size and type already, so the conversion writes into the bitmap itself.
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
}

// White means a mean channel value of 128 or more, that is a sum of at least 384.
bool isWhite(const std::uint8_t* p) { return p[0] + p[1] + p[2] >= 3 * 128; }

} // namespace

bool TImageEnProc::ConvertToBWOrdered() {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    TIEBitmap& b = *m_bitmap;
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) {
            const int g = GrayOf(p[2], p[1], p[0]);
            // Each of the 16 cells has its own threshold: cell 0 turns white from grey 8, cell 15
            // from 248. Black therefore stays black and white stays white, and grey 128 lights 8
            // of the 16 cells.
            const std::uint8_t v = g * 16 > bayer[y & 3][x & 3] * 255 + 127 ? 255 : 0;
            p[0] = p[1] = p[2] = v;
        }
    }
    return true;
}

int TImageEnProc::BWThresholdLevel(int threshold) const {
    // A level of 0 or more is used as given, up to 255. Negative values choose a method: -1 the
    // mean grey, any other the maximum entropy. Without a 24-bit picture to measure, they end up
    // as 0.
    if (threshold >= 0 || !usable24(m_bitmap)) return std::clamp(threshold, 0, 255);
    std::array<double, 256> hist{};
    const TIEBitmap& b = *m_bitmap;
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) hist[std::size_t(GrayOf(p[2], p[1], p[0]))] += 1.0;
    }
    const double n = double(b.Width()) * b.Height();
    if (threshold == -1) {
        double sum = 0;
        for (int i = 0; i < 256; ++i) sum += i * hist[std::size_t(i)];
        return int(sum / n);
    }
    // Maximum entropy: the level that maximizes the summed entropies of the two classes.
    std::array<double, 256> prob{}, cum{};
    double acc = 0;
    for (int i = 0; i < 256; ++i) {
        prob[std::size_t(i)] = hist[std::size_t(i)] / n;
        acc += prob[std::size_t(i)];
        cum[std::size_t(i)] = acc;
    }
    // Stays the answer when no level divides the pixels into two groups, as in a picture of a
    // single grey.
    int best = 127;
    double bestH = -1e300;
    for (int t = 0; t < 255; ++t) {
        const double w0 = cum[std::size_t(t)], w1 = 1.0 - w0;
        // Both groups need some weight, as each is divided by its own share. Levels up to t form
        // one group and those above it the other, matching the greater-than test in
        // ConvertToBWThreshold.
        if (w0 <= 0 || w1 <= 0) continue;
        double h0 = 0, h1 = 0;
        for (int i = 0; i <= t; ++i)
            if (prob[std::size_t(i)] > 0) h0 -= prob[std::size_t(i)] / w0 * std::log(prob[std::size_t(i)] / w0);
        for (int i = t + 1; i < 256; ++i)
            if (prob[std::size_t(i)] > 0) h1 -= prob[std::size_t(i)] / w1 * std::log(prob[std::size_t(i)] / w1);
        if (h0 + h1 > bestH) { bestH = h0 + h1; best = t; }
    }
    return best;
}

bool TImageEnProc::ConvertToBWThreshold(int threshold) {
    if (!usable(m_bitmap)) return false;
    TIEBitmap& b = *m_bitmap;
    // A grey plane (an assistant image) takes the threshold as it is.
    if (b.PixelFormat() == ie8g) {
        autoUndo();
        for (int y = 0; y < b.Height(); ++y) {
            std::uint8_t* p = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x) p[x] = p[x] > threshold ? 255 : 0;
        }
        return true;
    }
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    // The level has to be worked out before the loop, which overwrites the very pixels it is
    // measured from.
    const int level = BWThresholdLevel(threshold);
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* p = b.ScanLine(y);
        // A pixel equal to the level turns black: with level 128, grey 128 gives 0 and 129 gives
        // 255.
        for (int x = 0; x < b.Width(); ++x, p += 3) p[0] = p[1] = p[2] = GrayOf(p[2], p[1], p[0]) > level ? 255 : 0;
    }
    return true;
}

bool TImageEnProc::RemoveIsolatedPixels(int colour, int grouping) {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    TIEBitmap& b = *m_bitmap;
    cv::Mat bin(b.Height(), b.Width(), CV_8UC1);
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* p = b.ScanLine(y);
        // Marks the pixels of the wanted colour, white when colour is not 0 and black otherwise,
        // as the foreground for the labelling.
        for (int x = 0; x < b.Width(); ++x, p += 3) bin.at<std::uint8_t>(y, x) = (isWhite(p) ? 1 : 0) == (colour ? 1 : 0);
    }
    cv::Mat labels, stats, centroids;
    // With 8 neighbours, pixels that touch only at a corner belong to the same group.
    const int n = cv::connectedComponentsWithStats(bin, labels, stats, centroids, 8, CV_32S);
    std::vector<char> drop(std::size_t(std::max(n, 1)), 0);
    // Label 0 is everything outside the groups, so the loop starts at 1 and drop[0] stays 0. With
    // grouping 3, groups of one to three pixels go; a value below 1 still removes single pixels.
    for (int i = 1; i < n; ++i) drop[std::size_t(i)] = stats.at<int>(i, cv::CC_STAT_AREA) <= std::max(1, grouping);
    const std::uint8_t other = colour ? 0 : 255;
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* p = b.ScanLine(y);
        const int* l = labels.ptr<int>(y);
        for (int x = 0; x < b.Width(); ++x, p += 3)
            if (drop[std::size_t(l[x])]) p[0] = p[1] = p[2] = other;
    }
    return true;
}

bool TImageEnProc::RemoveNoise(int iterations) {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    TIEBitmap& b = *m_bitmap;
    cv::Mat grey = greyOf(b);
    cv::threshold(grey, grey, 127, 255, cv::THRESH_BINARY);
    // On a black and white plane the 3 x 3 median is a majority vote, so a pixel needs at least 5
    // of 9 in its colour. Each further pass smooths the outlines more.
    for (int i = 0; i < std::max(1, iterations); ++i) cv::medianBlur(grey, grey, 3);
    putGrey(b, grey);
    return true;
}

bool TImageEnProc::RemoveRedEye() {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    TIEBitmap& b = *m_bitmap;
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3) {
            const int blue = p[0], green = p[1], red = p[2];
            // Red has to stand out clearly from both other channels. For red 200, green 60 and
            // blue 80, 400 is above 140 * 3 / 2 + 40 = 250 and both distances exceed 40, so red
            // becomes 70. Green and blue stay.
            if (red > 50 && red * 2 > (green + blue) * 3 / 2 + 40 && red > green + 40 && red > blue + 40)
                p[2] = std::uint8_t((green + blue) / 2);
        }
    }
    return true;
}

bool TImageEnProc::WallisFilter(int winWidth, int winHeight, int mean, int stDev, int gain, int edge, int limit,
                                bool thresholding) {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    cv::Mat img = matOver(*m_bitmap);
    cv::Mat f, m, m2;
    img.convertTo(f, CV_32FC3);
    const cv::Size win(std::max(1, winWidth), std::max(1, winHeight));
    cv::boxFilter(f, m, CV_32F, win, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    cv::boxFilter(f.mul(f), m2, CV_32F, win, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
    // Every constant as a scalar of all channels: a plain number would reach the first only.
    cv::Mat var, s, denom, gainMap;
    // Variance as the mean of the squares less the squared mean, per channel. Float rounding can
    // make it slightly negative in even areas, which the square root cannot take.
    cv::max(m2 - m.mul(m), cv::Scalar::all(0), var);
    cv::sqrt(var, s);
    const double a = gain / 10.0, sd = stDev, md = mean, alpha = std::clamp(edge, 0, 100) / 100.0;
    cv::add(s * a, cv::Scalar::all(sd + 1e-6), denom);
    // The local contrast is scaled by a * sd / (a * s + sd), s being the local deviation. With a =
    // 2 and sd = 50, an even area gets 2, a deviation of 25 gets 1 and one of 100 gets 0.4. The
    // tiny constant in the denominator prevents 0 / 0 when sd and s are both 0.
    cv::divide(cv::Scalar::all(a * sd), denom, gainMap);
    cv::Mat out;
    // The local mean is drawn towards the wanted one: edge 0 keeps it, edge 100 replaces it by md
    // entirely.
    cv::add((f - m).mul(gainMap) + m * (1.0 - alpha), cv::Scalar::all(alpha * md), out);
    // img has this size and type already, so the clipped result goes straight into the bitmap.
    out.convertTo(img, CV_8UC3);
    if (thresholding) {
        cv::Mat grey;
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, grey, std::clamp(limit, 0, 255), 255, cv::THRESH_BINARY);
        cv::cvtColor(grey, img, cv::COLOR_GRAY2BGR);
    }
    return true;
}

bool TImageEnProc::AdjustGainOffset() {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    cv::Mat grey = greyOf(*m_bitmap);
    std::array<double, 256> hist{};
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) hist[grey.at<std::uint8_t>(y, x)] += 1;
    // Half a percent of the pixels at each end may be clipped, so a few extreme ones do not decide
    // the range: 5000 pixels of a million.
    const double cut = grey.total() * 0.005;
    int lo = 0, hi = 255;
    for (double acc = 0; lo < 255 && (acc += hist[std::size_t(lo)]) <= cut;) ++lo;
    for (double acc = 0; hi > 0 && (acc += hist[std::size_t(hi)]) <= cut;) --hi;
    // With no range to stretch the picture stays as it is, which also keeps the division below
    // from reaching 0.
    if (hi <= lo) return true;
    // Maps lo to 0 and hi to 255: with 20 and 220 the factor is 1.275 and the shift -25.5. All
    // three channels get the same mapping although the limits come from the grey values.
    matOver(*m_bitmap).convertTo(matOver(*m_bitmap), -1, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
    return true;
}

bool TImageEnProc::WhiteBalance_AutoWhite() {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    cv::Mat img = matOver(*m_bitmap);
    std::vector<cv::Mat> ch;
    cv::split(img, ch);
    for (cv::Mat& c : ch) {
        std::array<double, 256> hist{};
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) hist[c.at<std::uint8_t>(y, x)] += 1;
        int top = 255;
        // Goes down from 255 until more than 1 % of the channel's pixels lie at or above top, so
        // single highlights do not count as white.
        for (double acc = 0; top > 0 && (acc += hist[std::size_t(top)]) <= c.total() * 0.01;) --top;
        // Each channel is stretched on its own, which shifts the colours: with top 200, a value of
        // 160 becomes 204. A channel that reaches 0 is left alone, as there is nothing to divide
        // by.
        if (top > 0) c.convertTo(c, -1, 255.0 / top);
    }
    cv::merge(ch, img);
    return true;
}

bool TImageEnProc::WhiteBalance_GrayWorld() {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    cv::Mat img = matOver(*m_bitmap);
    const cv::Scalar means = cv::mean(img);
    const double grey = (means[0] + means[1] + means[2]) / 3.0;
    std::vector<cv::Mat> ch;
    cv::split(img, ch);
    for (int k = 0; k < 3; ++k)
        if (means[k] > 0) ch[std::size_t(k)].convertTo(ch[std::size_t(k)], -1, grey / means[k]);
    cv::merge(ch, img);
    return true;
}

namespace {

// The lightness of a 24-bit picture replaced by what `change` makes of it, the colour kept.
template <class F>
void onLightness(cv::Mat img, F change) {
    // img comes by value but shares the pixels, so the last conversion changes the caller's
    // picture. The function passed in has to leave its plane at the same size and type, or the
    // merge fails.
    cv::Mat lab;
    cv::cvtColor(img, lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> ch;
    cv::split(lab, ch);
    change(ch[0]);
    cv::merge(ch, lab);
    cv::cvtColor(lab, img, cv::COLOR_Lab2BGR);
}

} // namespace

bool TImageEnProc::AutoImageEnhance1(int subSize, int slope, int cut, int neighbour) {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    cv::Mat img = matOver(*m_bitmap);
    // subSize is the side of a tile in pixels: 1000 columns with 100 give 10 tiles. A picture
    // smaller than a tile is handled as one.
    const int tilesX = std::max(1, img.cols / std::max(2, subSize)), tilesY = std::max(1, img.rows / std::max(2, subSize));
    onLightness(img, [&](cv::Mat& l) {
        cv::Mat src = l;
        if (neighbour > 2) cv::blur(l, src, cv::Size(neighbour / 2 * 2 + 1, neighbour / 2 * 2 + 1));
        // The clip limit runs from 1 for slope 0 to 10 for slope 90; a higher limit allows
        // stronger local contrast.
        auto clahe = cv::createCLAHE(1.0 + std::clamp(slope, 0, 90) / 10.0, cv::Size(tilesX, tilesY));
        cv::Mat eq;
        clahe->apply(src, eq);
        const double keep = std::clamp(cut, 0, 100) / 100.0;
        // Blends the equalized lightness with l: cut 0 takes only the equalized one, cut 100 half
        // of each.
        cv::addWeighted(eq, 1.0 - keep * 0.5, l, keep * 0.5, 0.0, l);
    });
    return true;
}

bool TImageEnProc::AutoImageEnhance2(int scales, int curve, double variance, int high, bool luminance) {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    cv::Mat img = matOver(*m_bitmap);
    scales = std::clamp(scales, 1, 10);
    high = std::clamp(high, 16, 250);
    std::vector<double> sigmas;
    for (int i = 1; i <= scales; ++i) {
        const double t = double(i) / scales;
        // Spreads the blur widths up to high / 3: evenly, crowded towards the small ones (curve 1)
        // or towards the large ones (curve 2). Three even scales with high 240 give about 27, 53
        // and 80.
        const double shape = curve == 1 ? t * t : curve == 2 ? std::sqrt(t) : t;
        sigmas.push_back(std::max(1.0, high * shape / 3.0));
    }
    auto retinex = [&](const cv::Mat& src8) {
        cv::Mat f, logf, acc = cv::Mat::zeros(src8.size(), CV_32FC(src8.channels()));
        // Adding 1 to every value keeps the logarithm finite for black pixels.
        src8.convertTo(f, CV_32F, 1.0, 1.0);
        cv::log(f, logf);
        for (double s : sigmas) {
            cv::Mat b, logb;
            cv::GaussianBlur(f, b, cv::Size(0, 0), s);
            cv::log(b, logb);
            // The log of a pixel less the log of its surroundings is the log of their ratio, so
            // slow changes of lighting cancel out. The mean over all widths balances fine detail
            // against broad areas.
            acc += logf - logb;
        }
        acc /= double(sigmas.size());
        cv::Scalar mu, sd;
        // Seen as one channel, so all colours share one mean and one spread and are stretched
        // alike.
        cv::meanStdDev(acc.reshape(1), mu, sd);
        const double lo = mu[0] - variance * sd[0], hi = mu[0] + variance * sd[0];
        cv::Mat out;
        acc.convertTo(out, src8.type(), hi > lo ? 255.0 / (hi - lo) : 1.0, hi > lo ? -lo * 255.0 / (hi - lo) : 0.0);
        return out;
    };
    // retinex returns a new matrix, and copyTo brings it back into the shared memory; a plain
    // assignment would only redirect the local header.
    if (luminance) onLightness(img, [&](cv::Mat& l) { retinex(l).copyTo(l); });
    else retinex(img).copyTo(img);
    return true;
}

bool TImageEnProc::AutoImageEnhance3(double gamma, int saturation) {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    gamma = std::max(gamma, 0.0001);
    cv::Mat img = matOver(*m_bitmap);
    cv::Mat lut(1, 256, CV_8U);
    // A gamma below 1 brightens and one above 1 darkens, while 0 and 255 stay fixed: with 0.5,
    // level 64 becomes 128. The lower limit set above keeps the exponent positive.
    for (int i = 0; i < 256; ++i) lut.at<std::uint8_t>(i) = cv::saturate_cast<std::uint8_t>(255.0 * std::pow(i / 255.0, gamma));
    cv::Mat hsv;
    cv::cvtColor(img, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> ch;
    cv::split(hsv, ch);
    cv::LUT(ch[2], lut, ch[2]);
    // The factor runs from 0 at -100, which leaves pure grey, to 2 at 100; results above the
    // channel's 255 are clipped.
    ch[1].convertTo(ch[1], -1, 1.0 + std::clamp(saturation, -100, 100) / 100.0);
    cv::merge(ch, hsv);
    cv::cvtColor(hsv, img, cv::COLOR_HSV2BGR);
    return true;
}

bool TImageEnProc::AutoSharp(int intensity, double rate) {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    cv::Mat img = matOver(*m_bitmap);
    cv::Mat blurred;
    cv::GaussianBlur(img, blurred, cv::Size(0, 0), 1.0 + 20.0 * std::clamp(rate, 0.0, 1.0));
    const double k = std::clamp(intensity, 0, 100) / 100.0 * 2.0;
    // Unsharp masking: the difference from the blurred copy is added k times. With intensity 50, k
    // is 1, so a value of 100 over a blurred 90 becomes 110; even areas do not change.
    cv::addWeighted(img, 1.0 + k, blurred, -k, 0.0, img);
    return true;
}

bool TImageEnProc::SetTransparentColors(TColor from, TColor to, int alpha) {
    if (!usable24(m_bitmap)) return false;
    autoUndo();
    TIEBitmap& b = *m_bitmap;
    TIEBitmap* a = b.AlphaChannel();
    if (!a) return false;
    // The limits are sorted per channel, so from and to may come in any order. Together they span
    // a box in colour space, with both ends included.
    const int lo[3] = {std::min(GetBValue(from), GetBValue(to)), std::min(GetGValue(from), GetGValue(to)),
                       std::min(GetRValue(from), GetRValue(to))};
    const int hi[3] = {std::max(GetBValue(from), GetBValue(to)), std::max(GetGValue(from), GetGValue(to)),
                       std::max(GetRValue(from), GetRValue(to))};
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* p = b.ScanLine(y);
        std::uint8_t* q = a->ScanLine(y);
        for (int x = 0; x < b.Width(); ++x, p += 3)
            if (p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1] && p[2] >= lo[2] && p[2] <= hi[2])
                q[x] = std::uint8_t(std::clamp(alpha, 0, 255));
    }
    return true;
}

// ---- edges, negative and black and white -------------------------------------------

// The division by 1000 is taken as ((n >> 3) * 33555) >> 22, which equals n / 1000 for every
// n up to 255 * 1000 + 500 and keeps to 32 bits, so that the row goes side by side.
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels' weighted sums n from the 24 bytes at p (four pixels in each half, read
// from p and p + 12, so 28 bytes are read): blue and green are multiplied and added in
// pairs, red with the constant 500 in its own pair.
__attribute__((target("avx2"), always_inline)) inline __m256i graySums8(const std::uint8_t* p) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    // Puts blue and green side by side as 16-bit values, four pixels to a half, for the
    // multiply-and-add below. The index -1 yields a zero byte.
    const __m256i bg = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1, -1, 3, -1, 4, -1, 6,
                                -1, 7, -1, 9, -1, 10, -1));
    // Red, with a 1 beside it for the 500.
    const __m256i r = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1, 5, -1, -1,
                                -1, 8, -1, -1, -1, 11, -1, -1, -1));
    const __m256i r1 = _mm256_or_si256(r, _mm256_set1_epi32(1 << 16));
    // Each 32-bit lane becomes 114 * blue + 587 * green + 299 * red + 500, the same sum that
    // GrayRow forms for a single pixel.
    return _mm256_add_epi32(_mm256_madd_epi16(bg, _mm256_set1_epi32((587 << 16) | 114)),
                            _mm256_madd_epi16(r1, _mm256_set1_epi32((500 << 16) | 299)));
}

// 32 pixels at a time while 28 bytes can be read from the last group of eight; the rest
// one by one. n >> 3 fits in 15 bits, so the product's top half (mulhi) shifted by 6 is
// ((n >> 3) * 33555) >> 22.
__attribute__((target("avx2"))) int grayRowAvx2(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict grey,
                                                int width) {
    int x = 0;
    // The packing steps work within each 128-bit half and leave the groups as a, b, c, d of the
    // lower half, then of the upper half. This order brings the two parts of every group together
    // again.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // 33555 does not fit a signed 16-bit number, but the bits are kept and mulhi_epu16 reads them
    // as unsigned.
    const __m256i div = _mm256_set1_epi16(std::int16_t(33555));
    // The last group reads up to byte 72 + 28 = 100, while 32 pixels are only 96 bytes. Two
    // further pixels in the row cover the difference; one would reach just 99.
    for (; x + 32 + 2 <= width; x += 32) {
        const std::uint8_t* p = bgr + 3 * x;
        const __m256i a = _mm256_srli_epi32(graySums8(p), 3);
        const __m256i b = _mm256_srli_epi32(graySums8(p + 24), 3);
        const __m256i c = _mm256_srli_epi32(graySums8(p + 48), 3);
        const __m256i d = _mm256_srli_epi32(graySums8(p + 72), 3);
        // Lane by lane: a0-3 b0-3 | a4-7 b4-7, and so on.
        const __m256i ab = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_packus_epi32(a, b), div), 6);
        const __m256i cd = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_packus_epi32(c, d), div), 6);
        const __m256i all = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x), all);
    }
    return x;
}
#endif

}  // namespace

// Turns one row of blue, green, red bytes into grey, rounded to the nearest level. The two rows
// may not overlap, because __restrict promises that to the compiler.
void TImageEnProc::GrayRow(const std::uint8_t* __restrict bgr, std::uint8_t* __restrict grey, int width) {
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor is asked once, on the first call. Without AVX2, x stays 0 and the loop below
    // does the whole row.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) x = grayRowAvx2(bgr, grey, width);
#endif
    for (; x < width; ++x) {
        const std::uint32_t n = std::uint32_t(bgr[3 * x + 2]) * 299u + std::uint32_t(bgr[3 * x + 1]) * 587u +
                                std::uint32_t(bgr[3 * x]) * 114u + 500u;
        // For red 200, green 100 and blue 50, n is 124700; a shift by 3 gives 15587, and the
        // product shifted by 22 gives 124, the same as 124700 / 1000.
        grey[x] = std::uint8_t(((n >> 3) * 33555u) >> 22);
    }
}

bool TImageEnProc::EdgeDetect_ShenCastan(double ratio, double smooth, int window, int thinning, bool hysteresis,
                                         bool blackOnWhite) {
    autoUndo();
    if (!usable(m_bitmap)) return false;
    TIEBitmap& b = *m_bitmap;
    if (b.PixelFormat() != ie8g && b.PixelFormat() != ie24RGB) return false;
    const int w = b.Width();
    const int h = b.Height();
    TIEEdgeISEF::Params p;
    p.Ratio = ratio;
    p.Smooth = smooth;
    p.Window = window;
    p.Thinning = thinning;
    p.Hysteresis = hysteresis;
    if (blackOnWhite) {
        p.Edge = 0;
        p.Ground = 255;
    }
    if (b.PixelFormat() == ie8g) {
        // In place; rows are bottom-up, so row y of the picture is ScanLine(y).
        const long long stride = -(long long)b.RowLen();
        TIEEdgeISEF::Run(b.ScanLine(0), stride, b.ScanLine(0), stride, w, h, p);
        return true;
    }
    // A 24-bit picture goes through a grey plane without padding, so its step is simply w. Run may
    // write its result over its own input, so one plane is enough.
    std::vector<std::uint8_t> grey(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) GrayRow(b.ScanLine(y), grey.data() + std::size_t(y) * w, w);
    TIEEdgeISEF::Run(grey.data(), w, grey.data(), w, w, h, p);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* e = grey.data() + std::size_t(y) * w;
        std::uint8_t* d = b.ScanLine(y);
        for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = e[x];
    }
    return true;
}

bool TImageEnProc::Negative() {
    autoUndo();
    if (!usable(m_bitmap)) return false;
    TIEBitmap& b = *m_bitmap;
    if (b.PixelFormat() != ie8g && b.PixelFormat() != ie24RGB) return false;
    // Counts only the pixel bytes of a row, so its padding is not touched.
    const int bytes = b.Width() * (b.PixelFormat() == ie8g ? 1 : 3);
    // The chunks cover separate rows, so they share no bytes they write and need no lock.
    TIEParallel::ForRows(b.Height(), TIEParallel::ChunksFor((long long)bytes * b.Height()), [&b, bytes](int y0, int y1, int) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* p = b.ScanLine(y);
            for (int x = 0; x < bytes; ++x) p[x] = std::uint8_t(255 - p[x]);
        }
    });
    return true;
}
