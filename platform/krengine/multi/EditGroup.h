#pragma once
// One edit made of several complete strokes (the multi-strokes of an ornament
// hand stroke, the polylines of a multi-poly painting, a stroke restarted at
// a branching point): each stroke is committed as it is painted, so the next
// one layers over it, while the group keeps the pixels as they were before
// its first stroke touched them. Closing the group leaves one undo record
// over everything the group painted, and takes the commit back when the
// render block asked for none.
#include "EngineState.h"
#include "multi/ByteFlags.h"
#include "multi/ScopeExit.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kre {

class EditGroup {
public:
    // Opens a group on s (a new one, or the last one again when `join` and it
    // was on the same surface).
    void open(Surface& s, bool join);
    bool isOpen() const { return open_; }
    // The surface of the open group while it is still the current one.
    Surface* surface();

    // Runs one complete stroke in the group: the render block's commit switch
    // is on while it runs; the record the stroke leaves tells what it touched.
    template <class F>
    bool paint(F&& stroke) {
        Surface* s = surface();
        if (!s) return false;
        EngineState& e = engine();
        TkreRenderParams& render = e.render();
        const std::uint8_t commit = saveFlag(render.CommitAfterApply);
        bool changed = false;
        {
            const ScopeExit restore([&] { setFlag(render.CommitAfterApply, commit); });
            render.CommitAfterApply = true;
            e.undo.reset();
            changed = stroke();
        }
        keepOriginals(*s);
        return changed;
    }

    // Builds the group's undo record; commits (or takes the commit back) as
    // the render block says. The group can still be joined afterwards.
    void close();
    // Forgets the group.
    void drop();

private:
    struct Tile {
        std::vector<std::uint8_t> pixels;   // packed B, G, R rows, top to bottom
        std::vector<std::uint8_t> alpha;
    };
    static constexpr int kTile = 64;
    TkreRect tileRect(const Surface& s, long key) const;
    void keepOriginals(Surface& s);

    bool open_ = false;
    Surface* surface_ = nullptr;
    int surfaceId_ = 0;
    TkreRect touched_{0, 0, 0, 0};
    std::unordered_map<long, Tile> tiles_;
};

} // namespace kre
