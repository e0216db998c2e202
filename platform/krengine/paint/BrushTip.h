#pragma once

#include "DabTip.h"
#include "PaintExport.h"
#include "PaintRandom.h"
#include "PaintRect.h"
#include "SweepMask.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cv {
class Mat;
}

// What a brush type needs to draw its tips for one stroke. The type record is
// the slot's type-specific record (its public layout); values are clamped here
// because brush files are not checked before they reach the engine.
struct KRE_PAINT_EXPORT TipSettings {
    int type = 0;                          // 0 Neon ... 9 Pump
    const uint8_t* typeRecord = nullptr;   // may be null: the type's defaults
    const GreyImage* stamp = nullptr;      // type 7
    const std::vector<GreyImage>* pumpFrames = nullptr;   // type 9
    const std::vector<bool>* pumpSelected = nullptr;      // type 9, per frame
    int pumpStartIndex = 0;                // where the pump continues (or restarts)
};

// The brush types' tips for one stroke: what a round tip sweeps (its
// profile, and the image-fixed lines of mesh and parallel tips), the hair's
// bristles, the spray's specks, and the dab tips of solid shapes, star, tube,
// stamps and pump frames. Random patterns per dab come from its generator,
// patterns that stay the same along a stroke (hair bristles, line
// intensities) are fixed at construction, and dab tips that do not change
// between dabs are cached.
class KRE_PAINT_EXPORT BrushTip {
public:
    BrushTip(const TipSettings& settings, uint64_t seed);

    // The tip of a dab of the given diameter (clamped to 1..4000). direction is
    // the stroke's direction at the dab in degrees (anticlockwise, y up); the
    // stamp's "follow the stroke" mode turns with it. Swept types give the
    // round tip they sweep.
    // visible, when given, is the rectangle (left, top, right, bottom)
    // relative to the dab's centre that can reach the surface: tips that
    // can, draw only that part of themselves (a huge tip on a small image).
    const DabTip& tip(int size, double direction, const double* visible = nullptr);

    int type() const { return m_type; }

    // Round tips (the neon glow, the filled solid circle, and the round
    // outlines of mesh and parallel lines) are painted as a continuous sweep
    // along the path with this profile, not as separate dabs.
    bool round() const { return m_round; }
    SweepMask::Profile profile() const;
    // Mesh and parallel lines: their lines lie fixed on the image, and the
    // round tip reveals them, so the pattern stays crisp at any step. Writes
    // n values of row y from x0 for a tip of the given size.
    bool patterned() const { return m_patterned; }
    void patternRow(int x0, int y, int n, int size, uint8_t* out) const;

    // Hair: each bristle's offset across the stroke (-1..1 of the reach) and
    // its level; bristles are `hairThickness` wide, softened by `hairBlur`.
    const std::vector<double>& hairOffsets() const { return m_hairOffsets; }
    const std::vector<uint8_t>& hairLevels() const { return m_hairLevels; }
    int hairThickness() const { return field(0, 1, 100, 1); }
    int hairBlur() const { return field(12, 0, 15, 0); }

    // Spray: the specks of one dab, relative to its centre. fraction scales
    // the tip's density: a stroke lays a share of it per dab so that the
    // stroke as a whole reaches the density, whatever the step.
    struct Speck {
        double dx, dy;
        uint8_t level;
    };
    void spraySpecks(int size, double fraction, std::vector<Speck>& out);
    int sprayThickness(int size) const { return std::min(field(0, 1, 100, 1), std::max(1, size)); }
    // Star: the share of the rays each dab draws (stochastically rounded).
    void setRayFraction(double fraction) { m_rayFraction = fraction; }
    // The pump frame the next dab takes (the stroke's state, kept by the slot).
    int pumpIndex() const { return m_pumpIndex; }

    // A round tip with the neon falloff; the reference the fast paths and the
    // benchmarks use.
    static void renderNeon(int size, int falloff, int linear, int trig, GreyImage& out);

private:
    // Draws the solid shape, or only the part of it within visible (relative
    // to the centre); centreX, centreY receive the centre in out's pixels.
    void renderSolid(int size, double angle, GreyImage& out, const double* visible, double& centreX, double& centreY) const;
    void renderSpray(int size, GreyImage& out);
    // Star and tube draw the part m_window (of their size x size canvas) holds.
    void renderStar(int size, GreyImage& out);
    void renderTube(int size, GreyImage& out) const;
    // True when it drew only the visible part and set the tip's centre itself.
    // The source under the affine map toOut (source to out), bilinear.
    static void enlarge(const GreyImage& source, const cv::Mat& toOut, GreyImage& out);
    bool renderImage(const GreyImage& source, int size, double angle, const double* visible);
    // The part of a width x height canvas centred on the dab that visible holds (all without it).
    void setWindow(int width, int height, const double* visible);
    bool randomPerDab() const;
    bool hasUsableFrames() const;
    int field(int offset, int low, int high, int fallback) const;
    float fieldFloat(int offset, float low, float high, float fallback) const;
    bool fieldBool(int offset, bool fallback) const;

    TipSettings m_settings;
    int m_type = 0;
    PaintRandom m_random;
    DabTip m_tip;
    int m_cachedSize = -1;
    double m_cachedAngle = 0.0;
    bool m_cacheValid = false;
    double m_cumulativeAngle = 0.0;
    int m_pumpIndex = 0;
    bool m_round = false;
    bool m_patterned = false;
    double m_rayFraction = 1.0;
    PaintRect m_window;
    GreyImage m_solidBase;                  // the unturned solid shape, for random angles
    std::vector<double> m_hairOffsets;      // -1..1 across the tip
    std::vector<uint8_t> m_hairLevels;
    std::vector<uint8_t> m_lineLevels;      // mesh and parallel line intensities
};
