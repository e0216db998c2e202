/*
 * Checks the OpenRaster reader and writer through TImageEnIO: a test fills a TImageEnView or
 * TIEBitmap, saves it into a temporary directory and loads the file into a fresh object, so
 * nothing can be carried over in memory. Two tests also open the saved file by themselves, as raw
 * bytes and through minizip, because a mistake made alike by writer and reader would cancel out in
 * a round trip. Layer indexes count from the bottom, while stack.xml lists the top layer first.
 * The interop test depends on files under QUILLMOOR_INTEROP_DIR and is skipped without them.
 * Failing loads are checked for what they leave untouched as well as for their result.
 */
#include "imaging/io/TIEOraFile.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TImageEnView.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <cmath>

namespace {

// Searches from the bottom layer up and returns the first match, or nullptr when no layer has the
// name, so callers assert on the result before using it. The layer stays the view's, and the
// pointer is good only while that view lives.
const TIELayer* layerNamed(TImageEnView& view, const QString& name) {
    for (int i = 0; i < view.LayersCount(); ++i)
        if (view.Layers(i)->Name == name) return view.Layers(i);
    return nullptr;
}

}  // namespace

TEST(TIEOraFile, ThreeLayersRoundTripWithTheirProperties) {
    QTemporaryDir dir;
    const QString path = dir.filePath("layers.ora");
    TImageEnView view;
    // Layer 0 exists before anything is added and IEBitmap() is its bitmap, which is why two
    // LayersAdd calls below lead to a count of 3. Its size is the canvas size that the header read
    // reports.
    view.IEBitmap()->Allocate(64, 48);
    view.IEBitmap()->Fill(RGB(10, 20, 30));
    view.Layers(0)->Name = "Paper";
    TIEBitmap a(16, 8), b(5, 5);
    a.Fill(RGB(200, 0, 0));
    a.AlphaFill(255);
    // One alpha value that differs from its neighbours: a channel that was dropped, filled flat or
    // read with x and y swapped would give 255 at (3, 2) instead of 64.
    a.AlphaChannel()->SetPixel(3, 2, RGB(64, 64, 64));
    b.Fill(RGB(0, 0, 250));
    const int ia = view.LayersAdd(ielkImage, &a);
    view.Layers(ia)->Name = "Ink über";
    view.Layers(ia)->PosX = 7;
    // A layer may start above or left of the canvas, so the sign of the offset has to survive the
    // file.
    view.Layers(ia)->PosY = -3;
    view.Layers(ia)->Opacity = 0.5;
    view.Layers(ia)->Operation = ielMul;
    view.Layers(ia)->UserData = 1234;
    const int ib = view.LayersAdd(ielkImage, &b);
    view.Layers(ib)->Name = "Hidden";
    view.Layers(ib)->Visible = false;
    view.Layers(ib)->PosX = 50;
    view.Layers(ib)->PosY = 40;
    view.Layers(ib)->Operation = ielStereoOdd;  // no OpenRaster name; kept in our own attribute

    TImageEnIO io(&view);
    ASSERT_TRUE(io.LayersSaveToFile(path)) << io.LastError().toStdString();

    // The header-only read knows the layered format too.
    TIEBitmap none;
    // The bitmap is empty and stays out of the checks: the file type and size must come from the
    // Params that ParamsFromFile fills.
    TImageEnIO header(&none);
    ASSERT_TRUE(header.ParamsFromFile(path)) << header.LastError().toStdString();
    EXPECT_EQ(header.Params.FileType, ioLYR);
    EXPECT_EQ(header.Params.Width, 64);
    EXPECT_EQ(header.Params.Height, 48);

    TImageEnView back;
    TImageEnIO in(&back);
    ASSERT_TRUE(in.LayersLoadFromFile(path)) << in.LastError().toStdString();
    EXPECT_EQ(in.Params.FileType, ioLYR);
    // ASSERT rather than EXPECT, since the lines below index layers 1 and 2 and would go past the
    // end of a shorter list.
    ASSERT_EQ(back.LayersCount(), 3);
    EXPECT_EQ(back.Layers(0)->Name, "Paper");
    // The last pixel of the 64 x 48 canvas, so a canvas that came back smaller or shifted does not
    // pass.
    EXPECT_EQ(back.Layers(0)->Bitmap()->Pixel(63, 47), RGB(10, 20, 30));
    const TIELayer* la = back.Layers(1);
    EXPECT_EQ(la->Name, "Ink über");
    EXPECT_EQ(la->PosX, 7);
    EXPECT_EQ(la->PosY, -3);
    EXPECT_NEAR(la->Opacity, 0.5, 1e-6);
    EXPECT_TRUE(la->Visible);
    EXPECT_EQ(la->Operation, ielMul);
    // What the program kept beside the layer in memory stays out of the file.
    EXPECT_EQ(la->UserData, 0);
    EXPECT_EQ(la->Bitmap()->Pixel(0, 0), RGB(200, 0, 0));
    ASSERT_TRUE(la->Bitmap()->HasAlphaChannel());
    // The alpha channel is a grey bitmap whose red, green and blue are equal, so reading the red
    // part gives the alpha.
    EXPECT_EQ(GetRValue(la->Bitmap()->AlphaChannelOrNull()->Pixel(3, 2)), 64);
    const TIELayer* lb = back.Layers(2);
    EXPECT_EQ(lb->Name, "Hidden");
    EXPECT_FALSE(lb->Visible);
    EXPECT_EQ(lb->PosX, 50);
    EXPECT_EQ(lb->PosY, 40);
    EXPECT_EQ(lb->Operation, ielStereoOdd);

    // LoadFromFile on a view recognises the layered file by its content.
    TImageEnView again;
    TImageEnIO byContent(&again);
    ASSERT_TRUE(byContent.LoadFromFile(path));
    EXPECT_EQ(again.LayersCount(), 3);
    // Into a plain bitmap it reads the layers merged.
    TIEBitmap flat;
    TImageEnIO flatIo(&flat);
    ASSERT_TRUE(flatIo.LoadFromFile(path)) << flatIo.LastError().toStdString();
    EXPECT_EQ(flat.Width(), 64);
    EXPECT_EQ(flat.Pixel(60, 45), RGB(10, 20, 30));  // the hidden layer is not merged
}

