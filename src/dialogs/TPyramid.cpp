/*
 * Splits a 24-bit image into levels (shrinking blurred copies, differences between them,
 * repeatedly filtered copies, colour channels or brightness bands) and later merges the levels,
 * edited or not, back into the container's image. The constructor runs the whole split through the
 * builder that Type selects; Reconstruct runs the matching merge. Images are made by newImage and
 * freed by drop, which keep m_bytes in step with what is held, and MemoryLimit caps that total. A
 * failed build shows as a LevelCount that is below 2 or does not match Levels, and Reconstruct
 * then refuses to work.
 */
#include "TPyramid.h"

#include "document/TCommonFunctions.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEParallel.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Where the system does not report its memory, 4 GiB is the limit.
std::int64_t halfTheMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return std::int64_t(4) << 30;
    return std::int64_t(pages) * size / 2;
}

int widthOf(const TQlImage* v) { return v && v->Bitmap ? v->Bitmap->Width() : 0; }
int heightOf(const TQlImage* v) { return v && v->Bitmap ? v->Bitmap->Height() : 0; }
bool sameSize(const TQlImage* a, const TQlImage* b) {
    return a && b && a->Pixels && b->Pixels && widthOf(a) == widthOf(b) && heightOf(a) == heightOf(b) &&
           heightOf(a) > 0 && widthOf(a) > 0;
}
// Buffer row y, which is not image row y: the buffers are stored bottom-up. The product is formed
// in size_t so that large images do not overflow an int.
std::uint8_t* row(TQlImage* v, int y) { return v->Pixels + std::size_t(y) * std::size_t(v->RowStride); }

float distance2(const std::uint8_t* a, const std::uint8_t* b) {
    const float d0 = float(a[0]) - float(b[0]), d1 = float(a[1]) - float(b[1]), d2 = float(a[2]) - float(b[2]);
    return d0 * d0 + d1 * d1 + d2 * d2;
}

