#pragma once
#include "imaging/TIEBitmap.h"
#include "imaging/view/TIEViewGeometry.h"
#include "vcl/TColor.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <vector>

class TIELayer;

// Composes a view's layers from layer 0 up: position, shown size, display rotation,
// visibility, opacity, transparency, blend operation and mask layers. Display sampling is
// nearest-pixel, so a client pixel always shows the bitmap pixel XScr2Bmp names; only
// display-rotated layers may be smoothed (bilinear, with faded edges) on request.
class TIECompositor {
public:
    // Drawing that belongs between layers (vector objects on their layer): Draw(layer,
    // frame, clientOrigin) runs once the frame holds layers 0..layer and before the layers
    // above; frame pixel (0, 0) is client point clientOrigin. Layers lists the layer
    // indices with something to draw; an index past the top layer draws after all.
    //
    // Drawing after a layer that goes onto a few rows at a time can instead go onto the rows
    // while they are composed, while they are still in the cache: for each layer in
    // BandLayers, DrawRows(layer, band) runs on every band of frame rows that meets its Area
    // once the band holds layers 0..layer and the drawing after the layers under it, before
    // the layers above go onto it. Bands run side by side on the pool's threads, so DrawRows
    // only reads what is shared; the rows of the frame it puts pixels on are band.Row(y), and
    // where they are is none of its business (the frame's memory, a painted image or a
    // scratch band). Drawing after one layer in both lists goes onto the whole frame as
    // bands first (after Before), then Draw.
    struct Band {
        int Top = 0, Bottom = 0;  // frame rows [Top, Bottom)
        std::uint8_t* Bits = nullptr;  // row Top's pixel 0
        qsizetype BytesPerLine = 0;
        QSize Frame;          // the whole frame's size
        QPoint ClientOrigin;  // client point of frame pixel (0, 0)
        std::uint8_t* Row(int y) const { return Bits + (y - Top) * BytesPerLine; }
    };
    struct AfterLayer {
        std::vector<int> Layers;
        std::function<void(int layer, QImage& frame, QPoint clientOrigin)> Draw;
        // When set, called right before Draw(layer, ...) with the frame as it is then:
        // layers 0..layer and the drawing after the layers under it.
        std::function<void(int layer, const QImage& frame)> Before;
        struct BandLayer {
            int Layer = 0;
            QRect Area;  // the frame pixels its drawing may change
        };
        std::vector<BandLayer> BandLayers;
        std::function<void(int layer, const Band& band)> DrawRows;
    };

    // Fills frame (Format_RGB32) with what the client area shows from clientOrigin on.
    // Pixels outside every layer get the background colour. Only the frame's pixels are
    // composed, at display resolution, straight into its memory; rows are shared out over
    // the thread pool for large frames.
    // With resumeAfter >= 0 the frame already holds layers 0..resumeAfter as Compose left
    // them right before the drawing after layer resumeAfter (what Before was handed, or
    // the layers alone): only the drawing from that layer on and the layers above it are
    // composed onto it.
    //
    // Rows lets the frame's memory be read and written in the same pass as the layers (so
    // the frame is not gone over once more): StartFrom (with resumeAfter >= 0) is an image
    // of the frame's size holding what the frame would hold when resumed, and each frame
    // row starts as a copy of its row there; MirrorBits receives each finished row's
    // pixels inside Mirror (frame coordinates), pixel Mirror.topLeft() at MirrorBits, rows
    // MirrorBytesPerLine apart, exactly as the frame holds them.
    //
    // KeepBits (with no AfterLayer drawing of either kind) receives each frame row too, as it
    // is once the layers up to KeepAfter are on it and before any above: what
    // AfterLayer::Before would be handed for layer KeepAfter, without a pass of its own over
    // the frame. Its rows are
    // the frame's size, KeepBytesPerLine apart; it may be StartFrom's own memory (a row is
    // read from there before it is written). KeepAfter must lie above resumeAfter.
    //
    // MirrorOnly (with Mirror the whole frame, and no AfterLayer Draw) leaves
    // the frame's own memory as it was: the finished rows go to the mirror alone, for a
    // caller that has no further use for the frame. Ignored when Mirror is not the whole
    // frame, or where the frame's old pixels are composed onto (resumed without
    // StartFrom).
    struct Rows {
        const QImage* StartFrom = nullptr;
        QRect Mirror;
        std::uint8_t* MirrorBits = nullptr;
        qsizetype MirrorBytesPerLine = 0;
        int KeepAfter = -1;
        std::uint8_t* KeepBits = nullptr;
        qsizetype KeepBytesPerLine = 0;
        bool MirrorOnly = false;
    };
    // Where the layers composed at 1:1 over a picture of width x height from (0, 0) give one
    // layer's own pixels and nothing else, that layer's bitmap: the highest layer Compose shows
    // covers the picture upright at its own size, normal, at full weight, 24-bit without alpha,
    // mask or crop. Null otherwise.
    static const TIEBitmap* SoleOpaqueLayer(const std::vector<const TIELayer*>& layers, int width, int height);
    static void Compose(QImage& frame, QPoint clientOrigin, const std::vector<const TIELayer*>& layers,
                        const TIEViewGeometry& geometry, TColor background,
                        const AfterLayer* afterLayerOrNull = nullptr, bool smoothRotation = false,
                        int resumeAfter = -1, const Rows* rowsOrNull = nullptr);

    // Merges the visible layers at 1:1 over area (bitmap coordinates) into dest (24-bit,
    // area's size) on the background colour. False when dest cannot be allocated.
    static bool ComposeToBitmap(const std::vector<const TIELayer*>& layers, const TRect& area,
                                TColor background, TIEBitmap& dest);

    // Whether ComposeOntoLowest can merge the layers over area: layer 0 is a 24-bit bitmap
    // without alpha lying exactly over area, and every layer is upright at its own size.
    static bool ComposesOntoLowest(const std::vector<const TIELayer*>& layers, const TRect& area);
    // Merges the visible layers over area into lowest, layer 0's own bitmap, one band of rows
    // at a time (a band reads only its own rows of layer 0 before they are written): the
    // bytes ComposeToBitmap gives over area, without a second bitmap. False, and nothing
    // changed, where ComposesOntoLowest says no or lowest is not layer 0's bitmap.
    static bool ComposeOntoLowest(const std::vector<const TIELayer*>& layers, const TRect& area,
                                  TColor background, TIEBitmap& lowest);
    // ComposeOntoLowest's work for rows [top, bottom) of lowest alone, on the calling thread,
    // for callers that run the rows themselves: calls for distinct rows may run at once, and
    // calls over every row give the bytes one ComposeOntoLowest gives. Only where
    // ComposesOntoLowest says yes and lowest is layer 0's bitmap (not checked here).
    static void ComposeRowsOntoLowest(const std::vector<const TIELayer*>& layers, const TRect& area,
                                      TColor background, TIEBitmap& lowest, int top, int bottom);
};
