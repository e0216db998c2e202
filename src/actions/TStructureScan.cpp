/*
 * Looks for the direction or shape of picture structure around a pixel. The constructor chooses a
 * source picture and the map to scan. RadarScan sweeps straight lines all round a point and
 * reports the end of the line that differs least from the centre. MomentScan, which needs
 * SetMomentWindow first, fills a window with colour similarity and derives a stroke from its
 * moments. Both leave their results and working state in members, so an object can run only one
 * scan at a time.
 */
#include "TStructureScan.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

bool sameSize(const TQlImage* a, const TImageContainer* c) {
    // A null or empty image counts as a mismatch, but c is dereferenced and must not be null.
    return a && a->Bitmap && !a->Bitmap->IsEmpty() && a->Bitmap->Width() == c->Width &&
           a->Bitmap->Height() == c->Height;
}

// An assistant image usable as a scan map: 8-bit grey and of the layer's size.
bool usableMap(const TQlImage* a, const TImageContainer* c) {
    return sameSize(a, c) && a->Bitmap->PixelFormat() == ie8g;
}

}  // namespace

TStructureScan::TStructureScan(TImageContainer* container, TStructureSelection selection, TDataKeeper* keeper,
                               bool useSidekick)
    : Container(container), Keeper(keeper), Selection(selection) {
    Source = container ? container->Image : nullptr;
    // A sidekick of another size or depth would be read outside its pixels.
    if (useSidekick && container && sameSize(container->SidekickImage, container) &&
        container->SidekickImage->Bitmap->PixelFormat() == ie24RGB)
        Source = container->SidekickImage;
    // Without a container Source is null, so the container may be used freely below. On this
    // return Map stays unset and the scans find nothing.
    if (!Source || !Source->Bitmap || Source->Bitmap->IsEmpty()) return;

    if (selection == ssMoments) {
        // The moment scan compares colours, so it reads the source itself rather than a grey map.
        Map = new TQlImage(Source->Bitmap, mhBorrow);
        return;
    }
    if (selection == ssMask && usableMap(container->MaskImage, container))
        Map = new TQlImage(container->MaskImage->Bitmap, mhBorrow);
    else if (selection == ssContour && usableMap(container->ContourImage, container))
        Map = new TQlImage(container->ContourImage->Bitmap, mhBorrow);
    else if (TIEBitmap* grey = createGmap())
        Map = new TQlImage(grey, mhOwn);
    LineScan = &TStructureScan::lineScanSingle;
}

TStructureScan::~TStructureScan() {
    delete Map;
    delete MomentWindow;
    freeLines();
    if (Selection == ssMoments && m_statisticsBound) ippReleaseStatistics();
}

TIEBitmap* TStructureScan::createGmap() {
    if (!Source || !Source->Bitmap || Source->Bitmap->IsEmpty()) return nullptr;
    auto* grey = new TIEBitmap();
    // Works on a copy, so the conversion leaves the source picture unchanged. The caller owns the
    // result.
    grey->Assign(*Source->Bitmap);
    TImageEnProc proc(grey);
    if (grey->PixelFormat() != ie8g) {
        proc.ConvertToGray();
        proc.ConvertTo8Gray();
    }
    if (grey->PixelFormat() != ie8g) {
        delete grey;
        return nullptr;
    }
    return grey;
}

void TStructureScan::freeLines() {
    for (Line& l : Lines) delete[] l.points;
    Lines.clear();
    LineCount = 0;
    LineCapacity = 0;
}

