/*
 * Gathers static helpers for colours, point geometry, pixel buffers, tone tables and script runs.
 * The pixel methods work on a view's Pixels in steps of RowStride, check their views with usable
 * and, when given two, handle the area both cover from row 0. The tone operations meet in
 * applyTone, which takes a histogram if the curve needs one, lets ComputeToneTable fill the tables
 * and passes them to the engine; the engine calls are not given the view, which serves there to
 * count pixels. LuaExecuteSilent loads a script, hands over its images, masks, regions and
 * parameters, and runs it.
 */
#include "TCommonFunctions.h"

#include "TQlImage.h"
#include "TScriptRunWatch.h"
#include "engine/VeskEngineLibrary.h"
#include "gui/ColorPickerDropDown.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

// Nearest integer, halves to even (the default rounding mode).
int roundEven(double v) { return int(std::nearbyint(v)); }
int roundEvenF(float v) { return int(std::nearbyintf(v)); }

// Anything other than ie24RGB, a null view included, counts as one channel, so callers check
// usable first.
int channelsOf(const TQlImage* view) {
    return view && view->Bitmap && view->Bitmap->PixelFormat() == ie24RGB ? 3 : 1;
}

// The row and size helpers below dereference without checks and rely on this having returned true.
bool usable(const TQlImage* view) { return view && view->Bitmap && view->Pixels && !view->Bitmap->IsEmpty(); }

int widthOf(const TQlImage* v) { return v->Bitmap->Width(); }
int heightOf(const TQlImage* v) { return v->Bitmap->Height(); }

// Row y of the buffer (0 = first row in memory, the picture's bottom row).
unsigned char* bufferRow(TQlImage* v, int y) { return v->Pixels + std::size_t(y) * std::size_t(v->RowStride); }

