/*
 * Turns one drawn stroke into an ornament of mirrored, turned, tiled, scattered, branching or
 * plant-like strokes. A press fixes the mode, the centre, the number of strokes and a placement
 * method; from then on that placement derives every stroke's point from the pointer's, always
 * writing StrokePoints, with the drawn stroke at index 0. With the free-hand shape the strokes are
 * handed to the engine at the press and moved before each move of the shape. With a vector shape
 * the copies live as view objects during the drag, and the painting happens at the release.
 * StrokePoints, the engine's multi strokes and LSystemBrushes share their indexes, so a change to
 * the order of one must be made in all. The bus brings the keys that branch a tree or grow a plant
 * in the middle of a drag, and the commands for the grid assistor.
 */
#include "TActionOrna.h"

#include "TActionShapeHand.h"
#include "TActionVectLine.h"
#include "TAssistorGrid.h"
#include "TInputHold.h"
#include "TOrnaMemo.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// How long a plant grows before the view shows it and the window takes its events.
constexpr qint64 kGrowthSliceMs = 40;

// To the nearest integer through single precision, halves to even.
int nearest(double v) { return int(std::nearbyint(float(v))); }

// Puts a value back when the scope ends, also through an exception.
template <class T>
struct Restore {
    // Null stands for a parameter block that does not exist; nothing is read or written back then.
    T* at;
    T value;
    explicit Restore(T* p) : at(p), value(p ? *p : T{}) {}
    ~Restore() {
        if (at) *at = value;
    }
    // A copy would write the old value back a second time, at the end of another scope.
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
};

// The payload is compared as a C string, so a sender of create or delete must pass null or a
// zero-terminated text.
bool isGridKind(const void* data) {
    return data && std::strcmp(static_cast<const char*>(data), TActionOrna::GridKind) == 0;
}

} // namespace

TActionOrna::TActionOrna(TImageContainer* container, TDataKeeper* keeper) : TActionBasic(container, keeper) {
    EngineActionId = kreActionOrnaments;
    kreSetAction(EngineActionId);
    SubAction = nullptr;
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_ASSISTOR)) {
        sigbus::Connect(BUS_SIGNAL_ASSISTOR, sigbus::TSlotMethod(this, &TActionOrna::assistorSlot));
        // This comes after the connection, so that the action's own assistorSlot hears the command
        // and builds the grid.
        if (Keeper && Keeper->OrnaSettings && Keeper->OrnaSettings->Mode == 10)
            sigbus::Emit(BUS_SIGNAL_ASSISTOR, BUS_ASSISTOR_CREATE, const_cast<char*>(GridKind));
    }
    if (sigbus::IsSignalRegistered(BUS_SIGNAL_KEYSTROKE))
        sigbus::Connect(BUS_SIGNAL_KEYSTROKE, sigbus::TSlotMethod(this, &TActionOrna::keystrokeSlot));
    // 0.707 is close to half the square root of two, so the diagonal cells lie as far from the
    // middle as the straight ones: a spacing of 40 gives (-28.28, -28.28) and (0, -40). Entry 0 is
    // the middle, and the other eight run clockwise on screen from the upper left, the order
    // calcMultiStroke rotates them in.
    const float d = 0.707f;
    const cellGapStru dirs[9] = {{0, 0}, {-d, -d}, {0, -1}, {d, -d}, {1, 0}, {d, d}, {0, 1}, {-d, d}, {-1, 0}};
    std::copy(std::begin(dirs), std::end(dirs), CellDirections);
}

TActionOrna::~TActionOrna() {
    delete SubAction;
    SubAction = nullptr;
    // The slots go so that the bus cannot call into a destroyed action.
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TActionOrna::assistorSlot));
    sigbus::DeleteSlot(sigbus::TSlotMethod(this, &TActionOrna::keystrokeSlot));
    CurrentObjects.clear();
    AllObjects.clear();
    deletePolyPts();
}

TImageEnVect* TActionOrna::view() const { return Container ? Container->View : nullptr; }
// Zero without a picture: the default centre is then (0, 0), and calcTile falls back to the drawn
// stroke alone.
int TActionOrna::containerWidth() const { return Container && Container->Bitmap ? Container->Bitmap->Width() : 0; }
int TActionOrna::containerHeight() const { return Container && Container->Bitmap ? Container->Bitmap->Height() : 0; }

// Null while FreeHand is set, even if the shape is a vector one. MouseVectUp sets FreeHand for a
// while and therefore fetches the shape beforehand.
TActionVectLine* TActionOrna::vectShape() const { return FreeHand ? nullptr : dynamic_cast<TActionVectLine*>(SubAction); }

void TActionOrna::SetSubAction(TActionBasic* shape) {
    // Compared before the base class stores the new shape. A shape set again keeps its wrapped
    // handlers; a different one makes m_wrappedHand stale, so it is dropped.
    const bool same = shape == SubAction;
    TActionBasic::SetSubAction(shape);
    if (!same) m_wrappedHand = nullptr;
    if (!shape) return;
    OnMouseDown = [this](TShiftState s, int x, int y) { return MouseDown(s, x, y); };
    // The class name decides which pair of handlers the drag takes, and FreeHand then steers the
    // other methods: strokes handed over at the press, or figures collected for the release.
    FreeHand = shape->ClassName() == QLatin1String("TActionShapeHand");
    if (FreeHand) {
        OnMouseMove = [this](TShiftState s, int x, int y) { return MouseMoveHand(s, x, y); };
        OnMouseUp = [this](TShiftState s, int x, int y) { return MouseHandUp(s, x, y); };
    } else {
        OnMouseMove = [this](TShiftState s, int x, int y) { return MouseMoveVect(s, x, y); };
        OnMouseUp = [this](TShiftState s, int x, int y) { return MouseVectUp(s, x, y); };
    }
    // The hand shape repaints around the drawn stroke only; the other strokes are
    // repainted with it at every hand-over, in the same frame.
    if (auto* hand = dynamic_cast<TActionShapeHand*>(shape); hand && hand != m_wrappedHand) {
        m_wrappedHand = hand;
        // The strokes take their places from the user-interface thread at every move, so
        // the engine call of each move stays on that thread too.
        if (hand->HandThread) hand->HandThread->HandOnWorker = false;
        // The bow is a sixteenth of the span's longer side, and the largest one of the stroke is
        // kept: a piece of 160 by 40 pixels raises it to at least 10.
        hand->OnHandedMove = [this, hand] {
            // The drawn stroke's pieces bow out as the copies' do.
            m_strokeBow = std::max(m_strokeBow, std::max(hand->LastSpanMax.X - hand->LastSpanMin.X,
                                                         hand->LastSpanMax.Y - hand->LastSpanMin.Y) / 16);
            repaintStrokeSpans(false);
        };
        hand->OnReleaseRegion = [this] { return repaintStrokeBoxes(); };
    }
}

// ---- stroke start ------------------------------------------------------------

