/*
 * Keeps a view's selection as one grey mask and edits it, with OpenCV doing most of the pixel
 * work. Rectangles, ellipses and polygons are drawn into a temporary bitmap of the mask's size,
 * which combine merges into m_mask before it calls changed. A feather is computed from m_hard, a
 * copy of the unfeathered mask; other edits drop that copy, so their result becomes the new base.
 * Shapes do nothing until the mask has a size, but the magic wand sizes it itself, and restoring
 * or loading into an empty mask takes the stored size.
 */
#include "imaging/view/TIESelection.h"

#include "imaging/view/TIEMagicWand.h"
#include "imaging/view/TIESelectionFile.h"

#include <QFile>
#include <QIODevice>
#include "vcl/TSafeFile.h"
#include "vcl/TRegularFile.h"
#include <QtEndian>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A cv::Mat over a grey bitmap's memory. Row i of the Mat is bitmap row Height()-1-i.
cv::Mat matOf(TIEBitmap& b) { return cv::Mat(b.Height(), b.Width(), CV_8UC1, b.Bits(), std::size_t(b.RowLen())); }
// The cast is needed because cv::Mat has no read-only form. Use the result only as a source:
// writing to it would change a bitmap the caller holds as const.
cv::Mat matOf(const TIEBitmap& b) {
    return cv::Mat(b.Height(), b.Width(), CV_8UC1, const_cast<std::uint8_t*>(b.Bits()), std::size_t(b.RowLen()));
}

// Even-odd fill of a polygon, sampling pixel centres.
void fillPolygon(TIEBitmap& mask, const std::vector<TPoint>& pts) {
    const int n = int(pts.size());
    // This also keeps pts[0] below from being read on an empty list. The mask stays blank, so with
    // iespReplace the old selection is cleared.
    if (n < 3) return;
    int minY = pts[0].Y, maxY = pts[0].Y;
    for (const TPoint& p : pts) {
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    minY = std::max(minY, 0);
    maxY = std::min(maxY, mask.Height() - 1);
    std::vector<double> xs;
    for (int y = minY; y <= maxY; ++y) {
        // Vertices have whole coordinates, so a scan line at y + 0.5 cannot pass through one. Each
        // row therefore meets an even number of edges, and the sorted crossings pair up cleanly.
        const double cy = y + 0.5;
        xs.clear();
        for (int i = 0; i < n; ++i) {
            const TPoint& a = pts[i];
            const TPoint& b = pts[(i + 1) % n];
            // Both ends on the same side means no crossing. This also skips horizontal edges,
            // which would make the division below divide by zero.
            if ((a.Y <= cy) == (b.Y <= cy)) continue;
            xs.push_back(a.X + (cy - a.Y) * double(b.X - a.X) / double(b.Y - a.Y));
        }
        std::sort(xs.begin(), xs.end());
        std::uint8_t* row = mask.ScanLine(y);
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Pixels whose centre x + 0.5 lies in [xs[k], xs[k+1]).
            const int x0 = std::max(0, int(std::ceil(xs[k] - 0.5)));
            // Crossings at 2.5 and 5.5 give x0 = ceil(2.0) = 2 and x1 = ceil(5.0) = 5, so pixels 2
            // to 4 are filled. A centre on the left crossing counts and one on the right does not,
            // so two polygons sharing an edge do not both take the pixel.
            const int x1 = std::min(mask.Width(), int(std::ceil(xs[k + 1] - 0.5)));
            if (x1 > x0) std::memset(row + x0, 255, std::size_t(x1 - x0));
        }
    }
}

}  // namespace

TIESelection::TIESelection() = default;
TIESelection::~TIESelection() = default;

void TIESelection::SetImageSize(int width, int height) {
    // The same size keeps both the selection and its feather, so repeated calls are harmless.
    if (m_mask.PixelFormat() == ie8g && m_mask.Width() == width && m_mask.Height() == height) return;
    // Asked before the mask is reallocated, since afterwards the old selection is gone. OnChange
    // is then raised only if something was selected.
    const bool had = Selected();
    m_hard.reset();
    if (width <= 0 || height <= 0 || !m_mask.Allocate(width, height, ie8g)) m_mask.FreeImage();
    if (had) changed();
}

