/*
 * Keeps four curves as control points in slots 1 to PointCount and turns them into 256-entry
 * tables through a natural cubic spline. The mouse methods change the points alone; the table
 * follows when DrawCurve next runs setPandU and then buildTable, in that order, because
 * getCurvePoint reads the P and U that setPandU fills. LoadCurve does the same two steps for all
 * channels. GetHisto fills the counts that DrawCurve shows as bars behind the curve.
 */
#include "TColorCurve.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"

#include <QFile>
#include <QImage>
#include "vcl/TSafeFile.h"
#include "vcl/TRegularFile.h"
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Level x lies in column 8 + x and output y in row 263 - y, so 0..255 covers pixels 8..263 both
// ways.
constexpr int Origin = 8;      // canvas pixel of level 0
constexpr int Base = 263;      // canvas row of output 0

// TColor has red in its low byte, QRgb in bits 16 to 23: 0xBEBEFF is red 255, green 190, blue 190.
QRgb rgbOf(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Draws into a 32-bit image as the canvas does: one-pixel lines that leave out
// their end pixel, clipped to the image.
class Pen {
public:
    Pen(QImage* image) : m_image(image) {}
    void Color(TColor c) { m_rgb = rgbOf(c); }
    void Dotted(bool on) { m_dotted = on; }
    void MoveTo(int x, int y) { m_x = x; m_y = y; }
    // Bresenham's line: dy is kept negative and err tells which axis steps next. The loop stops
    // before plotting the target, but the pen position moves there, so a following LineTo draws
    // that pixel as its first. A line of no length draws nothing.
    void LineTo(int x, int y) {
        int x0 = m_x, y0 = m_y;
        const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
        const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
        int err = dx + dy;
        int step = 0;
        while (x0 != x || y0 != y) {
            if (!m_dotted || step % 2 == 0) Plot(x0, y0);
            ++step;
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x0 += sx; }
            if (e2 <= dx) { err += dx; y0 += sy; }
        }
        m_x = x;
        m_y = y;
    }
    void Line(int x1, int y1, int x2, int y2) { MoveTo(x1, y1); LineTo(x2, y2); }
    // The outline of Left..Right-1 x Top..Bottom-1.
    void Frame(int l, int t, int r, int b) {
        // Each side leaves out its end pixel, which the next side plots as its start; the last one
        // ends on the first pixel drawn.
        MoveTo(l, t); LineTo(r - 1, t); LineTo(r - 1, b - 1); LineTo(l, b - 1); LineTo(l, t);
    }
    // Writes a whole QRgb, so the image must have 32 bits per pixel.
    void Plot(int x, int y) {
        if (x >= 0 && y >= 0 && x < m_image->width() && y < m_image->height())
            reinterpret_cast<QRgb*>(m_image->scanLine(y))[x] = m_rgb;
    }

private:
    QImage* m_image;
    QRgb m_rgb = qRgb(0, 0, 0);
    bool m_dotted = false;
    int m_x = 0, m_y = 0;
};

// The Windows multiply-divide: a * b / c rounded half away from zero.
int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long n = (long long)a * b;
    // Adds half the divisor in doubled units: 5 * 1 / 2 gives (10 + 2) / 4 = 3. The sign is put on
    // afterwards, so -5 gives -3.
    long long q = (std::llabs(n) * 2 + std::llabs(c)) / (2 * std::llabs(c));
    return int((n < 0) != (c < 0) ? -q : q);
}

int clampLevel(int v) { return std::clamp(v, 0, 255); }

}  // namespace

TColorCurve::TColorCurve() {
    Tables = new std::uint8_t*[Channels];
    for (int c = 0; c < Channels; ++c) {
        Tables[c] = new std::uint8_t[256];
        ResetChannel(c);
    }
}

TColorCurve::~TColorCurve() {
    for (int c = 0; c < Channels; ++c) delete[] Tables[c];
    delete[] Tables;
}

// ---- Spline -----------------------------------------------------------------