// The archive is a valid OpenRaster file: "mimetype" first, stored, without extra field.
TEST(TIEOraFile, MimetypeIsTheFirstStoredEntry) {
    QTemporaryDir dir;
    const QString path = dir.filePath("one.ora");
    TIEBitmap bmp(8, 8);
    TImageEnIO io(&bmp);
    ASSERT_TRUE(io.SaveToFile(path)) << io.LastError().toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // 64 bytes hold what is looked at: 30 bytes of fixed ZIP entry header, 8 of name and 16 of
    // content, 54 together.
    const QByteArray head = f.read(64);
    ASSERT_TRUE(head.startsWith("PK\x03\x04"));
    // Offsets within the ZIP local header: the method is at 8, the name length at 26, the extra
    // field length at 28 and the name at 30. With an 8-byte name and no extra field the content
    // starts at 38, so a program can recognise the type at a fixed place without unpacking.
    EXPECT_EQ(qFromLittleEndian<quint16>(head.constData() + 8), 0);   // stored
    EXPECT_EQ(qFromLittleEndian<quint16>(head.constData() + 26), 8);  // name length
    EXPECT_EQ(qFromLittleEndian<quint16>(head.constData() + 28), 0);  // no extra field
    EXPECT_EQ(head.mid(30, 8), "mimetype");
    EXPECT_EQ(head.mid(38, 16), "image/openraster");
    EXPECT_FALSE(QFile::exists(path + ".part"));
}

