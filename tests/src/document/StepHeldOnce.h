#pragma once
// Whether a layer's newest undo step holds its pixels alone: the engine's current record
// is not a second copy of it (same region and bytes), as it is when a step copies the
// engine's record instead of taking it.
#include "document/TImageContainer.h"
#include "engine/KREngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>

inline ::testing::AssertionResult stepHeldOnce(const TImageContainer* c) {
    const structUndoData* step = c ? c->UndoRecord(c->UndoIndex) : nullptr;
    if (!step || !step->Pixels || step->PixelsSize <= 0) return ::testing::AssertionFailure() << "no step with pixels";
    const structUndoData* engine = kreGetUndo();
    if (!engine || !engine->Pixels) return ::testing::AssertionSuccess();
    const bool sameRegion = engine->Region.Left == step->Region.Left && engine->Region.Top == step->Region.Top &&
                            engine->Region.Right == step->Region.Right && engine->Region.Bottom == step->Region.Bottom;
    if (engine->Pixels == step->Pixels) return ::testing::AssertionFailure() << "the engine and the step share bytes";
    if (sameRegion && engine->PixelsSize == step->PixelsSize &&
        std::memcmp(engine->Pixels, step->Pixels, std::size_t(step->PixelsSize)) == 0)
        return ::testing::AssertionFailure() << "the engine still holds a copy of the step's record ("
                                             << step->PixelsSize << " bytes)";
    return ::testing::AssertionSuccess();
}

// For a layer smaller than the records whose room the history hands back to the engine
// (1 MiB): the engine's current record lies in no buffer as large as the layer, so the
// engine keeps no copy of the layer's pixels, not even as room for its next record (a
// whole-layer record copied into a step leaves its buffer with the engine, and the
// records made after it in that buffer).
// The engine keeps the room of its largest record for the next one, also across layers and
// pages: a check with engineKeepsNoLayerBuffer starts with this, so that it sees only the
// room the steps since then left, not what work before it (another test) left.
inline void shrinkEngineRoom() {
    structUndoData room{};
    room.Pixels = new std::uint8_t[1];
    room.PixelsSize = 1;
    room.Alpha = new std::uint8_t[1];
    room.AlphaSize = 1;
    if (!kreSetUndoRoom(&room)) {
        delete[] room.Pixels;
        delete[] room.Alpha;
    }
}

inline ::testing::AssertionResult engineKeepsNoLayerBuffer(const TImageContainer* c) {
    const std::size_t layer = std::size_t(c->Width) * std::size_t(c->Height) * 3;
    if (layer >= (std::size_t(1) << 20)) return ::testing::AssertionFailure() << "the layer is too large for this check";
    const structUndoData* engine = kreGetUndo();
    if (!engine || !engine->Pixels) return ::testing::AssertionSuccess();
    const std::size_t buffer = malloc_usable_size(engine->Pixels);
    if (buffer >= layer)
        return ::testing::AssertionFailure() << "the engine's record of " << engine->PixelsSize << " bytes lies in a buffer of "
                                             << buffer << " bytes, the layer's " << layer;
    return ::testing::AssertionSuccess();
}