// The three tables of one engine call; freed with the object.
struct ChannelTables {
    std::vector<std::int32_t> blue, green, red;
    TkreChannelTables record{};
    // Returns false instead of throwing when memory runs out.
    bool allocate(int levels) {
        try {
            blue.assign(std::size_t(levels), 0);
            green.assign(std::size_t(levels), 0);
            red.assign(std::size_t(levels), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // The record points into the vectors, so they must not be resized afterwards, and a copy
        // of this object would still point at the original's data.
        record = TkreChannelTables{blue.data(), green.data(), red.data()};
        return true;
    }
};

std::int32_t* tableOf(const TkreChannelTables* t, int c) { return c == 0 ? t->Blue : (c == 1 ? t->Green : t->Red); }

// The curve value at level x for the tone tables 3..8.
float curveValue(int index, float x, float s) {
    // x is a level scaled to 0..255 and s the distance between two levels; the caller rounds and
    // clamps the result.
    switch (index) {
    // Darkens the middle: 128 gives 64.25.
    case 3: return x * x / 255.0f;
    // The same parabola turned round, x * (510 - x) / 255, which brightens the middle: 128 gives
    // 191.75.
    case 4: return (x * x - 510.0f * x) * (-1.0f / 255.0f);
    case 5: {
        // The 1 added to x keeps the logarithm defined at 0, where the result is -1 and is raised
        // to 0 below.
        const double v = std::ceil(256.0 * std::log(double(x) + 1.0) / std::log(256.0)) - 1.0;
        return float(std::max(0.0, v));
    }
    case 6:
        // The halves meet in the middle: at 256 levels s is 1, so 127 gives 128 here and 128 gives
        // 255 - 127 = 128 below. The top level 255 stays 255.
        if (x < 128.0f) return 128.0f * x * (254.0f - x) / 16129.0f;
        {
            const float u = x - s;
            return 255.0f - u * (254.0f - u) / 127.0f;
        }
    case 7:
        // The lower half sags and the upper half bulges: 127 gives 127, 128 gives 128 and 255
        // gives 128 + 127 = 255.
        if (x < 128.0f) return x * x / 127.0f;
        {
            const float v = x - 128.0f;
            return 128.0f + v * (254.0f - v) / 127.0f;
        }
    default: return x;
    }
}

std::int32_t clampLevel(int v) { return std::clamp(v, 0, 255); }

// The pixels a rectangle covers inside the view's bitmap (the whole bitmap for null).
double coveredPixels(const TQlImage* view, const TRect* rect) {
    // Right and Bottom are exclusive. A rectangle wholly outside covers 0 pixels, which makes
    // ComputeToneTable refuse the equalisations. The product is taken in double, so large images
    // do not overflow.
    if (!usable(view)) return 0;
    const int w = widthOf(view), h = heightOf(view);
    if (!rect) return double(w) * double(h);
    const int l = std::max(0, rect->Left), t = std::max(0, rect->Top);
    const int r = std::min(w, rect->Right), b = std::min(h, rect->Bottom);
    if (r <= l || b <= t) return 0;
    return double(r - l) * double(b - t);
}

} // namespace

// ---------------------------------------------------------------- colours and numbers

void TCommonFunctions::Color2BGR(TColor c, unsigned char* bgr) { Uint2BGR(unsigned(c), bgr); }

// The colour has red in its low byte, the pixel has blue first: 0xFF8000 becomes 255, 128, 0. The
// top byte is dropped.
void TCommonFunctions::Uint2BGR(unsigned c, unsigned char* bgr) {
    bgr[0] = (c >> 16) & 0xFF;
    bgr[1] = (c >> 8) & 0xFF;
    bgr[2] = c & 0xFF;
}

TColor TCommonFunctions::BGR2Color(const unsigned char* bgr) { return TColor(BGR2Uint(bgr)); }

unsigned TCommonFunctions::BGR2Uint(const unsigned char* bgr) {
    return unsigned(bgr[0]) * 65536u + unsigned(bgr[1]) * 256u + unsigned(bgr[2]);
}

// Returns the value with its sign, and b on a tie: -7 and 3 give -7, -7 and 7 give 7.
int TCommonFunctions::AbsMax(int a, int b) {
    // In 64 bits, so that INT_MIN has an absolute value.
    return std::llabs(std::int64_t(b)) < std::llabs(std::int64_t(a)) ? a : b;
}

TRect TCommonFunctions::ProperCoords(int x1, int y1, int x2, int y2) {
    return TRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// A negative extent turns the rectangle round: x 10 with w -4 gives Left 6 and Right 10.
TRect TCommonFunctions::ProperCoordsWH(int x, int y, int w, int h) { return ProperCoords(x, y, x + w, y + h); }

// Follows the line beyond both points as well. From (0, 10) to (4, 20), x = 1 gives 12.5, rounded
// to the even 12, and x = 3 gives 17.5, rounded to 18.
int TCommonFunctions::LinearInt(int x, TPoint p1, TPoint p2) {
    if (p2.X == p1.X) return p1.Y;   // a vertical segment has no slope to follow
    return roundEven(double(p1.Y) + double(p2.Y - p1.Y) * double(x - p1.X) / double(p2.X - p1.X));
}

// Blanks at both ends are removed before the width is applied. With width 3 and fill '0', "7"
// becomes "007", while "12345" keeps its right end, "345".
QString TCommonFunctions::PadLeft(const QString& s, int width, char fill) {
    const QString t = s.trimmed();
    if (width <= 0) return QString();
    if (t.size() >= width) return t.right(width);
    return QString(width - t.size(), QChar(fill)) + t;
}

// The padding that brings a row to a multiple of 4 bytes: 5 pixels of ie24RGB are 15 bytes and
// need 1.
int TCommonFunctions::GetAlignment(const TIEBitmap* bitmap) {
    if (!bitmap) return 0;
    int rowBytes = 0;
    switch (bitmap->PixelFormat()) {
    case ie24RGB: rowBytes = 3 * bitmap->Width(); break;
    case ie8g:
    case ie8p: rowBytes = bitmap->Width(); break;
    default: return 0;
    }
    // The outer remainder turns 4 into 0 for a row that already fits.
    return (4 - rowBytes % 4) % 4;
}

// The padded row length: 15 bytes become 16. Formats without a case, ie8p among them, give 0.
int TCommonFunctions::GetScanLine(const TIEBitmap* bitmap) {
    if (!bitmap) return 0;
    int rowBytes = 0;
    switch (bitmap->PixelFormat()) {
    case ie24RGB: rowBytes = 3 * bitmap->Width(); break;
    case ie8g: rowBytes = bitmap->Width(); break;
    default: return 0;
    }
    return (rowBytes + 3) / 4 * 4;
}

void TCommonFunctions::SetColorPickerStyle(QObject* picker, int style) {
    // Null and objects of another class are ignored.
    auto* p = qobject_cast<ColorPickerDropDown*>(picker);
    if (!p) return;
    p->SetSelectionStyle(style);
    p->SetAutoDropDownWidth(true);
    static const int heights[] = {400, 300, 600, 500};
    // A style outside 0 to 3 is still passed to the picker, but the drop-down height stays as it
    // was.
    if (style >= 0 && style <= 3) p->SetDropDownHeight(heights[style]);
    p->update();
}

// ---------------------------------------------------------------- point geometry

void TCommonFunctions::RotatePoints(TPoint* points, int count, const TPoint* centre, double angle) {
    // With y growing downwards a positive angle turns clockwise on the screen: (10, 0) about (0,
    // 0) by a quarter turn gives (0, 10). The centre may itself be one of the points, since it
    // maps onto itself.
    if (!points || !centre) return;
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < count; ++i) {
        // Both differences are taken before either coordinate is overwritten.
        const double dx = points[i].X - centre->X, dy = points[i].Y - centre->Y;
        points[i].X = roundEven(centre->X + dx * c - dy * s);
        points[i].Y = roundEven(centre->Y + dx * s + dy * c);
    }
}

void TCommonFunctions::ReflectPoints(TPoint* points, int count, const TPoint* centre, double angle) {
    // Mirrors across the line through the centre at the given angle, hence the doubled angle.
    // About (0, 0), angle 0 takes (3, 4) to (3, -4) and a quarter turn takes it to (-3, 4).
    if (!points || !centre) return;
    const double c = std::cos(2 * angle), s = std::sin(2 * angle);
    for (int i = 0; i < count; ++i) {
        const double dx = points[i].X - centre->X, dy = points[i].Y - centre->Y;
        points[i].X = roundEven(centre->X + dx * c + dy * s);
        points[i].Y = roundEven(centre->Y + dx * s - dy * c);
    }
}

// The sine is subtracted because y grows downwards, so positive angles point up: length 10 at a
// quarter turn from (5, 20) ends at (5, 10). RotatePoints turns the other way for the same sign.
void TCommonFunctions::ConstructLine(double length, double angle, TPoint start, TPoint& end) {
    end.X = start.X + roundEven(std::cos(angle) * length);
    end.Y = start.Y - roundEven(std::sin(angle) * length);
}

// ---------------------------------------------------------------- views and bitmaps

unsigned char* TCommonFunctions::GetMapPointer(TQlImage* view, int x, int y, bool wrap) {
    // Row 0 is the picture's bottom row. The pointer belongs to the view's buffer.
    if (!usable(view)) return nullptr;
    const int w = widthOf(view), h = heightOf(view);
    if (wrap) {
        // One step round the image: a coordinate one extent outside lands inside.
        if (x < 0) x += w;
        else if (x > w - 1) x -= w;
        if (y < 0) y += h;
        else if (y > h - 1) y -= h;
    }
    // Catches what one wrapping step leaves outside. In a width of 100, -1 wraps to 99, but -150
    // wraps to -50 and ends at 0.
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    const int bpp = view->Bitmap->PixelFormat() == ie8g ? 1 : 3;
    return bufferRow(view, y) + std::size_t(x) * bpp;
}

// Takes one byte of every three: channel 0 is blue, 1 green and 2 red.
void TCommonFunctions::Copy_24_8(TQlImage* src24, TQlImage* dst8, int channel) {
    if (!usable(src24) || !usable(dst8) || channel < 0 || channel > 2) return;
    if (src24->Bitmap->PixelFormat() != ie24RGB || dst8->Bitmap->PixelFormat() != ie8g) return;
    const int w = std::min(widthOf(src24), widthOf(dst8)), h = std::min(heightOf(src24), heightOf(dst8));
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = bufferRow(src24, y) + channel;
        unsigned char* d = bufferRow(dst8, y);
        for (int x = 0; x < w; ++x) d[x] = s[3 * x];
    }
}