std::uint8_t limitByte(float v) { return std::uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// The engine's fixed Gaussian (1 2 1 or 1 4 6 4 1 each way, edges repeated, rounded half up)
// at every other pixel only, from the top-left one, written into dst of half src's size (rounded
// down): the pixels that blurring the whole image and picking with the nearest-pixel resampler
// give, for a quarter of the work and without a full-size copy. Rows of each view run bottom-up;
// dst's image row Y comes from src's image row 2Y, which is buffer row 2r + (H - 2h + 1) for
// dst buffer row r.
template <bool Mask3x3>
void halveGaussianRows(TQlImage* src, TQlImage* dst, int r0, int r1) {
    constexpr int reach = Mask3x3 ? 1 : 2;
    // The weights of a mask add up to 4 x 4 = 16 or 16 x 16 = 256, so a shift by 4 or 8 divides by
    // them, and adding half first rounds.
    constexpr int shift = Mask3x3 ? 4 : 8;
    constexpr std::uint32_t half = 1u << (shift - 1);
    const int W = widthOf(src), H = heightOf(src), w = widthOf(dst), h = heightOf(dst);
    // 1 for an even height and 2 for an odd one. With H = 9 and h = 4, buffer row 0 is image row
    // 3, which comes from source image row 6, that is buffer row 9 - 1 - 6 = 2.
    const int rowOffset = H - 2 * h + 1;
    const int bytes = 3 * W;
    // Column sums of the taps' rows, then the row filter at every position (the pixels picked
    // afterwards): both loops run over contiguous memory and vectorise.
    std::vector<std::uint16_t> sums(static_cast<std::size_t>(bytes) + 12), across(static_cast<std::size_t>(bytes));
    std::uint16_t* col = sums.data() + 6;   // 2 pixels each side for the repeated edges
    std::uint16_t* filtered = across.data();
    for (int r = r0; r < r1; ++r) {
        const int centre = 2 * r + rowOffset;
        const std::uint8_t* taps[2 * reach + 1];
        // Rows beyond the top or bottom are replaced by the edge row.
        for (int k = -reach; k <= reach; ++k) taps[k + reach] = row(src, std::clamp(centre + k, 0, H - 1));
        if constexpr (Mask3x3) {
            const std::uint8_t *a = taps[0], *b = taps[1], *c = taps[2];
            for (int i = 0; i < bytes; ++i) col[i] = std::uint16_t(a[i] + 2 * b[i] + c[i]);
        } else {
            const std::uint8_t *a = taps[0], *b = taps[1], *c = taps[2], *d = taps[3], *e = taps[4];
            for (int i = 0; i < bytes; ++i) col[i] = std::uint16_t(a[i] + 4 * (b[i] + d[i]) + 6 * c[i] + e[i]);
        }
        // Repeats the first and last pixel's sums into the two spare pixels on each side, so the
        // row filter below needs no special case at the edges.
        for (int c = 0; c < 3; ++c) {
            col[c - 6] = col[c - 3] = col[c];
            col[bytes + c] = col[bytes + 3 + c] = col[bytes - 3 + c];
        }
        // At most 16 x 16 x 255 + 128: the sums fit 16 bits.
        if constexpr (Mask3x3) {
            for (int i = 0; i < bytes; ++i) filtered[i] = std::uint16_t(col[i - 3] + 2 * col[i] + col[i + 3] + half);
        } else {
            for (int i = 0; i < bytes; ++i)
                filtered[i] = std::uint16_t(col[i - 6] + 4 * (col[i - 3] + col[i + 3]) + 6 * col[i] + col[i + 6] + half);
        }
        std::uint8_t* out = row(dst, r);
        for (int x = 0; x < w; ++x) {
            // Six values on per output pixel: every second source pixel, three bytes each.
            const std::uint16_t* at = filtered + 6 * x;
            out[3 * x] = std::uint8_t(at[0] >> shift);
            out[3 * x + 1] = std::uint8_t(at[1] >> shift);
            out[3 * x + 2] = std::uint8_t(at[2] >> shift);
        }
    }
}

// Leaves dst untouched unless it measures exactly half of src, rounded down. The rows of dst are
// shared out among chunks; each chunk writes its own rows, has its own scratch buffers and only
// reads src, so no locking is needed.
void halveGaussian(TQlImage* src, TQlImage* dst, bool mask3x3) {
    const int W = widthOf(src), H = heightOf(src), w = widthOf(dst), h = heightOf(dst);
    if (W < 2 || H < 2 || w != W / 2 || h != H / 2) return;
    TIEParallel::ForRows(h, TIEParallel::ChunksFor(std::int64_t(W) * H), [&](int r0, int r1, int) {
        if (mask3x3) halveGaussianRows<true>(src, dst, r0, r1);
        else halveGaussianRows<false>(src, dst, r0, r1);
    });
}

// Colour conversions into the spaces of types 10..15 and back.
constexpr int kConvertTo[6] = {10, 2, 6, 0, 4, 8};
// Indexed by Type - ptChannelsHLS like kConvertTo: entry i must undo entry i there, so both tables
// have to change together.
constexpr int kConvertBack[6] = {11, 3, 7, 1, 5, 9};

}  // namespace

std::int64_t TPyramid::MemoryLimit = halfTheMemory();

// The builders' results are not looked at here. Whether the split worked is seen from LevelCount
// and Levels afterwards.
TPyramid::TPyramid(TImageContainer* container, TPyramidType type, int levels, int downFilter, int upFilter,
                   int kernel)
    : DownFilter(downFilter), UpFilter(upFilter), Type(type), LevelCount(levels), Kernel(kernel),
      Container(container) {
    if (TQlImage* s = source()) {
        m_width = widthOf(s);
        m_height = heightOf(s);
    } else {
        // Without a usable source there is nothing to split, and a LevelCount of 0 makes
        // Reconstruct return false.
        LevelCount = 0;
        return;
    }
    switch (Type) {
    case ptGaussian3x3:
    case ptGaussian5x5:
        pyrGaussianDown();
        break;
    case ptLaplacian3x3:
    case ptLaplacian5x5:
        pyrLaplacianDown();
        break;
    case ptEisGaussian3x3:
    case ptEisGaussian5x5:
    case ptEisBlur:
    case ptEisMedian:
    case ptEisCopy:
        pyrEISDown();
        break;
    case ptLuminanceBands:
        pyrLuminanceSeparationDown();
        break;
    default:
        if (Type >= ptChannelsRGB && Type <= ptChannelsLab) pyrChannelSeparationDown();
        else LevelCount = 0;
        break;
    }
}

TPyramid::~TPyramid() {
    releaseList(Levels);
    releaseList(Masks);
    releaseList(Work);
}

// The lists hold only images made by newImage or copyOf, never the container's own, so each entry
// can be freed here.
void TPyramid::releaseList(std::vector<TQlImage*>& list) {
    for (TQlImage* image : list) drop(image);
    list.clear();
}

