#include "multi/MultiStrokes.h"

#include "StrokeSession.h"
#include "multi/ByteFlags.h"
#include "multi/ScopeExit.h"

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
    const ScopeExit restore([&] {
        e.action = savedAction;
        e.currentSlot = savedSlot;
        b.common = saved;
    });
    b.common = common;
    b.common.BrushType = saved.BrushType;
    e.currentSlot = slot;
    e.action = kreActionDraw;
    return StrokeSession::get().drawFigure(path, closed, outlined, filled);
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
    if (handOpen_ && !singleHand_)
        return s == handSurface_;
    if (group_.isOpen() && group_.surface() == s)
        return true;
    group_.open(*s, !byteFlag(engine().render().NewEditAtStrokeStart));
    return true;
}

bool MultiStrokes::paintInEdit(const Entry& entry, const StrokeSession::Path& path, bool closed, bool outlined, bool filled)
{
    if (handOpen_ && !singleHand_) {
        // Inside a running hand stroke: the same edit, nothing committed yet.
        Surface* s = engine().currentBound();
        if (!s || s != handSurface_)
            return false;
        s->lastStrokeBounds = {0, 0, 0, 0};
        // Nothing is committed while the hand edit runs: a figure composites from the back
        // copy as the edit's strokes do, over the coverage they and the earlier figures left
        // (held until the edit ends), so that a pixel shows the most any of them gave it. A
        // figure built up on the front instead would be stronger than its coverage says, and
        // the strokes going on over it would lighten it to what their own dabs give.
        const bool changed = withBrush(entry, [&] { return StrokeSession::get().drawFigure(path, closed, outlined, filled); });
        handTouched_ = united(handTouched_, s->lastStrokeBounds);
        return changed;
    }
    return group_.paint([&] { return paintFigure(entry.slot, *entry.common, path, closed, outlined, filled); });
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
        if (!path.empty())
            changed |= paintInEdit(list_[i], path, closed, outlined, filled);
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
    return !path.empty() && paintInEdit(entry, path, closed, outlined, filled);
}

void MultiStrokes::finishPolylines()
{
    if (!handOpen_ && group_.isOpen())
        group_.close();
}

template <class F>
bool MultiStrokes::withBrush(const Entry& entry, F&& f)
{
    EngineState& e = engine();
    const int slot = std::clamp(entry.slot, 0, kSlotCount - 1);
    BrushSlot& b = e.slots[size_t(slot)];
    const TkreBrushCommon saved = b.common;
    const int savedSlot = e.currentSlot;
    const int savedAction = e.action;
    TkreRenderParams& render = e.render();
    const std::uint8_t commit = saveFlag(render.CommitAfterApply);
    const ScopeExit restore([&] {
        setFlag(render.CommitAfterApply, commit);
        e.action = savedAction;
        e.currentSlot = savedSlot;
        b.common = saved;
    });
    b.common = *entry.common;
    b.common.BrushType = saved.BrushType;
    e.currentSlot = slot;
    e.action = kreActionDraw;
    render.CommitAfterApply = false;
    return f();
}

namespace {

StrokeSession& session(std::shared_ptr<void>& p)
{
    if (!p)
        p = std::make_shared<StrokeSession>();
    return *static_cast<StrokeSession*>(p.get());
}

} // namespace

void MultiStrokes::endSubStrokes(Surface& s)
{
    // Each session ends where it last painted: the list may have been rebuilt
    // since (a branching point), and a stroke never jumps to another's place.
    for (size_t i = 0; i < list_.size() && i < sessions_.size() && i < sessionAt_.size(); ++i) {
        if (!sessions_[i])
            continue;
        const Entry& entry = list_[i];
        s.lastStrokeBounds = {0, 0, 0, 0};
        const TkrePoint at = sessionAt_[i];
        withBrush(entry, [&] { return session(sessions_[i]).handUp(at.X, at.Y); });
        handTouched_ = united(handTouched_, s.lastStrokeBounds);
    }
}