void TColorCurve::setPandU(int c) {
    // Solves for the second derivatives P at the points, with U[i] the distance from point i to i
    // + 1. Inputs must rise strictly, or a zero U is divided by. For (0, 0), (100, 150), (200,
    // 200): U is 100 and 100, d[2] = 400, w[2] = 6 * (0.5 - 1.5) = -6, so P[2] = -0.015. With two
    // points no inner equation exists and the curve is a straight line.
    if (!validChannel(c)) return;
    const int n = PointCount[c];
    if (n < 2) return;
    const int* x = PointX[c];
    const int* y = PointY[c];
    float d[MaxSlots] = {};
    float w[MaxSlots] = {};
    for (int i = 2; i <= n - 1; ++i) d[i] = 2.0f * float(x[i + 1] - x[i - 1]);
    for (int i = 1; i <= n - 1; ++i) U[c][i] = float(x[i + 1] - x[i]);
    for (int i = 2; i <= n - 1; ++i)
        w[i] = 6.0f * (float(y[i + 1] - y[i]) / U[c][i] - float(y[i] - y[i - 1]) / U[c][i - 1]);
    // Forward elimination of the tridiagonal system; the loop at the end substitutes back from the
    // last inner point.
    for (int i = 2; i <= n - 2; ++i) {
        w[i + 1] -= w[i] * U[c][i] / d[i];
        d[i + 1] -= U[c][i] * U[c][i] / d[i];
    }
    // Zero curvature at both ends is what makes the spline natural.
    P[c][1] = 0.0f;
    P[c][n] = 0.0f;
    for (int i = n - 1; i >= 2; --i) P[c][i] = (w[i] - U[c][i] * P[c][i + 1]) / d[i];
}

// Blends the two end outputs linearly and adds the cubic bend from P. With the three points above
// and x = 50: t = s = 0.5, the line gives 75 and the bend 0.005625 * 10000 / 6 = 9.375, together
// 84.375, which buildTable floors to 84.
float TColorCurve::getCurvePoint(int c, int i, float x) const {
    const float u = U[c][i];
    const float t = (x - float(PointX[c][i])) / u;
    const float s = 1.0f - t;
    return s * float(PointY[c][i]) + t * float(PointY[c][i + 1]) +
           ((s * s * s - s) * P[c][i] + (t * t * t - t) * P[c][i + 1]) * u * u / 6.0f;
}

// Needs the P and U of a setPandU call made after the last change of the points.
void TColorCurve::buildTable(int c) {
    if (!validChannel(c)) return;
    const int n = PointCount[c];
    std::uint8_t* table = Tables[c];
    if (n < 2) {
        for (int x = 0; x < 256; ++x) table[x] = std::uint8_t(x);
        return;
    }
    for (int i = 1; i <= n - 1; ++i) {
        // An interval of no width would divide by U = 0 in getCurvePoint.
        if (PointX[c][i] >= PointX[c][i + 1]) continue;
        // Both ends are included; a point shared by two intervals gets its own output from either.
        // The spline can swing beyond the range between points, hence the clamp on the output.
        for (int x = PointX[c][i]; x <= PointX[c][i + 1]; ++x)
            table[clampLevel(x)] = std::uint8_t(clampLevel(int(std::floor(getCurvePoint(c, i, float(x))))));
    }
    // Left of the first point the curve is flat at that point's output, and right of the last
    // point it is flat too.
    for (int x = 0; x < std::min(PointX[c][1], 256); ++x) table[x] = std::uint8_t(clampLevel(PointY[c][1]));
    const int last = clampLevel(PointX[c][n]);
    for (int x = last + 1; x < 256; ++x) table[x] = table[last];
}

// Writes the identity table directly, without the spline. U stays zero until setPandU runs, so
// getCurvePoint must not be called before that. The selection is shared by the channels and is
// dropped as well.
void TColorCurve::ResetChannel(int c) {
    if (!validChannel(c)) return;
    SelectedPoint = -1;
    PointCount[c] = 2;
    PointX[c][1] = 0;
    PointY[c][1] = 0;
    PointX[c][2] = 255;
    PointY[c][2] = 255;
    for (int i = 0; i < MaxSlots; ++i) P[c][i] = U[c][i] = 0.0f;
    for (int x = 0; x < 256; ++x) Tables[c][x] = std::uint8_t(x);
}

// ---- Files ------------------------------------------------------------------