// Hands a level's bitmap to the caller without copying the pixels and puts a new image of the same
// size in its place, so the number and sizes of the levels stay valid. The new image is made while
// the old one still counts, so the limit must have room for both; if it has not, the level stays
// as it was.
bool TPyramid::TakeLevel(std::size_t i, TIEBitmap& into) {
    if (i >= Levels.size() || !Levels[i] || !Levels[i]->Bitmap || !Levels[i]->Pixels) return false;
    TQlImage* level = Levels[i];
    // Measured before the move, since afterwards the level's bitmap no longer has these bytes for
    // drop to subtract.
    const std::int64_t bytes = std::int64_t(level->Bitmap->ByteSize());
    TQlImage* fresh = newImage(widthOf(level), heightOf(level));
    if (!fresh) return false;
    into = std::move(*level->Bitmap);
    *level->Bitmap = TIEBitmap();
    m_bytes -= bytes;
    drop(level);
    Levels[i] = fresh;
    return true;
}

// ---- helpers --------------------------------------------------------------------------

TQlImage* TPyramid::source() const {
    // Null for anything but a 24-bit image: the loops here step 3 bytes a pixel and would misread
    // other formats.
    if (!Container || !Container->Image || !Container->Image->Pixels || !Container->Image->Bitmap) return nullptr;
    if (Container->Image->Bitmap->PixelFormat() != ie24RGB) return nullptr;
    return Container->Image;
}

// Returns null for an empty size, when the limit would be passed or when the allocation fails, so
// every caller has to test the result.
TQlImage* TPyramid::newImage(int width, int height, bool grey) {
    if (width <= 0 || height <= 0) return nullptr;
    // Rows are padded to a multiple of 4 bytes: 5 colour pixels take 15 bytes and count as 16, 5
    // grey ones count as 8. The sum must agree with ByteSize, which drop subtracts, or the running
    // total drifts.
    const std::int64_t rowBytes = (std::int64_t(width) * (grey ? 1 : 3) + 3) / 4 * 4;
    const std::int64_t bytes = rowBytes * height;
    if (m_bytes + bytes > MemoryLimit) return nullptr;
    auto bitmap = std::make_unique<TIEBitmap>();
    if (!bitmap->Allocate(width, height, grey ? ie8g : ie24RGB)) return nullptr;
    m_bytes += bytes;
    return new TQlImage(bitmap.release(), mhOwn);
}

// Copies the buffer as one block, which needs the same row layout on both sides; it is therefore
// meant for 24-bit images, not for the grey masks.
TQlImage* TPyramid::copyOf(TQlImage* image) {
    if (!image || !image->Pixels) return nullptr;
    TQlImage* copy = newImage(widthOf(image), heightOf(image));
    if (!copy) return nullptr;
    std::memcpy(copy->Pixels, image->Pixels, copy->Bitmap->ByteSize());
    return copy;
}

// The size is read before anything is deleted. A bitmap the image does not own is deleted here as
// well, so nothing else may still hold it.
void TPyramid::drop(TQlImage* image) {
    if (!image) return;
    if (image->Bitmap) m_bytes -= std::int64_t(image->Bitmap->ByteSize());
    if (!image->OwnsBitmap) delete image->Bitmap;
    delete image;
}

// Filters the image's own buffer. The callers pass filter 22 for the Gaussian, whose size comes
// from mask3x3, 0 for the box blur and 1 for the median, whose size comes from kernel: 5 gives
// radius 2, and 0 or 1 still give radius 1.
bool TPyramid::filterInPlace(TQlImage* image, int filterId, bool mask3x3, int kernel) {
    TkreFilterIppParams rec{};
    rec.FilterId = filterId;
    rec.Border = 0;
    rec.FixedMask3x3 = mask3x3;
    rec.KernelX = rec.KernelY = kernel;
    // The engine's box blur and median take their size as a radius around the pixel.
    rec.RadiusX = rec.RadiusY = std::max(1, kernel / 2);
    return ippApplyFilterAux(image->Pixels, nullptr, widthOf(image), heightOf(image), 4, 0, &rec, 0);
}

// Undoes a build that ran out of memory and returns false, so that builders can end with it. It
// knows only the member lists: temporary images must be dropped by the builder before the call.
bool TPyramid::failBuild() {
    releaseList(Levels);
    releaseList(Masks);
    for (const auto& d : m_differences) m_bytes -= std::int64_t(d.size() * sizeof(std::int16_t));
    m_differences.clear();
    LevelCount = 0;
    return false;
}