int TActionOrna::strokeCountFor(int mode) const {
    // The count includes the drawn stroke and must agree with what the mode's placement writes:
    // calcMirrorXY, for one, fills indexes 0 to 3 without looking at the size. Modes 11 and 13
    // start with one stroke, and branchTree raises the number for mode 11 later.
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    if (!s) return 1;
    switch (mode) {
    case 0: case 1: case 3: case 4: return 2;
    case 2: case 6: return 4;
    case 5: return 3;
    case 7: return 5;
    case 8: return 6;
    case 9: {
        if (!s->AutoReps) return std::clamp(s->ManualReps, 1, 20);
        // A turn of nothing (or less than a degree) repeats nothing.
        const double a = std::fabs(s->AngleRepeat);
        // The negated test also catches an angle that is not a number.
        if (!(a >= 1.0)) return 1;
        // Whole copies only: 45 degrees gives 8 strokes, 50 gives 7 and leaves a gap, and 400
        // gives 0, which the clamp raises to 1.
        return std::clamp(int(360.0 / a), 1, 360);
    }
    case 10: {
        const int tiles = std::clamp(s->TilesX, 1, 40) * std::clamp(s->TilesY, 1, 40);
        // Each tile holds its own stroke plus the reflections inside it: 4 by 3 tiles with TilesIS
        // 4 make 48 strokes. The factors must match those in calculateTileIS.
        return tiles * (s->TilesIS >= 1 && s->TilesIS <= 3 ? 2 : s->TilesIS == 4 ? 4 : 1);
    }
    case 12: {
        int n = 0;
        for (unsigned char c : s->Cells) n += c ? 1 : 0;
        // With no cell set there is still one stroke, matching the zero offset MouseDown puts in
        // for that case.
        return std::max(1, n);
    }
    default: return 1;
    }
}

// The text counts slots from 1 and the list from 0. Reading stops at the first entry that is no
// number and keeps those before it: "3, 1, x, 2" gives 2 and 0. An entry of 0 becomes -1, which
// nextBrush replaces with the pressed slot.
void TActionOrna::parseBrushPattern(const QString& text, const QString& separator) {
    BrushPattern.clear();
    const QString t = text.trimmed();
    if (t.isEmpty()) return;
    for (const QString& entry : t.split(separator)) {
        bool ok = false;
        const int v = entry.trimmed().toInt(&ok);
        if (!ok) break;
        BrushPattern.push_back(v - 1);
    }
}

// Gives the brush slot for the next stroke. With advance off the cursor stays, so that a whole
// group of strokes can share one entry and the caller moves on afterwards. From cursor 0, the
// pattern "2,5" gives slots 1, 4, 1 to three advancing calls.
int TActionOrna::nextBrush(bool advance) {
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    if (!s || s->BrushCurrent) return m_pressedSlot;
    // A pattern without a usable entry paints with the pressed slot, as does an entry
    // that names no slot.
    if (BrushPattern.empty()) return m_pressedSlot;
    // Wraps at the end of the pattern. It also catches the start value from MouseDown, which is a
    // slot index and may lie beyond a short pattern.
    if (SlotCursor < 0 || SlotCursor >= int(BrushPattern.size())) SlotCursor = 0;
    const int e = BrushPattern[std::size_t(SlotCursor)];
    if (advance) ++SlotCursor;
    return e >= 0 && e < TDataKeeper::BrushSlotCount ? e : m_pressedSlot;
}

// Sets up the whole ornament before the shape sees the press: the centre and the count come first,
// then the placement, then the strokes in the engine. The vector copies follow the shape's own
// press, because they are made from the object it holds.
bool TActionOrna::MouseDown(TShiftState shift, int x, int y) {
    kreSetAction(EngineActionId);
    if (!SubAction) return false;
    structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    // Clears an arrow and memo still on the view, so that constructArrow does not lose the handle
    // of an older one.
    removeArrow();
    SlotCursor = 0;
    ArrowShown = false;
    SlotCursor = std::clamp(pressedSlotIndex(), 0, TDataKeeper::BrushSlotCount - 1);
    m_pressedSlot = SlotCursor;
    // Mode 14 has no case of its own and paints one plain stroke. Without settings the switch
    // therefore never reaches the cases that read s.
    const int mode = s ? s->Mode : 14;
    m_mode = mode;
    if (s && !s->BrushCurrent) parseBrushPattern(s->BrushPattern, QStringLiteral(","));
    // ImageCenter 0 takes the middle of the picture, 1 the pressed point, and other values the
    // coordinates from the settings. Modes 10 to 13 put the pressed point in its place further
    // down.
    if (!s || s->ImageCenter == 0) Centre = TPoint(containerWidth() >> 1, containerHeight() >> 1);
    else if (s->ImageCenter == 1) Centre = TPoint(x, y);
    else Centre = TPoint(s->CenterX, s->CenterY);

    StrokeCount = strokeCountFor(mode);
    m_lsysStrokes = 0;
    switch (mode) {
    case 0: m_placement = &TActionOrna::calcMirrorX; break;
    case 1: m_placement = &TActionOrna::calcMirrorY; break;
    case 2: m_placement = &TActionOrna::calcMirrorXY; break;
    case 3:
        m_placement = &TActionOrna::calcMirrorFree;
        // The sign is turned because y runs down the screen: a setting of 30 degrees becomes about
        // -0.524 and tilts the mirror line counterclockwise as seen.
        PlacementAngle = s->AngleMirror * (-kPi) / 180.0;
        break;
    case 4: m_placement = &TActionOrna::calcPolar180; break;
    case 5: case 6: case 7: case 8:
        m_placement = &TActionOrna::calcPolarFree;
        // The strokes share the full turn evenly: three lie 120 degrees apart, six lie 60 degrees
        // apart.
        PlacementAngle = 2.0 * kPi / double(StrokeCount);
        break;
    case 9:
        m_placement = &TActionOrna::calcPolarFree;
        PlacementAngle = s->AngleRepeat * kPi / 180.0;
        break;
    case 10:
        m_placement = &TActionOrna::calcTile;
        m_tilesX = std::clamp(s->TilesX, 1, 40);
        m_tilesY = std::clamp(s->TilesY, 1, 40);
        // Tile sizes stay fractional so that the tiles fill the picture without a rest: a width of
        // 1000 in 3 columns gives 333.33.
        TileWidth = double(containerWidth()) / m_tilesX;
        TileHeight = double(containerHeight()) / m_tilesY;
        // calcTile finds the home tile from this point and not from the pointer, so a drag that
        // crosses a tile's edge keeps its home.
        Centre = TPoint(x, y);
        break;
    case 11:
        m_placement = &TActionOrna::calcBinaryTree;
        TreeNodes.clear();
        TreeLevels.clear();
        MaxDepth = MaxTreeDepth;
        constructArrow(x, y, QStringLiteral("Depth = 0 \r\nPress B for branch"));
        Centre = TPoint(x, y);
        break;
    case 12: {
        m_placement = &TActionOrna::calcMultiStroke;
        // A period of 0 leaves the cells where they are.
        CellRotatePeriod = std::max(0, s->CellRotate);
        CellRotateCounter = 0;
        CellOffsets.clear();
        const float spacing = float(s->CellSpacing);
        for (int i = 0; i < 9; ++i)
            if (s->Cells[i]) CellOffsets.push_back({CellDirections[i].x * spacing, CellDirections[i].y * spacing});
        // Without a set cell the stroke follows the pointer itself, and StrokePoints and
        // CellOffsets still both have one entry.
        if (CellOffsets.empty()) CellOffsets.push_back({0.0f, 0.0f});
        Centre = TPoint(x, y);
        break;
    }
    case 13:
        m_placement = &TActionOrna::calcDummy;
        constructArrow(x, y, QStringLiteral("E - left branch\r\nR -right branch\r\nT - top branch"));
        TurtleStart.clear();
        LSystemBrushes.clear();
        // An unused first entry for the drawn stroke, so that a plant brush has the same index
        // here as among the engine's multi strokes, where the plants start at 1.
        LSystemBrushes.push_back({});
        Centre = TPoint(x, y);
        // One brush for each nesting level, under the same limit prepareLSystem puts on the
        // iterations.
        m_lsysStrokes = std::clamp(s->Iterations, 1, 10);
        // Runs after constructArrow, because a notice about the grammar may be written into the
        // memo made there.
        prepareLSystem();
        break;
    default: m_placement = &TActionOrna::calcDummy; break;
    }
    // In modes 11 and 13 the strokes of one press share a slot instead of taking one pattern entry
    // each; only mode 13 asks for plant brushes as well.
    prepareStrokes(x, y, mode == 11 || mode == 13, mode == 13 ? m_lsysStrokes : 0);
    // branchTree presses the shape again with the same keys held.
    StoredShift = shift;
    const bool r = SubAction->MouseDown(shift, x, y);
    prepareVectObjects(true);
    // Fresh repaint state for this stroke: the places shown last, no boxes and no bow. The boxes
    // count as whole until repaintStrokeSpans has to give up on them.
    m_repainted = StrokePoints;
    m_strokeBoxes.clear();
    m_strokeBow = 0;
    m_strokeBoxesWhole = true;
    if (FreeHand) repaintStrokeSpans(true);   // the copies' tips show with the press
    return r;
}