// Layers made here have no name of their own: the file keeps the names the layers list
// shows them by, and a name given stays.
TEST(TIEOraFile, LayersWithoutANameAreWrittenByTheNameTheListShows) {
    QTemporaryDir dir;
    const QString path = dir.filePath("page.ora");
    TImageEnView view;
    view.IEBitmap()->Allocate(16, 8);
    view.IEBitmap()->Fill(RGB(10, 20, 30));
    for (int i = 0; i < 3; ++i) {
        TIEBitmap b(4, 4);
        b.Fill(RGB(200, 0, 0));
        view.LayersAdd(std::move(b));
    }
    view.Layers(2)->Name = "ink";
    // Guards the premise of the test: if adding a layer had already set a name, the names in the
    // file would say nothing about the ones made up for unnamed layers.
    ASSERT_TRUE(view.Layers(0)->Name.isEmpty() && view.Layers(1)->Name.isEmpty() && view.Layers(3)->Name.isEmpty());
    TImageEnIO io(&view);
    ASSERT_TRUE(io.LayersSaveToFile(path)) << io.LastError().toStdString();

    QByteArray xml;
    {
        unzFile uf = unzOpen64(QFile::encodeName(path).constData());
        ASSERT_NE(uf, nullptr);
        // The last argument asks for a case-sensitive match, so an entry written as "Stack.xml"
        // does not count.
        ASSERT_EQ(unzLocateFile(uf, "stack.xml", 1), UNZ_OK);
        ASSERT_EQ(unzOpenCurrentFile(uf), UNZ_OK);
        char buffer[4096];
        // unzReadCurrentFile returns 0 at the end and a negative number on error, and both end the
        // loop. A read that broke off shows later as missing names.
        for (int n; (n = unzReadCurrentFile(uf, buffer, sizeof buffer)) > 0;) xml.append(buffer, n);
        unzCloseCurrentFile(uf);
        unzClose(uf);
    }
    QStringList names;
    // The reader also reports atEnd() after malformed XML, so the loop ends on a bad file and the
    // name comparison fails.
    for (QXmlStreamReader r(xml); !r.atEnd();)
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("layer"))
            names << r.attributes().value("name").toString();
    // The stack lists the top layer first.
    EXPECT_EQ(names, (QStringList{"Layer 3", "ink", "Layer 1", "Background"}));
    // Turns the file's order round: view index 0 is names[3], "Background", and index 2 is
    // names[1], "ink".
    for (int i = 0; i < view.LayersCount(); ++i) EXPECT_EQ(view.Layers(i)->ShownName(i), names[3 - i]);

    TImageEnView back;
    TImageEnIO reader(&back);
    ASSERT_TRUE(reader.LayersLoadFromFile(path)) << reader.LastError().toStdString();
    ASSERT_EQ(back.LayersCount(), 4);
    // The names that were made up on saving come back as real ones: Name was empty before the save
    // and is filled after the load.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.Layers(i)->Name, names[3 - i]);
}

// What one layer of the interop file must come out as, after its groups are dissolved: visible
// already includes the groups around the layer.
struct InteropLayer { const char* name; int x, y; double opacity; bool visible; };

TEST(TIEOraFile, OpensFilesOfAnotherPaintingProgram) {
    const QString folder = QStringLiteral(QUILLMOOR_INTEROP_DIR) + "/ora/";
    if (!QFile::exists(folder + "smallimage.ora")) GTEST_SKIP() << "interop files are not here";
    {
        TImageEnView view;
        TImageEnIO io(&view);
        ASSERT_TRUE(io.LayersLoadFromFile(folder + "smallimage.ora")) << io.LastError().toStdString();
        EXPECT_EQ(view.IdealImageWidth(), 128);
        EXPECT_EQ(view.IdealImageHeight(), 128);
        ASSERT_EQ(view.LayersCount(), 3);
        EXPECT_EQ(view.Layers(0)->Name, "background");
        EXPECT_NEAR(view.Layers(2)->Opacity, 0.517, 1e-6);  // the top layer of the stack
        EXPECT_NEAR(view.Layers(1)->Opacity, 1.0, 1e-6);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(view.Layers(i)->Visible);
            EXPECT_EQ(view.Layers(i)->PosX, 0);
        }
    }
    {
        TImageEnView view;
        TImageEnIO io(&view);
        ASSERT_TRUE(io.LayersLoadFromFile(folder + "fill_outlines.ora")) << io.LastError().toStdString();
        EXPECT_EQ(view.IdealImageWidth(), 3456);
        EXPECT_EQ(view.IdealImageHeight(), 3008);
        // Groups are flattened: a layer in a hidden group is hidden; offsets are kept.
        const InteropLayer expected[] = {
            {"SmallSimple", 1664, 1088, 1.0, false}, {"LargeSimple", 192, 64, 1.0, false},
            {"GapLarge", 704, 320, 1.0, false},      {"HeavyMedium", 832, 256, 1.0, false},
            {"Fill1", 0, 0, 1.0, false},             {"EmptyLayer", 0, 0, 1.0, true},
            {"background", 0, 0, 1.0, true},
        };
        // Layers are looked up by name, so this list needs neither the order of the stack nor the
        // whole of it.
        for (const InteropLayer& e : expected) {
            SCOPED_TRACE(e.name);
            const TIELayer* l = layerNamed(view, e.name);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->PosX, e.x);
            EXPECT_EQ(l->PosY, e.y);
            EXPECT_NEAR(l->Opacity, e.opacity, 1e-6);
            EXPECT_EQ(l->Visible, e.visible);
            EXPECT_FALSE(l->Bitmap()->IsEmpty());
        }
        // Fifteen layers in the file, plus the canvas under them (no file layer covers it whole).
        EXPECT_EQ(view.LayersCount(), 16);
    }
}

