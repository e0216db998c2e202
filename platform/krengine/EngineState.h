#pragma once
// The engine's one global state and the internal interface the stroke and
// pixel code works with. Every public entry point locks engineMutex() first
// (it is recursive, so entry points may call each other), then works on
// engine().
//
// What the pixel code uses:
//   Surface* s = engine().current();      current surface or null. Front and
//       back are 24-bit B,G,R, rows bottom-up padded to 4 bytes; frontRow(y) /
//       backRow(y) give row y counted from the top, frontAlphaRow / backAlphaRow
//       the alpha (when hasAlpha()). Strokes read the back copy (the input) and
//       write the front (the output).
//   s->addPending(rect)                  after writing pixels: grows the region
//       that commit and rollback cover.
//   engine().finishEdit(*s, touched)     at the end of a stroke or apply: builds
//       the undo record from the back copy over `touched`, commits when the
//       render block's CommitAfterApply is set, remembers the stroke bounds.
//   engine().buildUndoRecord(*s, rect)   just the record (applies that do not commit).
//   engine().render / draw / color ...   the parameter blocks (read at stroke start).
//   engine().slot()                      the current brush slot: type(), common,
//       specific(), the type records, texture, tile, polyTexture, stampImage,
//       pumpFrames, pumpSelection, envelopes, palette.
//   engine().shortPalette, shortPaletteCount, clone, clonePosition,
//       cloneGeneration (changes whenever a new clone source is picked),
//       colorCurves, selection*, action, shape.
//   s->strokeMask(), s->mask / contour / sidekick / marker / stencil: the
//       internal stroke mask and the borrowed assistant images.
//   s->paintData, engine().strokeData: free slots for the stroke code's state.
//   openEditFinisher(): the stroke code installs a function that finishes an
//       open stroke; the engine calls it before the current surface or the
//       action changes, and before a surface is deleted.
//   brushUpdater(): the stroke code installs a function that makes a running
//       stroke take up the current slot again (kreUpdateBrush).
//   Geometry.h: the outlines (ellipse, Catmull-Rom spline, Bresenham line,
//       rotation) shared by the utilities and the figure strokes.
#include "BrushSlot.h"
#include "OwnedImage.h"
#include "RectUtil.h"
#include "Surface.h"
#include "UndoRecord.h"

#include <krengine.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace kre {

std::recursive_mutex& engineMutex();

// A parameter block with room behind it, so that no write of the program at a
// plausible offset leaves the allocation.
template <class T, std::size_t Slack>
struct alignas(16) PaddedBlock {
    T block{};
    std::uint8_t slack[Slack]{};
};

constexpr int kSlotCount = 9;
constexpr int kShortPaletteMax = 16;

// Visible outside the library so the engine's tests can check a fresh state.
class __attribute__((visibility("default"))) EngineState {
public:
    EngineState();
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    // ---- surfaces
    Surface* current() { return current_; }
    // The current surface when it is bound to pixels, else null.
    Surface* currentBound() { return current_ && current_->bound() ? current_ : nullptr; }
    Surface* find(int id);
    Surface* addSurface();
    bool setCurrentId(int id);
    bool select(int id);
    void remove(int id);

    // ---- edits and undo
    UndoRecord undo;        // the current undo record (kreGetUndo)
    UndoRecord restored;    // the record kreRestoreUndo hands back
    void buildUndoRecord(Surface& s, const TkreRect& region);
    void finishEdit(Surface& s, const TkreRect& touched);
    void commit(Surface& s);
    void rollback(Surface& s);
    void finishOpenEdit();

    // ---- action and shape
    int action = kreActionDraw;
    int shape = kreShapeFreeHand;

    // ---- parameter blocks (fixed addresses)
    TkreRenderParams& render() { return render_.block; }
    TkreShadowParams& shadow() { return shadow_.block; }
    TkreDrawParams& draw() { return draw_.block; }
    TkreColorParams& color() { return color_.block; }
    TkreShiftParams& shift() { return shift_.block; }
    TkreSpreadParams& spread() { return spread_.block; }
    TkreFilter33Params& filter33() { return filter33_.block; }
    TkreFilterIppParams& filterIpp() { return filterIpp_.block; }
    TkreColorTwistIppParams& twist() { return twist_.block; }
    TkreCompoundIppParams& compound() { return compound_.block; }
    TkreNozzleParams& nozzle() { return nozzle_.block; }

    // ---- brushes and palettes
    std::array<BrushSlot, kSlotCount> slots;
    int currentSlot = 0;
    BrushSlot& slot() { return slots[static_cast<std::size_t>(currentSlot)]; }
    std::array<TkreColor, kShortPaletteMax> shortPalette{};
    int shortPaletteCount = 0;
    OwnedImage clone;
    TkrePoint clonePosition{0, 0};
    unsigned cloneGeneration = 0;
    std::uint8_t** colorCurves = nullptr; // borrowed: four 256-byte tables

    // Colour statistics for the statistical correction (blue, green, red).
    struct ColorStats {
        bool valid = false;
        double mean[3] = {0, 0, 0};
        double deviation[3] = {0, 0, 0};
    };
    ColorStats sourceStats;
    ColorStats referenceStats;

    // Selection: borrowed 8-bit mask, usable only on a surface of the size
    // that was current when it arrived.
    std::uint8_t* selection = nullptr;
    int selectionWidth = 0;
    int selectionHeight = 0;
    bool selectionFits(const Surface& s) const {
        return selection && s.width() == selectionWidth && s.height() == selectionHeight;
    }

    // Free slot for the stroke code's global state.
    std::shared_ptr<void> strokeData;

private:
    void initBlocks();

    std::map<int, std::unique_ptr<Surface>> surfaces_;
    Surface* current_ = nullptr;
    int nextId_ = 1;

    PaddedBlock<TkreRenderParams, 1024> render_;
    PaddedBlock<TkreShadowParams, 1024> shadow_;
    PaddedBlock<TkreDrawParams, 1024> draw_;
    PaddedBlock<TkreColorParams, 1024> color_;
    PaddedBlock<TkreShiftParams, 1024> shift_;
    PaddedBlock<TkreSpreadParams, 1024> spread_;
    PaddedBlock<TkreFilter33Params, 1024> filter33_;
    PaddedBlock<TkreFilterIppParams, 2048> filterIpp_;
    PaddedBlock<TkreColorTwistIppParams, 1024> twist_;
    PaddedBlock<TkreCompoundIppParams, 1024> compound_;
    PaddedBlock<TkreNozzleParams, 1024> nozzle_;
};

// The one engine, created on first use and kept for the life of the process.
EngineState& engine();

// The function that finishes an open stroke (installed by the stroke code).
std::function<void()>& openEditFinisher();
// The function that makes a running stroke re-read the current brush slot.
std::function<void()>& brushUpdater();

} // namespace kre