bool TIESelection::Selected() const {
    if (m_mask.IsEmpty()) return false;
    return cv::countNonZero(matOf(m_mask)) > 0;
}

void TIESelection::Deselect() {
    // Without this, a later feather radius of 0 would bring the removed selection back.
    m_hard.reset();
    if (m_mask.IsEmpty()) return;
    std::memset(m_mask.Bits(), 0, m_mask.ByteSize());
    changed();
}

// Both bitmaps must be grey and of the same size: m only wraps m_mask's memory, and OpenCV would
// give m a new buffer on a mismatch, leaving m_mask unchanged. Rows run bottom-up in both, so they
// line up without a flip.
void TIESelection::combine(const TIEBitmap& shape, TIESelectionOp op) {
    m_hard.reset();
    cv::Mat m = matOf(m_mask);
    const cv::Mat s = matOf(shape);
    switch (op) {
    case iespReplace: s.copyTo(m); break;
    case iespAdd: cv::max(m, s, m); break;
    // Soft values survive the merge: adding 60 to 100 keeps the larger, 100, while subtracting 60
    // from 200 leaves 140. Subtraction stops at 0 instead of wrapping round.
    case iespSubtract: cv::subtract(m, s, m); break;
    }
    changed();
}

void TIESelection::SelectRect(const TRect& r, TIESelectionOp op) {
    if (m_mask.IsEmpty()) return;
    TIEBitmap shape(m_mask.Width(), m_mask.Height(), ie8g);
    // Normalizing accepts a rectangle dragged in either direction, and the clip keeps the memset
    // inside the row. Right and Bottom are exclusive, so columns 2 to 5 fill pixels 2, 3 and 4.
    const TRect c = r.Normalized().Intersected(TRect(0, 0, shape.Width(), shape.Height()));
    for (int y = c.Top; y < c.Bottom; ++y) std::memset(shape.ScanLine(y) + c.Left, 255, std::size_t(c.Width()));
    combine(shape, op);
}

void TIESelection::SelectEllipse(const TRect& r0, TIESelectionOp op) {
    if (m_mask.IsEmpty()) return;
    TIEBitmap shape(m_mask.Width(), m_mask.Height(), ie8g);
    const TRect r = r0.Normalized();
    const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    const double rx = r.Width() / 2.0, ry = r.Height() / 2.0;
    if (rx > 0 && ry > 0) {
        const int y0 = std::max(0, r.Top), y1 = std::min(shape.Height(), r.Bottom);
        for (int y = y0; y < y1; ++y) {
            const double dy = (y + 0.5 - cy) / ry;
            const double q = 1.0 - dy * dy;
            if (q <= 0) continue;
            // Half the ellipse's width at this row's centre. For a 4 by 4 rectangle at (0, 0), row
            // 0 has dy = -0.75 and half = 1.32, which gives x0 = 1 and x1 = 3, so pixels 1 and 2
            // are filled; row 1 fills all four.
            const double half = rx * std::sqrt(q);
            // Pixels whose centre lies strictly inside the ellipse.
            const int x0 = std::max(0, int(std::floor(cx - half - 0.5)) + 1);
            const int x1 = std::min(shape.Width(), int(std::ceil(cx + half - 0.5)));
            if (x1 > x0) std::memset(shape.ScanLine(y) + x0, 255, std::size_t(x1 - x0));
        }
    }
    combine(shape, op);
}

void TIESelection::SelectPolygon(const std::vector<TPoint>& points, TIESelectionOp op) {
    if (m_mask.IsEmpty()) return;
    TIEBitmap shape(m_mask.Width(), m_mask.Height(), ie8g);
    fillPolygon(shape, points);
    combine(shape, op);
}