bool TColorCurve::LoadCurve(const QString& path) {
    // Only a regular file of at most MaxFileBytes: a link to a device or a pipe is no curve.
    QByteArray bytes;
    if (TRegularFile::Read(path, MaxFileBytes, bytes) != TRegularFile::Ok) return false;
    std::vector<int> words;
    words.reserve(bytes.size() / 2);
    // Big-endian words: a high byte that is not zero is read, and then refused below.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(int(std::uint8_t(bytes[i])) << 8 | std::uint8_t(bytes[i + 1]));
    if (words.empty() || words[0] != 4) return false;

    // Parsed into a copy first: a bad curve anywhere changes nothing.
    int counts[Channels];
    int xs[Channels][MaxSlots] = {};
    int ys[Channels][MaxSlots] = {};
    // Word 1, the file's curve count, is passed over; too few curves show up as running out of
    // words.
    std::size_t at = 2;
    for (int c = 0; c < Channels; ++c) {
        if (at >= words.size()) return false;
        const int n = words[at++];
        if (n < 2 || n > MaxFilePoints) return false;
        // Checks that all n pairs are there before the loop reads them.
        if (at + 2 * std::size_t(n) > words.size()) return false;
        for (int i = 1; i <= n; ++i) {
            // The file stores the output before the input.
            ys[c][i] = words[at++];
            xs[c][i] = words[at++];
            if (xs[c][i] > 255 || ys[c][i] > 255) return false;
            // Equal or falling inputs would give setPandU a zero or negative interval.
            if (i > 1 && xs[c][i] <= xs[c][i - 1]) return false;
        }
        counts[c] = n;
    }
    for (int c = 0; c < Channels; ++c) {
        PointCount[c] = counts[c];
        for (int i = 0; i < MaxSlots; ++i) {
            PointX[c][i] = xs[c][i];
            PointY[c][i] = ys[c][i];
            P[c][i] = U[c][i] = 0.0f;
        }
        setPandU(c);
        buildTable(c);
    }
    return true;
}

// Levels fit in a byte, so the high byte is zero. Four two-point curves take 4 + 4 * 10 + 10 = 54
// bytes, and four full ones 534, well below MaxFileBytes.
QByteArray TColorCurve::CurveBytes() const {
    QByteArray out;
    auto word = [&out](int v) {
        out.append(char(0));
        out.append(char(v & 0xFF));
    };
    word(4);
    word(5);
    for (int c = 0; c < Channels; ++c) {
        const int n = std::clamp(PointCount[c], 0, MaxFilePoints);
        word(n);
        for (int i = 1; i <= n; ++i) {
            word(PointY[c][i]);
            word(PointX[c][i]);
        }
    }
    word(2);
    word(0);
    word(0);
    word(255);
    word(255);
    return out;
}

bool TColorCurve::SaveCurve(const QString& path, QString* error) const {
    // The curves folder is made on first use.
    return TSafeFile::MakeFolder(QFileInfo(path).absolutePath(), error) && TSafeFile::WriteFile(path, CurveBytes(), error);
}

// ---- Histogram and drawing --------------------------------------------------

void TColorCurve::GetHisto(TImageContainer* container) {
    // Clears first, so a missing layer or an unsuitable pixel format leaves HistogramMax at 0,
    // which DrawCurve takes as no bars.
    for (int c = 0; c < Channels; ++c) {
        std::fill(std::begin(Histogram[c]), std::end(Histogram[c]), 0);
        HistogramMax[c] = 0;
    }
    if (!container || !container->Image || !container->Image->Bitmap) return;
    const TIEBitmap* bitmap = container->Image->Bitmap;
    if (bitmap->IsEmpty() || bitmap->ChannelCount() < 3 || bitmap->PixelFormat() != ie24RGB) return;
    const int w = bitmap->Width(), h = bitmap->Height();
    // round((r + g + b) / 3.0): thirds never tie.
    std::uint8_t intensity[766];
    // Sum 4 gives 5 / 3 = 1 and sum 5 gives 6 / 3 = 2, as rounding 1.33 and 1.67 does. The largest
    // sum is 3 * 255 = 765.
    for (int s = 0; s < 766; ++s) intensity[s] = std::uint8_t((s + 1) / 3);
    // Four private counters per channel break the store-to-load chains of equal neighbours.
    std::vector<std::uint32_t> counts(4 * 4 * 256, 0);
    std::uint32_t* ci = counts.data();
    std::uint32_t* cr = ci + 4 * 256;
    std::uint32_t* cg = cr + 4 * 256;
    std::uint32_t* cb = cg + 4 * 256;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = bitmap->ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // The low two bits of x pick one of the four counter sets, which are added up after
            // the scan.
            const int lane = (x & 3) * 256;
            const int b = p[0], g = p[1], r = p[2];
            ++ci[lane + intensity[r + g + b]];
            ++cr[lane + r];
            ++cg[lane + g];
            ++cb[lane + b];
        }
    }
    const std::uint32_t* all[Channels] = {ci, cr, cg, cb};
    for (int c = 0; c < Channels; ++c) {
        for (int l = 0; l < 256; ++l) {
            const std::uint32_t v = all[c][l] + all[c][256 + l] + all[c][512 + l] + all[c][768 + l];
            Histogram[c][l] = int(std::min<std::uint32_t>(v, 0x7FFFFFFF));
            HistogramMax[c] = std::max(HistogramMax[c], Histogram[c][l]);
        }
    }
}

