// Writes the seed corpus of every fuzz target: small valid inputs of each kind, made here
// with the program's own writers or byte by byte, and the shipped presets.
//     fuzz_seeds <fuzz/corpus folder> <the program's data folder>
#include "PsdFixture.h"
#include "document/TColorCurve.h"
#include "document/TFilterControl.h"
#include "forms/actions/TFormActionOrna.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMultiBitmap.h"
#include "imaging/io/TIEOraFile.h"
#include "imaging/io/TIEPngText.h"
#include "imaging/io/TImageEnIO.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <vector>

namespace {

// Root folder of the corpus. main sets it before it calls the first writer, because put prefixes
// it to each path it builds.
QString corpus;

// Creates the target's folder when needed and replaces an earlier file of the same name, so a
// second run refreshes the corpus. A file that can't be opened or fully written ends the whole
// program with exit code 1.
void put(const QString& target, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(corpus + QLatin1Char('/') + target);
    QFile f(corpus + QLatin1Char('/') + target + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

// A file that can't be opened gives the same empty array as an empty file, so callers can't tell
// the two apart.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small picture with every pixel different.
QImage picture(int w, int h, QImage::Format format) {
    // The pattern is drawn in ARGB32 and converted at the end, so one formula serves each
    // requested format. qRgba keeps the low eight bits of each part, so larger pictures wrap: x =
    // 7 gives red 280, stored as 24.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgba(x * 40, y * 60, (x + y) * 20, 255 - x * 30));
    return img.convertToFormat(format);
}

// A quality of -1 leaves the writer's own default in place. A format without a writer is only
// reported on stderr; the bytes gathered so far are returned and the run goes on.
QByteArray encoded(const QImage& img, const char* format, int quality = -1, bool progressive = false) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(img)) std::fprintf(stderr, "no %s writer: %s\n", format, qPrintable(writer.errorString()));
    return out;
}

// Appends the low byte first, as TGA headers expect: 3 becomes 03 00.
void le16(QByteArray& b, int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// Builds a 3 by 2 TGA file by hand. The type is written as given, so the caller must pass one that
// agrees with rle: 2 or 3 for plain rows, 10 for run-length true colour.
QByteArray tga(int type, int bits, bool rle, bool topDown) {
    const int w = 3, h = 2;
    QByteArray b;
    b.append(char(0));            // id length
    b.append(char(0));            // no colour map
    b.append(char(type));         // 2 true colour, 3 grey; +8 run-length
    b.append(5, char(0));         // no colour map: first entry, length, entry size
    le16(b, 0);
    le16(b, 0);
    le16(b, w);
    le16(b, h);
    b.append(char(bits));
    // The low bits give the number of alpha bits and 0x20 puts the first row at the top: 32 bits
    // with topDown gives 0x28.
    b.append(char((bits == 32 ? 8 : 0) | (topDown ? 0x20 : 0)));
    const int bytes = bits / 8;
    for (int y = 0; y < h; ++y) {
        if (rle) {
            // The high bit marks a run and the low seven bits hold its length less one, so three
            // pixels give 0x82. A single pixel value follows, here 40, 50, 60, 70 for row 1 at 32
            // bits.
            b.append(char(0x80 | (w - 1)));   // one run of the row's colour
            for (int k = 0; k < bytes; ++k) b.append(char(40 * y + 10 * k));
        } else {
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < bytes; ++k) b.append(char(x * 50 + y * 20 + k * 7));
        }
    }
    // The 26-byte footer: two zero offsets of four bytes, the 17-character signature and a closing
    // zero. Only the run-length files carry it, so the corpus has files with and without a footer.
    if (rle) b += QByteArray(8, char(0)) + "TRUEVISION-XFILE." + QByteArray(1, char(0));
    return b;
}

void images() {
    const QImage rgb = picture(5, 4, QImage::Format_RGB32);
    const QImage argb = picture(5, 4, QImage::Format_ARGB32);
    const QImage grey = picture(5, 4, QImage::Format_Grayscale8);
    const QImage indexed = picture(5, 4, QImage::Format_Indexed8);
    const QImage deep = picture(5, 4, QImage::Format_RGBA64);
    put("image_png", "rgb.png", encoded(rgb, "png"));
    put("image_png", "alpha.png", encoded(argb, "png"));
    put("image_png", "grey.png", encoded(grey, "png"));
    put("image_png", "indexed.png", encoded(indexed, "png"));
    put("image_png", "deep.png", encoded(deep, "png"));
    put("image_jpg", "colour.jpg", encoded(rgb, "jpeg", 90));
    put("image_jpg", "grey.jpg", encoded(grey, "jpeg", 50));
    // 33 rows are not a multiple of the 8-pixel JPEG block, so the last row of blocks is only
    // partly covered by the picture.
    put("image_jpg", "large.jpg", encoded(picture(40, 33, QImage::Format_RGB32), "jpeg", 75));
    put("image_jpg", "progressive.jpg", encoded(picture(40, 33, QImage::Format_RGB32), "jpeg", 75, true));
    put("image_bmp", "rgb.bmp", encoded(rgb, "bmp"));
    put("image_bmp", "indexed.bmp", encoded(indexed, "bmp"));
    put("image_bmp", "alpha.bmp", encoded(argb, "bmp"));
    put("image_tga", "rgb24.tga", tga(2, 24, false, false));
    // Type 10 is true colour (2) plus 8 for run-length, which matches the rle flag passed.
    put("image_tga", "rgba32-rle.tga", tga(10, 32, true, true));
    put("image_tga", "grey.tga", tga(3, 8, false, true));
    put("image_tif", "rgb.tif", encoded(rgb, "tiff"));
    put("image_tif", "alpha.tif", encoded(argb, "tiff"));
    {
        // Two pages, as the pump brushes keep their frames.
        TIEMultiBitmap frames;
        TIEBitmap a(4, 3), b(4, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                // Red sits in the low byte and y << 12 lands in green: x = 3, y = 2 gives 0x20B4.
                a.SetPixel(x, y, TColor(x * 60 + (y << 12)));
                // The subtraction borrows through all three bytes: x = 0 stays 0xFF0000, while x =
                // 1 gives 0xFEFFF0.
                b.SetPixel(x, y, TColor(0xFF0000 - x * 0x10));
            }
        frames.AppendImage(a);
        frames.AppendImage(b);
        const QString path = QDir::temp().filePath(QStringLiteral("quillmoor-seed-pages.tif"));
        TImageEnIO io;
        // The writer takes a path, so the pages go through a temporary file. If saving fails the
        // seed is left out, and the file is removed either way.
        if (io.SaveFramesToTIFF(path, frames)) put("image_tif", "pages.tif", fileBytes(path));
        QFile::remove(path);
    }
    // The smallest GIF: one pixel, a two-colour table, one image block.
    put("image_gif", "pixel.gif",
        QByteArray::fromHex("474946383961010001008000000000ffffff21f90401000000002c00000000010001000002024401003b"));
    put("image_webp", "lossy.webp", encoded(rgb, "webp", 80));
    put("image_webp", "lossless.webp", encoded(argb, "webp", 100));
    put("image_ppm", "rgb.ppm", encoded(rgb, "ppm"));
    put("image_ppm", "grey.pgm", encoded(grey, "pgm"));
    // The text forms hold decimal numbers instead of bytes: four pixels in red, green, blue and
    // white here, and one digit per pixel in the bitmap below.
    put("image_ppm", "ascii.ppm", "P3\n2 2\n255\n255 0 0 0 255 0\n0 0 255 255 255 255\n");
    put("image_ppm", "bits.pbm", "P1\n3 2\n1 0 1\n0 1 0\n");
}

// Writes one OpenRaster file of two layers, the upper one smaller, shifted, half opaque and with
// its own alpha, so that the reader meets values other than the plain ones.
void openRaster() {
    TIEOraLayer bottom, top;
    bottom.Bitmap.Allocate(6, 4);
    top.Bitmap.Allocate(3, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) bottom.Bitmap.SetPixel(x, y, TColor(x * 40 + y * 0x3000));
    top.Bitmap.SetPixel(1, 1, TColor(0x0000FF));
    TIEBitmap* alpha = top.Bitmap.AlphaChannel();
    // The loop takes its bounds from the alpha bitmap itself. Across the three columns the alpha
    // is 100, 150 and 200.
    for (int y = 0; y < alpha->Height(); ++y)
        for (int x = 0; x < alpha->Width(); ++x) alpha->ScanLine(y)[x] = std::uint8_t(100 + x * 50);
    bottom.Name = QStringLiteral("Background");
    top.Name = QStringLiteral("Leaf");
    // At offset 2, 1 the 3 by 2 layer covers columns 2 to 4 and rows 1 to 2, inside the 6 by 4
    // canvas.
    top.X = 2;
    top.Y = 1;
    top.Opacity = 0.5;
    TIEBitmap merged(6, 4);
    const QString path = QDir::temp().filePath(QStringLiteral("quillmoor-seed.ora"));
    QString error;
    // A failed write skips this seed only: the function returns and main carries on with the other
    // kinds, whereas a failure in put ends the program.
    if (!TIEOraFile::Write(path, 6, 4, {&bottom, &top}, merged, error)) {
        std::fprintf(stderr, "ora: %s\n", qPrintable(error));
        return;
    }
    put("ora", "two-layers.ora", fileBytes(path));
    QFile::remove(path);
}

// Builds the Photoshop seeds from PsdFixture descriptions: flat pictures, layered files in each
// pairing of version and compression, then a 16-bit and a grey one.
void photoshop() {
    using namespace psdfx;
    auto f = [](int x, int y) { return (x * 50 + y * 30) & 0xFF; };
    {
        File flat;
        // All three planes use the same pattern, so the merged picture is grey, with values such
        // as 180 at x = 3, y = 1.
        flat.Merged = {plane8(4, 3, f), plane8(4, 3, f), plane8(4, 3, f)};
        put("psd", "flat.psd", build(flat));
        // The same description is built again with only the compression changed, giving two
        // encodings of one picture.
        flat.MergedCompression = 0;
        put("psd", "flat-raw.psd", build(flat));
    }
    // Version 1 is the normal format and version 2 the large one. With four compressions (raw,
    // run-length, zip, zip with prediction) this makes eight files, such as layers-v2-c1.psb.
    for (int version : {1, 2})
        for (int compression : {0, 1, 2, 3}) {
            File layered;
            layered.Version = version;
            layered.Compression = compression;
            Layer l;
            // Right and bottom are exclusive: 4 - 1 by 2 - 0 is 3 by 2, and the planes below must
            // have that size.
            l.Top = 0;
            l.Left = 1;
            l.Bottom = 2;
            l.Right = 4;
            // Channel -1 is the transparency; 0, 1 and 2 are red, green and blue.
            for (int id : {-1, 0, 1, 2}) {
                Channel c;
                c.Id = id;
                c.Data = plane8(3, 2, f);
                l.Channels.push_back(c);
            }
            l.Unicode = QStringLiteral("Leaf");
            // Only the run-length files get a mask. Its rectangle and its extra channel, -2, go
            // together, so both are added under the same condition.
            l.Mask = compression == 1;
            if (l.Mask) {
                l.MaskBottom = 2;
                l.MaskRight = 3;
                Channel c;
                c.Id = -2;
                c.Data = plane8(3, 2, f);
                l.Channels.push_back(c);
            }
            layered.Layers.push_back(l);
            Layer group;
            group.Section = 3;
            layered.Layers.push_back(group);
            put("psd", QStringLiteral("layers-v%1-c%2.ps%3").arg(version).arg(compression).arg(version == 1 ? 'd' : 'b'),
                build(layered));
        }
    {
        File deep;
        deep.Depth = 16;
        deep.Merged = {plane16(3, 2, f), plane16(3, 2, f), plane16(3, 2, f)};
        // The size is set here because these planes are 3 by 2, while the flat and grey files use
        // 4 by 3 planes and leave the size alone.
        deep.Width = 3;
        deep.Height = 2;
        put("psd", "deep16.psd", build(deep));
        File grey;
        grey.Mode = 1;
        grey.Channels = 1;
        grey.Merged = {plane8(4, 3, f)};
        put("psd", "grey.psd", build(grey));
    }
}

void pngText() {
    const QByteArray png = encoded(picture(3, 2, QImage::Format_RGB32), "png");
    put("png_text", "none.png", png);
    put("png_text", "one.png", TIEPngText::Replace(png, {QStringLiteral("Nozzle")}, {QStringLiteral("cells=4;rows=2")}));
    // Keys and values pair up by position, so both lists need the same length. The second value is
    // 300 characters plus a letter outside ASCII, to cover long and non-Latin text.
    put("png_text", "two.png",
        TIEPngText::Replace(png, {QStringLiteral("Title"), QStringLiteral("Comment")},
                            {QStringLiteral("Grass"), QString(300, QLatin1Char('x')) + QStringLiteral(" ü")}));
}

// Sorts the shipped presets into targets by suffix, in any letter case. Two suffixes share a
// target where that target reads its input both ways; a file with another suffix gets an empty
// target and is skipped.
void presets(const QString& dataFolder) {
    const QDir user(dataFolder + QStringLiteral("/userdef_xml"));
    for (const QFileInfo& fi : user.entryInfoList(QDir::Files, QDir::Name)) {
        const QString suffix = fi.suffix().toLower();
        const QString target = suffix == QLatin1String("brs") || suffix == QLatin1String("bss") ? QStringLiteral("xml_brush")
                               : suffix == QLatin1String("qlp") || suffix == QLatin1String("spa") ? QStringLiteral("xml_palette")
                               : suffix == QLatin1String("flt") ? QStringLiteral("xml_filter")
                                                                : QString();
        if (!target.isEmpty()) put(target, fi.fileName(), fileBytes(fi.filePath()));
    }
    put("xml_settings", "shipped.cfg", fileBytes(dataFolder + QStringLiteral("/Quillmoor.cfg")));
    put("xml_settings", "small.cfg",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Body><Description>Config-Settings</Description>"
        "<CenterImage>1</CenterImage><UndoBufferSize>7</UndoBufferSize><TexturesDir>mytextures/</TexturesDir></Body>");
}

// Writes one curve file from the program's own writer and one assembled by hand, so the seeds
// don't depend on that writer alone.
void curves() {
    TColorCurve identity;
    put("curve", "identity.acv", identity.CurveBytes());
    // Version 4, five curves; the first with three points (output, input pairs).
    QByteArray b;
    // Curve files store 16-bit numbers high byte first, the reverse of le16.
    auto be = [&b](int v) {
        b.append(char((v >> 8) & 0xFF));
        b.append(char(v & 0xFF));
    };
    be(4);
    be(5);
    be(3);
    // The middle point lifts input 128 to output 180; the two ends stay where they are.
    be(0), be(0), be(180), be(128), be(255), be(255);
    // Four straight curves bring the total to the five announced above. Each starts with its point
    // count, so the file comes to 58 bytes.
    for (int c = 0; c < 4; ++c) be(2), be(0), be(0), be(255), be(255);
    put("curve", "s-curve.acv", b);
}

void filterCode() {
    // lists and names run in parallel: an entry added to one needs its partner at the same place
    // in the other, and the loop bound raised.
    const QStringList* lists[] = {&TFilterControl::Filter33Codes(), &TFilterControl::ColorTwistCodes(),
                                  &TFilterControl::ConvolutionCodes()};
    const char* names[] = {"filter33", "twist", "convolution"};
    // Every third code is taken, and its index goes into the name: twist-0.txt, twist-3.txt and so
    // on.
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < lists[l]->size(); i += 3)
            put("filter_code", QStringLiteral("%1-%2.txt").arg(QLatin1String(names[l])).arg(i), lists[l]->at(i).toUtf8());
}