// Places the strokes and, for the free hand, registers them with the engine. A vector shape stops
// after the placement, since collectVectStrokes registers its strokes at the release.
void TActionOrna::prepareStrokes(int x, int y, bool keyFlag, int depth) {
    // At least one entry, because each placement writes index 0 without a check.
    StrokePoints.resize(std::size_t(std::max(1, StrokeCount)));
    (this->*m_placement)(x, y);
    if (!FreeHand) return;
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    const bool current = !s || s->BrushCurrent;
    // The strokes follow the hand: they take the hand shape, whatever another page chose.
    kreSetShape(kreShapeFreeHand);
    // Starting from an empty list makes the engine's index i belong to StrokePoints[i], which
    // setStrokePositions relies on at each move.
    kreClearMultiStroke();
    for (int i = 0; i < int(StrokePoints.size()); ++i) {
        kreAddMultiStroke(nextBrush(!keyFlag));
        kreSetMultiStrokePos(&i, &StrokePoints[std::size_t(i)].X, &StrokePoints[std::size_t(i)].Y);
    }
    // The group took one entry together, so the cursor moves on once. With the pattern "1,2,3" and
    // cursor 0, the trunk of a tree paints with the first entry, its first branching with the
    // second and the next with the third.
    if (!current && keyFlag) ++SlotCursor;
    if (depth > 0) {
        if (!current) SlotCursor = 0;
        // The plant brushes are added under the polygon shape, as the plants are drawn as point
        // lists; the free-hand shape comes back afterwards for the drawn stroke.
        const int previous = kreSetShape(kreShapePoly);
        for (int j = 1; j <= depth; ++j) {
            int index = kreAddMultiStroke(nextBrush(true));
            const TkreBrushCommon* rec = index >= 0 ? kreGetMultiBrushCommon(&index) : nullptr;
            // The unscaled size and capacity are kept because executeLSystem overwrites the
            // engine's record while it grows; scaling from that record would compound from segment
            // to segment.
            LSystemBrushes.push_back({rec ? rec->Size : 1, rec ? rec->Capacity : 100});
        }
        if (previous > 0) kreSetShape(previous);
    }
}

// Moves only the strokes that have a place. In mode 13 the plant brushes behind them are left as
// they are.
void TActionOrna::setStrokePositions() {
    for (int i = 0; i < int(StrokePoints.size()); ++i)
        kreSetMultiStrokePos(&i, &StrokePoints[std::size_t(i)].X, &StrokePoints[std::size_t(i)].Y);
}

// ---- placements ------------------------------------------------------------------

void TActionOrna::calcMirrorX(const int& x, const int& y) {
    StrokePoints[0] = TPoint(x, y);
    // A centre at 400 sends a point at 250 to 550.
    StrokePoints[1] = TPoint(2 * Centre.X - x, y);
}

void TActionOrna::calcMirrorY(const int& x, const int& y) {
    StrokePoints[0] = TPoint(x, y);
    StrokePoints[1] = TPoint(x, 2 * Centre.Y - y);
}

void TActionOrna::calcMirrorXY(const int& x, const int& y) {
    StrokePoints[0] = TPoint(x, y);
    StrokePoints[1] = TPoint(x, 2 * Centre.Y - y);
    // Flipped both ways, which equals a half turn about the centre.
    StrokePoints[2] = TPoint(2 * Centre.X - x, 2 * Centre.Y - y);
    StrokePoints[3] = TPoint(2 * Centre.X - x, y);
}

void TActionOrna::calcPolar180(const int& x, const int& y) {
    StrokePoints[0] = TPoint(x, y);
    StrokePoints[1] = TPoint(2 * Centre.X - x, 2 * Centre.Y - y);
}

namespace {

// Reflects p in the line through c at angle a, measured with y running down. About (100, 100), the
// point (130, 120) goes to (130, 80) for angle 0 and to (70, 120) for a quarter turn.
TPoint reflected(TPoint p, TPoint c, double a) {
    const double dx = p.X - c.X, dy = p.Y - c.Y;
    const double c2 = std::cos(2.0 * a), s2 = std::sin(2.0 * a);
    return TPoint(nearest(c.X + c2 * dx + s2 * dy), nearest(c.Y + s2 * dx - c2 * dy));
}

} // namespace

void TActionOrna::calcMirrorFree(const int& x, const int& y) {
    StrokePoints[0] = TPoint(x, y);
    StrokePoints[1] = reflected(TPoint(x, y), Centre, PlacementAngle);
}

void TActionOrna::calcPolarFree(const int& x, const int& y) {
    StrokePoints[0] = TPoint(x, y);
    const double dx = x - Centre.X, dy = y - Centre.Y;
    // Each copy is turned from the pointer's own offset and not from the copy before it, so
    // rounding errors do not add up. With a step of 90 degrees about (100, 100), the point (150,
    // 100) gives (100, 150) for the first copy, clockwise on screen.
    for (std::size_t i = 1; i < StrokePoints.size(); ++i) {
        const double a = double(i) * PlacementAngle;
        const double c = std::cos(a), s = std::sin(a);
        StrokePoints[i] = TPoint(nearest(Centre.X + c * dx - s * dy), nearest(Centre.Y + s * dx + c * dy));
    }
}

// Only the drawn stroke has a place here; the plants of mode 13 find theirs through the turtle.
void TActionOrna::calcDummy(const int& x, const int& y) { StrokePoints[0] = TPoint(x, y); }

// Adds the reflections inside one tile behind the point at index n, which must be set already. It
// returns how many places the tile takes, also when there is no room to write them, so that the
// caller's index passes the end and its loop stops.
int TActionOrna::calculateTileIS(int row, int column, int n) {
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    const int is = s ? s->TilesIS : 0;
    const int k = is >= 1 && is <= 3 ? 2 : is == 4 ? 4 : 1;
    // Counts changed since the press: the strokes there are keep their places.
    if (n < 0 || std::size_t(n + k) > StrokePoints.size()) return k;
    // The middle of the tile, about which its points are reflected: in the first column of
    // 200-pixel tiles it is 100, and a point at 30 gets its partner at 170.
    const int xc = int(column * TileWidth + 0.5 * TileWidth), yc = int(row * TileHeight + 0.5 * TileHeight);
    const TPoint p = StrokePoints[std::size_t(n)];
    switch (is) {
    case 1: StrokePoints[std::size_t(n + 1)] = TPoint(2 * xc - p.X, p.Y); break;
    case 2: StrokePoints[std::size_t(n + 1)] = TPoint(p.X, 2 * yc - p.Y); break;
    case 3: StrokePoints[std::size_t(n + 1)] = TPoint(2 * xc - p.X, 2 * yc - p.Y); break;
    case 4:
        StrokePoints[std::size_t(n + 1)] = TPoint(p.X, 2 * yc - p.Y);
        StrokePoints[std::size_t(n + 2)] = TPoint(2 * xc - p.X, 2 * yc - p.Y);
        StrokePoints[std::size_t(n + 3)] = TPoint(2 * xc - p.X, p.Y);
        break;
    default: break;
    }
    return k;
}