// Bits 1, 2 and 4 of the mask choose blue, green and red, so 5 writes blue and red and leaves
// green as it was.
void TCommonFunctions::Copy_8_24(TQlImage* src8, TQlImage* dst24, unsigned char mask) {
    if (!usable(src8) || !usable(dst24)) return;
    if (src8->Bitmap->PixelFormat() != ie8g || dst24->Bitmap->PixelFormat() != ie24RGB) return;
    const int w = std::min(widthOf(src8), widthOf(dst24)), h = std::min(heightOf(src8), heightOf(dst24));
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = bufferRow(src8, y);
        unsigned char* d = bufferRow(dst24, y);
        for (int x = 0; x < w; ++x) {
            if (mask & 1) d[3 * x] = s[x];
            if (mask & 2) d[3 * x + 1] = s[x];
            if (mask & 4) d[3 * x + 2] = s[x];
        }
    }
}

// Source and destination may be the same view, since a pixel's result depends on that pixel alone.
void TCommonFunctions::Copy_24_24(TQlImage* src, TQlImage* dst, int srcChannel, int dstChannel) {
    if (!usable(src) || !usable(dst) || srcChannel < 0 || srcChannel > 2 || dstChannel < 0 || dstChannel > 2) return;
    if (src->Bitmap->PixelFormat() != ie24RGB || dst->Bitmap->PixelFormat() != ie24RGB) return;
    const int w = std::min(widthOf(src), widthOf(dst)), h = std::min(heightOf(src), heightOf(dst));
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = bufferRow(src, y) + srcChannel;
        unsigned char* d = bufferRow(dst, y) + dstChannel;
        for (int x = 0; x < w; ++x) d[3 * x] = s[3 * x];
    }
}

