#include "imaging/TIEGlobalSettings.h"
#include "imaging/io/TImageEnIO.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

// A format Qt has no plug-in for is read through OpenCV when OpenCV has a reader for it.
TEST(TImageEnIO, FormatsWithoutAQtReaderComeThroughOpenCV) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("picture.ras").toStdString();
    if (!cv::haveImageWriter(path)) GTEST_SKIP() << "OpenCV has no Sun raster writer here";
    cv::Mat m(5, 7, CV_8UC3, cv::Scalar(10, 20, 30));  // B, G, R
    m.at<cv::Vec3b>(4, 6) = cv::Vec3b(200, 100, 50);
    ASSERT_TRUE(cv::imwrite(path, m));
    TIEBitmap b;
    TImageEnIO io(&b);
    ASSERT_TRUE(io.LoadFromFile(QString::fromStdString(path))) << io.LastError().toStdString();
    EXPECT_EQ(b.Width(), 7);
    EXPECT_EQ(b.Pixel(0, 0), RGB(30, 20, 10));
    EXPECT_EQ(b.Pixel(6, 4), RGB(50, 100, 200));

    // Without the extra readers the file is refused, and the bitmap stays.
    TIEGlobalSettings::Instance().ExtraReaders = false;
    EXPECT_FALSE(io.LoadFromFile(QString::fromStdString(path)));
    TIEGlobalSettings::Instance().ExtraReaders = true;
    EXPECT_EQ(b.Width(), 7);
}