bool MultiStrokes::startSubStrokes()
{
    // Only the strokes of the hand shape follow the hand; the others (the
    // plant's polylines) paint through the polyline calls alone.
    sessions_.assign(list_.size(), nullptr);
    sessionAt_.assign(list_.size(), TkrePoint{0, 0});
    bool changed = false;
    for (size_t i = 0; i < list_.size(); ++i) {
        Entry& entry = list_[i];
        entry.last = entry.position;
        sessionAt_[i] = entry.position;
        if (entry.shape != kreShapeFreeHand)
            continue;
        changed |= withBrush(entry, [&] { return session(sessions_[i]).handDown(entry.position.X, entry.position.Y); });
    }
    return changed;
}

void MultiStrokes::closeHandEdit()
{
    handOpen_ = false;
    EngineState& e = engine();
    Surface* s = e.find(handSurfaceId_);
    if (!s || s != handSurface_ || s != e.currentBound()) {
        sessions_.clear();
        sessionAt_.clear();
        if (s && s == handSurface_)
            StrokeSession::holdCoverage(*s, false);
        return;
    }
    endSubStrokes(*s);
    sessions_.clear();
    sessionAt_.clear();
    StrokeSession::holdCoverage(*s, false);
    // Nothing was committed while the edit ran: the back copy still holds
    // every pixel as it was before the edit.
    const TkreRect u = intersected(handTouched_, s->bounds());
    if (isEmpty(u)) {
        e.buildUndoRecord(*s, u);
        return;
    }
    e.finishEdit(*s, u);
}

bool MultiStrokes::handDown(int x, int y)
{
    EngineState& e = engine();
    StrokeSession::get().finishOpenStroke();
    if (handOpen_ && !singleHand_ && !byteFlag(e.render().NewEditAtStrokeStart)) {
        // A restart inside a running stroke (a branching point): the strokes
        // start again where they were set, in the same edit.
        if (Surface* s = e.currentBound(); s && s == handSurface_) {
            endSubStrokes(*s);
            return startSubStrokes();
        }
    }
    if (handOpen_)
        handUp(x, y);
    singleHand_ = list_.empty();
    if (singleHand_) {
        const int action = e.action;
        const ScopeExit restore([&] { e.action = action; });
        e.action = kreActionDraw;
        handOpen_ = e.currentBound() != nullptr;
        return StrokeSession::get().handDown(x, y);
    }
    Surface* s = e.currentBound();
    if (!s)
        return false;
    if (group_.isOpen())
        group_.close();
    handOpen_ = true;
    handSurface_ = s;
    handSurfaceId_ = s->id();
    handTouched_ = {0, 0, 0, 0};
    // The strokes restarted at a branching point and the figures painted within the edit
    // go on over what the edit's strokes covered, as its strokes crossing each other do.
    StrokeSession::holdCoverage(*s, true);
    return startSubStrokes();
}

bool MultiStrokes::handMove(int x, int y)
{
    if (!handOpen_)
        return false;
    if (singleHand_)
        return StrokeSession::get().handMove(x, y);
    bool changed = false;
    for (size_t i = 0; i < list_.size() && i < sessions_.size() && i < sessionAt_.size(); ++i) {
        Entry& entry = list_[i];
        if (!sessions_[i] || (entry.last.X == entry.position.X && entry.last.Y == entry.position.Y))
            continue;
        changed |= withBrush(entry, [&] { return session(sessions_[i]).handMove(entry.position.X, entry.position.Y); });
        entry.last = entry.position;
        sessionAt_[i] = entry.position;
    }
    return changed;
}

bool MultiStrokes::handUp(int x, int y)
{
    if (!handOpen_)
        return false;
    if (singleHand_) {
        handOpen_ = false;
        return StrokeSession::get().handUp(x, y);
    }
    const bool changed = handMove(x, y);
    closeHandEdit();
    return changed;
}

} // namespace kre
