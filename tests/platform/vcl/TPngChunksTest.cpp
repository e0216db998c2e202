// PNG chunk lengths checked against what is left of the data before a decoder sees them.
#include "IconPngBomb.h"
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

// Icon files keep their pictures as PNG streams or plain pixels, and their readers hand the
// streams to the PNG decoder: every stream in them is checked, wherever the directory puts it.
TEST(TPngChunks, StreamsInsideIconFilesAreChecked) {
    const QByteArray bomb = IconPngBomb::Png();
    const QByteArray good = IconPngBomb::PlainPng();
    const auto icns = [](const QByteArray& png) {
        QByteArray element = QByteArray("ic07") + QByteArray(4, '\0') + png;
        qToBigEndian<quint32>(quint32(element.size()), element.data() + 4);
        QByteArray file = QByteArray("icns") + QByteArray(4, '\0') + element;
        qToBigEndian<quint32>(quint32(file.size()), file.data() + 4);
        return file;
    };
    QByteArray cursor = IconPngBomb::Ico();
    cursor[2] = 2;
    // The directory says the picture is elsewhere and short; the stream is found all the same.
    QByteArray misplaced = IconPngBomb::IcoOf(QByteArray(40, '\0') + bomb);
    qToLittleEndian<quint32>(40u, misplaced.data() + 14);
    struct Case { const char* name; QByteArray data; bool fits; };
    const Case cases[] = {
        {"icon holding the 2 GB text chunk", IconPngBomb::Ico(), false},
        {"cursor holding it", cursor, false},
        {"icns holding it", icns(bomb), false},
        {"icon whose directory points away from it", misplaced, false},
        {"icon holding a good PNG", IconPngBomb::IcoOf(good), true},
        {"icns holding a good PNG", icns(good), true},
        {"icon holding a good PNG cut between chunks", IconPngBomb::IcoOf(good.left(8 + 25)), true},
        {"icon of plain pixels", IconPngBomb::IcoOf(QByteArray(40 + 16 * 16 * 4, '\7')), true},
        {"a signature without a header chunk after it", IconPngBomb::IcoOf(bomb.left(8) + QByteArray(30, '\xff')), true},
        {"a format that never decodes what it holds", QByteArray("GIF89a") + bomb, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_EQ(TPngChunks::Fit(c.data, &why), c.fits);
        EXPECT_EQ(why.isEmpty(), c.fits) << why.toStdString();
        QByteArray copy = c.data;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(3);
        EXPECT_EQ(TPngChunks::Fit(buffer), c.fits);
        EXPECT_EQ(buffer.pos(), 3);
    }
    QString why;
    EXPECT_FALSE(TPngChunks::Fit(IconPngBomb::Ico(), &why));
    EXPECT_TRUE(why.contains("at byte 22") && why.contains("2147483632")) << why.toStdString();

    // Streams that start inside the chunks of another and join its chain are followed once:
    // each chunk of the text below holds a signature and a header chunk that ends where the
    // next text chunk starts. 20,000 of them take one walk, not one each.
    QByteArray inner = Signature + QByteArray(4, '\0') + "IHDR" + QByteArray(24, 'f');
    qToBigEndian<quint32>(24, inner.data() + 8);
    QByteArray chained = good.left(8 + 25);
    for (int i = 0; i < 20000; ++i) chained += chunk("tEXt", inner);
    EXPECT_TRUE(TPngChunks::Fit(IconPngBomb::IcoOf(chained + chunk("IEND", {}))));
    EXPECT_FALSE(TPngChunks::Fit(IconPngBomb::IcoOf(chained + chunk("tEXt", "a", 0x7FFFFFF0))));
}

// An SVG document's image elements bring pictures as data inside it or as files beside it,
// and its reader decodes each as a picture of any format: each is checked the same way.
TEST(TPngChunks, PicturesAnSvgDocumentNamesAreChecked) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    const auto svg = [](const QByteArray& href) {
        return "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
               "width='16' height='16'><use xlink:href='#a'/><image width='16' height='16' xlink:href='" +
               href + "'/></svg>";
    };
    const auto inside = [&](const QByteArray& picture) { return svg("data:image/png;base64," + picture.toBase64()); };
    write("bomb.ico", IconPngBomb::Ico());
    write("good.png", IconPngBomb::PlainPng());
    QByteArray nested = IconPngBomb::Png();
    for (int i = 0; i < 3; ++i) nested = inside(nested);
    QByteArray tooDeep = IconPngBomb::PlainPng();
    for (int i = 0; i < 6; ++i) tooDeep = inside(tooDeep);
    struct Case { const char* name; QByteArray data; bool fits; };
    const Case cases[] = {
        {"the PNG as data", inside(IconPngBomb::Png()), false},
        {"the icon as data", inside(IconPngBomb::Ico()), false},
        {"the icon beside it", svg("bomb.ico"), false},
        {"the icon by its full name", svg(QFile::encodeName(dir.filePath("bomb.ico"))), false},
        {"the PNG as data three documents deep", nested, false},
        {"pictures nested six deep", tooDeep, false},
        {"a good PNG as data", inside(IconPngBomb::PlainPng()), true},
        {"a good PNG beside it", svg("good.png"), true},
        {"a file that is not there", svg("missing.png"), true},
        {"data that is no picture", svg("data:image/png;base64,bm90IGEgcGljdHVyZQ=="), true},
        {"an undeclared prefix", "<svg><s:image l:href='data:;base64," + IconPngBomb::Png().toBase64() + "'/></svg>", false},
        {"a damaged document", "<svg><image xlink:href='", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write("picture.svg", c.data);
        QString why;
        EXPECT_EQ(TPngChunks::FileFits(path, &why), c.fits);
        EXPECT_EQ(why.isEmpty(), c.fits) << why.toStdString();
    }
    QString why;
    EXPECT_FALSE(TPngChunks::FileFits(write("picture.svg", svg("bomb.ico")), &why));
    EXPECT_TRUE(why.contains("claims 2147483632")) << why.toStdString();

    // A pipe or a device named as a picture would hold the reader up.
    NonRegularFiles nonRegular;
    if (!nonRegular.make(dir.path(), ".png")) GTEST_SKIP() << "no pipes here";
    for (const QString& other : nonRegular.all()) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_FALSE(TPngChunks::FileFits(write("picture.svg", svg(QFile::encodeName(other))), &why));
        EXPECT_TRUE(why.contains("not a regular file")) << why.toStdString();
    }
}
