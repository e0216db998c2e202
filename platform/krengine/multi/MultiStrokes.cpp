#include "multi/MultiStrokes.h"

#include "StrokeSession.h"
#include "multi/ByteFlags.h"

#include <algorithm>
#include <cstring>

namespace kre {

namespace {

constexpr int kMaxStrokes = 4096;
constexpr int kMaxPoints = 100000;   // the program's polyline buffers hold no more

StrokeSession::Path pathOf(const TkrePoint* points, int count)
{
    StrokeSession::Path path;
    if (!points || count <= 0)
        return path;
    const int n = std::min(count, kMaxPoints);
    path.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        path.emplace_back(points[i].X, points[i].Y);
    return path;
}

} // namespace

MultiStrokes& MultiStrokes::get()
{
    static MultiStrokes strokes;
    return strokes;
}

bool MultiStrokes::paintFigure(int slot, const TkreBrushCommon& common, const std::vector<std::pair<double, double>>& path,
                               bool closed, bool outlined, bool filled)
{
    if (path.empty())
        return false;
    EngineState& e = engine();
    slot = std::clamp(slot, 0, kSlotCount - 1);
    BrushSlot& b = e.slots[size_t(slot)];
    const TkreBrushCommon saved = b.common;
    const int savedSlot = e.currentSlot;
    const int savedAction = e.action;
    b.common = common;
    b.common.BrushType = saved.BrushType;
    e.currentSlot = slot;
    e.action = kreActionDraw;
    const bool changed = StrokeSession::get().drawFigure(path, closed, outlined, filled);
    e.action = savedAction;
    e.currentSlot = savedSlot;
    b.common = saved;
    return changed;
}

void MultiStrokes::clear()
{
    list_.clear();
}

int MultiStrokes::add(int slot)
{
    if (int(list_.size()) >= kMaxStrokes)
        return -1;
    EngineState& e = engine();
    // A slot number outside the nine slots paints with the current slot.
    if (slot < 0 || slot >= kSlotCount)
        slot = e.currentSlot;
    Entry entry;
    entry.slot = slot;
    entry.common = std::make_unique<TkreBrushCommon>(e.slots[size_t(slot)].common);
    entry.shape = e.shape;
    list_.push_back(std::move(entry));
    return int(list_.size()) - 1;
}

void MultiStrokes::setPosition(int index, int x, int y)
{
    if (valid(index))
        list_[size_t(index)].position = {x, y};
}

TkreBrushCommon* MultiStrokes::common(int index)
{
    return valid(index) ? list_[size_t(index)].common.get() : nullptr;
}

void MultiStrokes::update(const int* index, bool takeSlot)
{
    if (!takeSlot)
        return;   // each stroke reads its own record whenever it paints
    EngineState& e = engine();
    for (int i = 0; i < int(list_.size()); ++i) {
        if (index && *index != i)
            continue;
        list_[size_t(i)].slot = e.currentSlot;
        *list_[size_t(i)].common = e.slot().common;
    }
}

bool MultiStrokes::openGroup()
{
    Surface* s = engine().currentBound();
    if (!s)
        return false;
    if (group_.isOpen() && group_.surface() == s)
        return true;
    group_.open(*s, !byteFlag(engine().render().NewEditAtStrokeStart));
    return true;
}

bool MultiStrokes::drawPolylines(TkrePoint** buffers, const int* counts, const TkreShapeParams* shape)
{
    if (!buffers || !counts || list_.empty() || !openGroup())
        return false;
    const bool closed = shape && byteFlag(shape->Closed);
    const bool outlined = !shape || byteFlag(shape->Outlined);
    const bool filled = shape && byteFlag(shape->Filled);
    bool changed = false;
    for (size_t i = 0; i < list_.size(); ++i) {
        const StrokeSession::Path path = pathOf(buffers[i], counts[i]);
        const Entry& entry = list_[i];
        changed |= group_.paint([&] { return paintFigure(entry.slot, *entry.common, path, closed, outlined, filled); });
    }
    return changed;
}

bool MultiStrokes::drawPolyline(int index, const TkrePoint* points, int count, const TkreShapeParams* shape)
{
    if (!valid(index) || !openGroup())
        return false;
    const StrokeSession::Path path = pathOf(points, count);
    const Entry& entry = list_[size_t(index)];
    const bool closed = shape && byteFlag(shape->Closed);
    const bool outlined = !shape || byteFlag(shape->Outlined);
    const bool filled = shape && byteFlag(shape->Filled);
    return group_.paint([&] { return paintFigure(entry.slot, *entry.common, path, closed, outlined, filled); });
}

void MultiStrokes::finishPolylines()
{
    if (!handOpen_ && group_.isOpen())
        group_.close();
}

bool MultiStrokes::paintSegments(bool dotsOnly)
{
    bool changed = false;
    for (Entry& entry : list_) {
        const TkrePoint from = dotsOnly ? entry.position : entry.last;
        const TkrePoint to = entry.position;
        if (!dotsOnly && from.X == to.X && from.Y == to.Y)
            continue;
        const StrokeSession::Path path{{double(from.X), double(from.Y)}, {double(to.X), double(to.Y)}};
        changed |= group_.paint([&] { return paintFigure(entry.slot, *entry.common, path, false, true, false); });
        entry.last = to;
        handPainted_ = true;
    }
    return changed;
}

bool MultiStrokes::handDown(int x, int y)
{
    EngineState& e = engine();
    e.finishOpenEdit();
    if (handOpen_ && !byteFlag(e.render().NewEditAtStrokeStart)) {
        // A restart inside a running stroke (a branching point): same edit.
        for (Entry& entry : list_)
            entry.last = entry.position;
        return false;
    }
    if (handOpen_)
        handUp(x, y);
    singleHand_ = list_.empty();
    if (singleHand_) {
        const int action = e.action;
        e.action = kreActionDraw;
        const bool changed = StrokeSession::get().handDown(x, y);
        e.action = action;
        handOpen_ = e.currentBound() != nullptr;
        return changed;
    }
    if (!openGroup())
        return false;
    handOpen_ = true;
    handPainted_ = false;
    for (Entry& entry : list_)
        entry.last = entry.position;
    if (byteFlag(e.render().DrawTipOnMouseDown))
        return paintSegments(true);
    return false;
}

bool MultiStrokes::handMove(int x, int y)
{
    if (!handOpen_)
        return false;
    if (singleHand_)
        return StrokeSession::get().handMove(x, y);
    return paintSegments(false);
}

bool MultiStrokes::handUp(int x, int y)
{
    if (!handOpen_)
        return false;
    handOpen_ = false;
    if (singleHand_)
        return StrokeSession::get().handUp(x, y);
    bool changed = paintSegments(false);
    if (!handPainted_)
        changed |= paintSegments(true);   // a click leaves a mark
    group_.close();
    return changed;
}

} // namespace kre
