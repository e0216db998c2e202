#pragma once
// Strokes of colour scheme 29 paint the marker, not the image: their coverage
// goes into the marker plane the marker action lent for the current surface
// (marker = max(marker, coverage)); the image stays byte for byte as it was,
// the undo record is empty, and the stroke's bounds become "the bounds of the
// stroke just drawn" for the marked-area rectangle. Without a marker on the
// current surface a marker stroke paints nothing at all.
#include "EngineState.h"

#include <utility>
#include <vector>

namespace kre {

class MarkerStroke {
public:
    static MarkerStroke& get();

    // Whether the next stroke is a marker stroke (the current slot's scheme is 29).
    static bool claims();

    bool figure(const std::vector<std::pair<double, double>>& path, bool closed, bool outlined, bool filled);
    bool handDown(int x, int y);
    bool handMove(int x, int y);
    bool handUp(int x, int y);
    bool handOpen() const { return open_; }
    // Ends an open stroke where it stands.
    void finishOpen() { if (open_) handUp(lastX_, lastY_); }

private:
    // Paints one figure with the brush as it is, catches its coverage and
    // puts the image back; adds the touched region to bounds_.
    bool capture(const std::vector<std::pair<double, double>>& path, bool closed, bool outlined, bool filled);

    std::vector<std::uint8_t> coverage_;   // surface-size plane, zero outside a capture
    bool open_ = false;
    bool painted_ = false;
    int surfaceId_ = 0;
    int lastX_ = 0, lastY_ = 0;
    TkreRect bounds_{0, 0, 0, 0};
};

} // namespace kre
