// The engine's own bilateral filter over an area of an image gives the bytes
// OpenCV's bilateralFilter gives there over the whole image: every radius
// and border rule, areas on the image's edges and corners, areas wide and
// high enough to be split into bands and strips, images smaller than the
// radius, and colours far enough apart that their weights reach zero.
#include "../filters/BilateralFilter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

// A photo-like image (smooth colour with a little noise), or with `rough`
// pixels that jump anywhere between 0 and 255.
cv::Mat image(int width, int height, bool rough, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat m(height, width, CV_8UC3);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    if (rough) {
        // Some pixels at the extremes: a difference of 765 in all.
        for (int i = 0; i < width * height / 7; ++i)
            m.at<cv::Vec3b>(rng.uniform(0, height), rng.uniform(0, width)) = rng.uniform(0, 2) ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 0);
        return m;
    }
    cv::GaussianBlur(m, m, cv::Size(9, 9), 3.0);
    cv::Mat noise(m.size(), m.type());
    rng.fill(noise, cv::RNG::UNIFORM, 0, 24);
    return m + noise;
}

struct Filter {
    int radius;
    double sigmaColor, sigmaSpace;
    int border;
};

std::string describe(const Filter& f, const cv::Size& s, const cv::Rect& a, bool rough)
{
    return "radius " + std::to_string(f.radius) + " sigmas " + std::to_string(f.sigmaColor) + "/" + std::to_string(f.sigmaSpace) +
           " border " + std::to_string(f.border) + " image " + std::to_string(s.width) + "x" + std::to_string(s.height) +
           (rough ? " rough" : "") + " area " + std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height);
}

void expectOpenCvBytes(const cv::Mat& src, const Filter& f, const std::vector<cv::Rect>& areas, bool rough)
{
    const kre::BilateralFilter filter(f.radius, f.sigmaColor, f.sigmaSpace);
    cv::Mat whole;
    cv::bilateralFilter(src, whole, 2 * f.radius + 1, f.sigmaColor, f.sigmaSpace, f.border);
    for (const cv::Rect& a : areas) {
        SCOPED_TRACE(describe(f, src.size(), a, rough));
        cv::Mat out;
        filter.area(src, a, f.border, out);
        ASSERT_EQ(out.size(), a.size());
        const cv::Mat expected = whole(a);
        EXPECT_EQ(cv::countNonZero(cv::Mat(out != expected).reshape(1)), 0);
    }
}

TEST(BilateralFilter, AreasGiveOpenCvsBytesOverTheWholeImage)
{
    if (!kre::BilateralFilter::available())
        GTEST_SKIP() << "the engine's bilateral loops need AVX2 with fused multiply-add";
    const std::vector<Filter> filters = {
        {5, 40, 5, cv::BORDER_REPLICATE},    {5, 40, 5, cv::BORDER_REFLECT_101}, {1, 30, 2, cv::BORDER_REPLICATE},
        {2, 400, 40, cv::BORDER_REFLECT_101}, {3, 0, 0, cv::BORDER_REPLICATE},    {4, 2000, 0.5, cv::BORDER_REPLICATE},
        {8, 12, 9, cv::BORDER_REFLECT_101},  {15, 60, 8, cv::BORDER_REPLICATE},
    };
    for (const bool rough : {false, true}) {
        const cv::Mat src = image(173, 61, rough, rough ? 11u : 7u);
        for (const Filter& f : filters)
            expectOpenCvBytes(src, f, {cv::Rect(0, 0, 173, 61), cv::Rect(0, 0, 17, 9), cv::Rect(160, 50, 13, 11), cv::Rect(64, 16, 64, 16),
                                       cv::Rect(3, 20, 1, 1), cv::Rect(170, 0, 3, 61), cv::Rect(50, 58, 100, 3), cv::Rect(31, 7, 97, 40)},
                              rough);
    }
}

TEST(BilateralFilter, ImagesSmallerThanTheRadiusGiveOpenCvsBytes)
{
    if (!kre::BilateralFilter::available())
        GTEST_SKIP() << "the engine's bilateral loops need AVX2 with fused multiply-add";
    const cv::Mat src = image(6, 4, true, 5);
    for (const int border : {cv::BORDER_REPLICATE, cv::BORDER_REFLECT_101})
        expectOpenCvBytes(src, {9, 50, 6, border}, {cv::Rect(0, 0, 6, 4), cv::Rect(2, 1, 3, 2)}, true);
}

// Large areas go in bands of rows on the threads, and wide ones in strips of
// columns: their seams give the same bytes.
TEST(BilateralFilter, BandsAndStripsOfALargeAreaGiveOpenCvsBytes)
{
    if (!kre::BilateralFilter::available())
        GTEST_SKIP() << "the engine's bilateral loops need AVX2 with fused multiply-add";
    const cv::Mat src = image(1900, 150, false, 3);
    expectOpenCvBytes(src, {5, 40, 5, cv::BORDER_REPLICATE}, {cv::Rect(0, 0, 1900, 150), cv::Rect(7, 3, 1885, 141)}, false);
    expectOpenCvBytes(src, {12, 80, 6, cv::BORDER_REFLECT_101}, {cv::Rect(0, 0, 1900, 150)}, false);
}

} // namespace
