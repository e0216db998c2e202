/*
 * Checks how paint errors are contained and reported, by counting Qt warnings through a temporary
 * message handler. ReportPaintFailure warns once per flag the caller keeps, and PaintGuarded
 * swallows what the paint callback throws, sets the flag and leaves the Tgdp without a painter.
 * The previous handler is put back before the counts are checked.
 */
#include "controls/EGDIPlusError.h"
#include "controls/PaintFailure.h"
#include "controls/Tgdp.h"
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A global because a Qt message handler is a plain function and cannot capture; each test resets
// it first.
int g_warnings = 0;
void countWarnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtWarningMsg) ++g_warnings;
}

TEST(PaintFailure, IsReportedOncePerControl) {
    QWidget a, b;
    bool reportedA = false, reportedB = false;
    g_warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    ReportPaintFailure(&a, &reportedA, "first");
    ReportPaintFailure(&a, &reportedA, "again");
    ReportPaintFailure(&b, &reportedB, "other control");
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings, 2);
    EXPECT_TRUE(reportedA);
    EXPECT_TRUE(reportedB);
}

// Whatever a paint raises stays inside it, is reported once, and the drawing
// surface is released so the next paint starts afresh.
TEST(PaintFailure, GuardedPaintKeepsEveryExceptionInsideAndReleasesTheSurface) {
    QWidget control;
    QFont font;
    Tgdp gdp(&font);
    QImage img(8, 8, QImage::Format_ARGB32);
    QPainter painter(&img);
    const std::function<void()> throwers[] = {
        [] { GDPCheck(2); },
        [] { throw 42; },
        [] { throw std::bad_alloc(); },
    };
    g_warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    for (const auto& raise : throwers) {
        // A new flag per round lets each of the three exceptions warn once, hence the total of 3.
        bool reported = false;
        EXPECT_NO_THROW(PaintGuarded(&control, &reported, gdp, [&] {
            gdp.SetGraphics(&painter);
            raise();
        }));
        EXPECT_TRUE(reported);
        EXPECT_EQ(gdp.Graphics(), nullptr);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings, 3);
}

}  // namespace