void TActionOrna::calcTile(const int& x, const int& y) {
    // There is no picture to divide, and the divisions below would be by zero.
    if (TileWidth <= 0.0 || TileHeight <= 0.0) {
        StrokePoints[0] = TPoint(x, y);
        return;
    }
    // The clamp gives a press outside the picture the nearest tile: with four columns of 200
    // pixels, 650 falls in column 3, and -20 in column 0.
    const int hc = std::clamp(int(std::floor(Centre.X / TileWidth)), 0, m_tilesX - 1);
    const int hr = std::clamp(int(std::floor(Centre.Y / TileHeight)), 0, m_tilesY - 1);
    m_tileHomeColumn = hc;
    m_tileHomeRow = hr;
    StrokePoints[0] = TPoint(x, y);
    // The home tile takes the first k places, so that the drawn stroke stays at index 0; the other
    // tiles follow row by row.
    const int k = calculateTileIS(hr, hc, 0);
    // The pointer's offset from the home tile's corner, which may be negative or exceed the tile
    // once the drag leaves it. With tiles 333.33 wide and home column 1, x = 400 gives 66, and the
    // copies land at 66 and 732.
    const double ox = double(int(x - hc * TileWidth)), oy = double(int(y - hr * TileHeight));
    int n = k;
    for (int r = 0; r < m_tilesY; ++r)
        for (int c = 0; c < m_tilesX; ++c) {
            if (r == hr && c == hc) continue;
            // The reflection setting is read afresh at each call, so it can ask for more places
            // than the press allotted.
            if (std::size_t(n) >= StrokePoints.size()) return;
            StrokePoints[std::size_t(n)] = TPoint(int(c * TileWidth + ox), int(r * TileHeight + oy));
            n += calculateTileIS(r, c, n);
        }
}

// Unlike the other placements this one keeps state: each call draws new random shifts and counts
// towards the cell rotation. collectPolyPts calls it once for each point of a figure, so there the
// shifts and the rotation change from point to point.
void TActionOrna::calcMultiStroke(const int& x, const int& y) {
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    const int R = s ? std::clamp(s->CellRandom, 0, 100) : 0;
    const std::size_t count = std::min(StrokePoints.size(), CellOffsets.size());
    for (std::size_t i = 0; i < count; ++i) {
        int jx = 0, jy = 0;
        if (R != 0) {
            // With R = 10 the shift runs from -5 to 4.
            jx = std::rand() % R - (R >> 1);
            jy = std::rand() % R - (R >> 1);
        }
        StrokePoints[i] = TPoint(x + nearest(float(CellOffsets[i].x + float(jx))),
                                 y + nearest(float(CellOffsets[i].y + float(jy))));
    }
    // After the set number of calls each stroke takes over the next cell's offset and the last
    // takes the first's: a, b, c becomes b, c, a.
    if (CellRotatePeriod > 0 && ++CellRotateCounter >= CellRotatePeriod) {
        CellRotateCounter = 0;
        const std::size_t n = CellOffsets.size();
        // A set middle cell is always first in the list, by the order of CellDirections, and stays
        // out of the rotation.
        const std::size_t first = n > 0 && CellOffsets[0].x == 0.0f && CellOffsets[0].y == 0.0f ? 1 : 0;
        if (first + 1 < n) {
            const cellGapStru t = CellOffsets[first];
            for (std::size_t j = first; j + 1 < n; ++j) CellOffsets[j] = CellOffsets[j + 1];
            CellOffsets[n - 1] = t;
        }
    }
}

// Each node reflects an already placed stroke in the line of one branching. The nodes must be
// walked in the order branchTree lists them, because a source is always a stroke with a lower
// index than the one it gives.
void TActionOrna::calcBinaryTree(const int& x, const int& y) {
    StrokePoints[0] = TPoint(x, y);
    const std::size_t n = std::min(StrokePoints.size(), TreeNodes.size());
    for (std::size_t i = 1; i < n; ++i) {
        const treeStructure& node = TreeNodes[i];
        if (node.dst < 0 || node.src < 0 || std::size_t(node.dst) >= StrokePoints.size() ||
            std::size_t(node.src) >= StrokePoints.size())
            continue;
        StrokePoints[std::size_t(node.dst)] = reflected(StrokePoints[std::size_t(node.src)], node.pivot, node.angle);
    }
}

// Splits the tree at the drawn stroke's present place while the button is still down. Each
// branching doubles the strokes, the node list is rebuilt from all recorded levels, and the shape
// is pressed again from the pivot.
void TActionOrna::branchTree() {
    if (int(TreeLevels.size()) >= MaxDepth || !SubAction || StrokePoints.empty()) return;
    const int d = int(TreeLevels.size()) + 1;
    Centre = StrokePoints[0];
    if (m_memo) m_memo->SetText(QStringLiteral("Depth = %1\r\nPress B for branch").arg(d));
    StrokeCount = int(std::pow(2.0f, float(d)));
    // The arrow's angle counts upwards on the screen, while reflected works with y running down,
    // hence the minus sign.
    TreeLevels.push_back({d, Centre, 0, 0, -ArrowAngle});
    TreeNodes.clear();
    TreeNodes.push_back({0, TreeLevels.front().pivot, 0, 0, TreeLevels.front().angle});
    int b = 1;
    // The newest level comes first: it reflects the drawn stroke in the latest pivot, and each
    // older level then reflects all strokes gathered so far. At depth 2 this gives stroke 1 from 0
    // by the new pivot, then 2 from 1 and 3 from 0 by the first.
    for (auto level = TreeLevels.rbegin(); level != TreeLevels.rend(); ++level, b *= 2)
        for (int j = 0; j < b; ++j) TreeNodes.push_back({level->level, level->pivot, b + j, b - 1 - j, level->angle});
    TkreRenderParams* render = Keeper ? Keeper->RenderParams : kreGetRenderParams();
    Restore<bool> joinBack(render ? &render->NewEditAtStrokeStart : nullptr);
    // The second press must not open an edit of its own; its strokes join the one the first press
    // began.
    if (render) render->NewEditAtStrokeStart = false;
    // The placement runs at the pivot, so strokes 0 and 1 both start exactly there and part with
    // the next move.
    prepareStrokes(Centre.X, Centre.Y, true, 0);
    SubAction->MouseDown(StoredShift, Centre.X, Centre.Y);
    // The objects of earlier levels stay in AllObjects, since collectVectStrokes paints the whole
    // tree from that list at the release.
    prepareVectObjects(false);
    m_repainted = StrokePoints;
}

// ---- free hand ---------------------------------------------------------------------

bool TActionOrna::MouseMoveHand(TShiftState shift, int x, int y) {
    if (!SubAction) return false;
    if (ArrowShown) adjustArrow(x, y);
    // The copies get their places before the shape passes the move on, because the engine paints
    // all strokes together at that call.
    if (!StrokePoints.empty()) {
        (this->*m_placement)(x, y);
        setStrokePositions();
    }
    return SubAction->MouseMove(shift, x, y);
}

bool TActionOrna::MouseHandUp(TShiftState shift, int x, int y) {
    if (!SubAction) return false;
    // The release point counts as a last move, so the copies end where the drawn stroke does.
    if (!StrokePoints.empty()) {
        (this->*m_placement)(x, y);
        setStrokePositions();
    }
    const bool r = SubAction->MouseUp(shift, x, y);
    if (ArrowShown) {
        removeArrow();
        // The levels belong to this drag; the next press starts a tree from its trunk again.
        TreeNodes.clear();
        TreeLevels.clear();
    }
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    if (s && !s->BrushCurrent) BrushPattern.clear();
    return r;
}