void TIESelection::SelectMask(const TIEBitmap& mask, TIESelectionOp op) {
    if (m_mask.IsEmpty() || mask.PixelFormat() != ie8g) return;
    if (mask.Width() == m_mask.Width() && mask.Height() == m_mask.Height()) {
        combine(mask, op);
        return;
    }
    TIEBitmap shape(m_mask.Width(), m_mask.Height(), ie8g);
    // A mask of another size is lined up at (0, 0). Where it does not reach, the shape stays 0, so
    // iespReplace deselects there and iespAdd changes nothing.
    mask.CopyRectTo(shape, 0, 0, 0, 0, mask.Width(), mask.Height());
    combine(shape, op);
}

bool TIESelection::SelectMagicWand(const TIEBitmap& image, int x, int y, int tolerance, TIEMagicWandMode mode,
                                   bool maxFilter, TIESelectionOp op) {
    // A size change drops the old selection before the wand runs, so iespAdd then has nothing
    // earlier to add to.
    if (image.Width() != m_mask.Width() || image.Height() != m_mask.Height()) SetImageSize(image.Width(), image.Height());
    TIEBitmap shape;
    if (!TIEMagicWand::Select(image, x, y, tolerance, mode, maxFilter, shape)) return false;
    combine(shape, op);
    return true;
}

void TIESelection::InvertSelection() {
    if (m_mask.IsEmpty()) return;
    // Each value v becomes 255 - v, soft edges included, so 100 turns into 155. The unfeathered
    // copy would no longer match and has to go.
    m_hard.reset();
    cv::Mat m = matOf(m_mask);
    cv::bitwise_not(m, m);
    changed();
}

