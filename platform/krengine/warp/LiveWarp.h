#pragma once
// The warp tool's open warp: begun at the press, executed for each newest
// pointer position (always from the image as it was at the press, never
// cumulative), ended at the release with an undo record over everything it
// touched. One per engine; every call is made with the engine mutex held.
#include "EngineState.h"

#include <krengine.h>

#include <cstdint>

namespace kre {

class LiveWarp {
public:
    static LiveWarp& get();

    void begin(structWarpSettings* settings);
    void execute(int x0, int y0, int x1, int y1);
    void end();
    bool isOpen() const { return open_; }
    // The record of the last kreWarpBegin (kept after the warp ends).
    structWarpSettings* keptSettings() const { return settings_; }

private:
    // The surface the open warp works on, while it is still the current one.
    Surface* openSurface();
    void discard();

    bool open_ = false;
    structWarpSettings* settings_ = nullptr;
    Surface* surface_ = nullptr;
    int surfaceId_ = 0;
    double brushRadius_ = 1.0;
    std::uint32_t seed_ = 0;
    std::uint32_t warps_ = 0;
    bool useSelection_ = false;
    TkreRect last_{0, 0, 0, 0};     // written by the newest execute
    TkreRect touched_{0, 0, 0, 0};  // written by any execute of this warp
};

} // namespace kre
