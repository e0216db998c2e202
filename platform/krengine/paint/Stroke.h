#pragma once

#include "BrushTip.h"
#include "ContourClip.h"
#include "ColourScheme.h"
#include "Compositor.h"
#include "DabPainter.h"
#include "DabPlacer.h"
#include "Envelope.h"
#include "PathSmoother.h"
#include "SweepMask.h"
#include "PaintExport.h"
#include "PaintTarget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The brush values a stroke reads at its start (clamped here: records can hold
// anything the program or a brush file wrote).
struct KRE_PAINT_EXPORT StrokeSettings {
    int size = 20;          // diameter in pixels
    int capacity = 100;     // 0-100
    int sizeVary = 0;       // 0-100 %
    int capVary = 0;        // 0-100 %
    int step = 1;           // pixels between dabs
    bool buildUp = false;   // dabs blend over the output instead of the input
    TipSettings tip;
    const GreyImage* tile = nullptr;   // paper grain, tiled in image coordinates
    bool chalk = false;                // a random grain fixed to the image
    ContourClip* contour = nullptr;    // clip to contour, when on
    Envelope sizeEnvelope;             // percentages along the stroke
    Envelope capacityEnvelope;
    SchemeSources scheme;
    CombineOptions combine;
    uint64_t seed = 1;
    bool smoothPath = false;           // free hand: the path is a curve through the points
    // Jitter: copies of the dab within +-jitterRange pixels, jitterLoop of them
    // (at most kMaxJitterCopies), joined by dabs when connected. 0: none.
    int jitterRange = 0;               // 0-200
    int jitterLoop = 1;                // 1-100
    bool jitterConnected = false;
};

// The cost bound of jitter: a jittered dab stamps at most this many copies,
// each joined to the one before by at most kMaxJitterJoins dabs, and the
// jittered dabs lie at least max(step, size / 4) pixels apart along the path;
// so a dab never costs more than 1 + 4 + 4 x 4 = 21 plain tip stamps.
constexpr int kMaxJitterCopies = 4;
constexpr int kMaxJitterJoins = 4;

// One stroke of the draw action: dabs placed along a path, each with its
// size, capacity and colour, composited by a DabPainter. Round tips are swept
// along the path between the dabs (each dab sets the values the path takes
// from there on), hair drags its bristles along the path, and the other tips
// are stamped at the dabs, at sub-pixel positions.
class KRE_PAINT_EXPORT Stroke {
public:
    Stroke(const StrokeSettings& settings, const PaintTarget& target, ZeroedBytes& coverage);

    // Starts the path at (x, y); paints the first dab now when asked to.
    void begin(double x, double y, bool paintFirstDab);
    // Continues the path to (x, y): a straight segment, or with smoothPath a
    // curve through the points.
    void lineTo(double x, double y);
    // Ends the path; a stroke that painted nothing leaves one dab at its start.
    void end();

    // A whole path (a figure's outline), closed back to its first point when
    // asked; figures are never smoothed.
    void paintPath(const std::vector<std::pair<double, double>>& points, bool closed);
    // Called after each piece of a whole path (a filter that works on what
    // the stroke already painted looks again there).
    void setPieceHook(std::function<void()> hook) { m_pieceHook = std::move(hook); }

    // While on, the round end a sweeping stroke paints at the end of the
    // path after each continuation is held back until showEnd() (or the
    // stroke's end) paints it. A reader that asks for it before reading sees
    // exactly the pixels it would have seen, and the stroke leaves the same
    // pixels: the path going on covers a round end again with at least as
    // much. Holds only where paint order cannot show (one colour per run, no
    // contour clip, no colours read about each dab's centre); the touched
    // region grows as if the end were painted.
    void holdRoundEnds(bool on);
    // Paints the round end held back; false when none was.
    bool showEnd();

    // A running stroke takes up new brush values (the brush thread changes
    // size and capacity while the pen is down).
    void takeBrushValues(int size, int capacity, int sizeVary, int capVary);
    // A running stroke goes on with another tip (another slot or brush type).
    void takeTip(const TipSettings& tip);
    int tipType() const { return m_settings.tip.type; }

    DabPainter& painter() { return m_painter; }
    ColourScheme& scheme() { return m_scheme; }
    int pumpIndex() const { return m_tip.pumpIndex(); }
    const StrokeSettings& settings() const { return m_settings; }
    int dabCount() const { return m_dabs; }

