#pragma once
// The ornament action's multi-strokes: a list of strokes, each painting with
// its own brush slot and a private copy of that slot's common record, at its
// own position. A hand stroke runs one ordinary hand stroke per multi-stroke,
// each continued to the position last set for it at every move; the polyline
// calls paint given outlines with each stroke's brush. Everything painted
// between a stroke start and its end is one edit with one undo record. Every
// call is made with the engine mutex held.
#include "EngineState.h"
#include "multi/EditGroup.h"

#include <krengine.h>

#include <memory>
#include <utility>
#include <vector>

namespace kre {

class MultiStrokes {
public:
    static MultiStrokes& get();

    void clear();
    int add(int slot);
    void setPosition(int index, int x, int y);
    int size() const { return int(list_.size()); }
    TkreBrushCommon* common(int index);
    // The brush slot stroke `index` paints with; -1 for no such stroke.
    int slotOf(int index) const { return valid(index) ? list_[size_t(index)].slot : -1; }
    // index null: every stroke.
    void update(const int* index, bool takeSlot);

    bool drawPolylines(TkrePoint** buffers, const int* counts, const TkreShapeParams* shape);
    bool drawPolyline(int index, const TkrePoint* points, int count, const TkreShapeParams* shape);
    void finishPolylines();

    bool handDown(int x, int y);
    bool handMove(int x, int y);
    bool handUp(int x, int y);
    bool handOpen() const { return handOpen_; }
    // Ends an open hand stroke where its strokes stand.
    void finishOpen() { if (handOpen_) handUp(0, 0); }

    // One figure painted with a brush slot and a common record standing in for
    // the slot's own, by the draw action's rules; a complete stroke.
    static bool paintFigure(int slot, const TkreBrushCommon& common, const std::vector<std::pair<double, double>>& path,
                            bool closed, bool outlined, bool filled);

private:
    struct Entry {
        int slot = 0;
        std::unique_ptr<TkreBrushCommon> common;   // stays at its address: the program writes it
        int shape = kreShapeFreeHand;
        TkrePoint position{0, 0};
        TkrePoint last{0, 0};
    };
    bool valid(int index) const { return index >= 0 && index < int(list_.size()); }
    bool openGroup();
    // Runs f with stroke `entry`'s slot and record standing in for the slot's
    // own, the draw action, and no commit (the hand edit commits at its end).
    template <class F>
    bool withBrush(const Entry& entry, F&& f);
    // Ends every multi-stroke's hand stroke; the region they painted grows.
    void endSubStrokes(Surface& s);
    // Starts one hand stroke per free-hand multi-stroke at its set position.
    bool startSubStrokes();
    void closeHandEdit();
    bool paintInEdit(const Entry& entry, const std::vector<std::pair<double, double>>& path, bool closed, bool outlined,
                     bool filled);

    std::vector<Entry> list_;
    EditGroup group_;          // polylines outside a hand stroke
    bool handOpen_ = false;
    bool singleHand_ = false;   // an empty list: the hand stroke is an ordinary one
    // The hand edit: one stroke session per multi-stroke, nothing committed
    // until the edit ends, and the region all of them painted.
    std::vector<std::shared_ptr<void>> sessions_;
    std::vector<TkrePoint> sessionAt_;   // where each session last painted
    Surface* handSurface_ = nullptr;
    int handSurfaceId_ = 0;
    TkreRect handTouched_{0, 0, 0, 0};
};

} // namespace kre