TEST(TIEOraFile, BrokenArchivesFailAndChangeNothing) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.ora");
    TIEBitmap bmp(8, 8);
    ASSERT_TRUE(TImageEnIO(&bmp).SaveToFile(good));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Writes one variant beside the good file and returns its path. QFile closes when the lambda
    // returns, so the bytes are on disk before a reader opens them.
    auto write = [&](const char* name, const QByteArray& data) {
        QFile o(dir.filePath(name));
        EXPECT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(data);
        return dir.filePath(name);
    };
    // A ZIP keeps its directory at the end, so the first half of the file has lost it.
    const QString truncated = write("truncated.ora", bytes.left(bytes.size() / 2));
    QByteArray flipped = bytes;
    // XOR with a nonzero value changes each of the 60 bytes while the file keeps its length. The
    // good file must be longer than 259 bytes for the indexes to exist.
    for (qsizetype i = 200; i < 260; ++i) flipped[i] = char(flipped[i] ^ 0x33);
    const QString corrupt = write("corrupt.ora", flipped);
    // "missing.ora" is not written anywhere, which adds the case of a file that cannot be opened.
    for (const QString& path : {truncated, corrupt, dir.filePath("missing.ora")}) {
        SCOPED_TRACE(path.toStdString());
        TImageEnView view;
        // A 3 x 3 canvas with one added layer is the state that must survive: after the failed
        // load the count is still 2 and the width still 3.
        view.IEBitmap()->Allocate(3, 3);
        view.LayersAdd();
        TImageEnIO io(&view);
        EXPECT_FALSE(io.LayersLoadFromFile(path));
        EXPECT_FALSE(io.LastError().isEmpty());
        EXPECT_EQ(view.LayersCount(), 2);
        EXPECT_EQ(view.IdealImageWidth(), 3);
    }
}

// Odd but readable stacks: values out of range are brought into range, not trusted.
TEST(TIEOraFile, OddStackValuesAreTamed) {
    QTemporaryDir dir;
    const QString path = dir.filePath("odd.ora");
    TImageEnView view;
    view.IEBitmap()->Allocate(8, 8);
    const int l = view.LayersAdd();
    view.Layers(l)->Opacity = 2.5;     // beyond 1
    view.Layers(l)->Name = "<&\"'>";    // needs escaping in XML
    TImageEnIO io(&view);
    ASSERT_TRUE(io.LayersSaveToFile(path));
    TImageEnView back;
    TImageEnIO in(&back);
    ASSERT_TRUE(in.LayersLoadFromFile(path));
    ASSERT_EQ(back.LayersCount(), 2);
    EXPECT_EQ(back.Layers(1)->Name, "<&\"'>");
    // Only the upper bound is checked, so it does not matter whether the setter, the writer or the
    // reader brings 2.5 down.
    EXPECT_LE(back.Layers(1)->Opacity, 1.0);
    // Comparisons with NaN are false, so a check of the form "below 0 or above 1" lets it through.
    // It is set in memory, after loading, to reach the composing code directly.
    back.Layers(1)->Opacity = std::nan("");
    TIEBitmap merged;
    EXPECT_TRUE(back.DrawLayersTo(merged));  // composes without trouble
}