    // The dab at (x, y): size and capacity varied, colour from the scheme.
    void dabAt(double x, double y, double direction);

private:
    // What a dab hands on to the path after it.
    struct Values {
        double radius = 0.5;
        int capacity = 100;
        uint8_t colour[3] = {0, 0, 0};
        bool operator==(const Values& o) const
        {
            return radius == o.radius && capacity == o.capacity && colour[0] == o.colour[0] && colour[1] == o.colour[1] &&
                   colour[2] == o.colour[2];
        }
    };

    void segmentTo(double x, double y);
    void configureTip();
    void placeStamp(const DabTip& tip, double x, double y, int capacity, const uint8_t colour[3]);
    void paintSpray(double x, double y, int size, double fraction, int capacity, const uint8_t colour[3]);
    // Sweeps the round tip from the piece's start to (x, y) with the values
    // of the dab at its start.
    void flushPiece(double x, double y);
    void runTo(double x, double y, const Values& v, bool join);
    void sweep(double ax, double ay, double bx, double by, const Values& v, const double* joinDir, bool endCap, int level);
    // always: whatever the distance since the last round end (the stroke
    // ends, the brush changes, the path gets weaker).
    void capEnd(bool always);
    void hairTo(double x, double y, const Values& v);
    // Multiplies a mask by the paper grain, the chalk, the image-fixed line
    // pattern and the contour clip; returns the mask to paint.
    const GreyImage& grained(const GreyImage& mask, int left, int top, int cx, int cy);
    double spacing() const;
    // The jittered copies of the dab at (x, y).
    void jitterAt(double x, double y, double direction, int size, const Values& v);
    double m_jitterTravel = 0.0;
    bool m_jitterStarted = false;

    StrokeSettings m_settings;
    ColourScheme m_scheme;
    BrushTip m_tip;
    DabPainter m_painter;
    DabPlacer m_placer;
    PathSmoother m_smoother;
    PieceLength m_length;   // the newest piece's, asked for again as it is painted
    PaintRandom m_random;
    std::vector<DabPlacer::Dab> m_pending;
    std::vector<PathSmoother::Point> m_curve;
    void updateKeep();

    std::function<void()> m_pieceHook;
    GreyImage m_grained;
    GreyImage m_shifted;
    GreyImage m_cropped;
    GreyImage m_piece;
    std::vector<int> m_spans;   // the piece's painted range per row
    std::vector<uint8_t> m_patternRow;
    std::vector<BrushTip::Speck> m_specks;
    int m_width = 0, m_height = 0;
    double m_keep[4];   // left, top, right, bottom: where dab centres can still paint
    double m_startX = 0.0, m_startY = 0.0;
    bool m_begun = false;
    int m_dabs = 0;

    // Sweeping.
    bool m_sweep = false;
    bool m_hair = false;
    SweepMask::Profile m_profile;
    Values m_values;                 // set by the last dab
    bool m_haveValues = false;
    double m_pieceX = 0.0, m_pieceY = 0.0;   // the path is painted up to here
    double m_runX = 0.0, m_runY = 0.0;       // the last dab of the run not yet painted
    double m_pathX = 0.0, m_pathY = 0.0;     // where the path stands
    bool m_behindCovered = false;    // the piece's start was painted with values at least as strong
    double m_lastDir[2] = {1.0, 0.0};   // direction of the last piece swept
    bool m_haveDir = false;
    bool m_capPending = false;       // the path's end still wants its round end
    Values m_capValues;
    double m_capX = 0.0, m_capY = 0.0;   // where the last round end was drawn
    bool m_haveCap = false;
    bool m_holdEnds = false;
    bool m_endHeld = false;          // the round end at (m_capX, m_capY) is not painted yet
    Values m_heldValues;
    double m_heldDir[2] = {1.0, 0.0};
    bool holding() const;

    // Hair.
    bool m_bristlesReady = false;
    std::vector<std::pair<double, double>> m_bristles;   // each bristle's last point
    double m_hairDirX = 1.0, m_hairDirY = 0.0;
    double m_hairX = 0.0, m_hairY = 0.0;   // where the bristles stand on the path
    SweepMask::Profile m_bristleProfile;
    bool m_smoothing = false;
    bool m_moved = false;
};
