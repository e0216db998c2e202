#include "controls/PaintFailure.h"
#include <QWidget>
#include <gtest/gtest.h>

namespace {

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

}  // namespace
