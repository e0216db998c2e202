#pragma once
// The filters of the IPP-filter block: ids 0-21 of the filter action, 22 the
// fixed Gaussian of outside filter records and 23 the user kernel of the
// convolve action. The record is copied with every field clamped to its
// range, so whatever the program wrote, the filter reads only the pixels of
// the matrix it is given.
#include "../paint/PaintExport.h"
#include "BilateralFilter.h"
#include "FilterHead.h"

#include <krengine.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <memory>

namespace kre {

class IppFilter : public FilterHead {
public:
    enum : int { kFixedGaussian = 22, kConvolution = 23 };

    explicit IppFilter(const TkreFilterIppParams& record);

    // False for an unknown id and for a user kernel that cannot be applied
    // (no rows or columns, more than 900 values, a divisor not above 0, the
    // parser's missing-number mark as bias).
    bool valid() const { return valid_; }
    // How many pixels away from a pixel its result reads (the margin a piece
    // of an image needs around it to come out as in the whole image).
    int reach() const { return reach_; }
    // Whether run() works on one core (the median, Wiener): worth splitting.
    // The cross and colour medians spread their bands of rows over the cores
    // themselves, and so does medianArea (the plain medians up to 5 x 5 over
    // a piece of the whole image, which take that way first).
    bool serial() const { return id_ == 1 || id_ == 11; }
    // Whether a large apply gains from filtering in stripes that each take
    // their undo rows at once (the back copy's rows still in the cache): the
    // medians, whose loops are the engine's own or run on one core. Not the
    // filters OpenCV spreads over the cores itself (the Gaussian lost by it).
    bool stripedApply() const { return id_ == 1 || id_ == 6 || id_ == 7 || id_ == 11; }
    // Whether run() over a piece of an image at least kWholeBorderSide pixels
    // each way gives the bytes of the whole image's run there: the cross and
    // colour medians take the rows and columns around their bands from the
    // image the piece lies in, and their border rule only past its edges.
    static constexpr int kWholeBorderSide = 16;
    bool readsAroundPiece() const { return id_ == 6 || id_ == 7; }
    // Whether this is the 3 x 3 median, or the 5 x 5 one where the processor
    // has AVX-512 (elsewhere OpenCV's is faster), which medianArea gives over a piece.
    bool plainMedian() const;
    // The 3 x 3 or 5 x 5 median over `area` of src taken as the whole image
    // (the pixels around the area read from src, the border rule only past
    // src's edges) into out, which keeps its memory when it has the area's
    // size and type and must not share src's memory: the bytes of run() over
    // src, there.
    void medianArea(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const;
    // Whether areaRun() takes src (a whole image, not a piece of a larger
    // one): the plain medians, and the bilateral filter of three channels
    // where the engine's own loop runs.
    bool filtersArea(const cv::Mat& src) const;
    // run() over src, there, but only over `area` (see medianArea).
    void areaRun(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const;
    bool anyChannel() const { return channels_[0] || channels_[1] || channels_[2]; }

    // Filters every channel of src (8-bit, one or three channels, rows stored
    // bottom-up) into dst, which keeps its memory when it already has src's
    // size and type; dst must not share src's memory.
    void run(const cv::Mat& src, cv::Mat& dst) const;

    // For tests: off, the colour median runs its baseline vector loop even
    // where the processor has AVX2 (both give the same bytes).
    KRE_PAINT_EXPORT static void allowAvx2(bool on);
    // Likewise its AVX2 loop where the processor has AVX-512.
    KRE_PAINT_EXPORT static void allowAvx512(bool on);
    // Likewise its AVX-512 loops without byte permutes where the processor has them.
    KRE_PAINT_EXPORT static void allowAvx512Vbmi(bool on);

    // dst takes back src's values in the channels that are switched off.
    static void keepChannels(const cv::Mat& src, cv::Mat& dst, const bool on[3]);

private:
    static std::atomic<bool>& avx2Allowed();
    static std::atomic<bool>& avx512Allowed();
    static std::atomic<bool>& avx512VbmiAllowed();
    int borderFor(int half, const cv::Mat& src) const;
    void convolve(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernelTopDown, cv::Point anchorTopDown,
                  double delta, int half) const;
    void absoluteResponse(const cv::Mat& src, cv::Mat& dst, const cv::Mat& kernelTopDown) const;
    void median5Area(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const;
    void medianCross(const cv::Mat& src, cv::Mat& dst) const;
    void colourMedian(const cv::Mat& src, cv::Mat& dst) const;
    void wiener(const cv::Mat& src, cv::Mat& dst) const;
    void morphology(const cv::Mat& src, cv::Mat& dst, int op) const;

    int id_ = 0;
    int radius_ = 1, anchorX_ = 0, anchorY_ = 0;
    double noise_ = 0.1, sigmaColor_ = 400, sigmaSpace_ = 40, stdDev_ = 1.35;
    bool mask3x3_ = true;
    std::unique_ptr<BilateralFilter> bilateral_;   // the bilateral filter's weights
    cv::Mat userKernel_;   // CV_32F, top-down, already divided by the divisor
    double userBias_ = 0;
    bool valid_ = false;
    int reach_ = 0;
};

} // namespace kre