void TIESelection::MakeSelectionFeather(double radius) {
    if (m_mask.IsEmpty()) return;
    // Written as a negation so that NaN also takes this path and removes the feather.
    if (!(radius > 0.0)) {
        if (!m_hard) return;
        m_mask = std::move(*m_hard);
        m_hard.reset();
        changed();
        return;
    }
    // Only the first feathering takes the copy. Later ones start from it again, so a radius of 10
    // followed by 3 gives the same edge as 3 alone instead of blurring twice.
    if (!m_hard) {
        m_hard = std::make_unique<TIEBitmap>();
        m_hard->Assign(m_mask);
    }
    // The cap comes before the conversion to int, which an infinite or huge radius would overflow.
    radius = std::min(radius, 1000.0);
    const cv::Mat hard = matOf(*m_hard);
    cv::Mat blurred;
    // The kernel must be odd to have a centre pixel: a radius of 2.5 gives k = 7 and sigma = 1.25.
    // The true Gaussian is used up to a radius of 15, where k is 31.
    const int k = 2 * int(std::ceil(radius)) + 1;
    const double sigma = radius / 2.0;
    if (k <= 31) {
        // Replicating the border treats the selection as running on past the image, so it does not
        // fade where it touches the image's edge.
        cv::GaussianBlur(hard, blurred, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
    } else {
        // Wide radii: three box blurs of the same variance, whose cost does not grow with
        // the radius (a true Gaussian of radius 1000 takes minutes on a large image).
        int box = int(std::lround(std::sqrt(4.0 * sigma * sigma + 1.0)));
        // Three boxes of width b have a variance of (b * b - 1) / 4, which solved for b gives the
        // formula above. Radius 20 has sigma 10, so b = sqrt(401) rounds to 20 and becomes 21; an
        // even box would shift the edge to one side.
        if (box % 2 == 0) ++box;
        cv::blur(hard, blurred, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::blur(blurred, blurred, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::blur(blurred, blurred, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    }
    // The soft edge stays inside the outline: nothing outside becomes selected.
    cv::Mat m = matOf(m_mask);
    // A pixel that was 0 stays 0, and one of 255 whose blurred value is 140 becomes 140. The
    // result goes straight into m_mask, because m already has the right size and type.
    cv::min(hard, blurred, m);
    changed();
}

void TIESelection::SaveSelection() {
    Saved s;
    s.mask.Assign(m_mask);
    // The unfeathered form is saved too, so a feather can still be taken off after a restore. An
    // empty mask is pushed as well, which keeps save and restore calls paired.
    if (m_hard) {
        s.hard = std::make_unique<TIEBitmap>();
        s.hard->Assign(*m_hard);
    }
    m_saved.push_back(std::move(s));
}

void TIESelection::placeInto(const TIEBitmap& source, TIEBitmap& dest) const {
    // Back at its own bitmap position, clipped to the current image.
    if (dest.IsEmpty()) return;
    // Cleared first because the source may be smaller. A 100 by 100 mask put into 150 by 80 fills
    // columns 0 to 99 and leaves 100 to 149 unselected.
    std::memset(dest.Bits(), 0, dest.ByteSize());
    if (!source.IsEmpty()) source.CopyRectTo(dest, 0, 0, 0, 0, source.Width(), source.Height());
}

bool TIESelection::RestoreSelection(bool remove, TIERestoreSelectionOption) {
    if (m_saved.empty()) return false;
    Saved& s = m_saved.back();
    if (m_mask.IsEmpty()) SetImageSize(s.mask.Width(), s.mask.Height());
    // Compared after the possible resize above, so an empty mask that has just taken the saved
    // size counts as equal.
    const bool sameSize = s.mask.Width() == m_mask.Width() && s.mask.Height() == m_mask.Height();
    placeInto(s.mask, m_mask);
    m_hard.reset();
    // m_hard must match the mask's size, because feathering combines the two pixel by pixel. After
    // a size change the soft mask itself becomes the base and Feathered is false.
    if (s.hard && sameSize) {
        m_hard = std::make_unique<TIEBitmap>();
        m_hard->Assign(*s.hard);
    }
    if (remove) m_saved.pop_back();
    changed();
    return true;
}

void TIESelection::DiscardSavedSelection() {
    if (!m_saved.empty()) m_saved.pop_back();
}

TRect TIESelection::GetSelectedRect() const {
    if (m_mask.IsEmpty()) return TRect();
    const cv::Mat m = matOf(m_mask);
    const cv::Rect b = cv::boundingRect(m);
    if (b.width == 0 || b.height == 0) return TRect();
    // Mat rows are bottom-up.
    const int top = m_mask.Height() - (b.y + b.height);
    // With a height of 100, bitmap rows 10 to 19 are Mat rows 80 to 89, so top = 100 - (80 + 10) =
    // 10. Right and bottom are exclusive.
    return TRect(b.x, top, b.x + b.width, top + b.height);
}

bool TIESelection::IsPointInsideSelection(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_mask.Width() || y >= m_mask.Height()) return false;
    return m_mask.ScanLine(y)[x] != 0;
}

std::int64_t TIESelection::SelectionArea() const {
    // A feathered pixel counts as a whole one, whatever its value.
    return m_mask.IsEmpty() ? 0 : cv::countNonZero(matOf(m_mask));
}

std::vector<std::vector<TPoint>> TIESelection::Outlines() const {
    std::vector<std::vector<TPoint>> result;
    if (m_mask.IsEmpty()) return result;
    cv::Mat bin;
    cv::threshold(matOf(m_mask), bin, 0, 255, cv::THRESH_BINARY);
    // Threshold wrote into its own buffer, so flipping in place leaves m_mask alone. Contour y
    // values now equal bitmap rows.
    cv::flip(bin, bin, 0);  // upright
    std::vector<std::vector<cv::Point>> contours;
    // RETR_LIST returns outer edges and holes alike, without nesting. CHAIN_APPROX_SIMPLE keeps
    // only the end points of straight runs, so a filled rectangle gives four points.
    cv::findContours(bin, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    result.reserve(contours.size());
    for (const auto& c : contours) {
        std::vector<TPoint> poly;
        poly.reserve(c.size());
        for (const cv::Point& p : c) poly.push_back(TPoint(p.x, p.y));
        result.push_back(std::move(poly));
    }
    return result;
}

double TIESelection::SelectionPerimeter() const {
    double total = 0;
    for (const auto& poly : Outlines()) {
        std::vector<cv::Point> c;
        c.reserve(poly.size());
        for (const TPoint& p : poly) c.emplace_back(p.X, p.Y);
        // The outline runs through the centres of the border pixels, so a block 3 wide and 2 high
        // measures 2 + 1 + 2 + 1 = 6 and a single pixel measures 0.
        total += cv::arcLength(c, true);
    }
    return total;
}

QImage TIESelection::CopySelected(const TIEBitmap& source, int sourceX, int sourceY, bool withAlpha) const {
    const TRect r = GetSelectedRect();
    if (r.IsEmpty() || source.PixelFormat() != ie24RGB) return QImage();
    QImage out(r.Width(), r.Height(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    const TIEBitmap* alpha = withAlpha ? source.AlphaChannelOrNull() : nullptr;
    for (int y = r.Top; y < r.Bottom; ++y) {
        const int sy = y - sourceY;
        if (sy < 0 || sy >= source.Height()) continue;
        const std::uint8_t* m = m_mask.ScanLine(y);
        const std::uint8_t* s = source.ScanLine(sy);
        const std::uint8_t* a = alpha ? alpha->ScanLine(sy) : nullptr;
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y - r.Top));
        for (int x = r.Left; x < r.Right; ++x) {
            const int sx = x - sourceX;
            if (!m[x] || sx < 0 || sx >= source.Width()) continue;
            // Adding 127 rounds to nearest: 100 * 201 / 255 is 78.8 and gives 79. Without an alpha
            // channel the mask value is used as it is.
            const int av = a ? (m[x] * a[sx] + 127) / 255 : m[x];
            // Source pixels hold blue, green, red in that order, hence the reversed indexes. The
            // colours are not multiplied by alpha, as Format_ARGB32 expects.
            o[x - r.Left] = qRgba(s[sx * 3 + 2], s[sx * 3 + 1], s[sx * 3], av);
        }
    }
    return out;
}

// Only the current mask is written. A feather is stored as its soft values, so after loading it
// can no longer be taken off.
QByteArray TIESelection::SaveToBytes() const { return TIESelectionFile::Write(m_mask); }

bool TIESelection::LoadFromBytes(const QByteArray& data, TIERestoreSelectionOption) {
    TIEBitmap loaded;
    // Reading into a separate bitmap keeps the current selection and feather when the data is
    // refused.
    if (!TIESelectionFile::Read(data, loaded)) return false;
    m_hard.reset();
    if (m_mask.IsEmpty()) {
        if (loaded.IsEmpty()) return true;
        m_mask = std::move(loaded);
    } else {
        // Once the mask has a size, that size wins over the stored one. Data holding an empty
        // selection therefore clears the mask here.
        placeInto(loaded, m_mask);
    }
    changed();
    return true;
}

bool TIESelection::SaveToStream(QIODevice& stream) const {
    const QByteArray b = SaveToBytes();
    // A length first, so a selection can sit inside a longer stream.
    const quint32 n = quint32(b.size());
    char len[4];
    qToLittleEndian(n, len);
    return stream.write(len, 4) == 4 && stream.write(b) == b.size();
}

bool TIESelection::LoadFromStream(QIODevice& stream, TIERestoreSelectionOption option) {
    char len[4];
    if (stream.read(len, 4) != 4) return false;
    const quint32 n = qFromLittleEndian<quint32>(len);
    // The length comes from the stream, so it is limited before that many bytes are requested.
    if (n > quint32(TIESelectionFile::HeaderSize) + quint32(TIEBitmap::MaxPixels)) return false;
    const QByteArray b = stream.read(qint64(n));
    if (b.size() != qsizetype(n)) return false;
    return LoadFromBytes(b, option);
}

bool TIESelection::SaveSelectionToFile(const QString& fileName, QString* error) const {
    return TSafeFile::WriteFile(fileName, SaveToBytes(), error);
}

bool TIESelection::LoadSelectionFromFile(const QString& fileName, TIERestoreSelectionOption option) {
    // Only a regular file, and none far beyond any real selection file.
    QByteArray bytes;
    if (TRegularFile::Read(fileName, qint64(TIESelectionFile::HeaderSize) + TIEBitmap::MaxPixels, bytes) != TRegularFile::Ok)
        return false;
    return LoadFromBytes(bytes, option);
}

// Callers come here after finishing their own edits, so a handler can read the mask and Feathered
// in their new state. Writing through SelectionMask() does not raise OnChange.
void TIESelection::changed() {
    if (OnChange) OnChange();
}
