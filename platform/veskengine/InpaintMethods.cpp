/*
 * Fills the marked pixels of an image with one of eight methods from OpenCV's photo, fuzzy and
 * xphoto modules. The arguments are checked first, then the mask is turned into the form the
 * chosen family expects. The method produces a whole image, and only the hole is taken from it
 * onto a clone of the source, so the returned matrix never shares pixels with src.
 */
#include "InpaintMethods.h"

#include "VeskMat.h"

#include <opencv2/fuzzy.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <opencv2/xphoto.hpp>

namespace inpaintmethods {

cv::Mat inpaint(const cv::Mat& src, const cv::Mat& fillMask, int radius, int method) {
    if (src.depth() != CV_8U || (src.channels() != 1 && src.channels() != 3))
        throw VeskError("the image must have 1 or 3 channels");
    if (fillMask.size() != src.size() || fillMask.type() != CV_8UC1)
        throw VeskError("the mask must be a 1-channel image of the image's size");
    if (method < 0 || method >= kCount) throw VeskError("unknown inpainting method " + std::to_string(method));
    if (radius < 1) radius = 1;

    cv::Mat fill;
    // Any mark counts, however faint: 0 stays 0, while 1 and 200 both become 255. The same mask
    // later picks the pixels to copy back.
    cv::compare(fillMask, 0, fill, cv::CMP_NE);
    if (cv::countNonZero(fill) == 0) return src.clone();

    cv::Mat result;
    switch (method) {
    case NavierStokes:
        cv::inpaint(src, fill, result, radius, cv::INPAINT_NS);
        break;
    case Telea:
        cv::inpaint(src, fill, result, radius, cv::INPAINT_TELEA);
        break;
    case FuzzyOneStep:
    case FuzzyMultiStep:
    case FuzzyIterative: {
        // The fuzzy transform marks the pixels it may use with 1 and works in floats.
        cv::Mat valid;
        cv::compare(fillMask, 0, valid, cv::CMP_EQ);
        // compare writes 255 for true, and 255 / 255 gives the 1 wanted here.
        valid /= 255;
        const int algorithm = method == FuzzyOneStep     ? cv::ft::ONE_STEP
                              : method == FuzzyMultiStep ? cv::ft::MULTI_STEP
                                                         : cv::ft::ITERATIVE;
        cv::Mat floats;
        cv::ft::inpaint(src, valid, floats, radius, cv::ft::LINEAR, algorithm);
        // convertTo rounds and saturates, so 260.3 becomes 255 and -4 becomes 0.
        floats.convertTo(result, src.type());
        break;
    }
    case FsrBest:
    case FsrFast:
    case ShiftMap: {
        // These mark the valid pixels, not the hole.
        cv::Mat valid;
        cv::compare(fillMask, 0, valid, cv::CMP_EQ);
        const int type = method == FsrBest   ? cv::xphoto::INPAINT_FSR_BEST
                         : method == FsrFast ? cv::xphoto::INPAINT_FSR_FAST
                                             : cv::xphoto::INPAINT_SHIFTMAP;
        // Shift-map works on a luminance-led space; it gets Lab, in its own buffer.
        cv::Mat input;
        if (method == ShiftMap && src.channels() == 3)
            cv::cvtColor(src, input, cv::COLOR_BGR2Lab);
        else
            input = src;
        // radius plays no part in these three methods.
        cv::xphoto::inpaint(input, valid, result, type);
        if (method == ShiftMap && src.channels() == 3) cv::cvtColor(result, result, cv::COLOR_Lab2BGR);
        break;
    }
    }
    if (result.size() != src.size() || result.type() != src.type())
        throw VeskError("the inpainting method gave no usable result");
    // Only the hole changes, whatever the method did elsewhere.
    cv::Mat out = src.clone();
    // Copying through the mask leaves the pixels outside the hole exact, even after the rounding
    // of a trip through Lab.
    result.copyTo(out, fill);
    return out;
}

}  // namespace inpaintmethods
