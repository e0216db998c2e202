#pragma once

#include "DabTip.h"
#include "PaintExport.h"
#include "PaintRandom.h"

#include <cstdint>
#include <vector>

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

// Draws the tips of the brush types: a soft round glow (Neon), solid shapes,
// spray, star, hair, mesh, parallel lines, stamps and pump frames. One object
// lives for one stroke: random patterns per dab come from its generator,
// patterns that stay the same along a stroke (hair bristles, mesh intensities)
// are fixed at construction, and tips that do not change between dabs are
// cached, so the common case of one size and no randomness costs nothing per dab.
class KRE_PAINT_EXPORT BrushTip {
public:
    BrushTip(const TipSettings& settings, uint64_t seed);

    // The tip of a dab of the given diameter (clamped to 1..4000). direction is
    // the stroke's direction at the dab in degrees (anticlockwise, y up); the
    // hair brush and the stamp's "follow the stroke" mode turn with it.
    const DabTip& tip(int size, double direction);

    int type() const { return m_type; }
    // The pump frame the next dab takes (the stroke's state, kept by the slot).
    int pumpIndex() const { return m_pumpIndex; }

    // A round tip with the neon falloff; the reference the fast paths and the
    // benchmarks use.
    static void renderNeon(int size, int falloff, int linear, int trig, GreyImage& out);

private:
    void renderSolid(int size, double angle, GreyImage& out) const;
    void renderSpray(int size, GreyImage& out);
    void renderStar(int size, GreyImage& out);
    void renderHair(int size, double direction, GreyImage& out) const;
    void renderMesh(int size, GreyImage& out) const;
    void renderParallel(int size, GreyImage& out) const;
    void renderImage(const GreyImage& source, int size, double angle);
    bool randomPerDab() const;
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
    GreyImage m_solidBase;                  // the unturned solid shape, for random angles
    std::vector<double> m_hairOffsets;      // -1..1 across the tip
    std::vector<uint8_t> m_hairLevels;
    std::vector<uint8_t> m_lineLevels;      // mesh and parallel line intensities
};