void TStructureScan::createSweepCollecton(int radius) {
    freeLines();
    Radius = 0;
    if (radius <= 0) return;
    // The lines end along an eighth of a circle, so its arc length, rounded up, bounds their
    // number: radius 10 gives 7.85, hence 8.
    LineCapacity = int(std::ceil(radius * 45.0 * std::numbers::pi / 180.0));
    Lines.reserve(std::size_t(LineCapacity));
    int x = radius, y = 0, d = 1 - radius;
    // Midpoint circle walk from the x axis to the diagonal, with the sign of d deciding whether x
    // steps in. Radius 10 visits (10,0), (10,1), (10,2), (10,3), (9,4), (9,5), (8,6) and (7,7).
    while (x >= y) {
        int x0 = 0, y0 = 0, x1 = x, y1 = y, count = 0;
        const TkrePoint* pts = kreUtilGetLinePoints(&x0, &y0, &x1, &y1, &count);
        Line line;
        if (pts && count > 0) {
            line.count = count;
            line.points = new TPoint[std::size_t(count)];
            for (int i = 0; i < count; ++i) line.points[i] = TPoint(pts[i].X, pts[i].Y);
        }
        Lines.push_back(line);
        LineCount = int(Lines.size());
        if (LineCount >= LineCapacity) break;
        y += 1;
        if (d < 0) {
            d += 2 * y + 1;
        } else {
            x -= 1;
            d += 2 * (y - x) + 2;
        }
    }
    // radialSweep compares this with the wanted radius to decide on a rebuild, so it is set only
    // once the lines are complete.
    Radius = radius;
}

unsigned char TStructureScan::mapAt(int x, int y) const {
    const TIEBitmap* b = Map->Bitmap;
    const int w = b->Width(), h = b->Height();
    x = std::clamp(x, 0, w - 1);
    // y counts upwards from the last row: in a map 100 high, y = 0 reads row 99. Coordinates
    // outside the map read the nearest edge pixel.
    const int row = std::clamp(h - 1 - y, 0, h - 1);
    return Map->Pixels[std::size_t(row) * std::size_t(Map->RowStride) + std::size_t(x)];
}

void TStructureScan::RadarScan(int x, int y, int radius, double* dx, double* dy, bool successive) {
    if (Selection == ssMoments) {
        *dx = *dy = 0;
        return;
    }
    radialSweep(x, y, radius, dx, dy, successive);
}

void TStructureScan::radialSweep(int x, int y, int radius, double* dx, double* dy, bool successive) {
    *dx = *dy = 0;
    // Start values far above what a line of ordinary length can reach at 255 per pixel, so the
    // first line scanned takes the lead. If every line is skipped, the result stays (0, 0).
    BestSum = BestSuccSum = 99999999;
    BestX = BestY = 0;
    if (!Map || !LineScan) return;
    m_centre = mapAt(x, y);
    CenterPixel = &m_centre;
    if (radius != Radius) createSweepCollecton(radius);
    // The stored lines fill one octant; swapping the axes and flipping signs spreads them over the
    // full circle. Lines on an axis or the diagonal come up twice, which changes nothing because a
    // repeat has equal sums.
    static const struct {
        bool swap;
        int sx, sy;
    } placements[8] = {{false, 1, 1},  {false, -1, -1}, {false, 1, -1}, {false, -1, 1},
                       {true, 1, 1},   {true, -1, -1},  {true, 1, -1},  {true, -1, 1}};
    for (const Line& l : Lines) {
        if (l.count <= 0) continue;
        CurrentLine = l.points;
        CurrentCount = l.count;
        for (const auto& p : placements) (this->*LineScan)(x, y, p.swap, successive, p.sx, p.sy);
    }
    *dx = BestX;
    *dy = BestY;
    // Kept for the next call: a sweep with successive set avoids lines that end near the way it
    // came.
    ReverseX = -BestX;
    ReverseY = -BestY;
}