void TCommonFunctions::Copy(TQlImage* src, TQlImage* dst) {
    if (!usable(src) || !usable(dst)) return;
    src->Bitmap->DrawToTIEBitmap(*dst->Bitmap, 0, 0);
}

void TCommonFunctions::ResizeTo(TQlImage* src, TQlImage* dst, int filter) {
    if (!usable(src) || !usable(dst)) return;
    // An unknown filter number falls back to no filter before it is cast to the enumeration.
    if (filter < int(rfNone) || filter > int(rfBicubic)) filter = int(rfNone);
    TIEBitmap* s = src->Bitmap;
    TIEBitmap* d = dst->Bitmap;
    const TImageEnProc proc(s);
    // Without alpha on either side the resampled pixels go straight into the destination.
    if (!s->HasAlphaChannel() && !d->HasAlphaChannel() && s->PixelFormat() == d->PixelFormat()) {
        proc.ResampleTo(*d, widthOf(dst), heightOf(dst), TResampleFilter(filter));
        return;
    }
    // With alpha or differing formats the pixels are resampled into a temporary bitmap and then
    // drawn over the destination. If resampling fails, nothing is drawn.
    TIEBitmap resized;
    if (!proc.ResampleTo(resized, widthOf(dst), heightOf(dst), TResampleFilter(filter))) return;
    resized.DrawToTIEBitmap(*d, 0, 0);
}

// Keeps the larger byte of each pair in dst. Equal channel counts are required so that byte i
// means the same channel in both rows.
void TCommonFunctions::MergeHigh(TQlImage* src, TQlImage* dst) {
    if (!usable(src) || !usable(dst) || channelsOf(src) != channelsOf(dst)) return;
    const int ch = channelsOf(src);
    const int bytes = std::min(widthOf(src), widthOf(dst)) * ch, h = std::min(heightOf(src), heightOf(dst));
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = bufferRow(src, y);
        unsigned char* d = bufferRow(dst, y);
        for (int i = 0; i < bytes; ++i) d[i] = std::max(d[i], s[i]);
    }
}

// Alpha and row padding are not touched. The product is taken in 64 bits, so a large k cannot
// overflow before the clamp; a negative k gives 0.
void TCommonFunctions::MultiplyVal(TQlImage* view, int k) {
    if (!usable(view)) return;
    const int bytes = widthOf(view) * channelsOf(view), h = heightOf(view);
    for (int y = 0; y < h; ++y) {
        unsigned char* d = bufferRow(view, y);
        for (int i = 0; i < bytes; ++i) d[i] = (unsigned char)std::clamp<std::int64_t>(std::int64_t(d[i]) * k, 0, 255);
    }
}

