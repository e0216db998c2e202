// Reading a user's file: a regular file within its bound, and nothing else, without waiting.
#include "BoundedChild.h"
#include "NonRegularFiles.h"
#include "vcl/TRegularFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(TRegularFile, ReadsRegularFilesWithinTheBoundAndRefusesPipesAndDevicesAtOnce) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.txt");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
    }
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(plain, link));
    NonRegularFiles nonRegular;
    if (!nonRegular.make(dir.path(), ".txt")) GTEST_SKIP() << "no pipes here";

    QByteArray out;
    QString error;
    // The link is followed, so it counts as regular like its target. The bound is inclusive: the
    // 100 bytes fit a bound of 100 and are refused at 99.
    for (const QString& p : {plain, link}) {
        EXPECT_TRUE(TRegularFile::IsRegular(p));
        EXPECT_EQ(TRegularFile::Read(p, 100, out, &error), TRegularFile::Ok);
        EXPECT_EQ(out, QByteArray(100, 'x'));
        EXPECT_EQ(TRegularFile::Read(p, 99, out, &error), TRegularFile::TooLarge);
        // The array still held 100 bytes from the read before, so this shows that a refused read
        // empties it instead of leaving old data.
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(error.contains(p));
    }
    // Neither a missing path nor a folder is regular, but Read tells them apart: Failed for the
    // first, NotRegular for the second.
    EXPECT_EQ(TRegularFile::Read(dir.filePath("missing"), 100, out, &error), TRegularFile::Failed);
    EXPECT_FALSE(TRegularFile::IsRegular(dir.filePath("missing")));
    EXPECT_FALSE(TRegularFile::IsRegular(dir.path()));
    EXPECT_EQ(TRegularFile::Read(dir.path(), 100, out, &error), TRegularFile::NotRegular);
    for (const QString& p : nonRegular.all()) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_FALSE(TRegularFile::IsRegular(p));
        // In a child with a second of processor time and 64 MB: a read that waits or reads
        // without end fails there.
        const BoundedResult r = runBounded(
            [&] {
                QByteArray bytes;
                QString why;
                // The bound is 2^40 bytes, far above the child's 64 MB, so the size limit cannot
                // be what ends the read of an endless device. The refusal has to come from the
                // kind of file.
                return TRegularFile::Read(p, qint64(1) << 40, bytes, &why) == TRegularFile::NotRegular &&
                       why.contains(QLatin1String("not a regular file")) && bytes.isEmpty();
            },
            64, 1);
        EXPECT_TRUE(r.exited);
        EXPECT_TRUE(r.passed);
    }
}