void TStructureScan::lineScanSingle(int x, int y, bool swap, bool check, int sx, int sy) {
    const TPoint& last = CurrentLine[CurrentCount - 1];
    // The end point after placement: (10, 3) with swap, sx = 1 and sy = -1 becomes (-3, 10).
    const int ea = swap ? last.Y * sy : last.X * sx;
    const int eb = swap ? last.X * sx : last.Y * sy;
    // Only lines whose end is near the reverse point on both axes are skipped, so the excluded
    // area is a square.
    if (check && std::abs(ReverseX - ea) < ReverseRadius && std::abs(ReverseY - eb) < ReverseRadius) return;
    const int c = *CenterPixel;
    int prev = c;
    int sc = 0, ss = 0;
    const TIEBitmap* b = Map->Bitmap;
    const int w = b->Width(), h = b->Height();
    const std::size_t stride = std::size_t(Map->RowStride);
    const unsigned char* px = Map->Pixels;
    // prev already holds the centre value, so the walk begins at the second point.
    for (int i = 1; i < CurrentCount; ++i) {
        const TPoint& p = CurrentLine[i];
        const int a = swap ? p.Y * sy : p.X * sx;
        const int bb = swap ? p.X * sx : p.Y * sy;
        const int cx = std::clamp(x + a, 0, w - 1);
        const int row = std::clamp(h - 1 - (y + bb), 0, h - 1);
        const int v = px[std::size_t(row) * stride + std::size_t(cx)];
        // sc measures distance from the centre value and ss the roughness along the line. With
        // centre 100 and pixels 110, 120, 110, sc is 40 and ss is 30.
        sc += std::abs(v - c);
        ss += std::abs(v - prev);
        prev = v;
    }
    if (sc < BestSum) {
        BestSum = sc;
        BestSuccSum = ss;
        BestX = ea;
        BestY = eb;
    } else if (sc == BestSum && ss < BestSuccSum && Keeper && Keeper->AutoBrushSettings &&
               Keeper->AutoBrushSettings->RadarScanSuc) {
        // On equal sc the smoother line wins, but only when the keeper's settings ask for it.
        BestSuccSum = ss;
        BestX = ea;
        BestY = eb;
    }
}

void TStructureScan::SetMomentWindow(int width, int height) {
    delete MomentWindow;
    MomentWindow = nullptr;
    // The statistics were bound to the old window's pixels, so window and binding are always
    // replaced together. A size of zero or less leaves neither, and MomentScan then returns false.
    if (m_statisticsBound) ippReleaseStatistics();
    m_statisticsBound = false;
    WindowWidth = width;
    WindowHeight = height;
    if (width <= 0 || height <= 0) return;
    auto* bitmap = new TIEBitmap(width, height, ie8g);
    MomentWindow = new TQlImage(bitmap, mhOwn);
    m_statisticsBound = ippInitStatisticsAux(0, MomentWindow->Pixels, width, height, 4);
}

bool TStructureScan::MomentScan(int x, int row, double tolerance) {
    if (!Map || !Container || !MomentWindow || !m_statisticsBound) return false;
    const int W = Map->Bitmap->Width(), H = Map->Bitmap->Height();
    // Here row is a direct row index from the start of the pixels, not counted from the far end as
    // y is in RadarScan.
    if (x < 0 || row < 0 || x > W - 1 || row > H - 1) return false;
    const std::size_t stride = std::size_t(Map->RowStride);
    const unsigned char* src = Map->Pixels;
    const unsigned char* c = src + std::size_t(row) * stride + std::size_t(x) * 3;
    const int hw = WindowWidth >> 1, hh = WindowHeight >> 1;
    // The window is centred on x but pushed back by what hangs over the right edge, then held at
    // 0. With W = 100, a window 20 wide and x = 95, the overhang is 5 and L is 80, covering 80 to
    // 99. T works the same way for rows.
    const int L = std::max(0, x - hw - std::max(0, x + hw - W));
    const int T = std::max(0, row - hh - std::max(0, row + hh - H));
    const bool logFall = Keeper && Keeper->AutoBrushSettings && Keeper->AutoBrushSettings->MomentLogFall;
    const double tol2 = tolerance * tolerance;
    const std::size_t wstride = std::size_t(MomentWindow->RowStride);
    for (int j = 0; j < WindowHeight; ++j) {
        unsigned char* out = MomentWindow->Pixels + std::size_t(j) * wstride;
        const int sr = T + j;
        for (int i = 0; i < WindowWidth; ++i) {
            const int sx = L + i;
            // Cells beyond the picture, when the window is larger than it, count as empty.
            // Rejecting a tolerance of zero or less also avoids dividing by tol2 = 0.
            if (sx >= W || sr >= H || tolerance <= 0) {
                out[i] = 0;
                continue;
            }
            const unsigned char* p = src + std::size_t(sr) * stride + std::size_t(sx) * 3;
            const int d0 = int(c[0]) - p[0], d1 = int(c[1]) - p[1], d2 = int(c[2]) - p[2];
            const double dd = double(d0 * d0 + d1 * d1 + d2 * d2);
            if (std::sqrt(dd) > tolerance) {
                out[i] = 0;
                continue;
            }
            // The weight falls with the square of the colour distance: at tolerance 20 a distance
            // of 10 gives 0.75 * 255, stored as 191.
            double weight = (1.0 - dd / tol2) * 255.0;
            if (logFall) {
                const double r = std::sqrt(double(sx - x) * (sx - x) + double(sr - row) * (sr - row));
                // Distances up to 1 are left alone, since the logarithm is zero or negative there.
                // At distance 10 a weight of 191.25 drops to 57.
                if (r > 1) weight /= (1.0 + std::log(r));
            }
            out[i] = weight > 0 ? static_cast<unsigned char>(std::min(255.0, weight)) : 0;
        }
    }
    if (!getImageMoments()) return false;
    if (Moments.Width > 0 && Moments.Length > 0) {
        // The moments are in window coordinates; L and T bring them back to the picture. Entry 0
        // is the centre, entries 1 and 2 the two ends half a length away along the angle.
        const double cx = L + Moments.CenterX, cy = T + Moments.CenterY;
        const double hx = Moments.Length / 2 * std::cos(Moments.Angle);
        const double hy = Moments.Length / 2 * std::sin(Moments.Angle);
        StrokeX[0] = cx;
        StrokeY[0] = cy;
        StrokeX[1] = cx - hx;
        StrokeY[1] = cy - hy;
        StrokeX[2] = cx + hx;
        StrokeY[2] = cy + hy;
        return true;
    }
    return false;
}