// Counts how often the image can be halved with both sides staying at 16 or more, up to the number
// asked for. 200 x 120 gives 100 x 60 and 50 x 30, but 25 x 15 is too low, so the answer is 2.
int TPyramid::getRealLevels() const {
    if (LevelCount <= 0) return 0;
    int w = m_width, h = m_height, count = 0;
    for (;;) {
        w >>= 1;
        if (w < 16) break;
        h >>= 1;
        if (h < 16) break;
        if (++count >= LevelCount) break;
    }
    return count;
}

// ---- building -------------------------------------------------------------------------

bool TPyramid::pyrGaussianDown() {
    if (LevelCount <= 0) {
        LevelCount = 0;
        return false;
    }
    // A small image gets fewer levels than requested. Below 2 nothing is built, and the low count
    // itself marks the failure.
    LevelCount = getRealLevels();
    if (LevelCount < 2) return false;
    releaseList(Levels);
    const bool mask3x3 = Type == ptGaussian3x3 || Type == ptLaplacian3x3;
    TQlImage* from = source();
    int w = m_width, h = m_height;
    // The nearest-pixel resampler picks every other pixel of the blurred image: only those are blurred.
    const bool picked = DownFilter < 1 || DownFilter > 11 || DownFilter == 7;
    // Each level is made from the one before it, so the blur adds up; level 0 is already half the
    // image's size.
    for (int j = 0; j < LevelCount; ++j) {
        w >>= 1;
        h >>= 1;
        if (picked) {
            TQlImage* level = newImage(w, h);
            if (!level) return failBuild();
            Levels.push_back(level);
            halveGaussian(from, level, mask3x3);
            from = level;
            continue;
        }
        // The other resamplers read more than every second pixel, so the blur must cover the whole
        // image. It runs on a copy because from is either the container's image or a finished
        // level.
        TQlImage* filtered = copyOf(from);
        if (!filtered) return failBuild();
        filterInPlace(filtered, 22, mask3x3, 0);
        TQlImage* level = newImage(w, h);
        if (!level) {
            // Not in any list yet, so failBuild would not free it.
            drop(filtered);
            return failBuild();
        }
        Levels.push_back(level);
        TCommonFunctions::ResizeTo(filtered, level, DownFilter);
        drop(filtered);
        from = level;
    }
    return true;
}

bool TPyramid::pyrLaplacianDown() {
    // One level fewer is halved because the list also ends with the smallest Gaussian. A request
    // for 4 gives 3 halvings, hence differences at full, half and quarter size, then the
    // eighth-size image.
    LevelCount -= 1;
    if (!pyrGaussianDown()) return false;
    const int k = LevelCount;
    std::vector<TQlImage*> gauss;
    // Takes the Gaussian levels out of Levels, which is refilled with differences; from here on
    // failWith has to free both lists.
    gauss.swap(Levels);
    auto failWith = [&] {
        releaseList(gauss);
        return failBuild();
    };
    for (int i = 0; i < k; ++i) {
        // Difference i compares an image with its next smaller level scaled back up, so the first
        // one is taken against the source itself.
        TQlImage* finer = i == 0 ? source() : gauss[std::size_t(i - 1)];
        TQlImage* difference = copyOf(finer);
        if (!difference) return failWith();
        Levels.push_back(difference);
        TQlImage* up = newImage(widthOf(difference), heightOf(difference));
        if (!up) return failWith();
        TCommonFunctions::ResizeTo(gauss[std::size_t(i)], up, UpFilter);
        // The level image can hold differences of -128 to 127 only; the exact ones are kept
        // beside it so that unedited levels give the image back whatever its edges.
        const int w = widthOf(difference), h = heightOf(difference), bytes = 3 * w;
        const std::int64_t size = std::int64_t(bytes) * h * std::int64_t(sizeof(std::int16_t));
        // Two bytes for each colour byte, counted towards the same limit as the images.
        if (m_bytes + size > MemoryLimit) {
            drop(up);
            return failWith();
        }
        std::vector<std::int16_t> exact;
        try {
            exact.resize(std::size_t(bytes) * std::size_t(h));
        } catch (const std::bad_alloc&) {
            drop(up);
            return failWith();
        }
        // Added only once the vector exists. failBuild subtracts the vectors held in
        // m_differences, and no failure can come between this line and the push_back that stores
        // this one.
        m_bytes += size;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* a = row(finer, y);
            const std::uint8_t* b = row(up, y);
            std::int16_t* e = exact.data() + std::size_t(y) * std::size_t(bytes);
            for (int x = 0; x < bytes; ++x) e[x] = std::int16_t(int(a[x]) - int(b[x]));
        }
        // Entry i belongs to Levels[i]; addExactLaplace looks it up by that index.
        m_differences.push_back(std::move(exact));
        subtractImagesLaplace(difference, up);
        drop(up);
    }
    // The smallest Gaussian level ends the list as it is.
    Levels.push_back(gauss.back());
    // Levels owns this image now; left in gauss, it would be freed by the next line.
    gauss.pop_back();
    releaseList(gauss);
    LevelCount = k + 1;
    return true;
}