// The sum is 64-bit too, as 255 plus the largest int would overflow.
void TCommonFunctions::AddVal(TQlImage* view, int k) {
    if (!usable(view)) return;
    const int bytes = widthOf(view) * channelsOf(view), h = heightOf(view);
    for (int y = 0; y < h; ++y) {
        unsigned char* d = bufferRow(view, y);
        for (int i = 0; i < bytes; ++i) d[i] = (unsigned char)std::clamp<std::int64_t>(std::int64_t(d[i]) + k, 0, 255);
    }
}

// The mean difference per byte on a scale from 0 for equal to 1 for opposite, over the common
// area. One-channel rows 0, 255 and 0, 0 give 255 / 255 / 2 = 0.5. Unusable views and differing
// channel counts answer 1, as far apart as possible.
double TCommonFunctions::CompareSimple(TQlImage* a, TQlImage* b) {
    if (!usable(a) || !usable(b) || channelsOf(a) != channelsOf(b)) return 1.0;
    const int ch = channelsOf(a);
    const int w = std::min(widthOf(a), widthOf(b)), h = std::min(heightOf(a), heightOf(b));
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const unsigned char* p = bufferRow(a, y);
        const unsigned char* q = bufferRow(b, y);
        std::int64_t rowSum = 0;
        for (int i = 0; i < w * ch; ++i) rowSum += std::abs(int(p[i]) - int(q[i]));
        sum += double(rowSum);
    }
    const double n = double(ch) * w * h;
    return n > 0 ? sum / 255.0 / n : 0.0;
}

TIEBitmap* TCommonFunctions::GetMaskMap(TIEBitmap* bitmap, bool useAlpha) {
    // The result is no new object: it is the alpha channel or the bitmap passed in, so it must not
    // be freed separately. Without alpha to use, a bitmap that is not ie8g is converted in place
    // and the caller's colours are replaced by grey.
    if (!bitmap) return nullptr;
    if (useAlpha && bitmap->HasAlphaChannel()) return bitmap->AlphaChannel();
    if (bitmap->PixelFormat() == ie8g) return bitmap;
    TImageEnProc proc(bitmap);
    proc.ConvertTo8Gray();
    return bitmap;
}

void TCommonFunctions::PaletteLinear(unsigned char** palette, const TColor* colours, const int* indices, int count) {
    // Needs 256 row pointers with at least three bytes each. The indices should start at 0 and
    // rise, because an entry outside the current span is taken for a key. Keys beyond the fifth
    // are ignored.
    if (!palette || !colours || !indices || count < 2) return;
    count = std::min(count, 5);
    unsigned char keys[5][3];
    for (int k = 0; k < count; ++k) Color2BGR(colours[k], keys[k]);
    // Entries 0 and 255 take the first and last colour whatever the indices say.
    for (int c = 0; c < 3; ++c) {
        palette[0][c] = keys[0][c];
        palette[255][c] = keys[count - 1][c];
    }
    int k = 0;
    for (int e = 1; e <= 254; ++e) {
        // Both comparisons are strict, so the span is at least 2 here. With keys at 0, 100 and
        // 255, entries 1 to 99 are blended from the first pair; entry 100 takes the second colour
        // below and moves k, and 101 is blended from the second pair.
        if (k + 1 < count && indices[k] < e && e < indices[k + 1]) {
            const int span = indices[k + 1] - indices[k];
            for (int c = 0; c < 3; ++c) {
                const double v = keys[k][c] + double(e - indices[k]) * (keys[k + 1][c] - keys[k][c]) / span;
                palette[e][c] = (unsigned char)std::clamp(roundEven(v), 0, 255);
            }
        } else {
            // At a key (or past the last one): the next key's colour, and the cursor moves on.
            const int next = std::min(k + 1, count - 1);
            for (int c = 0; c < 3; ++c) palette[e][c] = keys[next][c];
            if (k + 1 < count - 1) ++k;
        }
    }
}

