#pragma once

#include <opencv2/core.hpp>

// The eight inpainting methods a script can choose, numbered as the marker
// form lists them.
namespace inpaintmethods {

enum Method {
    NavierStokes = 0,
    Telea = 1,
    FuzzyOneStep = 2,
    FuzzyMultiStep = 3,
    FuzzyIterative = 4,
    FsrBest = 5,
    FsrFast = 6,
    ShiftMap = 7,
};

inline constexpr int kCount = 8;

// Fills the pixels of src where fillMask is not 0; every other pixel of the
// result equals src. src is 8-bit with 1 or 3 channels, fillMask 8-bit 1
// channel of src's size. Throws on a bad method or argument.
cv::Mat inpaint(const cv::Mat& src, const cv::Mat& fillMask, int radius, int method);

}  // namespace inpaintmethods