// All levels keep the full image size. Each one filters a copy of the level before it, so the
// effect grows from level to level; ptEisCopy makes plain copies.
bool TPyramid::pyrEISDown() {
    if (LevelCount < 2) return false;
    releaseList(Levels);
    TQlImage* from = source();
    for (int i = 0; i < LevelCount; ++i) {
        TQlImage* level = copyOf(from);
        if (!level) return failBuild();
        Levels.push_back(level);
        switch (Type) {
        case ptEisGaussian3x3: filterInPlace(level, 22, true, 0); break;
        case ptEisGaussian5x5: filterInPlace(level, 22, false, 0); break;
        case ptEisBlur: filterInPlace(level, 0, false, Kernel); break;
        case ptEisMedian: filterInPlace(level, 1, false, Kernel); break;
        default: break;
        }
        from = level;
    }
    return true;
}

// Always makes three levels, whatever number was asked for, each showing one channel as a grey
// picture.
bool TPyramid::pyrChannelSeparationDown() {
    LevelCount = 3;
    releaseList(Levels);
    TQlImage* image = source();
    TQlImage* converted = copyOf(image);
    if (!converted) return failBuild();
    if (Type != ptChannelsRGB)
        ippApplyCoCoAux(kConvertTo[Type - ptChannelsHLS], image->Pixels, converted->Pixels, m_width, m_height, 4, 0);
    for (int i = 0; i < 3; ++i) {
        TQlImage* level = newImage(m_width, m_height);
        if (!level) {
            drop(converted);
            return failBuild();
        }
        Levels.push_back(level);
        // Pixels are stored blue, green, red, so 2 - i makes red the first RGB level. The other
        // colour spaces keep their stored order.
        const int c = Type == ptChannelsRGB ? 2 - i : i;
        // The same channel goes into all three bytes, which is what makes the level look grey.
        for (int b = 0; b < 3; ++b) TCommonFunctions::Copy_24_24(converted, level, c, b);
    }
    drop(converted);
    return true;
}

// Sorts each pixel into exactly one of n equally wide luminance bands. The band's level gets the
// colour and its mask the original luminance, which the merge compares with later; the other bands
// are not written at that pixel.
bool TPyramid::pyrLuminanceSeparationDown() {
    if (LevelCount < 2) return false;
    releaseList(Levels);
    releaseList(Masks);
    const int n = LevelCount;
    for (int i = 0; i < n; ++i) {
        TQlImage* level = newImage(m_width, m_height);
        TQlImage* mask = level ? newImage(m_width, m_height, true) : nullptr;
        // Stored before the test, so that failBuild also frees a level whose mask could not be
        // made.
        if (level) Levels.push_back(level);
        if (mask) Masks.push_back(mask);
        if (!level || !mask) return failBuild();
    }
    std::vector<double> limits(static_cast<std::size_t>(n));
    limits[0] = 255.0 / n;
    for (int k = 1; k < n; ++k) limits[std::size_t(k)] = limits[std::size_t(k - 1)] + 255.0 / n;
    TQlImage* image = source();
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* s = row(image, y);
        for (int x = 0; x < m_width; ++x, s += 3) {
            const double lum = Luminance(s);
            int band = 0;
            // Searches from the brightest band down for a lower limit below the luminance. With n
            // = 4 the limits are 63.75, 127.5, 191.25 and 255: a luminance of 100 passes only the
            // first and goes to band 1. A value equal to a limit stays in the lower band.
            for (int k = n - 1; k >= 1; --k)
                if (limits[std::size_t(k - 1)] < lum) {
                    band = k;
                    break;
                }
            std::uint8_t* d = row(Levels[std::size_t(band)], y) + 3 * x;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            row(Masks[std::size_t(band)], y)[x] = std::uint8_t(int(lum));
        }
    }
    return true;
}