// Turns the percentage into 256ths: 30 gives 77. Mixing 192 over 255 is then 255 + floor(-63 * 77
// / 256) = 255 - 19 = 236. 0 gives back exactly and 100 gives fore.
TColor TColorCurve::blendColor(TColor fore, TColor back, std::uint8_t percent) {
    const int a = int(std::lround(percent * 2.56));
    auto mix = [a](int f, int b) {
        const int num = (f - b) * a;
        return b + int(std::floor(num / 256.0));
    };
    const int r = mix(fore & 0xFF, back & 0xFF);
    const int g = mix((fore >> 8) & 0xFF, (back >> 8) & 0xFF);
    const int b = mix((fore >> 16) & 0xFF, (back >> 16) & 0xFF);
    return TColor(r | (g << 8) | (b << 16));
}

void TColorCurve::DrawCurve(QImage* canvas, int c) {
    if (!canvas || canvas->isNull() || !validChannel(c)) return;
    // Pen writes whole QRgb values, so other formats are converted and the caller's image is
    // replaced.
    if (canvas->format() != QImage::Format_RGB32 && canvas->format() != QImage::Format_ARGB32)
        *canvas = canvas->convertToFormat(QImage::Format_RGB32);
    setPandU(c);
    buildTable(c);
    canvas->fill(qRgb(255, 255, 255));
    Pen pen(canvas);

    // Histogram: an empty one has no bars.
    if (HistogramMax[c] > 0) {
        static const TColor bases[Channels] = {0xC0C0C0, 0xBEBEFF, 0xBEDCBE, 0xFFBEBE};
        const TColor base = bases[c];
        const TColor light = blendColor(base, 0xFFFFFF, 30);
        int h[256];
        // Scales the bars so that the fullest level is 230 pixels high.
        for (int l = 0; l < 256; ++l) h[l] = mulDiv(Histogram[c][l], 230, HistogramMax[c]);
        pen.Color(base);
        pen.Line(Origin, Base, Origin, Base - h[0]);
        for (int l = 1; l < 256; ++l) {
            pen.Color(light);
            pen.Line(Origin + l, Base, Origin + l, Base - h[l]);
            pen.Color(base);
            // Joins the tops of neighbouring bars in the darker colour, over the light bars.
            pen.Line(Origin - 1 + l, Base - h[l - 1], Origin + l, Base - h[l]);
        }
    }
    pen.Color(0x808080);
    pen.Frame(8, 8, 265, 265);
    pen.Color(0xC0C0C0);
    pen.Dotted(true);
    // The columns of levels 64, 128 and 192, each 8 pixels further right, and rows at the same
    // distances.
    for (int k : {72, 136, 200}) {
        pen.Line(8, k, 264, k);
        pen.Line(k, 8, k, 264);
    }
    pen.Dotted(false);
    pen.Line(8, 263, 263, 8);

    const int n = PointCount[c];
    pen.Color(0x000000);
    // A 7 x 7 box centred on the point: columns PointX + 5 to PointX + 11 around PointX + 8.
    for (int i = 1; i <= n; ++i) pen.Frame(PointX[c][i] + 5, 260 - PointY[c][i], PointX[c][i] + 12, 267 - PointY[c][i]);
    if (n < 2) return;
    const std::uint8_t* table = Tables[c];
    pen.MoveTo(Origin, Base - PointY[c][1]);
    if (PointX[c][1] > 0) pen.LineTo(Origin + PointX[c][1], Base - PointY[c][1]);
    for (int i = 1; i <= n - 1; ++i) {
        if (PointX[c][i] >= PointX[c][i + 1]) continue;
        for (int x = PointX[c][i]; x <= PointX[c][i + 1]; ++x) pen.LineTo(Origin + x, Base - table[clampLevel(x)]);
    }
    if (PointX[c][n] <= 254) {
        pen.MoveTo(Origin + PointX[c][n], Base - PointY[c][n]);
        pen.LineTo(263, Base - PointY[c][n]);
    }
}

