#pragma once

#include "GreyImage.h"
#include "PaintExport.h"
#include "PaintRect.h"
#include "PieceLength.h"

#include <cstdint>
#include <vector>

// The coverage of a round tip dragged along a straight piece of path: the limit
// of infinitely dense dabs. Each pixel takes its value from its distance to the
// piece, so a soft stroke is as smooth as its profile whatever the dab step,
// and the centre may lie anywhere between pixels (pixel (x, y) has its centre
// at (x, y)).
class KRE_PAINT_EXPORT SweepMask {
public:
    // The round tip's profile: value over the distance from the centre in
    // units of the radius (0 = centre, 1 = rim), and how wide its rim's
    // anti-aliasing ramp is in pixels (1 for a crisp edge, more for a blurred one).
    // The quadratic falloff over the distance from the centre (0..1): flat at
    // the centre, so a stroke has no ridge along its middle, and easing into
    // the rim.
    static double quadraticFalloff(double t)
    {
        const double q = 1.0 - t * t;
        return q > 0.0 ? q * q : 0.0;
    }

    struct Profile {
        std::vector<uint8_t> values;   // kSteps + 1 entries over 0..1
        double rimWidth = 1.0;
        static constexpr int kSteps = 4096;

        // Neon falloffs: 0 linear (`linear` % of the radius stays full),
        // 1 quadratic, 2 cosine with a full shoulder of `trig` %.
        static Profile neon(int falloff, int linear, int trig);
        // A hard disc whose rim is softened over `blur` extra pixels.
        static Profile hard(int blur = 0);

        // The value over the squared distance for one radius, rim included,
        // kept while the radius stays the same.
        mutable std::vector<uint8_t> lut;
        mutable double lutRadius = -1.0;
        mutable double lutScale = 0.0;   // entries per squared pixel
        // lut and three zero bytes after it, so that any entry can be read
        // as the low byte of four (eight entries at once).
        mutable std::vector<uint8_t> lutPadded;
        void prepare(double r) const;
        struct RowSpan { int x0, x1; };
        mutable std::vector<RowSpan> spans;   // working rows of render()
        mutable std::vector<int32_t> pixelList;   // working pixels of render()

        // A round end about a whole pixel, for one radius and level: the
        // value at every offset within discHalf pixels, rows top to bottom.
        // A free-hand stroke draws its end at every report of the pointer,
        // always about the point reported; the values come from here.
        mutable std::vector<uint8_t> disc;
        mutable int discHalf = -1;
        mutable double discRadius = -1.0;
        mutable int discLevel = -1;
        // Makes disc hold the values for the prepared radius and level;
        // false when the disc would be too large to keep.
        bool prepareDisc(double r, int level, int half) const;
        static constexpr int kMaxDiscHalf = 600;
    };

    // Renders the piece (ax, ay) -> (bx, by) of radius r into out, scaled by
    // level (0-255), cut to clip; out's pixel (i, j) lies on (left + i, top + j).
    // The piece's sides always; its start: the whole round end when joinDir is
    // null, else only the wedge a turn opens beyond the end of the piece before
    // (joinDir is that piece's unit direction); its round end only with endCap.
    // A piece of zero length with joinDir paints the half disc ahead of it.
    // spans receives, for each row of out, the x range [x0, x1) in image
    // coordinates that holds the piece; out is not cleared outside it.
    // Returns false when nothing of the piece lies inside clip.
    static bool render(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                       const double* joinDir, bool endCap, const PaintRect& clip, GreyImage& out, int& left, int& top,
                       std::vector<int>& spans);
    // render(), the piece measured through length (a caller that may have
    // measured it already).
    static bool renderMeasured(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                               const double* joinDir, bool endCap, const PaintRect& clip, GreyImage& out, int& left, int& top,
                               std::vector<int>& spans, PieceLength& length);
    // The box render() would give the piece's mask (image coordinates),
    // without working out its pixels; false where render() paints nothing.
    static bool bounds(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                       const double* joinDir, bool endCap, const PaintRect& clip, PaintRect& box);

    // For a round end alone about (x, y) facing dir (a held end): reach, the
    // box its pixels may take (the disc's box cut to clip), and the edge of
    // the box bounds() gives on the side it faces across (its right edge
    // facing right, its left edge facing left), from its middle rows alone.
    // False where the edge cannot be had so (the end faces straight up or
    // down, or its middle rows are cut off); bounds() then gives the box.
    static bool heldEndEdge(double x, double y, double r, const Profile& profile, const double dir[2], const PaintRect& clip,
                            PaintRect& reach, int& edge);

    // Whether a piece's rows may be worked out four at a time, and a narrow
    // piece's pixels eight at a time across its rows, where the processor
    // can (on by default); off, rows one by one and pixels row by row. The
    // results are the same; the tests compare the two.
    static void allowWideVectors(bool on);

private:
    // render(); with pixels false only out's size, left and top are set
    // (out's pixels and spans are left as they are).
    static bool sweep(double ax, double ay, double bx, double by, double r, const Profile& profile, int level,
                      const double* joinDir, bool endCap, const PaintRect& clip, GreyImage& out, int& left, int& top,
                      std::vector<int>& spans, bool pixels, PieceLength* length = nullptr);
};