TkreChannelTables* TCommonFunctions::Histogram(const TRect* rect, int levels, bool compute) {
    // The caller owns the result and gives it back through ReleaseHistogram. Without compute the
    // counts are all zero. Null means fewer than two levels or no memory.
    if (levels < 2) return nullptr;
    auto* t = new (std::nothrow) TkreChannelTables{};
    if (!t) return nullptr;
    t->Blue = new (std::nothrow) std::int32_t[std::size_t(levels)]();
    t->Green = new (std::nothrow) std::int32_t[std::size_t(levels)]();
    t->Red = new (std::nothrow) std::int32_t[std::size_t(levels)]();
    // Tables that could not be allocated are null, which delete[] accepts, so a half-built record
    // can be released.
    if (!t->Blue || !t->Green || !t->Red) {
        ReleaseHistogram(t);
        return nullptr;
    }
    if (compute) {
        const TkreRect r = rect ? toKre(*rect) : TkreRect{};
        ippComputeHistogram(rect ? &r : nullptr, levels, t);
    }
    return t;
}

void TCommonFunctions::ReleaseHistogram(TkreChannelTables* tables) {
    if (!tables) return;
    delete[] tables->Blue;
    delete[] tables->Green;
    delete[] tables->Red;
    delete tables;
}

// ---------------------------------------------------------------- tone tables

bool TCommonFunctions::ComputeToneTable(int index, int levels, const TkreChannelTables* histograms,
                                        double pixelCount, TkreChannelTables* out) {
    if (levels < 2 || !out || !out->Blue || !out->Green || !out->Red) return false;
    // The distance between two levels on the 0..255 scale: 1 for 256 levels, 5 for 52.
    const float s = 255.0f / float(levels - 1);
    // These curves depend on the level alone, so they need no histogram and all three channels
    // share one table.
    if (index >= 3 && index <= 8) {
        float x = 0.0f;
        for (int l = 0; l < levels; ++l) {
            const std::int32_t v = clampLevel(roundEvenF(curveValue(index, x, s)));
            out->Blue[l] = out->Green[l] = out->Red[l] = v;
            x += s;
        }
        return true;
    }
    if (index < 0 || index > 8 || !histograms || !histograms->Blue || !histograms->Green || !histograms->Red)
        return false;
    if (index == 0 || index == 1) {
        // Written this way round so that a NaN is refused along with 0 and negative counts.
        if (!(pixelCount > 0)) return false;
        const float q = float(levels - 1) / float(pixelCount);
        for (int c = 0; c < 3; ++c) {
            const std::int32_t* h = tableOf(histograms, c);
            std::int32_t* t = tableOf(out, c);
            float cum = 0.0f;
            for (int l = 0; l < levels; ++l) {
                cum += float(std::max<std::int32_t>(0, h[l]));
                // The table is the running share of pixels times the top level. With 4 pixels and
                // 256 levels, q is 63.75: a running count of 1 gives 64 and 2 gives 128.
                t[l] = std::clamp(roundEvenF(cum * q), 0, std::min(255, levels - 1));
            }
        }
        // Merges the three equalised tables into one by luminance weights that add up to 1, and
        // all channels get it. Blue 100, green 200 and red 50 give 11 + 118 + 15 = 144.
        if (index == 0) {
            for (int l = 0; l < levels; ++l) {
                const float y = 0.11f * float(out->Blue[l]) + 0.59f * float(out->Green[l]) + 0.30f * float(out->Red[l]);
                out->Blue[l] = out->Green[l] = out->Red[l] = clampLevel(roundEvenF(y));
            }
        }
        return true;
    }
    // Contrast stretch: each channel's occupied bins spread over the full range.
    int lo[3], hi[3];
    // Finds the first and last occupied level of each channel, with -1 for none so far. This
    // finishes for all three before out is written, so a refusal leaves it unchanged.
    for (int c = 0; c < 3; ++c) {
        const std::int32_t* h = tableOf(histograms, c);
        lo[c] = -1;
        hi[c] = -1;
        for (int l = 0; l < levels; ++l) {
            if (h[l] > 0) {
                if (lo[c] < 0) lo[c] = l;
                hi[c] = l;
            }
        }
        if (lo[c] < 0) return false;   // an empty channel: nothing to stretch
    }
    for (int c = 0; c < 3; ++c) {
        std::int32_t* t = tableOf(out, c);
        float x = 0.0f;
        if (hi[c] == lo[c]) {
            // One occupied bin has no range to stretch: the channel stays as it is.
            for (int l = 0; l < levels; ++l, x += s) t[l] = clampLevel(roundEvenF(x));
            continue;
        }
        // With levels 50 to 200 occupied out of 256, the gain is 255 / 150 = 1.7: level 100
        // becomes 85, and levels below 50 turn negative and are clamped to 0.
        const float gain = 255.0f / (float(hi[c] - lo[c]) * s);
        const float base = float(lo[c]) * s;
        for (int l = 0; l < levels; ++l, x += s) t[l] = clampLevel(roundEvenF((x - base) * gain));
    }
    return true;
}

