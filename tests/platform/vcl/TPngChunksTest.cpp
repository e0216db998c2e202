// PNG chunk lengths checked against what is left of the data before a decoder sees them.
#include "NonRegularFiles.h"
#include "vcl/TPngChunks.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A chunk claiming `claimed` bytes (its data's size when negative); the checksum is not looked at.
QByteArray chunk(const char* type, const QByteArray& data, qint64 claimed = -1) {
    QByteArray c(4, '\0');
    qToBigEndian<quint32>(quint32(claimed < 0 ? data.size() : claimed), c.data());
    return c + QByteArray(type, 4) + data + QByteArray(4, '\0');
}

const QByteArray Signature("\x89PNG\r\n\x1a\n", 8);

}  // namespace

TEST(TPngChunks, EveryChunkMustFitInWhatIsLeft) {
    const QByteArray header = Signature + chunk("IHDR", QByteArray(13, '\1'));
    const QByteArray end = chunk("IEND", {});
    const QByteArray whole = header + chunk("IDAT", QByteArray(10, 'x')) + end;
    struct Case { const char* name; QByteArray data; bool fits; };
    const Case cases[] = {
        {"whole", whole, true},
        {"bytes after the end chunk", whole + QByteArray(100, 'z'), true},
        {"a chunk beyond the end chunk claiming 2 GB", whole + chunk("tEXt", "a", 0x7FFFFFF0), true},
        {"ends between chunks", header, true},
        {"not a PNG", QByteArray("GIF89a") + QByteArray(100, '\0'), true},
        {"text claiming 2 GB", header + chunk("tEXt", "Comment\0hi", 0x7FFFFFF0), false},
        {"length beyond 2^31 - 1", header + chunk("tEXt", "a", 0x80000010u) + end, false},
        {"one byte more than the file", header + chunk("IDAT", QByteArray(10, 'x'), 11), false},
        {"cut inside a checksum", whole.left(whole.size() - 14), false},
        {"cut inside the end chunk's checksum", whole.left(whole.size() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_EQ(TPngChunks::Fit(c.data, &why), c.fits);
        EXPECT_EQ(why.isEmpty(), c.fits) << why.toStdString();
        // A device is read where it stands and left there.
        QByteArray copy = c.data;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(5);
        EXPECT_EQ(TPngChunks::Fit(buffer), c.fits);
        EXPECT_EQ(buffer.pos(), 5);
    }
    QString why;
    EXPECT_FALSE(TPngChunks::Fit(header + chunk("tEXt", "Comment\0hi", 0x7FFFFFF0), &why));
    EXPECT_TRUE(why.contains("2147483632")) << why.toStdString();
}

TEST(TPngChunks, FilesAreCheckedAndPipesLeftToTheirReader) {
    QTemporaryDir dir;
    const QString bomb = dir.filePath("bomb.png");
    {
        QFile f(bomb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Signature + chunk("IHDR", QByteArray(13, '\1')) + chunk("zTXt", "a", 0x7FFFFFF0));
    }
    EXPECT_FALSE(TPngChunks::FileFits(bomb));
    EXPECT_TRUE(TPngChunks::FileFits(dir.filePath("missing.png")));
    NonRegularFiles nonRegular;
    if (!nonRegular.make(dir.path(), ".png")) GTEST_SKIP() << "no pipes here";
    // Without waiting on a writer.
    for (const QString& path : nonRegular.all()) EXPECT_TRUE(TPngChunks::FileFits(path));
}