// Shows what the copies have painted since the last call. With now set it goes straight to the
// view, as at the press; otherwise the areas are gathered for the hand shape's next frame. It also
// widens the stroke boxes that repaintStrokeBoxes needs at the release.
void TActionOrna::repaintStrokeSpans(bool now) {
    TImageEnVect* v = view();
    // A single stroke is shown by the hand shape alone.
    if (!v || StrokePoints.size() < 2) {
        m_repainted = StrokePoints;
        m_strokeBoxesWhole = false;
        return;
    }
    TActionShapeHand* hand = now ? nullptr : m_wrappedHand;
    const TIELayer* layer = v->CurrentLayer();
    const bool plain = layer && !layer->IsRotated() && layer->Bitmap() && layer->Width() == layer->Bitmap()->Width() &&
                       layer->Height() == layer->Bitmap()->Height();
    // On a turned or scaled layer, picture points do not map to the view by a mere shift, so no
    // small rectangle can be worked out.
    if (!plain) {
        if (hand) hand->RepaintWithFrame(TRect(0, 0, 0, 0));   // the whole view
        else v->Update();
        m_repainted = StrokePoints;
        m_strokeBoxesWhole = false;
        return;
    }
    // The widest dab among the multi strokes serves for all of them.
    int size = 1;
    const int n = kreGetMultiStrokeSize();
    for (int i = 0; i < n; ++i)
        if (const TkreBrushCommon* b = kreGetMultiBrushCommon(&i)) size = std::max(size, TActionShapeHand::DabReach(b, &i));
    // A stroke without an earlier place is taken to come from the drawn stroke's point, which
    // gives a larger rectangle rather than one that is too small.
    m_repainted.resize(StrokePoints.size(), StrokePoints.front());
    // The boxes of the strokes (the drawn one too) grow by the pieces' ends.
    if (m_strokeBoxes.size() != StrokePoints.size()) {
        m_strokeBoxes.resize(StrokePoints.size());
        for (std::size_t i = 0; i < StrokePoints.size(); ++i)
            m_strokeBoxes[i] = TRect(m_repainted[i].X, m_repainted[i].Y, m_repainted[i].X, m_repainted[i].Y);
    }
    for (std::size_t i = 0; i < StrokePoints.size(); ++i) {
        const TPoint from = m_repainted[i], to = StrokePoints[i];
        // The engine may curve between two points, so the margin grows with the step: a step of 48
        // by 10 adds 3 pixels, and with a dab reach of 20 the margin is 27.
        const int bow = std::max(std::abs(to.X - from.X), std::abs(to.Y - from.Y)) / 16;
        TRect& box = m_strokeBoxes[i];
        box = TRect(std::min({box.Left, from.X, to.X}), std::min({box.Top, from.Y, to.Y}),
                    std::max({box.Right, from.X, to.X}), std::max({box.Bottom, from.Y, to.Y}));
        m_strokeBow = std::max(m_strokeBow, bow);
        if (i == 0) continue;   // the drawn stroke's piece: the hand shape shows it
        const int reach = size + 4 + bow;
        const TRect r(std::min(from.X, to.X) - reach + layer->PosX, std::min(from.Y, to.Y) - reach + layer->PosY,
                      std::max(from.X, to.X) + reach + 1 + layer->PosX, std::max(from.Y, to.Y) + reach + 1 + layer->PosY);
        if (hand) hand->RepaintWithFrame(r);
        else v->UpdateRect(r);
    }
    m_repainted = StrokePoints;
}

// Sees to the repaint at the end of a stroke. False leaves the area to the hand shape; true means
// that the boxes gathered here, or the pieces already shown, cover what changed.
bool TActionOrna::repaintStrokeBoxes() {
    TImageEnVect* v = view();
    // A tree or a plant presses again within the stroke; a cast shadow falls beside the
    // strokes: the whole undo region then.
    if (!v || !m_wrappedHand || m_mode == 11 || m_mode == 13 || TActionShapeHand::CastsShadow(Keeper) ||
        !m_strokeBoxesWhole || m_strokeBoxes.size() != StrokePoints.size() || StrokePoints.size() < 2)
        return false;
    const TIELayer* layer = v->CurrentLayer();
    const bool plain = layer && !layer->IsRotated() && layer->Bitmap() && layer->Width() == layer->Bitmap()->Width() &&
                       layer->Height() == layer->Bitmap()->Height();
    // The layer may have changed since the boxes were gathered, so the test is made again.
    if (!plain) return false;
    // Without stroke filters or a bump the release paints only the last pieces and the
    // strokes' ends, which the last show covered. Everything a filter or a bump changes at
    // a stroke's end lies on what its dabs covered: within the stroke's box as far as the
    // largest brush reaches.
    int size = 1;
    bool extras = false;
    auto look = [&](const TkreBrushCommon* b, const int* multiIndex) {
        if (!b) return;
        size = std::max(size, TActionShapeHand::DabReach(b, multiIndex));
        extras = extras || TActionShapeHand::FiltersAtTheEnd(*b);
    };
    const int n = kreGetMultiStrokeSize();
    for (int i = 0; i < n; ++i) look(kreGetMultiBrushCommon(&i), &i);
    // The current brush is looked at too, besides the multi strokes, so its reach and its end
    // filters also count.
    look(kreGetBrushCommon(), nullptr);
    if (!extras) return true;
    const int reach = size + 4 + m_strokeBow;
    // The drawn stroke: its points from the press to the release.
    const TActionShapeHand* hand = m_wrappedHand;
    // Works on a copy, so the extra box for the drawn stroke does not upset the match between
    // m_strokeBoxes and StrokePoints.
    std::vector<TRect> boxes = m_strokeBoxes;
    boxes.push_back(TRect(std::min(hand->BoundBox.Left, hand->EndPoint.X), std::min(hand->BoundBox.Top, hand->EndPoint.Y),
                          std::max(hand->BoundBox.Right, hand->EndPoint.X), std::max(hand->BoundBox.Bottom, hand->EndPoint.Y)));
    for (const TRect& box : boxes)
        m_wrappedHand->RepaintWithFrame(TRect(box.Left - reach + layer->PosX, box.Top - reach + layer->PosY,
                                              box.Right + reach + 1 + layer->PosX, box.Bottom + reach + 1 + layer->PosY));
    return true;
}

// ---- vector shapes ---------------------------------------------------------------

void TActionOrna::createPolyPts(int n) {
    deletePolyPts();
    // Each buffer grows to the shape's points as they come.
    PolyBuffers.assign(std::size_t(std::max(0, n)), {});
    PolyCounts.assign(std::size_t(std::max(0, n)), 0);
}

void TActionOrna::deletePolyPts() {
    PolyBuffers.clear();
    PolyBuffers.shrink_to_fit();
    PolyCounts.clear();
}

// Makes one view object per stroke for the drag to show. The shape's own object always leads
// CurrentObjects, which lets MouseVectUp tell it from the copies. The press starts AllObjects
// anew, while a branching adds to it.
void TActionOrna::prepareVectObjects(bool reset) {
    TActionVectLine* shape = vectShape();
    TImageEnVect* v = view();
    if (!shape || !v) return;
    if (reset) AllObjects.clear();
    CurrentObjects.clear();
    const int h = shape->ObjectHandle;
    CurrentObjects.push_back(h);
    AllObjects.push_back(h);
    createPolyPts(StrokeCount);
    // Without an object to copy, the lists hold just the handle, and the loops that use them test
    // for existing objects.
    if (!v->ObjectExists(h)) return;
    for (int k = 1; k < StrokeCount; ++k) {
        const int copy = v->CopyObjectTo(h, *v);
        CurrentObjects.push_back(copy);
        AllObjects.push_back(copy);
    }
}