// ---- rebuilding -----------------------------------------------------------------------

bool TPyramid::Reconstruct(int upFilter, int method, int levelError, float weight, bool protectOutside,
                           bool protectInside) {
    // The merge writes into the container's image, so the result of one call is the starting image
    // of the next.
    UpFilter = upFilter;
    // Only the plain Gaussian levels are smaller than the image and need scaling in pyrGaussianUp;
    // the Laplacian merge does its own scaling.
    ResizeLevels = Type == ptGaussian3x3 || Type == ptGaussian5x5;
    TQlImage* image = source();
    // Also refuses an image resized since the build, as the levels and masks would no longer match
    // its pixels.
    if (LevelCount < 2 || int(Levels.size()) != LevelCount || !image || widthOf(image) != m_width ||
        heightOf(image) != m_height)
        return false;
    bool done = false;
    switch (Type) {
    case ptGaussian3x3:
    case ptGaussian5x5:
    case ptEisGaussian3x3:
    case ptEisGaussian5x5:
    case ptEisBlur:
    case ptEisMedian:
    case ptEisCopy:
        done = pyrGaussianUp(method, levelError, weight);
        break;
    case ptLaplacian3x3:
    case ptLaplacian5x5:
        done = pyrLaplacianUp();
        break;
    case ptLuminanceBands:
        done = pyrLuminanceSeparationUp(protectOutside, protectInside);
        break;
    default:
        done = pyrChannelSeparationUp();
        break;
    }
    // Done here for success and failure alike, since a merge that runs out of memory returns with
    // Work partly filled.
    releaseList(Work);
    Target = nullptr;
    return done;
}

// Mixes weight parts of the pixel with the weighted Work levels. The byte offset is shared, so the
// Work images must have the image's size and row stride. The sum is kept in floats and cut to a
// byte once at the end.
void TPyramid::recombineMaster(std::uint8_t* pixel, const float* weights, std::size_t offset, float weight) {
    const int n = int(Work.size());
    for (int c = 0; c < 3; ++c) Accum[c] = weight * float(pixel[c]);
    for (int j = n - 1; j >= 0; --j) {
        const float w = weights[j];
        if (w == 0.0f) continue;
        const std::uint8_t* l = Work[std::size_t(j)]->Pixels + offset;
        for (int c = 0; c < 3; ++c) Accum[c] += w * float(l[c]);
    }
    for (int c = 0; c < 3; ++c) pixel[c] = limitByte(Accum[c]);
}

// A share of 1 replaces the target pixel, 0 keeps it.
void TPyramid::recombineLevel(std::uint8_t* target, const std::uint8_t* level, float share) {
    for (int c = 0; c < 3; ++c) target[c] = limitByte(share * float(level[c]) + (1.0f - share) * float(target[c]));
}

