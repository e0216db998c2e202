#pragma once
// The current surface's front inside a rectangle (null: the whole image; an empty one:
// nothing), for the operations that work on it in place.
#include "../EngineState.h"
#include "StoredImage.h"

namespace kre {

// The current surface and the front's piece inside r; null when there is nothing to work on.
inline Surface* frontPiece(const TkreRect* r, cv::Mat& piece, TkreRect& region) {
    Surface* s = engine().currentBound();
    if (!s) return nullptr;
    region = s->clip(r);
    if (isEmpty(region)) return nullptr;
    piece = frontMat(*s)(storedRect(region, s->height()));
    return s;
}

// Runs op on the piece and grows the pending region; false when there was no piece.
template <class Op>
bool onFrontPiece(const TkreRect* r, Op op) {
    cv::Mat piece;
    TkreRect region;
    Surface* s = frontPiece(r, piece, region);
    if (!s) return false;
    op(piece);
    s->addPending(region);
    return true;
}

} // namespace kre