// Passes each point of the drawn figure through the placement and so builds the copies' figures.
// StrokePoints serves as scratch space and ends up with the places of the figure's last point,
// which is where branchTree then sets its pivot.
void TActionOrna::collectPolyPts(const TPoint* points) {
    const int n = ShapePointCount;
    if (!points || n <= 0 || StrokePoints.empty()) return;
    const std::size_t strokes = std::min(StrokePoints.size(), PolyBuffers.size());
    for (std::size_t k = 0; k < strokes; ++k) {
        // Resized only when the number of points changes, so a drag with a fixed figure reuses its
        // buffers.
        if (PolyBuffers[k].size() != std::size_t(n)) PolyBuffers[k].resize(std::size_t(n));
        PolyCounts[k] = n;
    }
    for (int j = 0; j < n; ++j) {
        (this->*m_placement)(points[j].X, points[j].Y);
        for (std::size_t k = 0; k < strokes; ++k) PolyBuffers[k][std::size_t(j)] = StrokePoints[k];
    }
    TImageEnVect* v = view();
    if (!v) return;
    // Starts at 1 because the shape updates its own object.
    for (std::size_t k = 1; k < strokes && k < CurrentObjects.size(); ++k)
        if (v->ObjectExists(CurrentObjects[k])) v->SetObjPolylinePoints(CurrentObjects[k], PolyBuffers[k].data(), n - 1);
}

bool TActionOrna::MouseMoveVect(TShiftState shift, int x, int y) {
    if (!SubAction) return false;
    // The shape moves first, since its points are read right afterwards; if it declines the move,
    // the copies stay too.
    if (!SubAction->MouseMove(shift, x, y)) return false;
    if (ArrowShown) adjustArrow(x, y);
    int count = 0;
    const TPoint* points = SubAction->GetPolyPts(count);
    // A shape without points gives 0, and MouseVectUp then paints nothing.
    ShapePointCount = points ? std::max(0, count) : 0;
    collectPolyPts(points);
    return true;
}

// Registers the strokes of a vector drag with the engine just before painting. For a tree it takes
// one stroke from each object of all levels; otherwise one from each place of the current figure.
// Plant brushes go behind them, as in prepareStrokes.
void TActionOrna::collectVectStrokes(bool tree, int depth) {
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    const bool current = !s || s->BrushCurrent;
    kreClearMultiStroke();
    SlotCursor = 0;
    if (tree) {
        TImageEnVect* v = view();
        createPolyPts(int(AllObjects.size()));
        // AllObjects holds 1, 2, 4 and so on objects per level, so the levels end at 1, 3, 7, 15.
        // The brush cursor moves only there, which gives each level one pattern entry.
        std::size_t levelEnd = 1, levelSize = 1;
        for (int i = 0; i < int(AllObjects.size()); ++i) {
            kreAddMultiStroke(nextBrush(false));
            // The points come from the view's objects, since each branching replaced the buffers
            // of the level before it.
            if (v && v->ObjectExists(AllObjects[std::size_t(i)]))
                PolyBuffers[std::size_t(i)] = v->GetObjPolylinePoints(AllObjects[std::size_t(i)]);
            PolyCounts[std::size_t(i)] = int(PolyBuffers[std::size_t(i)].size());
            if (!PolyBuffers[std::size_t(i)].empty())
                kreSetMultiStrokePos(&i, &PolyBuffers[std::size_t(i)][0].X, &PolyBuffers[std::size_t(i)][0].Y);
            if (std::size_t(i + 1) == levelEnd) {
                if (!current) ++SlotCursor;
                levelSize *= 2;
                levelEnd += levelSize;
            }
        }
    } else {
        for (int i = 0; i < int(StrokePoints.size()); ++i) {
            kreAddMultiStroke(nextBrush(true));
            kreSetMultiStrokePos(&i, &StrokePoints[std::size_t(i)].X, &StrokePoints[std::size_t(i)].Y);
            if (std::size_t(i) < PolyCounts.size())
                PolyCounts[std::size_t(i)] = std::min<int>(ShapePointCount, int(PolyBuffers[std::size_t(i)].size()));
        }
    }
    if (depth > 0) {
        SlotCursor = 0;
        // The engine's list was cleared, so the plant brushes are read again; only the unused
        // first entry stays.
        LSystemBrushes.resize(1);
        const int previous = kreSetShape(kreShapePoly);
        for (int j = 1; j <= depth; ++j) {
            int index = kreAddMultiStroke(nextBrush(true));
            const TkreBrushCommon* rec = index >= 0 ? kreGetMultiBrushCommon(&index) : nullptr;
            LSystemBrushes.push_back({rec ? rec->Size : 1, rec ? rec->Capacity : 100});
        }
        if (previous > 0) kreSetShape(previous);
    }
}

// Paints the figures gathered during the drag, removes the temporary objects and then lets the
// base shape finish its release.
bool TActionOrna::MouseVectUp(TShiftState shift, int x, int y) {
    // A release without its press paints nothing: the figure is the last drag's.
    if (!SubAction || !SubAction->IsDown) return false;
    TActionVectLine* shape = vectShape();
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    bool r = false;
    if (!shape) {
        // A shape without points paints nothing.
        r = SubAction->MouseUp(shift, x, y);
    } else {
        const bool painted = ShapePointCount > 0 && !PolyBuffers.empty();
        if (painted) {
            collectVectStrokes(m_mode == 11, m_mode == 13 ? m_lsysStrokes : 0);
            if (m_mode == 13) {
                // The drawn stroke opens the edit; the plants join it.
                FreeHand = true;
                // FreeHand is on for this stretch so that executeLSystem grows the plants instead
                // of noting them down again.
                int zero = 0;
                kreDrawMultiPolyByIndex(&zero, kreCast(PolyBuffers[0].data()), &PolyCounts[0], &shape->ShapeParams);
                TkreRenderParams* render = Keeper ? Keeper->RenderParams : kreGetRenderParams();
                {
                    Restore<bool> joinBack(render ? &render->NewEditAtStrokeStart : nullptr);
                    if (render) render->NewEditAtStrokeStart = false;
                    // A copy is walked because the growth lets the window run its events, and
                    // changes to the member must not disturb the loop.
                    const std::vector<lsysDelayStruct> branches = DelayedBranches;
                    for (const lsysDelayStruct& b : branches) {
                        // executeLSystem reads its direction and start from these two members, so
                        // they take the values noted when the key was pressed.
                        ArrowAngle = b.angle;
                        StrokePoints[0] = b.position;
                        executeLSystem(b.branch);
                    }
                }
                FreeHand = false;
            } else {
                // The engine gets bare pointers into PolyBuffers, which must not be resized before
                // the painting is finished.
                std::vector<TkrePoint*> buffers(PolyBuffers.size());
                for (std::size_t i = 0; i < PolyBuffers.size(); ++i) buffers[i] = kreCast(PolyBuffers[i].data());
                kreDrawMultiPoly(buffers.data(), PolyCounts.data(), &shape->ShapeParams);
            }
            kreDrawMultiPolyFinish();
        }
        if (TImageEnVect* v = view()) {
            // The shape's own object is spared for its release below; the copies, the older tree
            // levels and the plant markers all go.
            const int own = CurrentObjects.empty() ? ievNoObject : CurrentObjects.front();
            for (int h : AllObjects)
                if (h != own && v->ObjectExists(h)) v->RemoveObject(h);
        }
        // The shape's own release would paint the drawn stroke a second time.
        r = shape->TActionVectLine::MouseUp(shift, x, y);
        if (painted) doUndo();
    }
    // The handles mean nothing after the release, and the next press must not find them.
    AllObjects.clear();
    CurrentObjects.clear();
    if (ArrowShown) {
        removeArrow();
        TreeNodes.clear();
        TreeLevels.clear();
    }
    if (s && !s->BrushCurrent) BrushPattern.clear();
    if (TImageEnVect* v = view()) v->Update();
    return r;
}

