#pragma once

#include "BrushTip.h"
#include "ContourClip.h"
#include "ColourScheme.h"
#include "Compositor.h"
#include "DabPainter.h"
#include "DabPlacer.h"
#include "Envelope.h"
#include "PaintExport.h"
#include "PaintTarget.h"

#include <cstdint>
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
};

// One stroke of the draw action: dabs placed along a path, each with its tip,
// size, capacity and colour, composited by a DabPainter.
class KRE_PAINT_EXPORT Stroke {
public:
    Stroke(const StrokeSettings& settings, const PaintTarget& target, std::vector<uint8_t>& coverage);

    // Starts the path at (x, y); paints the first dab now when asked to.
    void begin(double x, double y, bool paintFirstDab);
    // Continues the path with a straight segment.
    void lineTo(double x, double y);
    // Ends the path; a stroke that painted nothing leaves one dab at its start.
    void end();

    // A whole path (a figure's outline), closed back to its first point when asked.
    void paintPath(const std::vector<std::pair<double, double>>& points, bool closed);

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
    StrokeSettings m_settings;
    ColourScheme m_scheme;
    BrushTip m_tip;
    DabPainter m_painter;
    DabPlacer m_placer;
    PaintRandom m_random;
    std::vector<DabPlacer::Dab> m_pending;
    void updateKeep();

    GreyImage m_grained;
    int m_width = 0, m_height = 0;
    double m_keep[4];   // left, top, right, bottom: where dab centres can still paint
    double m_startX = 0.0, m_startY = 0.0;
    bool m_begun = false;
    int m_dabs = 0;
};
