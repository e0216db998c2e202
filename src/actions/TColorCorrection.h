#pragma once
#include "vcl/TRect.h"
#include <cstdint>

class TIEBitmap;
class TQlImage;

// Transfers the colour statistics of a reference image onto a source image: each of
// the first three channels of the source is shifted and scaled so that its mean and
// standard deviation over the source rectangle become those of the reference over
// its rectangle. An optional 8-bit mask, laid over a rectangle from its first row
// and column, leaves the pixels under its zero bytes out of the statistics (they are
// corrected all the same). Rectangles are in the pixel view's own row order
// (bottom-up), right- and bottom-exclusive, and are clipped to their image.
class TColorCorrection {
public:
    TColorCorrection();
    virtual ~TColorCorrection();
    TColorCorrection(const TColorCorrection&) = delete;
    TColorCorrection& operator=(const TColorCorrection&) = delete;

    // Frees both masks (a bitmap given for both sides once) and forgets them.
    void Reset();
    // The image to correct, over `rect` (null: the whole image), with an optional mask
    // that becomes the object's property. False when nothing could be collected: no
    // image, an empty rectangle, a mask smaller than the rectangle or not 8-bit (the
    // mask is freed then all the same), or no pixel left by the mask.
    bool CollectSourceData(TQlImage* image, TRect* rect, TIEBitmap* mask);
    // The same for the reference image.
    bool CollectCorrectionData(TQlImage* image, TRect* rect, TIEBitmap* mask);
    // Rewrites the source rectangle. Nothing until both sides were collected; a channel
    // whose source deviation is 0 keeps its values.
    bool CorrectSource();

    double SourceDeviation[3] = {};
    double ReferenceDeviation[3] = {};
    double SourceMean[3] = {};
    double ReferenceMean[3] = {};
    std::uint8_t CorrectedPixel[3] = {};
    TQlImage* Source = nullptr;
    TQlImage* Reference = nullptr;
    TQlImage* SourceMask = nullptr;
    TQlImage* ReferenceMask = nullptr;
    TRect* CurrentRect = nullptr;
    TRect SourceRect;
    TRect ReferenceRect;
    bool Ready = false;

    // Statistics of image over CurrentRect; false when no pixel counted.
    bool collectImageData(TQlImage* image, double* means, double* deviations, TQlImage* mask);
    std::uint8_t* getCorrectionPixel(int row, int column);

private:
    bool collect(bool source, TQlImage* image, TRect* rect, TIEBitmap* mask);
    void releaseMask(bool source);
    bool m_sourceValid = false;
    bool m_referenceValid = false;
};
