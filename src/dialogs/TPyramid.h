#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class TIEBitmap;
class TImageContainer;
class TQlImage;

// The kinds of split a TPyramid makes of a layer.
enum TPyramidType : int {
    ptGaussian3x3 = 0,
    ptGaussian5x5 = 1,
    ptLaplacian3x3 = 2,
    ptLaplacian5x5 = 3,
    ptEisGaussian3x3 = 4,
    ptEisGaussian5x5 = 5,
    ptEisBlur = 6,
    ptEisMedian = 7,
    ptEisCopy = 8,
    ptChannelsRGB = 9,
    ptChannelsHLS = 10,
    ptChannelsXYZ = 11,
    ptChannelsYCbCr = 12,
    ptChannelsHSV = 13,
    ptChannelsYUV = 14,
    ptChannelsLab = 15,
    ptLuminanceBands = 16,
};

// Splits the image of one layer into level images (Gaussian and Laplacian pyramids,
// series of equal-size filtered copies, the channels of a colour space, luminance bands)
// and puts the layer's image together again from the (possibly edited) levels.
// The levels are built in the constructor; LevelCount below 2 means the build failed.
class TPyramid {
public:
    TPyramid(TImageContainer* container, TPyramidType type, int levels, int downFilter, int upFilter, int kernel);
    virtual ~TPyramid();
    TPyramid(const TPyramid&) = delete;
    TPyramid& operator=(const TPyramid&) = delete;

    // Rewrites the container's pixels from Levels (no undo, commit or repaint). False, with
    // nothing changed, when there is no usable pyramid, the layer changed its size or the
    // working images could not be had.
    bool Reconstruct(int upFilter, int method, int levelError, float weight, bool protectOutside, bool protectInside);
    // How many halvings a Gaussian pyramid of the container's image allows, at most LevelCount.
    int getRealLevels() const;

    // a = a - b + 128 and a = a + b - 128 per byte, limited to 0..255; only for equal sizes.
    static bool subtractImagesLaplace(TQlImage* a, TQlImage* b);
    static bool addImagesLaplace(TQlImage* a, TQlImage* b);
    static double Luminance(const std::uint8_t* bgr) { return 0.11 * bgr[0] + 0.59 * bgr[1] + 0.30 * bgr[2]; }

    // The most bytes of pixels one pyramid holds at a time (levels, masks, working copies);
    // beyond it the build or the reconstruction fails cleanly. Half the machine's memory.
    static std::int64_t MemoryLimit;

    int DownFilter = 0;
    int UpFilter = 0;
    TPyramidType Type = ptGaussian3x3;
    int LevelCount = 0;
    int Kernel = 5;
    bool ResizeLevels = false;
    float Accum[3] = {0.f, 0.f, 0.f};
    std::vector<TQlImage*> Work;
    TImageContainer* Container = nullptr;
    TQlImage* Target = nullptr;
    std::vector<TQlImage*> Levels;
    std::vector<TQlImage*> Masks;

    // Frees the images of one of the three lists and empties it.
    void releaseList(std::vector<TQlImage*>& list);
    // Moves level i's pixels into `into` (no copy) and gives the level new memory of the same
    // size, black: for a caller that shows the level elsewhere and writes it again before
    // Reconstruct reads it. False, with nothing changed, for no such level or no memory.
    bool TakeLevel(std::size_t i, TIEBitmap& into);

private:
    bool pyrGaussianDown();
    bool pyrLaplacianDown();
    bool pyrEISDown();
    bool pyrChannelSeparationDown();
    bool pyrLuminanceSeparationDown();
    bool pyrGaussianUp(int method, int levelError, float weight);
    bool pyrLaplacianUp();
    bool pyrChannelSeparationUp();
    bool pyrLuminanceSeparationUp(bool protectOutside, bool protectInside);
    void recombineMaster(std::uint8_t* pixel, const float* weights, std::size_t offset, float weight);
    void recombineLevel(std::uint8_t* target, const std::uint8_t* level, float share);

    TQlImage* source() const;
    // A new black image owned by the caller and counted against MemoryLimit; null when
    // it cannot be had.
    TQlImage* newImage(int width, int height, bool grey = false);
    // A 24-bit copy of an image's pixels (without its alpha), counted like newImage.
    TQlImage* copyOf(TQlImage* image);
    void drop(TQlImage* image);
    bool filterInPlace(TQlImage* image, int filterId, bool mask3x3, int kernel);
    // Frees what a failed build made; the caller reads the failure from LevelCount.
    bool failBuild();
    // Laplacian differences as they are, before they are limited to a byte for the level
    // images: one value per byte of difference level i, rows in the bitmap's order. A level byte that still
    // holds what the build put there stands for its exact difference; an edited one moves it
    // by the edit.
    bool addExactLaplace(std::size_t level, TQlImage* work, TQlImage* up);
    std::vector<std::vector<std::int16_t>> m_differences;
    std::int64_t m_bytes = 0;
    int m_width = 0;
    int m_height = 0;
};
