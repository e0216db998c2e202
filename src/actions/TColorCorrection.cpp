/*
 * Shifts the first three channels of one image towards the colour statistics of another. Each
 * collect call clips its rectangle, takes over the mask and goes over the pixels twice, for the
 * means and then for the deviations. Either side may be collected first, but both must have
 * succeeded before the source is rewritten through lookup tables. The images are only referenced
 * and have to outlive these calls, while each mask bitmap is owned by one wrapper.
 */
#include "TColorCorrection.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"
#include <algorithm>
#include <cmath>

TColorCorrection::TColorCorrection() = default;

TColorCorrection::~TColorCorrection() { Reset(); }

void TColorCorrection::releaseMask(bool source) {
    TQlImage*& mine = source ? SourceMask : ReferenceMask;
    TQlImage*& other = source ? ReferenceMask : SourceMask;
    if (!mine) return;
    if (other && other->Bitmap == mine->Bitmap) {
        // The other side keeps using the bitmap: hand the ownership over to it.
        if (mine->OwnsBitmap) other->OwnsBitmap = true;
        mine->OwnsBitmap = false;
    }
    delete mine;
    mine = nullptr;
}

// With one bitmap on both sides the first call passes the ownership to the reference side, and the
// second frees it. Ready and the collected statistics stay, so a correction still works
// afterwards.
void TColorCorrection::Reset() {
    releaseMask(true);
    releaseMask(false);
}

bool TColorCorrection::CollectSourceData(TQlImage* image, TRect* rect, TIEBitmap* mask) {
    return collect(true, image, rect, mask);
}

bool TColorCorrection::CollectCorrectionData(TQlImage* image, TRect* rect, TIEBitmap* mask) {
    return collect(false, image, rect, mask);
}

bool TColorCorrection::collect(bool source, TQlImage* image, TRect* rect, TIEBitmap* mask) {
    TQlImage*& target = source ? Source : Reference;
    bool& valid = source ? m_sourceValid : m_referenceValid;
    TQlImage*& maskView = source ? SourceMask : ReferenceMask;
    TRect& r = source ? SourceRect : ReferenceRect;
    double* means = source ? SourceMean : ReferenceMean;
    double* deviations = source ? SourceDeviation : ReferenceDeviation;

    target = image;
    valid = false;
    // A mask handed over is ours whatever follows, unless the other side holds it already.
    TQlImage*& otherMask = source ? ReferenceMask : SourceMask;
    const bool shared = mask && otherMask && otherMask->Bitmap == mask;
    // The same bitmap given again keeps its wrapper, since releasing it here could free the very
    // mask being passed in.
    if (!(maskView && maskView->Bitmap == mask)) {
        releaseMask(source);
        if (mask) maskView = new TQlImage(mask, shared ? mhBorrow : mhOwn);
    }
    if (!image || !image->Bitmap || image->Bitmap->IsEmpty() || image->Bitmap->ChannelCount() < 3) {
        Ready = false;
        return false;
    }
    const TIEBitmap* bm = image->Bitmap;
    r = rect ? TRect(std::min(rect->Left, rect->Right), std::min(rect->Top, rect->Bottom),
                     std::max(rect->Left, rect->Right), std::max(rect->Top, rect->Bottom))
             : TRect(0, 0, bm->Width(), bm->Height());
    // A rectangle from -5 to 20 on an image 16 wide becomes 0 to 16; one wholly outside collapses
    // to no width and fails below.
    r.Left = std::clamp(r.Left, 0, bm->Width());
    r.Right = std::clamp(r.Right, 0, bm->Width());
    r.Top = std::clamp(r.Top, 0, bm->Height());
    r.Bottom = std::clamp(r.Bottom, 0, bm->Height());
    bool ok = r.Right > r.Left && r.Bottom > r.Top;
    if (ok && maskView) {
        const TIEBitmap* m = maskView->Bitmap;
        ok = m && m->ChannelCount() == 1 && m->Width() >= r.Right - r.Left && m->Height() >= r.Bottom - r.Top;
    }
    if (ok) {
        CurrentRect = &r;
        ok = collectImageData(image, means, deviations, maskView);
    }
    valid = ok;
    Ready = m_sourceValid && m_referenceValid && Source && Reference;
    return ok;
}