bool TStructureScan::getImageMoments() {
    structMomentData& m = Moments;
    try {
        if (!ippComputeMoments(nullptr, 1)) {
            m.Angle = 0;
            return false;
        }
        for (int a = 0; a <= 2; ++a)
            for (int b = 0; b <= 2; ++b) {
                // Moments above third order are not requested; in this range only [2][2] is
                // affected and is set to 0.
                m.M[a][b] = (a + b <= 3) ? ippGetMoment(a, b, 0, 0) : 0;
                m.U[a][b] = (a + b <= 3) ? ippGetMoment(a, b, 0, 3) : 0;
            }
    } catch (...) {
        m.Angle = 0;
        return false;
    }
    const double m00 = m.M[0][0];
    // A window with practically no weight has no centre, and the divisions below would fail.
    if (m00 < 0.001) {
        m.Angle = 0;
        return false;
    }
    m.CenterX = m.M[1][0] / m00;
    m.CenterY = m.M[0][1] / m00;
    // Variances along x and y and their covariance, taken about the centre of weight.
    const double sxx = m.M[2][0] / m00 - m.CenterX * m.CenterX;
    const double syy = m.M[0][2] / m00 - m.CenterY * m.CenterY;
    const double sxy = m.M[1][1] / m00 - m.CenterX * m.CenterY;
    // s is the difference between the variances along the two main axes, so sum minus s is twice
    // the smaller one and sum plus s twice the larger.
    const double s = std::sqrt((2 * sxy) * (2 * sxy) + (sxx - syy) * (sxx - syy));
    // A uniform side of length a has variance a * a / 12, so six times the doubled variance is the
    // side squared. A 4 by 12 block has variances 1.33 and 12, giving 16 and 144, hence width 4
    // and length 12. Rounding can push wr slightly below zero, which the next line turns into 0.
    const double wr = 6 * (sxx + syy - s);
    m.Width = wr > 0 ? std::sqrt(wr) : 0;
    const double lr = 6 * (sxx + syy + s);
    m.Length = lr > 0 ? std::sqrt(lr) : 0;
    // Equal spreads would divide by zero below, so the angle is fixed at a quarter turn.
    if (m.U[2][0] == m.U[0][2]) {
        m.Angle = std::numbers::pi / 2;
    } else {
        m.Angle = 0.5 * std::atan(2 * m.U[1][1] / (m.U[2][0] - m.U[0][2]));
        // Half the arctangent lies within an eighth of a turn of the x axis. When the spread along
        // y is larger, a quarter turn moves the angle to the long axis: an upright shape with
        // U[1][1] = 0 goes from 0 to pi/2.
        if (m.U[0][2] > m.U[2][0]) m.Angle += (m.Angle <= 0) ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    }
    return true;
}