// Runs one tone curve from start to end; false means that the level count, memory, the histogram,
// the table or the engine refused. Interpolation is clamped to 0..2 rather than refused.
bool TCommonFunctions::applyTone(int index, TQlImage* view, const TRect* rect, int levels, int interpolation) {
    if (levels < 2 || levels > 256) return false;
    interpolation = std::clamp(interpolation, 0, 2);
    ChannelTables out;
    if (!out.allocate(levels)) return false;
    const TkreRect r = rect ? toKre(*rect) : TkreRect{};
    const TkreRect* rp = rect ? &r : nullptr;
    bool ok = false;
    // Curves 0 to 2 depend on the picture's histogram, taken over the same rectangle the table is
    // later applied to.
    if (index <= 2) {
        ChannelTables hist;
        if (!hist.allocate(levels)) return false;
        if (!ippComputeHistogram(rp, levels, &hist.record)) return false;
        // The equalisations divide by the pixels the rectangle really covers, so a
        // preview of part of the image comes out as the apply on that part.
        ok = ComputeToneTable(index, levels, &hist.record, coveredPixels(view, rect), &out.record);
    } else {
        ok = ComputeToneTable(index, levels, nullptr, 0, &out.record);
    }
    if (!ok) return false;
    return ippApplyLUT(rp, levels, &out.record, interpolation);
}

// The wrappers from here to LutDirectLvlMap differ only in the curve index, 0 to 8, which
// ComputeToneTable and curveValue interpret.
bool TCommonFunctions::EqualizeLuminance(TQlImage* v, const TRect* r, int l, int i) { return applyTone(0, v, r, l, i); }
bool TCommonFunctions::EqualizeChannels(TQlImage* v, const TRect* r, int l, int i) { return applyTone(1, v, r, l, i); }
bool TCommonFunctions::StretchChannels(TQlImage* v, const TRect* r, int l, int i) { return applyTone(2, v, r, l, i); }
bool TCommonFunctions::LutLowPlus(TQlImage* v, const TRect* r, int l, int i) { return applyTone(3, v, r, l, i); }
bool TCommonFunctions::LutHighPlus(TQlImage* v, const TRect* r, int l, int i) { return applyTone(4, v, r, l, i); }
bool TCommonFunctions::LutLogarithm(TQlImage* v, const TRect* r, int l, int i) { return applyTone(5, v, r, l, i); }
bool TCommonFunctions::LutLowPlusHighMinus(TQlImage* v, const TRect* r, int l, int i) {
    return applyTone(6, v, r, l, i);
}
bool TCommonFunctions::LutLowMinusHighPlus(TQlImage* v, const TRect* r, int l, int i) {
    return applyTone(7, v, r, l, i);
}
bool TCommonFunctions::LutDirectLvlMap(TQlImage* v, const TRect* r, int l, int i) { return applyTone(8, v, r, l, i); }

// ---------------------------------------------------------------- scripts

void TCommonFunctions::LuaSetSurface(TIEBitmap* bitmap, void*& pixels, void*& alpha, int& width, int& height) {
    // The outputs are cleared first, so a null or empty bitmap comes back as null pointers and
    // zero sizes. The pointers lead into the bitmap's own buffers and hold no longer than those
    // do.
    pixels = nullptr;
    alpha = nullptr;
    width = 0;
    height = 0;
    if (!bitmap || bitmap->IsEmpty()) return;
    width = bitmap->Width();
    height = bitmap->Height();
    pixels = bitmap->Bits();
    if (bitmap->HasAlphaChannel()) alpha = bitmap->AlphaChannel()->Bits();
}

