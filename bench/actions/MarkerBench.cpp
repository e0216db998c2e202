// The marker on a 4000 x 3000 layer with a 1000 x 1000 marked piece:
// - one move of a clone drag (the clone object restored from the layer at the last place,
//   the piece copied to the new one), beside cv::Mat::copyTo of the same two rectangles
//   (colour and alpha);
// - Prepare (the layer's snapshot, the marker into its alpha, the piece cut), beside one
//   copy of the layer's colour and a layer-sized alpha plane.
#include "actions/TActionMarker.h"
#include "actions/TAssistorMarker.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <memory>

namespace {

constexpr int kW = 4000, kH = 3000, kPiece = 1000, kAt = 1200;

struct MarkedLayer {
    TImageEnVect view;
    TImageContainer c;
    TDataKeeper keeper;
    std::unique_ptr<TActionMarker> action;
    MarkedLayer() {
        c.CreateQuillmoorImage(kW, kH, 0x808080, false, &view);
        kreSelectSurfaceById(c.SurfaceId);
        action = std::make_unique<TActionMarker>(&c, &keeper);
        TAssistorMarker* a = action->MarkerAssistor();
        a->MarkerAlpha()->FillRect(TRect(kAt, kAt / 2, kAt + kPiece, kAt / 2 + kPiece), TColor(0xFFFFFF));
        const TkreRect r{kAt, kAt / 2, kAt + kPiece, kAt / 2 + kPiece};
        kreAddBigBoundRect(&r);
        keeper.MarkerSettings->Mode = 1;
    }
    TAssistorMarker* a() { return action->MarkerAssistor(); }
};

void BM_MarkerCloneMove(benchmark::State& state) {
    MarkedLayer m;
    m.a()->Prepare(true);
    int dx = 10;
    for (auto _ : state) {
        m.a()->Clone(dx, 7, false);
        dx = dx == 10 ? 30 : 10;
        benchmark::ClobberMemory();
    }
}

void BM_MarkerCloneMoveReferenceCopyTo(benchmark::State& state) {
    cv::Mat layer(kH, kW, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::Mat clone(kH, kW, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat cloneAlpha(kH, kW, CV_8UC1, cv::Scalar(0));
    cv::Mat piece(kPiece, kPiece, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat pieceAlpha(kPiece, kPiece, CV_8UC1, cv::Scalar(255));
    int dx = 10;
    for (auto _ : state) {
        const cv::Rect was(kAt + (dx == 10 ? 30 : 10), kAt / 2 + 7, kPiece, kPiece);
        const cv::Rect now(kAt + dx, kAt / 2 + 7, kPiece, kPiece);
        layer(was).copyTo(clone(was));
        cloneAlpha(was).setTo(0);
        piece.copyTo(clone(now));
        pieceAlpha.copyTo(cloneAlpha(now));
        dx = dx == 10 ? 30 : 10;
        benchmark::ClobberMemory();
    }
}

void BM_MarkerPrepare(benchmark::State& state) {
    MarkedLayer m;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.a()->Prepare(true));
        benchmark::ClobberMemory();
    }
}

void BM_MarkerPrepareReferenceLayerCopy(benchmark::State& state) {
    cv::Mat layer(kH, kW, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::Mat alpha(kH, kW, CV_8UC1, cv::Scalar(3));
    cv::Mat layerCopy(kH, kW, CV_8UC3), alphaCopy(kH, kW, CV_8UC1);
    for (auto _ : state) {
        layer.copyTo(layerCopy);
        alpha.copyTo(alphaCopy);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_MarkerCloneMove)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MarkerCloneMoveReferenceCopyTo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MarkerPrepare)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MarkerPrepareReferenceLayerCopy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