// ---- arrow and markers -------------------------------------------------------------

void TActionOrna::constructArrow(int x, int y, const QString& text) {
    // Up the screen, where the arrow points: a plant grown before the pointer moves grows
    // the way the arrow shows.
    ArrowAngle = kPi / 2.0;
    ArrowLength = 100;
    // Set before the test for a view, so that adjustArrow follows the direction even when nothing
    // can be shown.
    ArrowShown = true;
    ArrowAnchor = TPoint(x, y);
    TImageEnVect* v = view();
    if (!v) return;
    ArrowHandle = v->AddNewObject();
    v->SetObjLayer(ArrowHandle, v->LayersCurrent());
    v->SetObjKind(ArrowHandle, iekLINE);
    v->SetObjBrushStyle(ArrowHandle, bsSolid);
    v->SetObjBrushColor(ArrowHandle, TColor(0xFF0000));
    v->SetObjShapeHeight(ArrowHandle, 20);
    v->SetObjShapeWidth(ArrowHandle, 10);
    v->SetObjEndShape(ArrowHandle, iesOutArrow);
    v->SetObjTop(ArrowHandle, y);
    v->SetObjLeft(ArrowHandle, x);
    v->SetObjWidth(ArrowHandle, 1);
    // A negative height makes the line rise from the pointer, in keeping with the starting angle.
    v->SetObjHeight(ArrowHandle, -100);
    v->SetObjPenWidth(ArrowHandle, 2);
    const structGeneralOptions* g = Keeper ? Keeper->GeneralOptions : nullptr;
    v->SetObjPenColor(ArrowHandle, g ? g->PreviewPenColor : TColor(255));
    v->SetObjStyle(ArrowHandle, ievsVisible);
    v->SetObjName(ArrowHandle, QStringLiteral("TEMP"));
    m_memo = std::make_unique<TOrnaMemo>(v);
    m_memo->SetText(text);
    m_memo->PlaceAt(TPoint(x, y));
}

// Keeps the arrow and memo at the pointer and turns the arrow along the drag.
void TActionOrna::adjustArrow(int x, int y) {
    TImageEnVect* v = view();
    if (v && v->ObjectExists(ArrowHandle)) {
        v->SetObjLeft(ArrowHandle, x);
        v->SetObjTop(ArrowHandle, y);
    }
    double length = 0.0, angle = ArrowAngle;
    int x0 = ArrowAnchor.X, y0 = ArrowAnchor.Y, x1 = x, y1 = y;
    kreUtilGetLineData(&length, &angle, &x0, &y0, &x1, &y1);
    // The direction changes only after more than 8 pixels from the anchor, so small jitters do not
    // swing the arrow. The anchor moves only then too, which lets slow movements add up.
    if (length > 8.0) {
        ArrowAngle = angle;
        if (v && v->ObjectExists(ArrowHandle)) {
            // An angle of a quarter turn gives width 0 and height -100, an arrow straight up.
            v->SetObjWidth(ArrowHandle, nearest(std::cos(angle) * 100.0));
            v->SetObjHeight(ArrowHandle, -nearest(std::sin(angle) * 100.0));
        }
        ArrowAnchor = TPoint(x, y);
    }
    if (m_memo) m_memo->PlaceAt(TPoint(x, y));
}

// May be called with no arrow on the view, as MouseDown does at each press.
void TActionOrna::removeArrow() {
    if (TImageEnVect* v = view()) {
        if (v->ObjectExists(ArrowHandle)) v->RemoveObject(ArrowHandle);
    }
    m_memo.reset();
    ArrowHandle = ievNoObject;
    ArrowShown = false;
}

void TActionOrna::addMarker(int x, int y, char letter) {
    TImageEnVect* v = view();
    if (!v) return;
    const int h = v->AddNewObject();
    v->SetObjLayer(h, v->LayersCurrent());
    v->SetObjKind(h, iekELLIPSE);
    // Half the size of 16 is taken off, which centres the marker on the point.
    v->SetObjLeft(h, x - 8);
    v->SetObjTop(h, y - 8);
    v->SetObjWidth(h, 16);
    v->SetObjHeight(h, 16);
    v->SetObjPenColor(h, TColor(0));
    v->SetObjPenWidth(h, 1);
    v->SetObjBrushStyle(h, bsSolid);
    v->SetObjBrushColor(h, TColor(letter == 'L' ? 0x00FF00 : letter == 'R' ? 0xFF0000 : 0x0000FF));
    v->SetObjStyle(h, ievsVisible);
    // Joining the lists behind the shape's own object lets MouseVectUp remove the marker with the
    // copies.
    CurrentObjects.push_back(h);
    AllObjects.push_back(h);
}

// ---- L-systems ---------------------------------------------------------------------

void TActionOrna::notice(const QString& text) {
    // LastNotice is set even when the text is not told again. Only the latest text is remembered,
    // so an older one can be told again after a different one.
    LastNotice = text;
    if (text == m_noticed) return;   // told once
    m_noticed = text;
    if (OnNotice) {
        OnNotice(text);
        return;
    }
    if (m_memo) {
        // A long notice takes two lines of the memo.
        QString lines = text;
        lines.replace(QStringLiteral(": "), QStringLiteral(":\r\n"));
        m_memo->SetText(m_memo->Text() + QStringLiteral("\r\n") + lines);
    }
}

// Turns the settings into turtle parameters and expands the grammar once for each press; the keys
// during the drag then only walk the finished word.
void TActionOrna::prepareLSystem() {
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    if (!s) return;
    TLSystem::TParams& p = LSystemParams;
    p.Length = float(s->Length);
    p.LengthFactor = s->LengthFactor;
    p.WidthFactor = s->WidthFactor;
    p.CapacityFactor = s->CapacityFactor;
    p.RandAngle = s->RandAngle;
    p.LaiFactor = s->LaiFactor;
    p.RaiFactor = s->RaiFactor;
    // Factors close to 1 count as no scaling: 1.05 is ignored, 1.1 is applied. The angles below
    // have a similar threshold around 0.
    p.ApplyLengthFactor = std::fabs(double(s->LengthFactor) - 1.0) > 0.09;
    p.ApplyWidthFactor = std::fabs(double(s->WidthFactor) - 1.0) > 0.09;
    p.ApplyCapacityFactor = std::fabs(double(s->CapacityFactor) - 1.0) > 0.09;
    p.RandomAngles = std::fabs(double(s->RandAngle)) > 0.009;
    p.AngleIncrements = std::fabs(double(s->LaiFactor)) > 0.009 || std::fabs(double(s->RaiFactor)) > 0.009;
    LSystem.setParams(p);
    // Branches noted in an earlier drag must not grow with this one.
    DelayedBranches.clear();
    int error = 0;
    const unsigned iterations = unsigned(std::clamp(s->Iterations, 1, 10));
    Word = LSystem.build(s->Grammar, iterations, error);
    if (error == TLSystem::ErrorNoAxiom)
        notice(QStringLiteral("The L-system grammar has no axiom: no plant grows."));
    else if (error == TLSystem::ErrorNoRule)
        notice(QStringLiteral("The L-system grammar has no rule: no plant grows."));
    else if (LSystem.Capped)
        notice(QStringLiteral("The plant grows %1 of %2 iterations: more would be too large.")
                   .arg(LSystem.PassesMade)
                   .arg(iterations));
}