// Methods 0 to 4 weigh all levels at once for each pixel; 5 to 7 fold the levels into one another
// from the coarsest down. In both, weight is the part of the original image that stays, and
// levelError is the largest colour distance still accepted by the methods that test it.
bool TPyramid::pyrGaussianUp(int method, int levelError, float weight) {
    if (LevelCount < 2) return false;
    TQlImage* image = source();
    weight = std::clamp(std::isfinite(weight) ? weight : 0.0f, 0.0f, 1.0f);
    // Squared once, to be compared with squared distances without taking roots. An error of 10
    // gives 100: three channel differences of 5 make 75 and pass, three of 6 make 108 and do not.
    const float e2 = float(levelError) * float(levelError);
    const int n = LevelCount;
    if (method >= 0 && method <= 4) {
        releaseList(Work);
        for (int j = 0; j < n; ++j) {
            // A full-size copy for each level lets the pixel loop read all levels at one offset;
            // the copied content is then replaced by the level.
            TQlImage* w = copyOf(image);
            if (!w) return false;
            Work.push_back(w);
            if (ResizeLevels) TCommonFunctions::ResizeTo(Levels[std::size_t(j)], w, UpFilter);
            else TCommonFunctions::Copy(Levels[std::size_t(j)], w);
        }
        std::vector<float> weights(static_cast<std::size_t>(n));
        for (int y = 0; y < m_height; ++y) {
            std::uint8_t* p = row(image, y);
            const std::size_t base = std::size_t(y) * std::size_t(image->RowStride);
            for (int x = 0; x < m_width; ++x, p += 3) {
                const std::size_t offset = base + std::size_t(3 * x);
                float sum = 0.0f;
                bool found = false;
                // Runs from the last level to the first, so method 4 takes the most strongly
                // filtered level that is close enough.
                for (int j = n - 1; j >= 0; --j) {
                    const float d2 = distance2(Work[std::size_t(j)]->Pixels + offset, p);
                    float w = 0.0f;
                    switch (method) {
                    // Closer levels count more; the added 1 keeps an identical pixel from dividing
                    // by 0.
                    case 0: w = 1.0f / (d2 + 1.0f); break;
                    case 1: w = d2 <= e2 ? 1.0f / (d2 + 1.0f) : 0.0f; break;
                    case 2: w = 1.0f; break;
                    case 3: w = d2 <= e2 ? 1.0f : 0.0f; break;
                    default:
                        if (!found && d2 <= e2) {
                            w = 1.0f;
                            found = true;
                        }
                        break;
                    }
                    weights[std::size_t(j)] = w;
                    sum += w;
                }
                // No level was close enough: the pixel stays as it is, and the division below is
                // avoided.
                if (sum < 0.00001f) continue;
                // Scales the level weights to add up to 1 - weight, so the brightness is kept.
                // With method 2, weight 0.5 and two levels of 140 and 120, each counts 0.25, and a
                // pixel of 100 becomes 50 + 35 + 30 = 115.
                const float scale = (1.0f - weight) / sum;
                for (float& w : weights) w *= scale;
                recombineMaster(p, weights.data(), offset, weight);
            }
        }
        return true;
    }
    if (method < 5 || method > 7) return false;
    // Each level is blended into the next finer one, and level 0 into the image. The finer levels
    // are changed in place, so a later merge starts from these changed levels.
    for (int L = n - 1; L >= 0; --L) {
        Target = L == 0 ? image : Levels[std::size_t(L - 1)];
        TQlImage* level = Levels[std::size_t(L)];
        TQlImage* w = newImage(widthOf(Target), heightOf(Target));
        if (!w) return false;
        if (ResizeLevels) TCommonFunctions::ResizeTo(level, w, UpFilter);
        else TCommonFunctions::Copy(level, w);
        const int tw = widthOf(Target), th = heightOf(Target);
        for (int y = 0; y < th; ++y) {
            std::uint8_t* t = row(Target, y);
            const std::uint8_t* l = row(w, y);
            for (int x = 0; x < tw; ++x, t += 3, l += 3) {
                const float d2 = distance2(t, l);
                if (d2 > e2) continue;
                float share = 1.0f;
                // The last step, into the image, uses weight for all three methods. Between
                // levels, method 5 replaces the pixel, 6 fades with the distance (d2 = 99 gives a
                // share of 0.1) and 7 takes the mean.
                if (L == 0) share = 1.0f - weight;
                else if (method == 6) share = 1.0f / std::sqrt(d2 + 1.0f);
                else if (method == 7) share = 0.5f;
                recombineLevel(t, l, share);
            }
        }
        drop(w);
    }
    return true;
}

// Starts from the smallest image and repeatedly scales the sum up and adds the next finer
// difference. It works on copies, so the levels stay as they are and running out of memory leaves
// the image unchanged.
bool TPyramid::pyrLaplacianUp() {
    if (LevelCount < 2) return false;
    releaseList(Work);
    for (TQlImage* level : Levels) {
        TQlImage* w = copyOf(level);
        if (!w) return false;
        Work.push_back(w);
    }
    for (int j = int(Work.size()) - 1; j >= 1; --j) {
        TQlImage* finer = Work[std::size_t(j - 1)];
        TQlImage* up = newImage(widthOf(finer), heightOf(finer));
        if (!up) return false;
        // Unedited levels give the image back exactly only with the UpFilter of the build, since
        // the differences were taken against images scaled with it.
        TCommonFunctions::ResizeTo(Work[std::size_t(j)], up, UpFilter);
        if (!addExactLaplace(std::size_t(j - 1), finer, up)) addImagesLaplace(finer, up);
        drop(up);
    }
    TCommonFunctions::Copy(Work[0], source());
    return true;
}