void texts() {
    put("lua_params", "every-type.txt",
        "Radius = int([1,50] 5); Strength = float([0.0,1.0] 0.5); Invert = bool(false);"
        " Mode = combo([Soft,Hard,Very hard] 1); Texture = imagefile([*.png] leaf.png);"
        " Map = imagemap([*.*,grayscale] map.png); Items = list([a,b,c] 2); Out = file([*.txt] out.txt);");
    put("lua_params", "one.txt", "Size = int([1,10] 3);");
    // A value that is no number, then an entry without a key.
    put("lua_params", "bad.txt", "Size = int([1,10] x); = bool(true);");
    for (int i = 0; i < 4; ++i) {
        const QByteArray grammar = TFormActionOrna::PresetGrammar(i).toUtf8();
        // The grammar target reads its first byte as passes (1 + byte % 10) and start mode (high
        // four bits, modulo 3). The bytes 0x13, 0x26, 0x39 and 0x4C give 10, 9, 8 and 7 passes
        // with modes R, T, L and R.
        put("lsystem", QStringLiteral("preset-%1.txt").arg(i), QByteArray(1, char(0x13 * (i + 1))) + grammar);
    }
    // An axiom with no rule to rewrite it; byte 2 means three passes in mode L.
    put("lsystem", "no-rule.txt", QByteArray(1, char(2)) + "axiom=F;\r");
    // Three filters under two headings, with a mix of parameter types. The text value near the end
    // contains a real line break, so its second half stands on a line without the #@gui prefix.
    put("8bf_params", "filters.txt",
        "#@gui <b>Artistic</b>\n"
        "#@gui Soft glow : fx_glow, fx_glow_preview\n"
        "#@gui : Amplitude = float(2,0,10)\n"
        "#@gui : Passes = int(3,1,8)\n"
        "#@gui : Keep colours = bool(1)\n"
        "#@gui : Mode = choice(1,\"Lighten\",\"Darken\",\"Screen\")\n"
        "#@gui : Tint = color(255,128,0)\n"
        "#@gui : Centre = point(50,40)\n"
        "#@gui : sep = separator()\n"
        "#@gui : note = note(\"A <i>soft</i> glow\")\n"
        "#@gui : Label = text(\"hello\")\n"
        "#@gui Posterise : fx_poster\n"
        "#@gui : Levels = int(4,2,16)\n"
        "#@gui <b>Details</b>\n"
        "#@gui Sharpen : fx_sharpen\n"
        "#@gui : Amount = float(0.5,0,2)\n"
        "#@gui : Text = text(1,\"two\nlines\")\n"
        "#@gui : Value = value(3)\n"
        "#@gui : link = link(\"site\",\"http://example.org\")\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when constructed; offscreen lets
    // the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Tested after the QApplication is built, since Qt removes the options it recognises from argc
    // and argv.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder> <data folder>\n");
        return 2;
    }
    corpus = QString::fromLocal8Bit(argv[1]);
    images();
    openRaster();
    photoshop();
    pngText();
    presets(QString::fromLocal8Bit(argv[2]));
    curves();
    filterCode();
    texts();
    return 0;
}