void TCommonFunctions::LuaZeroCb() {
    // Takes out the callbacks of an earlier run, so that a script cannot call into a host object
    // that has since gone.
    veskSetCbProgress(nullptr);
    veskSetCbMessage(nullptr);
    veskSetCbRequireParams(nullptr);
    veskSetCbLoadImage(nullptr);
    veskSetCbExportImage(nullptr);
    veskSetCbHostDialog(nullptr);
    veskSetCbCommand(nullptr);
    veskSetCbExportRawData(nullptr);
}

// One flag for all runs; LuaExecuteSilent sets it back to true at its start.
bool TCommonFunctions::LuaParamsOK = true;

namespace {

// The counterpart of LuaSetSurface for masks, which have no alpha of their own here.
void maskArgs(TIEBitmap* mask, void*& pixels, int& width, int& height) {
    pixels = nullptr;
    width = height = 0;
    if (!mask || mask->IsEmpty()) return;
    pixels = mask->Bits();
    width = mask->Width();
    height = mask->Height();
}

QString engineError() {
    // A null message becomes an empty string.
    const char* m = veskGetLastErrorMessage();
    return m ? QString::fromUtf8(m) : QString();
}

} // namespace

bool TCommonFunctions::LuaExecuteSilent(const QString& script, TIEBitmap* source, TIEBitmap* target,
                                        const TRect* sourceRoi, const TRect* targetRoi, TIEBitmap* sourceMask,
                                        TIEBitmap* targetMask, TIEBitmap* custom, TIEBitmap* customMask,
                                        const QString& params, QString& error, bool clearCallbacks) {
    // This text remains after a successful run as well, so callers must go by the return value and
    // not by error.
    error = QStringLiteral("Undefined error");
    LuaParamsOK = true;
    // Callers that have installed callbacks for this run pass false to keep them.
    if (clearCallbacks) LuaZeroCb();
    // On the user-interface thread a script that takes long can be stopped; a stopped one
    // fails like any other, and the callers put back what it wrote.
    TScriptRunWatch watch(QStringLiteral("Running the script \"%1\"...").arg(QFileInfo(script).completeBaseName()));

    if (veskLoadScript(reinterpret_cast<const char16_t*>(script.utf16())) != 0) {
        error = engineError();
        return false;
    }

    // The same variables serve all six surfaces in turn; every helper call overwrites them, so
    // nothing of the previous bitmap is carried over to a missing one.
    void *px, *alpha;
    int w, h;
    LuaSetSurface(source, px, alpha, w, h);
    veskSetSourceImage(px, alpha, w, h, 4);
    LuaSetSurface(target, px, alpha, w, h);
    veskSetTargetImage(px, alpha, w, h, 4);
    maskArgs(sourceMask, px, w, h);
    veskSetSourceMask(px, w, h, 4);
    maskArgs(targetMask, px, w, h);
    veskSetTargetMask(px, w, h, 4);
    LuaSetSurface(custom, px, alpha, w, h);
    veskSetCustomImage(px, alpha, w, h, 4);
    maskArgs(customMask, px, w, h);
    veskSetCustomMask(px, w, h, 4);

    // Set after the images, whose borders the region is held against. A null region is passed on
    // too, and a refusal then is no error.
    if (!veskSetSourceRoi(sourceRoi, 0) && sourceRoi) {
        error = QStringLiteral("Invalid source Roi. Roi crosses image borders.");
        return false;
    }
    if (!veskSetTargetRoi(targetRoi, 0) && targetRoi) {
        error = QStringLiteral("Invalid target Roi. Roi crosses image borders.");
        return false;
    }

    // A named variable, because its buffer must still exist while the engine uses the pointer; it
    // lives until after the script has run.
    const QString trimmed = params.trimmed();
    // An empty text goes over as an empty string: a null text would mean a silent run without parameters.
    veskSetSilentParams(trimmed.isEmpty() ? u"" : reinterpret_cast<const char16_t*>(trimmed.utf16()));

    if (veskExecuteScript(nullptr) != 0) {
        error = engineError();
        return false;
    }
    return true;
}