// Adds the exact difference plus whatever was edited in the visible level. Returns false without
// touching work when no matching exact data exists; the caller then uses the 8-bit sum.
bool TPyramid::addExactLaplace(std::size_t level, TQlImage* work, TQlImage* up) {
    if (level >= m_differences.size() || !sameSize(work, up)) return false;
    const int bytes = 3 * widthOf(work), h = heightOf(work);
    const std::vector<std::int16_t>& exact = m_differences[level];
    if (exact.size() != std::size_t(bytes) * std::size_t(h)) return false;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* a = row(work, y);
        const std::uint8_t* b = row(up, y);
        const std::int16_t* e = exact.data() + std::size_t(y) * std::size_t(bytes);
        for (int x = 0; x < bytes; ++x) {
            // Recomputes the byte the build stored, so a[x] - shown is the edit alone. For e = 200
            // that byte is 255; unedited over b = 40 the result is 40 + 200 + 0 = 240, where the
            // 8-bit sum would give only 40 + 255 - 128 = 167.
            const int shown = std::clamp(int(e[x]) + 128, 0, 255);
            a[x] = std::uint8_t(std::clamp(int(b[x]) + int(e[x]) + int(a[x]) - shown, 0, 255));
        }
    }
    return true;
}

bool TPyramid::pyrChannelSeparationUp() {
    if (LevelCount < 2) return false;
    TQlImage* image = source();
    TQlImage* combined = copyOf(image);
    if (!combined) return false;
    // Level i is read through its byte i only, so an edit to its other two bytes has no effect.
    // For RGB, 2 - i puts the channel back where the split took it from.
    for (int i = 0; i < 3 && i < int(Levels.size()); ++i)
        TCommonFunctions::Copy_24_24(Levels[std::size_t(i)], combined, i, Type == ptChannelsRGB ? 2 - i : i);
    if (Type == ptChannelsRGB)
        TCommonFunctions::Copy(combined, image);
    else
        ippApplyCoCoAux(kConvertBack[Type - ptChannelsHLS], combined->Pixels, image->Pixels, m_width, m_height, 4, 0);
    drop(combined);
    return true;
}

// For each pixel the brightest admitted band wins, and a tie keeps the earlier one. If no band is
// admitted, the image keeps its pixel.
bool TPyramid::pyrLuminanceSeparationUp(bool protectOutside, bool protectInside) {
    if (LevelCount < 2 || Masks.size() != Levels.size()) return false;
    TQlImage* image = source();
    const int n = int(Levels.size());
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* p = row(image, y);
        for (int x = 0; x < m_width; ++x, p += 3) {
            std::uint8_t acc[3] = {0, 0, 0};
            bool taken = false;
            for (int k = 0; k < n; ++k) {
                const std::uint8_t m = row(Masks[std::size_t(k)], y)[x];
                const std::uint8_t* l = row(Levels[std::size_t(k)], y) + 3 * x;
                const double g = Luminance(l);
                // A mask of 0 means the pixel was not sorted into this band, so paint put there is
                // ignored.
                if (protectOutside && m == 0) continue;
                // Drops a band whose pixel became darker than it was: a mask of 100 refuses an
                // edited luminance of 90. The mask was rounded down, so an unedited pixel still
                // passes.
                if (protectInside && g < m) continue;
                taken = true;
                if (g > Luminance(acc)) std::memcpy(acc, l, 3);
            }
            if (taken) std::memcpy(p, acc, 3);
        }
    }
    return true;
}

// Stores a - b in a, shifted so that 128 means no difference: 200 - 190 becomes 138. Differences
// outside -128 to 127 are cut off. False means the sizes differ and a is unchanged.
bool TPyramid::subtractImagesLaplace(TQlImage* a, TQlImage* b) {
    if (!sameSize(a, b)) return false;
    const int bytes = widthOf(a) * 3;
    for (int y = 0; y < heightOf(a); ++y) {
        std::uint8_t* pa = row(a, y);
        const std::uint8_t* pb = row(b, y);
        for (int i = 0; i < bytes; ++i)
            pa[i] = std::uint8_t(std::clamp(std::lround(float(pa[i]) - float(pb[i]) + 128.0f), 0L, 255L));
    }
    return true;
}

// The inverse of subtractImagesLaplace for differences that were not cut off: 138 + 190 - 128 =
// 200. The sum is written into a.
bool TPyramid::addImagesLaplace(TQlImage* a, TQlImage* b) {
    if (!sameSize(a, b)) return false;
    const int bytes = widthOf(a) * 3;
    for (int y = 0; y < heightOf(a); ++y) {
        std::uint8_t* pa = row(a, y);
        const std::uint8_t* pb = row(b, y);
        for (int i = 0; i < bytes; ++i) pa[i] = std::uint8_t(std::clamp(int(pa[i]) + int(pb[i]) - 128, 0, 255));
    }
    return true;
}
