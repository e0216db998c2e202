#pragma once
// The 3x3 filters (engine action 3), read from the 3x3 block when made.
// Neighbourhood 3 x 3 in image orientation (kernel row 0 is the row above),
// borders replicated, or wrapped round the image when asked. Only the
// enabled channels change; nothing is applied while the block's code did not
// parse.
//   linear   sum k p / div + bias (div 0 counts as 1)
//   closest  the neighbour (of the cells with positive weight) whose colour lies
//            nearest the weighted mean of those cells
//   maxdiff  the centre plus the largest weighted difference to a neighbour,
//            divided by div, plus bias
//   minmax   where the centre is dark the smallest, where it is bright the
//            largest value of the cells with positive weight (cells with
//            negative weight take the opposite choice)
//   binlogic the centre plus each cell's value combined with its operand
//            (and, or, xor, or their negations), added or, with sign -1,
//            subtracted; then divided by div, plus bias
#include "../paint/PaintExport.h"

#include <krengine.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>

namespace kre {

class Filter33 {
public:
    explicit Filter33(const TkreFilter33Params& p);

    bool valid() const { return valid_; }
    bool channel(int c) const { return channels_[c]; }   // blue, green, red
    int reach() const { return 1; }

    // The effect over `area` of src (8-bit BGR, rows stored bottom-up: the
    // kernel is turned over to match); out gets the area's size. Reads the
    // whole of src for the border (wrap reaches the far side).
    void compute(const cv::Mat& src, const cv::Rect& area, cv::Mat& out) const;

    // For tests: off, the closest mode runs its baseline vector loop even where
    // the processor has AVX2 (both give the same bytes); likewise its AVX2 loop
    // where it has AVX-512.
    KRE_PAINT_EXPORT static void allowAvx2(bool on);
    KRE_PAINT_EXPORT static void allowAvx512(bool on);

private:
    // src(area) with one pixel of border around it, taken as the border rule says.
    cv::Mat padded(const cv::Mat& src, const cv::Rect& area) const;
    // Row j of that padded piece (j = 0 the stored row below the area) into o.
    void paddedRow(const cv::Mat& src, const cv::Rect& area, int j, std::uint8_t* o) const;
    // One output row of a mode: cells[i] are neighbour i's bytes (image
    // orientation) of the row's n = 3 x width bytes.
    struct RowScratch;
    void largestDifferenceRow(const std::uint8_t* const cells[9], int n, std::uint8_t* out) const;
    void minMaxRow(const std::uint8_t* const cells[9], int n, std::uint8_t* out) const;
    void logicRow(const std::uint8_t* const cells[9], int n, std::uint8_t* out, RowScratch& s) const;
    // planeCells[c][i]: neighbour i's values of channel c.
    void closestRow(const double* const planeCells[3][9], const std::uint8_t* const cells[9], int width,
                    std::uint8_t* out, RowScratch& s) const;

    // The closest mode for positive weights adding up to `weight` (at most 104), in whole numbers.
    void closestExact(const cv::Mat& src, const cv::Rect& area, cv::Mat& out, int weight, int stripes) const;

    static std::atomic<bool>& avx2Allowed();
    static std::atomic<bool>& avx512Allowed();

    int mode_ = 0;
    bool wrap_ = false;
    bool channels_[3] = {true, true, true};
    int kernel_[9] = {};
    int logic_[9] = {};
    int sign_[9] = {};
    int div_ = 1;
    int bias_ = 0;
    bool valid_ = false;
};

} // namespace kre