// Grows one plant for the letter. During a vector drag it merely notes the place, letter and angle
// and sets a marker, because the drawn figure is not painted yet; MouseVectUp calls it again for
// each note.
void TActionOrna::executeLSystem(char letter) {
    if (!FreeHand) {
        if (!SubAction) return;
        const TPoint at = SubAction->CurrentPoint;
        DelayedBranches.push_back({at, letter, ArrowAngle});
        addMarker(at.X, at.Y, letter);
        return;
    }
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    // The last usable plant brush: index 0 is the drawn stroke, and the engine may hold fewer
    // strokes than were asked for.
    const int top = std::min(m_lsysStrokes, kreGetMultiStrokeSize() - 1);
    if (!s || Word.empty() || StrokePoints.empty() || top < 1) return;
    const TPoint P = StrokePoints[0];
    const double length = s->Length;
    // The turtle starts with one step along the arrow, with y subtracted because it runs down the
    // screen: upwards from (200, 300) with length 50, the second point is (200, 250).
    TurtleStart = {P, TPoint(P.X + nearest(std::cos(ArrowAngle) * length), P.Y - nearest(std::sin(ArrowAngle) * length))};
    TkreShapeParams shape{};
    shape.Rotation = 0.0;
    shape.Filled = false;
    shape.Outlined = true;
    LSystem.initParser(Word, letter, &TurtleStart);

    TkreRenderParams* render = Keeper ? Keeper->RenderParams : kreGetRenderParams();
    TkreShadowParams* shadow = Keeper ? Keeper->ShadowParams : kreGetShadowParams();
    // The switches go back as they were found on every way out.
    Restore<bool> commit(render ? &render->CommitAfterApply : nullptr);
    Restore<bool> undo(render ? &render->RecordUndo : nullptr);
    Restore<bool> join(render ? &render->NewEditAtStrokeStart : nullptr);
    Restore<std::int32_t> shadowType(shadow ? &shadow->ShadowType : nullptr);
    // The segments are drawn one by one, and with these switches on each could commit or open an
    // edit of its own instead of joining the stroke in hand.
    if (render) {
        render->CommitAfterApply = false;
        render->RecordUndo = false;
        render->NewEditAtStrokeStart = false;
    }
    if (shadow) shadow->ShadowType = 0;
    const bool scale = LSystemParams.ApplyWidthFactor || LSystemParams.ApplyCapacityFactor;
    // Each step of the growth shows only the part of the view its segments can have
    // changed, so that a step costs as much on a large picture as on a small one.
    TImageEnVect* v = view();
    TRect grown;   // without the hand shape's frame: one box
    bool grewAny = false, whole = false;
    // Notes the area a segment can have changed, either for the hand shape's frame or in one
    // growing rectangle.
    auto grew = [&](const std::vector<TPoint>& points, int index) {
        if (!v) return;
        grewAny = true;
        // The layer is read again at each segment: the window ran its events in between.
        const TIELayer* layer = v->CurrentLayer();
        const bool plain = layer && !layer->IsRotated() && layer->Bitmap() &&
                           layer->Width() == layer->Bitmap()->Width() && layer->Height() == layer->Bitmap()->Height();
        if (!plain) {
            whole = true;
            if (m_wrappedHand) m_wrappedHand->RepaintWithFrame(TRect(0, 0, 0, 0));
            return;
        }
        TPoint low = points.front(), high = low;
        for (const TPoint& q : points) {
            low = TPoint(std::min(low.X, q.X), std::min(low.Y, q.Y));
            high = TPoint(std::max(high.X, q.X), std::max(high.Y, q.Y));
        }
        const int reach = TActionShapeHand::DabReach(kreGetMultiBrushCommon(&index), &index) + 4;
        const TRect r(low.X - reach + layer->PosX, low.Y - reach + layer->PosY, high.X + reach + 1 + layer->PosX,
                      high.Y + reach + 1 + layer->PosY);
        if (m_wrappedHand) m_wrappedHand->RepaintWithFrame(r);
        else grown = grown.IsEmpty() ? r : grown.United(r);
    };
    // Shows what has gathered and starts afresh, so that each step repaints only its own part.
    auto show = [&] {
        if (!v || !grewAny) return;
        grewAny = false;
        if (m_wrappedHand) m_wrappedHand->ShowGatheredNow();
        else if (whole) v->Update();
        else v->UpdateRect(grown);
        grown = TRect();
        whole = false;
    };
    // A long plant grows in steps the view shows; Escape stops it where it stands.
    std::unique_ptr<TInputHold> hold;
    QElapsedTimer slice;
    slice.start();
    while (const std::vector<TPoint>* segment = LSystem.goParser()) {
        if (slice.elapsed() >= kGrowthSliceMs) {
            // Made only once the growth outlasts a slice, so a short plant finishes without
            // holding the input.
            if (!hold) hold = std::make_unique<TInputHold>();
            show();
            hold->Pump();
            if (hold->Stopped()) break;
            // Restarted after the events have run, so that their time does not count as growth.
            slice.restart();
        }
        int n = int(segment->size());
        // An empty segment is passed over, while one with a single point ends the plant.
        if (n <= 0) continue;
        if (n == 1) break;
        // Depth 0 paints with brush 1; branches nested deeper than there are brushes share the
        // last one.
        int index = std::min(LSystem.Depth() + 1, top);
        if (scale && std::size_t(index) < LSystemBrushes.size()) {
            if (TkreBrushCommon* rec = kreGetMultiBrushCommon(&index)) {
                const lsysBrushStruct& base = LSystemBrushes[std::size_t(index)];
                if (LSystemParams.ApplyCapacityFactor) rec->Capacity = nearest(LSystem.CapacityScale() * base.capacity);
                // Scaled from the recorded base and never below one pixel: a base of 20 at scale
                // 0.5 gives 10, and a base of 1 stays 1.
                if (LSystemParams.ApplyWidthFactor) rec->Size = std::max(1, nearest(LSystem.WidthScale() * base.size));
                kreUpdateMultiBrush(&index, false);
            }
        }
        kreDrawMultiPolyByIndex(&index, kreCast(segment->data()), &n, &shape);
        grew(*segment, index);
    }
    // The segments since the last slice are still to be shown, also after Escape.
    show();
}

// ---- bus ---------------------------------------------------------------------------

void* TActionOrna::keystrokeSlot(int, void* data) {
    // Every page's ornament action hears the keys: only the one with a stroke in hand acts.
    if (!data || !SubAction || !SubAction->IsDown) return nullptr;
    // The payload is read as a 16-bit key code, so a sender must pass a pointer to exactly that.
    const int key = *static_cast<const std::uint16_t*>(data);
    const structOrnaSettings* s = Keeper ? Keeper->OrnaSettings : nullptr;
    if (!s) return nullptr;
    if ((key >= '1' && key <= '9') || key == 'X' || key == 'Y') {
        // With a brush pattern the strokes keep their own slots; only strokes painting with the
        // current brush are refreshed after such a key.
        if (!s->BrushCurrent) return nullptr;
        for (int i = 0; i < kreGetMultiStrokeSize(); ++i) kreUpdateMultiBrush(&i, true);
        return nullptr;
    }
    if (key == 'B' && m_mode == 11) branchTree();
    else if (m_mode == 13 && (key == 'E' || key == 'R' || key == 'T'))
        executeLSystem(key == 'E' ? 'L' : key == 'R' ? 'R' : 'T');
    return nullptr;
}

void* TActionOrna::assistorSlot(int code, void* data) {
    switch (code) {
    case BUS_ASSISTOR_CREATE:
        // Create and delete for another kind of assistor are left alone, while a refresh carries
        // no such test.
        if (!isGridKind(data)) break;
        // The old grid goes first, so a repeated create leaves a single one.
        delete Assistor;
        Assistor = nullptr;
        if (Container) Assistor = new TAssistorGrid(Container, Container->View, Keeper);
        break;
    case BUS_ASSISTOR_DELETE:
        if (!isGridKind(data)) break;
        delete Assistor;
        Assistor = nullptr;
        break;
    case BUS_ASSISTOR_REFRESH:
        if (Assistor) Assistor->Refresh(Container);
        break;
    default: break;
    }
    return nullptr;
}