bool TColorCorrection::collectImageData(TQlImage* image, double* means, double* deviations, TQlImage* mask) {
    const TRect& r = *CurrentRect;
    const int bpp = image->Bitmap->ChannelCount();
    const std::uint8_t* base = image->Pixels;
    const int stride = image->RowStride;
    const std::uint8_t* maskBase = mask ? mask->Pixels : nullptr;
    const int maskStride = mask ? mask->RowStride : 0;
    // 64 bits, because 255 times some 8.4 million pixels already exceeds a signed 32-bit sum.
    std::int64_t sums[3] = {0, 0, 0};
    std::int64_t n = 0;
    for (int y = r.Top; y < r.Bottom; ++y) {
        const std::uint8_t* row = base + std::size_t(y) * stride + std::size_t(r.Left) * bpp;
        const std::uint8_t* mrow = maskBase ? maskBase + std::size_t(y - r.Top) * maskStride : nullptr;
        for (int x = 0; x < r.Right - r.Left; ++x, row += bpp) {
            if (mrow && mrow[x] == 0) continue;
            sums[0] += row[0];
            sums[1] += row[1];
            sums[2] += row[2];
            ++n;
        }
    }
    if (n <= 0) return false;
    for (int c = 0; c < 3; ++c) means[c] = double(sums[c]) / double(n);
    // Squares of the truncated differences, counted per value: 256 bins per channel.
    std::int64_t bins[3][256] = {};
    for (int y = r.Top; y < r.Bottom; ++y) {
        const std::uint8_t* row = base + std::size_t(y) * stride + std::size_t(r.Left) * bpp;
        const std::uint8_t* mrow = maskBase ? maskBase + std::size_t(y - r.Top) * maskStride : nullptr;
        for (int x = 0; x < r.Right - r.Left; ++x, row += bpp) {
            if (mrow && mrow[x] == 0) continue;
            ++bins[0][row[0]];
            ++bins[1][row[1]];
            ++bins[2][row[2]];
        }
    }
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int v = 0; v < 256; ++v) {
            if (!bins[c][v]) continue;
            // Differences below one count as nothing: values 10 and 11 in equal number have mean
            // 10.5, both differences become 0, and so does the deviation. On the source side the
            // correction then leaves that channel alone.
            const double d = std::trunc(double(v) - means[c]);
            sum += d * d * double(bins[c][v]);
        }
        deviations[c] = sum > 0 ? std::sqrt(sum / double(n)) : 0.0;
    }
    return true;
}

// Works out one corrected pixel without writing to the image; the result sits in a member that the
// next call overwrites. Both sides must have been collected, and row and column count from the
// image's corner, not the rectangle's.
std::uint8_t* TColorCorrection::getCorrectionPixel(int row, int column) {
    const int bpp = Source->Bitmap->ChannelCount();
    const std::uint8_t* p = Source->Pixels + std::size_t(row) * Source->RowStride + std::size_t(column) * bpp;
    for (int c = 0; c < 3; ++c) {
        if (SourceDeviation[c] > 0) {
            // With source mean 100 and deviation 20 against 120 and 10, value 130 gives 30 * 10 /
            // 20 + 120 = 135. A reference deviation of 0 turns every value into the reference
            // mean, rounded down.
            const double v = std::floor((double(p[c]) - SourceMean[c]) * ReferenceDeviation[c] / SourceDeviation[c] +
                                        ReferenceMean[c]);
            // Clamped before the cast, as converting an out-of-range double to a byte is
            // undefined.
            CorrectedPixel[c] = std::uint8_t(std::clamp(v, 0.0, 255.0));
        } else {
            CorrectedPixel[c] = p[c];
        }
    }
    return CorrectedPixel;
}

// The statistics are not collected anew afterwards, so a second call shifts the pixels again: with
// the numbers in getCorrectionPixel, 130 becomes 135 and then 137.
bool TColorCorrection::CorrectSource() {
    if (!Ready || !m_sourceValid || !m_referenceValid || !Source || !Reference) return false;
    const int bpp = Source->Bitmap->ChannelCount();
    // One table per channel: the transfer of every value.
    std::uint8_t lut[3][256];
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            // The formula has to stay the same as in getCorrectionPixel, or a single pixel would
            // no longer match the rewritten image.
            if (SourceDeviation[c] > 0) {
                const double t = std::floor((double(v) - SourceMean[c]) * ReferenceDeviation[c] / SourceDeviation[c] +
                                            ReferenceMean[c]);
                lut[c][v] = std::uint8_t(std::clamp(t, 0.0, 255.0));
            } else {
                lut[c][v] = std::uint8_t(v);
            }
        }
    }
    const TRect& r = SourceRect;
    for (int y = r.Top; y < r.Bottom; ++y) {
        std::uint8_t* p = Source->Pixels + std::size_t(y) * Source->RowStride + std::size_t(r.Left) * bpp;
        for (int x = r.Left; x < r.Right; ++x, p += bpp) {
            p[0] = lut[0][p[0]];
            p[1] = lut[1][p[1]];
            p[2] = lut[2][p[2]];
        }
    }
    return true;
}