// ---- Mouse --------------------------------------------------------------------

bool TColorCurve::ptInCircle(int x1, int y1, int x2, int y2, int r) {
    return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) <= r * r;
}

// Works in levels, not canvas pixels. The first point within 5 levels wins, even if a later one is
// nearer.
int TColorCurve::hitPoint(int c, int x, int y) const {
    for (int i = 1; i <= PointCount[c]; ++i)
        if (ptInCircle(PointX[c][i], PointY[c][i], x, y, 5)) return i;
    return -1;
}

int TColorCurve::addPoint(TPoint point, int c) {
    if (!validChannel(c)) return -1;
    const int n = PointCount[c];
    // Slot 0 is unused, so 32 points fill the array.
    if (n + 1 >= MaxSlots) return -1;
    int at = n + 1;
    for (int i = 1; i <= n; ++i) {
        if (PointX[c][i] == point.X) return -1;
        if (PointX[c][i] > point.X) {
            at = i;
            break;
        }
    }
    // Shifts from the end down, so that no point is overwritten before it has been moved.
    for (int i = n; i >= at; --i) {
        PointX[c][i + 1] = PointX[c][i];
        PointY[c][i + 1] = PointY[c][i];
    }
    PointX[c][at] = point.X;
    PointY[c][at] = point.Y;
    PointCount[c] = n + 1;
    SelectedPoint = at;
    return at;
}

// Leaves SelectedPoint alone; CurveMouseDown clears it after the call.
int TColorCurve::delPoint(int c, int index) {
    if (!validChannel(c)) return -1;
    const int n = PointCount[c];
    if (n <= 2 || index < 1 || index > n) return -1;
    for (int i = index; i < n; ++i) {
        PointX[c][i] = PointX[c][i + 1];
        PointY[c][i] = PointY[c][i + 1];
    }
    PointCount[c] = n - 1;
    return -1;
}

void TColorCurve::CurveMouseDown(Qt::MouseButton button, TShiftState, int X, int Y, int c) {
    if (!validChannel(c)) return;
    // Canvas pixel (108, 113) becomes input 100, output 150; a click in the margin goes to the
    // nearest edge level.
    const int x = clampLevel(X - Origin), y = clampLevel(Base - Y);
    SelectedPoint = hitPoint(c, x, y);
    const int n = PointCount[c];
    if (button == Qt::RightButton) {
        if (SelectedPoint > 0 && n > 2) delPoint(c, SelectedPoint);
        SelectedPoint = -1;
        return;
    }
    if (button != Qt::LeftButton) return;
    if (SelectedPoint < 0) {
        // addPoint selects the new point, so the same press can go on to drag it.
        if (n <= MaxMousePoints - 1) addPoint(TPoint(x, y), c);
        return;
    }
    const int i = SelectedPoint;
    // A press leaves the last point where it is; a drag moves it through CurveMouseMove.
    if (i == n) return;
    const bool fits = i == 1 ? x < PointX[c][2] : (x > PointX[c][i - 1] && x < PointX[c][i + 1]);
    // The input changes only strictly between the neighbours, which keeps the inputs rising for
    // setPandU; the output follows the mouse in either case.
    if (fits) PointX[c][i] = x;
    PointY[c][i] = y;
}

void TColorCurve::CurveMouseMove(TShiftState shift, int X, int Y, int c) {
    if (!validChannel(c) || !shift.Contains(TShiftFlag::ssLeft)) return;
    const int x = clampLevel(X - Origin), y = clampLevel(Base - Y);
    // A drag that began without a selection picks up the first point it comes near.
    if (SelectedPoint < 0) {
        SelectedPoint = hitPoint(c, x, y);
        if (SelectedPoint < 0) return;
    }
    const int n = PointCount[c];
    const int i = SelectedPoint;
    // The selection is shared by all channels, so its index may not exist in this one.
    if (i < 1 || i > n) return;
    bool fits;
    if (i == 1) fits = x < PointX[c][2];
    else if (i == n) fits = x > PointX[c][n - 1];
    else fits = x > PointX[c][i - 1] && x < PointX[c][i + 1];
    if (fits) PointX[c][i] = x;
    PointY[c][i] = y;
}

void TColorCurve::CurveMouseUp(Qt::MouseButton, TShiftState, int, int, int) { SelectedPoint = -1; }
