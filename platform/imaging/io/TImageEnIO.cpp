/*
 * Moves pictures between files, scanners, printers and either a single bitmap or the layers of a
 * view. File reads meet in decodeFile, which picks a decoder from the content, the suffix or both,
 * and leaves a description of the picture in Params. Loads and scans fill local objects first and
 * touch the target bitmap, view or frame list after the reading has succeeded; fail() records the
 * reason otherwise. Scanning follows its own order: list the devices, choose one, then open, read
 * on a second thread and close.
 */
#include "imaging/io/TImageEnIO.h"
#include "vcl/TSafeFile.h"
#include "vcl/TJpegScans.h"
#include "vcl/TPngChunks.h"
#include "vcl/TRegularFile.h"

#include "imaging/TIEGlobalSettings.h"
#include "imaging/io/TIEBmpFile.h"
#include "imaging/io/TIECompleteness.h"
#include "imaging/io/TIECvModule.h"
#include "imaging/io/TIEJpegFile.h"
#include "imaging/io/TIEOraFile.h"
#include "imaging/io/TIEPngText.h"
#include "imaging/io/TIEPsdFile.h"
#include "imaging/io/TIESaneScanner.h"
#include "imaging/io/TIETgaFile.h"
#include "imaging/view/TIECompositor.h"
#include "imaging/view/TImageEnView.h"
#include "qlcvio/qlcvio.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <atomic>
#include <chrono>
#include <thread>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Adds a layer read from a layered file on top of the view, taking its bitmap, with its
// place, opacity, visibility, name and blend.
template <class FileLayer>
TIELayer* appendFileLayer(TImageEnView& view, FileLayer& o) {
    // Serves both TIEOraLayer and TIEPsdLayer, which share these field names. The pixels are moved
    // out of o, so its Bitmap must not be relied on afterwards.
    TIELayer* l = view.Layers(view.LayersAdd(std::move(o.Bitmap)));
    l->PosX = o.X;
    l->PosY = o.Y;
    l->Opacity = o.Opacity;
    l->Visible = o.Visible;
    l->Name = o.Name;
    l->Operation = o.Operation;
    return l;
}

// Qt refuses images above 256 MB by default; our own limit is TIEBitmap::MaxPixels.
void raiseQtAllocationLimit() {
    // The static makes this run once per process, however many reads call it. Qt takes the limit
    // in megabytes; a pixel counts as 4 bytes, and the + 1 makes up for the fraction the division
    // drops, so a picture of exactly MaxPixels is not refused.
    static const bool once = [] {
        QImageReader::setAllocationLimit(int(TIEBitmap::MaxPixels * 4 / (1024 * 1024)) + 1);
        return true;
    }();
    Q_UNUSED(once);
}

// Turns suffix spellings into the names Qt's writers use, so "JPG" gives "jpeg". Other suffixes
// pass through in lower case, and SaveToFile then looks them up in Qt's list.
QByteArray writerFormat(const QString& suffix) {
    const QString s = suffix.toLower();
    if (s == "jpg" || s == "jpe" || s == "jfif") return "jpeg";
    if (s == "tif") return "tiff";
    return s.toLatin1();
}

// A ZIP entry has a 30-byte header, then its name: "mimetype" takes bytes 30 to 37, and the stored
// text follows from 38 to 53. The quick test thus needs 54 bytes of head; callers pass up to 64,
// and a shorter head falls through to the slower look into the file.
bool isOpenRaster(const QByteArray& head, const QString& path) {
    if (!head.startsWith("PK\x03\x04")) return false;
    // Usually the first entry is the stored mimetype "image/openraster"; some writers put it elsewhere.
    if (head.mid(30, 8) == "mimetype" && head.mid(38, 16) == "image/openraster") return true;
    return TIEOraFile::IsOpenRaster(path);
}

// libjpeg fills a cut-off scan with grey and reports success, so a JPEG must end its last
// scan with the end-of-image marker. Entropy-coded data never holds 0xFF 0xD9.
bool hasEndOfImage(const QByteArray& data, qsizetype from) {
    // The i + 1 bound covers empty and one-byte data, for which the answer is false.
    for (qsizetype i = std::max<qsizetype>(from, 0); i + 1 < data.size(); ++i)
        if (quint8(data[i]) == 0xFF && quint8(data[i + 1]) == 0xD9) return true;
    return false;
}

bool jpegComplete(const QString& path, qint64 fileSize, const QByteArray& wholeOrEmpty) {
    // An embedded thumbnail lies in the first 64 KB (an APP segment is at most that long),
    // so in a larger file an end-of-image marker in the last 4 KB is the main image's own.
    constexpr qint64 Tail = 4096;
    // Above 69632 bytes the tail begins past the first 64 KB: in a file of 70000 bytes it starts
    // at 65904. This way the check costs one short read, however large the file is.
    if (fileSize > 65536 + Tail) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(fileSize - Tail)) return false;
        return hasEndOfImage(f.read(Tail), 0);
    }
    // A small file: the marker must follow the last start of scan.
    const QByteArray& data = wholeOrEmpty;
    // Searching backwards finds the last start of scan (0xFF 0xDA) first, so an end marker
    // belonging to an earlier thumbnail does not count. Empty data, as when the file could not be
    // read again, skips the loop and the JPEG is reported as incomplete.
    for (qsizetype i = data.size() - 2; i >= 2; --i)
        if (quint8(data[i]) == 0xFF && quint8(data[i + 1]) == 0xDA) return hasEndOfImage(data, i + 2);
    return false;
}

// The format comes as a number: a damaged header can make a plug-in answer a value
// outside Qt's table (even one it never set), which QImage::toPixelFormat would index out
// of range and which is no QImage::Format at all.
void describeFormat(int format, TIOParams& p) {
    if (format <= int(QImage::Format_Invalid) || format >= int(QImage::NImageFormats)) {
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 3;
        return;
    }
    const auto f = QImage::Format(format);
    // Formats with one channel or 16-bit samples are named. The rest are reported as 8 bits, with
    // 4 samples if the format uses alpha and 3 if not: ARGB32 gives 4, RGB32 gives 3. RGBX64
    // counts 3 because its fourth channel is padding.
    switch (f) {
    case QImage::Format_Mono: case QImage::Format_MonoLSB: p.BitsPerSample = 1; p.SamplesPerPixel = 1; break;
    case QImage::Format_Grayscale8: case QImage::Format_Indexed8: p.BitsPerSample = 8; p.SamplesPerPixel = 1; break;
    case QImage::Format_Grayscale16: p.BitsPerSample = 16; p.SamplesPerPixel = 1; break;
    case QImage::Format_RGBA64: case QImage::Format_RGBA64_Premultiplied: p.BitsPerSample = 16; p.SamplesPerPixel = 4; break;
    case QImage::Format_RGBX64: p.BitsPerSample = 16; p.SamplesPerPixel = 3; break;
    default:
        p.BitsPerSample = 8;
        p.SamplesPerPixel = QImage::toPixelFormat(f).alphaUsage() == QPixelFormat::UsesAlpha ? 4 : 3;
        break;
    }
}

// The description of a picture its own decoder read: format, size and samples, frame
// `index` of `count`, and no PNG text.
void describeImage(TIOParams& p, TIOFileType type, const QString& format, int width, int height,
                   int bitsPerSample, int samplesPerPixel, int index = 0, int count = 1) {
    p.FileType = type;
    p.FormatName = format;
    p.Width = width;
    p.Height = height;
    p.BitsPerSample = bitsPerSample;
    p.SamplesPerPixel = samplesPerPixel;
    p.ImageIndex = index;
    p.ImageCount = count;
    // SaveToFile writes these lists into a PNG, so text left from an earlier picture would
    // otherwise end up in the next file saved. FileName is not set here; that is left to the
    // callers.
    p.PNG_TextKeys.clear();
    p.PNG_TextValues.clear();
}

// All frames of a multi-image file together may hold this many pixels.
constexpr std::int64_t MaxFramesPixels = TIEBitmap::MaxPixels * 2;

// A file whose reads fail once stop says so: a reader decoding from it gives up soon after.
class StoppableFile : public QFile {
public:
    StoppableFile(const QString& path, const std::function<bool()>& stop) : QFile(path), m_stop(stop) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // -1 is how a QIODevice reports a read error, which makes the decoder give up. The
        // function is tested for being set first, since calling an empty std::function throws.
        if (m_stop && m_stop()) return -1;
        return QFile::readData(data, maxSize);
    }

private:
    // A reference, not a copy: the function must outlive the file. decodeFile passes the member
    // StopRequested, which does.
    const std::function<bool()>& m_stop;
};

// A reader for file, or null when no reader takes its content. The format comes from the
// content, and from the extension when the content says nothing. Formats without a
// signature go by their extension first: the header of an uncompressed true-colour TGA
// (0, 0, 2, 0) is also a valid cursor header, so content alone would read a TGA as a
// cursor of made-up pixels. A ".tga" file is never read as a cursor; a PNG named ".tga"
// is still read as a PNG.
std::unique_ptr<QImageReader> openReader(QFile& file, const QString& suffix) {
    // The reader returned keeps a pointer to file without owning it, so the file must stay open
    // and outlive the reader. Each try starts with a seek to 0, because reading the head or an
    // earlier try has moved the position.
    const QByteArray named = suffix.toLower().toLatin1();
    const bool noSignature = named == "tga" || named == "wbmp";
    if (noSignature && QImageReader::supportedImageFormats().contains(named)) {
        file.seek(0);
        auto reader = std::make_unique<QImageReader>(&file, named);
        // With detection left on, Qt could let the content choose another handler than the one
        // named.
        reader->setAutoDetectImageFormat(false);
        if (reader->canRead()) return reader;
    }
    file.seek(0);
    auto reader = std::make_unique<QImageReader>(&file);
    if (reader->canRead()) {
        // Reached when the handler named by the suffix did not take the file or is not installed.
        // Null makes the caller report an unsupported format rather than show a false cursor.
        if (noSignature && (reader->format() == "cur" || reader->format() == "ico")) return nullptr;
        return reader;
    }
    if (!noSignature && !named.isEmpty()) {
        file.seek(0);
        reader = std::make_unique<QImageReader>(&file, named);
        if (reader->canRead()) return reader;
    }
    return nullptr;
}

}  // namespace

TImageEnIO::TImageEnIO(TIEBitmap* bitmapOrNull) : m_bitmap(bitmapOrNull) {}

TImageEnIO::TImageEnIO(TImageEnView* view) : m_view(view) {}

// Asked of the view on each call rather than stored, so the answer follows the view's own bitmap.
// It can be null when the object was built with a null bitmap, and callers test for that.
TIEBitmap* TImageEnIO::AttachedBitmap() const { return m_view ? m_view->IEBitmap() : m_bitmap; }

// Empty for a regular file; otherwise why it is not read: a pipe or a device behind the name
// would block the reader or never end.
static QString notAFile(const QString& path) {
    if (TRegularFile::IsRegular(path)) return {};
    return QFileInfo::exists(path) ? QStringLiteral("Not a regular file: %1").arg(path)
                                   : QStringLiteral("File not found: %1").arg(path);
}

// Returns false so that a failing step can record its reason and leave with a single return
// statement.
bool TImageEnIO::fail(const QString& message) {
    m_error = message;
    return false;
}

bool TImageEnIO::failOnException(const QString& path) {
    try {
        // Rethrows the exception being handled so that its type can be sorted here, once for all
        // callers. This method must therefore be called from inside a catch block; with no
        // exception in flight the throw ends the program.
        throw;
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("Not enough memory to read %1").arg(path));
    } catch (...) {
        return fail(QStringLiteral("Cannot read %1").arg(path));
    }
}

// Keeps exceptions from the decoders away from the callers by turning them into an error text. A
// failure may come after out was partly filled, so callers pass a fresh bitmap and drop it when
// this returns false.
bool TImageEnIO::readImage(const QString& path, int imageIndex, TIEBitmap& out) {
    try {
        return decodeFile(path, imageIndex, out);
    } catch (...) {
        return failOnException(path);
    }
}

bool TImageEnIO::decodeFile(const QString& path, int imageIndex, TIEBitmap& out) {
    if (StopRequested && StopRequested()) return fail(QStringLiteral("Reading stopped: %1").arg(path));
    raiseQtAllocationLimit();
    const QFileInfo info(path);
    if (const QString why = notAFile(path); !why.isEmpty()) return fail(why);
    StoppableFile file(path, StopRequested);
    if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot open file: %1").arg(path));
    const qint64 fileSize = file.size();
    if (fileSize <= 0) return fail(QStringLiteral("The file is empty: %1").arg(path));
    // Enough for the signature tests, the quick OpenRaster test and the 18-byte TGA header. Later
    // steps do not count on the file position: the TGA branch and openReader both seek to 0.
    const QByteArray head = file.read(64);
    // This check and the next come before a decoder is chosen, so a file they refuse gets no
    // further.
    if (QString why; !TPngChunks::Fit(file, &why)) return fail(QStringLiteral("%1: %2").arg(why, path));
    if (QString why; !TJpegScans::Fit(file, &why)) return fail(QStringLiteral("%1: %2").arg(why, path));

    if (isOpenRaster(head, path)) {
        file.close();
        int w = 0, h = 0;
        std::vector<TIEOraLayer> layers;
        QString error;
        if (!TIEOraFile::Read(path, w, h, layers, error)) return fail(error);
        // The compositor takes plain pointers, so owned keeps the layers alive while list shows
        // them in file order. Both live until ComposeToBitmap has returned.
        std::vector<std::unique_ptr<TIELayer>> owned;
        std::vector<const TIELayer*> list;
        for (TIEOraLayer& l : layers) {
            auto layer = std::make_unique<TIELayer>(nullptr);
            *layer->Bitmap() = std::move(l.Bitmap);
            layer->PosX = l.X;
            layer->PosY = l.Y;
            layer->Opacity = l.Opacity;
            layer->Visible = l.Visible;
            layer->Operation = l.Operation;
            list.push_back(layer.get());
            owned.push_back(std::move(layer));
        }
        if (!TIECompositor::ComposeToBitmap(list, TRect(0, 0, w, h), clWhite, out))
            return fail(QStringLiteral("Image too large: %1").arg(path));
        // Three samples, because out now holds the layers flattened into one picture. The layers
        // themselves are kept only on the path LoadFromFile takes for a view.
        describeImage(Params, ioLYR, QStringLiteral("ora"), w, h, 8, 3);
        return true;
    }

    if (TIEPsdFile::IsPsd(head)) {
        file.close();
        // Just the merged image is read from such a file, so there is no frame but 0.
        if (imageIndex != 0) return fail(QStringLiteral("Frame %1 not found in %2").arg(imageIndex).arg(path));
        TIEPsdInfo psd;
        QString error;
        if (!TIEPsdFile::ReadMerged(path, out, psd, error)) return fail(error);
        describeImage(Params, ioPSD, QStringLiteral("psd"), psd.Width, psd.Height, psd.Depth, psd.SamplesPerPixel());
        return true;
    }

    const QString suffix = info.suffix().toLower();
    TIETgaFile::Header tga;
    // Both the suffix and the header must agree, since a TGA has no signature at its start. A PNG
    // named ".tga" has 0x50 as its second byte, above the highest map type of 1, so ReadHeader
    // refuses it and openReader gets its turn below.
    if (suffix == QLatin1String("tga") && TIETgaFile::ReadHeader(head, tga)) {
        // Checked before the whole file is read: the header's size must be allowed.
        if (std::int64_t(tga.Width) * tga.Height > TIEBitmap::MaxPixels)
            return fail(QStringLiteral("Image too large (%1 x %2): %3").arg(tga.Width).arg(tga.Height).arg(path));
        if (imageIndex != 0) return fail(QStringLiteral("Frame %1 not found in %2").arg(imageIndex).arg(path));
        file.seek(0);
        const QByteArray data = file.readAll();
        QString error;
        if (!TIETgaFile::Read(data, out, error)) return fail(QStringLiteral("%1: %2").arg(error, path));
        describeImage(Params, TIOParams::FileTypeFromFormat(QStringLiteral("tga")), QStringLiteral("tga"), tga.Width,
                      tga.Height, tga.BitsPerSample, tga.SamplesPerPixel);
        return true;
    }

    const TIOFileType bySuffix = TIOParams::FileTypeFromFormat(info.suffix());
    // Videos are known by suffix alone. Our handle is closed first because the module opens the
    // file by its name.
    if (bySuffix == ioAVI || bySuffix == ioWMV || bySuffix == ioMPEG) {
        file.close();
        return readVideoFrame(path, imageIndex, out);
    }

    auto reader = openReader(file, info.suffix());
    if (!reader) {
        // OpenCV is the last resort: it is tried when Qt has no reader for the file and the
        // setting allows it. It leaves no error text of its own, so the general message below
        // serves for its failures too.
        if (TIEGlobalSettings::Instance().ExtraReaders && readWithOpenCV(path, out)) return true;
        return fail(QStringLiteral("Unknown or unsupported image format: %1").arg(path));
    }
    const QByteArray format = reader->format();
    // Some handlers count frames from the device's current position, so count first.
    const int counted = reader->imageCount();
    const QSize size = reader->size();
    // Refuses an oversized picture before its pixels are decoded. An invalid size means the
    // handler cannot tell in advance; the pixel count is therefore tested again once the image has
    // been read.
    if (size.isValid() && (size.width() > TIEBitmap::MaxSide || size.height() > TIEBitmap::MaxSide ||
                           qint64(size.width()) * size.height() > TIEBitmap::MaxPixels))
        return fail(QStringLiteral("Image too large (%1 x %2): %3").arg(size.width()).arg(size.height()).arg(path));
    // PNG text comes from the file's own chunks; a JPEG's end and a BMP's rows are checked
    // before decoding.
    QByteArray whole;
    if (format == "png" || (format == "jpeg" && fileSize <= 65536 + 4096)) {
        // A second handle, because the reader goes on using file and its position; reading the
        // bytes through the same handle would disturb the decoding still to come.
        QFile again(path);
        if (again.open(QIODevice::ReadOnly)) whole = again.readAll();
    }
    if (format == "jpeg" && !jpegComplete(path, fileSize, whole))
        return fail(QStringLiteral("Truncated or damaged JPEG file: %1").arg(path));
    if (format == "bmp" || format == "dib") {
        QFile again(path);
        QString error;
        if (!again.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot open file: %1").arg(path));
        if (!TIEBmpFile::CheckComplete(again, fileSize, error)) return fail(QStringLiteral("%1: %2").arg(error, path));
    }
    if (format == "gif" || format == "xbm") {
        QFile again(path);
        if (!again.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Cannot open file: %1").arg(path));
        // As with JPEG, a cut-off file should be refused here rather than come out as a partly
        // filled picture, so the check precedes the decoding.
        if (!(format == "gif" ? TIECompleteness::Gif(again) : TIECompleteness::Xbm(again)))
            return fail(QStringLiteral("Truncated or damaged %1 file: %2").arg(QString::fromLatin1(format).toUpper(), path));
    }
    QStringList textKeys, textValues;
    if (format == "png") {
        QString error;
        // A false result without a text does not stop the read; the file is refused when there is
        // an error to report.
        if (!TIEPngText::Read(whole, textKeys, textValues, &error) && !error.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(error, path));
    }
    const int count = std::max(1, counted);
    // A count of 0 or less means the handler does not know. The upper bound is then left untested,
    // and a frame that does not exist shows up as a failed read further down.
    if (imageIndex < 0 || (counted > 0 && imageIndex >= count))
        return fail(QStringLiteral("Frame %1 not found in %2").arg(imageIndex).arg(path));
    // The format as the file has it, which can differ from that of the decoded image. It stays a
    // number because describeFormat has to check its range.
    const int fileFormat = int(reader->imageFormat());
    QImage image;
    // Without a way to jump, the frames before the wanted one are read and discarded: for index 3,
    // three reads here, and the read further down delivers frame 3.
    if (imageIndex > 0 && !reader->jumpToImage(imageIndex)) {
        for (int i = 0; i < imageIndex; ++i)
            if (!reader->read(&image)) return fail(QStringLiteral("Frame %1 not found in %2").arg(imageIndex).arg(path));
    }
    // A plain colour JPEG decodes straight into the bitmap, without a 32-bit picture between.
    const TIEJpegFile::Watch watch{OnBitmapAllocated, OnRowsDecoded, OnBitmapDropped};
    // Four outcomes: Refused and Stopped end the read, Read means out is already filled, and
    // NotTaken passes the picture on to Qt's reader. NotTaken is also the start value, so other
    // formats and later frames go straight to Qt.
    TIEJpegFile::Result jpeg = TIEJpegFile::Result::NotTaken;
    QString refused;
    if (format == "jpeg" && imageIndex == 0) jpeg = TIEJpegFile::Read(path, out, OnProgress, &watch, StopRequested, &refused);
    if (jpeg == TIEJpegFile::Result::Refused) return fail(QStringLiteral("%1: %2").arg(refused, path));
    if (jpeg == TIEJpegFile::Result::Stopped) return fail(QStringLiteral("Reading stopped: %1").arg(path));
    const bool direct = jpeg == TIEJpegFile::Result::Read;
    if (direct) {
        image = QImage();
    } else {
        const bool read = reader->read(&image) && !image.isNull();
        // Asked before looking at the result: a stop makes the file's reads fail, and the user
        // should hear that reading was stopped, not that the file cannot be read.
        if (StopRequested && StopRequested()) return fail(QStringLiteral("Reading stopped: %1").arg(path));
        if (!read) return fail(QStringLiteral("Cannot read %1: %2").arg(path, reader->errorString()));
        if (qint64(image.width()) * image.height() > TIEBitmap::MaxPixels || !out.AssignImage(image))
            return fail(QStringLiteral("Image too large: %1").arg(path));
    }

    Params.FileType = TIOParams::FileTypeFromFormat(QString::fromLatin1(format));
    Params.FormatName = QString::fromLatin1(format);
    Params.Width = direct ? out.Width() : image.width();
    Params.Height = direct ? out.Height() : image.height();
    // The file's own format comes first. If the reader could not tell it, a directly decoded JPEG
    // is described as RGB32, that is 3 samples of 8 bits, since image is null in that case;
    // otherwise the decoded image's format is used.
    describeFormat(fileFormat != int(QImage::Format_Invalid) ? fileFormat
                   : direct                                  ? int(QImage::Format_RGB32)
                                                             : int(image.format()),
                   Params);
    Params.ImageIndex = imageIndex;
    Params.ImageCount = count;
    Params.PNG_TextKeys = textKeys;
    Params.PNG_TextValues = textValues;
    return true;
}

namespace {

// A module image as a bitmap: grey, or colour with the fourth channel as alpha.
bool fromModuleImage(const QlCvImage& m, TIEBitmap& out) {
    const int ch = m.channels;
    // One channel is grey, three are colour, four add alpha. Other counts have no matching bitmap
    // layout and are refused before anything is allocated.
    if (!m.pixels || (ch != 1 && ch != 3 && ch != 4)) return false;
    TIEBitmap b;
    if (!b.Allocate(m.width, m.height, ch == 1 ? ie8g : ie24RGB)) return false;
    TIEBitmap* a = ch == 4 ? b.AlphaChannel() : nullptr;
    // The module's rows follow each other without padding: 5 pixels of 3 channels take 15 bytes,
    // and row 2 starts at byte 30. The bitmap's rows are reached through ScanLine instead, as
    // their layout is its own.
    const std::size_t row = std::size_t(m.width) * std::size_t(ch);
    for (int y = 0; y < m.height; ++y) {
        const std::uint8_t* s = m.pixels + row * std::size_t(y);
        std::uint8_t* d = b.ScanLine(y);
        if (ch == 4) {
            std::uint8_t* ad = a->ScanLine(y);
            for (int x = 0; x < m.width; ++x, s += 4, d += 3) { d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; ad[x] = s[3]; }
        } else {
            std::memcpy(d, s, row);
        }
    }
    out = std::move(b);
    return true;
}

// Frees the module's image as it goes out of scope.
struct ModuleImage {
    const TIECvModule* module;
    QlCvImage image{0, 0, 0, nullptr};
    // Runs on each way out of the calling method, failed reads included, so the returns there need
    // no clean-up. The pixels can go at that point because fromModuleImage has copied them.
    ~ModuleImage() { module->FreeImage(&image); }
};

}  // namespace

bool TImageEnIO::readWithOpenCV(const QString& path, TIEBitmap& out) {
    const TIECvModule* module = TIECvModule::Get();
    if (!module) return false;
    // The module takes the path as bytes in the system's file name encoding. The string is held in
    // a variable so that the pointer from c_str() stays valid during the call.
    const std::string name = QFile::encodeName(path).toStdString();
    ModuleImage m{module};
    if (module->ReadImage(name.c_str(), TIEBitmap::MaxPixels, &m.image) != qlcvOk) return false;
    if (!fromModuleImage(m.image, out)) return false;
    const QString format = QFileInfo(path).suffix().toLower();
    describeImage(Params, TIOParams::FileTypeFromFormat(format), format, m.image.width, m.image.height, 8,
                  m.image.channels);
    return true;
}

// Unlike readWithOpenCV this is the last attempt for its files, so each failure gets a text of its
// own, including the reason the module could not be loaded.
bool TImageEnIO::readVideoFrame(const QString& path, int frame, TIEBitmap& out) {
    const TIECvModule* module = TIECvModule::Get();
    if (!module) return fail(QStringLiteral("Cannot read video file: %1 (%2)").arg(path, TIECvModule::Error()));
    const std::string name = QFile::encodeName(path).toStdString();
    ModuleImage m{module};
    int count = 0;
    switch (module->ReadVideoFrame(name.c_str(), frame, TIEBitmap::MaxPixels, &m.image, &count)) {
        case qlcvOk: break;
        case qlcvCannotOpen: return fail(QStringLiteral("Cannot open video file: %1").arg(path));
        case qlcvTooLarge:
            // The sizes shown come from m.image, which the call was given to fill.
            return fail(QStringLiteral("Image too large (%1 x %2): %3").arg(m.image.width).arg(m.image.height).arg(path));
        case qlcvFrameNotFound: return fail(QStringLiteral("Frame %1 not found in %2").arg(frame).arg(path));
        default: return fail(QStringLiteral("Cannot read video file: %1").arg(path));
    }
    if (m.image.channels != 1 && m.image.channels != 3)
        return fail(QStringLiteral("Frame %1 not found in %2").arg(frame).arg(path));
    if (!fromModuleImage(m.image, out)) return fail(QStringLiteral("Image too large: %1").arg(path));
    const QString format = QFileInfo(path).suffix().toLower();
    // A frame count of 0 or less becomes 1, so that ImageCount covers at least the frame just
    // read.
    describeImage(Params, TIOParams::FileTypeFromFormat(format), format, m.image.width, m.image.height, 8,
                  m.image.channels, frame, std::max(1, count));
    return true;
}

bool TImageEnIO::SaveFramesToTIFF(const QString& path, TIEMultiBitmap& frames) {
    m_error.clear();
    if (frames.Count() == 0) return fail(QStringLiteral("No frames to save"));
    const int n = frames.Count();
    std::vector<int> widths(n), heights(n), channels(n);
    std::vector<const unsigned char*> rows(n);
    std::vector<std::ptrdiff_t> strides(n);
    // Every frame is checked before a file is opened, so one unsuitable frame means nothing is
    // written. The arrays hold pointers into the frames' own pixels: the frames must stay
    // unchanged until WriteTiffPages has returned.
    for (int i = 0; i < n; ++i) {
        const TIEBitmap* b = frames.GetTIEBitmap(i);
        if (!b || b->IsEmpty() || (b->PixelFormat() != ie8g && b->PixelFormat() != ie24RGB))
            return fail(QStringLiteral("Frame %1 cannot be saved").arg(i));
        widths[i] = b->Width();
        heights[i] = b->Height();
        channels[i] = b->ChannelCount();
        rows[i] = b->ScanLine(0);   // rows lie bottom-up: the next row is one row length lower
        strides[i] = -std::ptrdiff_t(b->RowLen());
    }
    const TIECvModule* module = TIECvModule::Get();
    if (!module) return fail(QStringLiteral("Cannot write %1 (%2)").arg(path, TIECvModule::Error()));
    // OpenCV picks its encoder by the extension, so the pages go to a ".tiff" name first.
    TSafeFile out(path);
    if (!out.OpenNamed(QStringLiteral(".tiff"))) return fail(out.ErrorString());
    const std::string name = QFile::encodeName(out.TempPath()).toStdString();
    if (!module->WriteTiffPages(name.c_str(), n, widths.data(), heights.data(), channels.data(), rows.data(),
                                strides.data()))
        return fail(QStringLiteral("Cannot write %1").arg(path));
    // Up to here the pages exist under the temporary name; a failed write returns earlier and is
    // not committed.
    if (!out.Commit()) return fail(out.ErrorString());
    Params.FileName = path;
    Params.FileType = ioTIFF;
    Params.ImageCount = frames.Count();
    return true;
}

bool TImageEnIO::LoadFromFile(const QString& path, int imageIndex) {
    m_error.clear();
    if (const QString why = notAFile(path); !why.isEmpty()) return fail(why);
    // The content decides here, not the suffix. A view takes an OpenRaster file as layers in any
    // case, and a Photoshop file as layers if PSD_LoadLayers is set. Without a view both go
    // through readImage and arrive as one flat picture.
    if (m_view) {
        QFile f(path);
        const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(64) : QByteArray();
        if (isOpenRaster(head, path)) return LayersLoadFromFile(path);
        if (Params.PSD_LoadLayers && TIEPsdFile::IsPsd(head)) return loadPsdLayers(path);
    }
    TIEBitmap* target = AttachedBitmap();
    if (!target) return fail(QStringLiteral("No bitmap to read into"));
    TIEBitmap loaded;
    // decodeFile has already filled Params when a late stop turns a finished read into a failure.
    // The copy lets the description go on matching the picture that is still in place.
    const TIOParams before = Params;
    bool read = readImage(path, imageIndex, loaded);
    // After a stop, whatever the reader made of it (a reader that cannot be stopped may have
    // finished; one whose file stopped giving bytes failed), nothing is taken.
    if (StopRequested && StopRequested()) read = fail(QStringLiteral("Reading stopped: %1").arg(path));
    if (!read) {
        Params = before;
        return false;
    }
    *target = std::move(loaded);
    Params.FileName = path;
    if (m_view) m_view->Update();
    return true;
}

bool TImageEnIO::ParamsFromFile(const QString& path) {
    m_error.clear();
    try {
        return readParams(path);
    } catch (...) {
        return failOnException(path);
    }
}

// Each branch fills a copy and assigns it to Params as its last step, so a failure leaves the
// former description whole. The copy starts from Params, which also carries the writer options
// such as JPEG_Quality over unchanged.
bool TImageEnIO::readParams(const QString& path) {
    raiseQtAllocationLimit();
    QFile file(path);
    if (const QString why = notAFile(path); !why.isEmpty()) return fail(why);
    if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("File not found: %1").arg(path));
    const QByteArray head = file.read(64);
    if (QString why; !TPngChunks::Fit(file, &why)) return fail(QStringLiteral("%1: %2").arg(why, path));
    TIETgaFile::Header tga;
    // Works from the head alone: whether the pixels are complete is not found out until the file
    // is really read.
    if (QFileInfo(path).suffix().toLower() == QLatin1String("tga") && TIETgaFile::ReadHeader(head, tga)) {
        TIOParams p = Params;
        p.FileName = path;
        describeImage(p, TIOParams::FileTypeFromFormat(QStringLiteral("tga")), QStringLiteral("tga"), tga.Width,
                      tga.Height, tga.BitsPerSample, tga.SamplesPerPixel);
        Params = p;
        return true;
    }
    if (TIEPsdFile::IsPsd(head)) {
        file.close();
        TIEPsdInfo psd;
        QString error;
        if (!TIEPsdFile::ReadInfo(path, psd, error)) return fail(error);
        TIOParams p = Params;
        p.FileName = path;
        describeImage(p, ioPSD, QStringLiteral("psd"), psd.Width, psd.Height, psd.Depth, psd.SamplesPerPixel());
        Params = p;
        return true;
    }
    if (isOpenRaster(head, path)) {
        // The layered format keeps its size in stack.xml; reading the file checks it whole.
        file.close();
        int w = 0, h = 0;
        std::vector<TIEOraLayer> layers;
        QString error;
        if (!TIEOraFile::Read(path, w, h, layers, error)) return fail(error);
        TIOParams p = Params;
        p.FileName = path;
        describeImage(p, ioLYR, QStringLiteral("ora"), w, h, 8, 4);
        Params = p;
        return true;
    }
    const auto opened = openReader(file, QFileInfo(path).suffix());
    if (!opened) return fail(QStringLiteral("Unknown or unsupported image format: %1").arg(path));
    QImageReader& reader = *opened;
    // Counted first: Qt's TIFF reader counts from where the file stands after other reads.
    const int count = reader.imageCount();
    const QSize size = reader.size();
    // decodeFile can go on without a size and learn it from the decoded image. Nothing is decoded
    // here, so a reader that cannot tell the size is an error.
    if (!size.isValid() || size.isEmpty())
        return fail(QStringLiteral("Cannot read the size of %1: %2").arg(path, reader.errorString()));
    TIOParams p = Params;
    p.FileName = path;
    p.FormatName = QString::fromLatin1(reader.format());
    p.FileType = TIOParams::FileTypeFromFormat(p.FormatName);
    p.Width = size.width();
    p.Height = size.height();
    describeFormat(int(reader.imageFormat()), p);
    p.ImageCount = std::max(1, count);
    p.ImageIndex = 0;
    p.PNG_TextKeys.clear();
    p.PNG_TextValues.clear();
    if (p.FormatName == QLatin1String("png")) {
        // Done after the last question to the reader, which shares this file and its position.
        file.seek(0);
        QString error;
        if (!TIEPngText::Read(file.readAll(), p.PNG_TextKeys, p.PNG_TextValues, &error) && !error.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(error, path));
    }
    Params = p;
    return true;
}

bool TImageEnIO::SaveToFile(const QString& path) {
    m_error.clear();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("ora")) {
        if (m_view) return LayersSaveToFile(path);
        const TIEBitmap* b = AttachedBitmap();
        if (!b || b->IsEmpty()) return fail(QStringLiteral("No image to save"));
        // A bitmap without a view becomes a file of one layer, and the same bitmap serves as the
        // merged picture. The layer borrows it through SourceOrNull, so no pixels are copied here.
        TIEOraLayer layer;
        layer.SourceOrNull = b;
        layer.Name = QStringLiteral("Background");
        QString error;
        if (!TIEOraFile::Write(path, b->Width(), b->Height(), {&layer}, *b, error)) return fail(error);
        Params.FileName = path;
        Params.FileType = ioLYR;
        return true;
    }
    const QByteArray format = writerFormat(suffix);
    // Tested before layers are merged or pixels converted, so an unsupported suffix costs nothing.
    // An empty format is a path without a suffix.
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return fail(QStringLiteral("Cannot write this file format: %1").arg(path));
    // A view of several layers is written as it shows them: merged, as for printing.
    TIEBitmap merged;
    const TIEBitmap* bitmap = AttachedBitmap();
    if (m_view && m_view->LayersCount() > 1) {
        if (!m_view->DrawLayersTo(merged)) return fail(QStringLiteral("Image too large: %1").arg(path));
        bitmap = &merged;
    }
    if (!bitmap || bitmap->IsEmpty()) return fail(QStringLiteral("No image to save"));
    const QImage image = bitmap->CopyToQImage();
    if (image.isNull()) return fail(QStringLiteral("No image to save"));

    // The picture is encoded in memory first. An encoder that fails halfway then leaves the file
    // at path alone, and the PNG text can be put into the bytes before they are written.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (format == "jpeg" || format == "webp") writer.setQuality(std::clamp(Params.JPEG_Quality, 0, 100));
        // Qt takes the PNG level on a 0-100 scale and turns it into zlib's 0-9 as value * 9 / 91.
        if (format == "png") writer.setCompression((std::clamp(Params.PNG_Compression, 0, 9) * 91 + 8) / 9);
        if (format == "tiff") writer.setCompression(Params.TIFF_Compression);
        if (!writer.write(image)) return fail(QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()));
    }
    if (format == "png") {
        const QByteArray withText = TIEPngText::Replace(bytes, Params.PNG_TextKeys, Params.PNG_TextValues);
        // An empty result means the text could not be put in, since a PNG is never empty. The save
        // stops there instead of writing a picture without its text.
        if (withText.isEmpty()) return fail(QStringLiteral("Cannot write %1").arg(path));
        bytes = withText;
    }
    QString error;
    if (!TSafeFile::WriteFile(path, bytes, &error)) return fail(error);
    Params.FileName = path;
    Params.FormatName = QString::fromLatin1(format);
    Params.FileType = TIOParams::FileTypeFromFormat(Params.FormatName);
    return true;
}

bool TImageEnIO::LoadAllFrames(const QString& path, TIEMultiBitmap& frames) {
    m_error.clear();
    // loadAllFrames restores Params on its own failures, but an exception passes over those lines,
    // so a second copy is kept here.
    const TIOParams before = Params;
    try {
        return loadAllFrames(path, frames);
    } catch (...) {
        Params = before;
        return failOnException(path);
    }
}

bool TImageEnIO::loadAllFrames(const QString& path, TIEMultiBitmap& frames) {
    const TIOParams before = Params;
    TIEBitmap first;
    // The first frame goes through the full set of checks in decodeFile, and Params.ImageCount
    // then tells how many more to fetch.
    if (!readImage(path, 0, first)) {
        Params = before;
        return false;
    }
    const int count = Params.ImageCount;
    TIEMultiBitmap loaded;
    std::int64_t total = std::int64_t(first.Width()) * first.Height();
    loaded.AppendImage(std::move(first));
    auto failAll = [&](const QString& message) {
        Params = before;
        return fail(message);
    };
    QFile file(path);
    // A second reader is opened only when there is more than one frame. If it cannot be had, the
    // pointer is null and the frames are read one at a time in the else branch.
    const auto reader = count > 1 && file.open(QIODevice::ReadOnly) ? openReader(file, QFileInfo(path).suffix()) : nullptr;
    if (reader && reader->supportsAnimation()) {
        // Animations (GIF) cannot jump to a frame: one reader goes through them in order,
        // rather than decoding every frame before frame i again for each i.
        QImage image;
        // Frame 0 is already in loaded. It is read again just to move this reader on, so that the
        // next read gives frame 1.
        if (!reader->read(&image)) return failAll(QStringLiteral("Cannot read %1").arg(path));
        for (int i = 1; i < count; ++i) {
            if (!reader->read(&image) || image.isNull())
                return failAll(QStringLiteral("Frame %1 not found in %2").arg(i).arg(path));
            total += std::int64_t(image.width()) * image.height();
            TIEBitmap frame;
            // total already includes frame 0 and this one. Testing it first spares the conversion
            // of a frame that would break the limit, and keeps a long animation of small frames
            // from filling the memory.
            if (total > MaxFramesPixels || !frame.AssignImage(image))
                return failAll(QStringLiteral("Image too large: %1").arg(path));
            loaded.AppendImage(std::move(frame));
        }
    } else {
        for (int i = 1; i < count; ++i) {
            TIEBitmap frame;
            if (!readImage(path, i, frame)) {
                Params = before;
                return false;
            }
            total += std::int64_t(frame.Width()) * frame.Height();
            if (total > MaxFramesPixels) return failAll(QStringLiteral("Image too large: %1").arg(path));
            loaded.AppendImage(std::move(frame));
        }
    }
    // Nothing is added to the caller's list until the last frame has been read, so a failed read
    // leaves it as it was. Frames already in the list stay, and the new ones follow them.
    for (int i = 0; i < loaded.Count(); ++i) frames.AppendImage(std::move(*loaded.GetTIEBitmap(i)));
    Params.FileName = path;
    return true;
}

bool TImageEnIO::LayersSaveToFile(const QString& path) {
    m_error.clear();
    if (!m_view) return fail(QStringLiteral("No view to save layers from"));
    const int w = m_view->IdealImageWidth(), h = m_view->IdealImageHeight();
    if (w <= 0 || h <= 0) return fail(QStringLiteral("No image to save"));
    // Sized in full at the start: list holds pointers to the elements, and a vector that grew
    // later would move them.
    std::vector<TIEOraLayer> layers(static_cast<std::size_t>(m_view->LayersCount()));
    std::vector<const TIEOraLayer*> list;
    for (int i = 0; i < m_view->LayersCount(); ++i) {
        const TIELayer* l = m_view->Layers(i);
        TIEOraLayer& o = layers[std::size_t(i)];
        o.SourceOrNull = l->Bitmap();
        o.X = l->PosX;
        o.Y = l->PosY;
        // The file format has one opacity per layer, so the two values are multiplied: Opacity 0.5
        // with Transparency 128 gives about 0.25. Loading puts the product back into Opacity.
        o.Opacity = l->Opacity * l->Transparency / 255.0;
        o.Visible = l->Visible;
        o.Name = l->ShownName(i);
        o.Operation = l->Operation;
        list.push_back(&o);
    }
    TIEBitmap merged;
    // The flattened picture is stored beside the layers, so it has to be drawn before anything is
    // written.
    if (!m_view->DrawLayersTo(merged)) return fail(QStringLiteral("Image too large: %1").arg(path));
    QString error;
    if (!TIEOraFile::Write(path, w, h, list, merged, error)) return fail(error);
    Params.FileName = path;
    Params.FileType = ioLYR;
    Params.FormatName = QStringLiteral("ora");
    return true;
}

bool TImageEnIO::LayersLoadFromFile(const QString& path) {
    m_error.clear();
    if (!m_view) return fail(QStringLiteral("No view to load layers into"));
    if (const QString why = notAFile(path); !why.isEmpty()) return fail(why);
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && TIEPsdFile::IsPsd(f.read(8))) return loadPsdLayers(path);
    }
    int w = 0, h = 0;
    std::vector<TIEOraLayer> layers;
    QString error;
    if (!TIEOraFile::Read(path, w, h, layers, error)) return fail(error);
    // Also guards layers.front() below, which needs at least one element.
    if (layers.empty()) return fail(QStringLiteral("No layers in %1").arg(path));

    // The steps that can end in an error return are behind us. Between here and UnLockUpdate there
    // must be no return, or the view would stay locked.
    m_view->LockUpdate();
    m_view->LayersClear();
    std::size_t first = 0;
    TIELayer* bg = m_view->Layers(0);
    const TIEOraLayer& bottom = layers.front();
    // A bottom layer that covers the canvas exactly becomes the view's background, layer 0, and
    // the loop starts at 1. If it is smaller or shifted, say 400 x 300 on an 800 x 600 canvas, a
    // blank background is made and all file layers go on top of it, giving one layer more than the
    // file has.
    if (bottom.X == 0 && bottom.Y == 0 && bottom.Bitmap.Width() == w && bottom.Bitmap.Height() == h) {
        first = 1;
        *bg->Bitmap() = std::move(layers.front().Bitmap);
        // bottom refers to the element whose pixels were just moved away; its name and other
        // settings are still intact.
        bg->Name = bottom.Name;
        bg->Opacity = bottom.Opacity;
        bg->Visible = bottom.Visible;
        bg->Operation = bottom.Operation;
    } else {
        // The canvas itself: transparent where no layer of the file covers it.
        if (bg->Bitmap()->Allocate(w, h, ie24RGB)) bg->Bitmap()->AlphaFill(0);
    }
    for (std::size_t i = first; i < layers.size(); ++i) appendFileLayer(*m_view, layers[i]);
    m_view->SetLayersCurrent(0);
    Params.FileName = path;
    Params.FileType = ioLYR;
    Params.FormatName = QStringLiteral("ora");
    Params.Width = w;
    Params.Height = h;
    m_view->UnLockUpdate();
    m_view->Update();
    return true;
}

bool TImageEnIO::loadPsdLayers(const QString& path) {
    m_error.clear();
    if (!m_view) return fail(QStringLiteral("No view to load layers into"));
    TIEPsdInfo psd;
    std::vector<TIEPsdLayer> layers;
    QString error;
    if (!TIEPsdFile::ReadLayers(path, psd, layers, error)) return fail(error);
    const int w = psd.Width, h = psd.Height;
    // Made before the view is touched. If there is no memory for a canvas of this size, the method
    // returns while the view still shows its old layers.
    TIEBitmap canvas;
    std::size_t first = 0;
    const TIEPsdLayer& bottom = layers.front();
    if (bottom.X == 0 && bottom.Y == 0 && bottom.Bitmap.Width() == w && bottom.Bitmap.Height() == h) {
        first = 1;
    } else if (!canvas.Allocate(w, h, ie24RGB) || !canvas.AlphaChannel()) {
        return fail(QStringLiteral("Image too large: %1").arg(path));
    } else {
        // The canvas itself: transparent where no layer of the file covers it.
        canvas.AlphaFill(0);
    }

    m_view->LockUpdate();
    m_view->LayersClear();
    TIELayer* bg = m_view->Layers(0);
    // Unlike the bitmap, which is replaced in both cases, name, opacity, visibility and blend are
    // taken from the file only when its bottom layer serves as the background.
    if (first == 1) {
        *bg->Bitmap() = std::move(layers.front().Bitmap);
        bg->Name = bottom.Name;
        bg->Opacity = bottom.Opacity;
        bg->Visible = bottom.Visible;
        bg->Operation = bottom.Operation;
    } else {
        *bg->Bitmap() = std::move(canvas);
    }
    for (std::size_t i = first; i < layers.size(); ++i) {
        appendFileLayer(*m_view, layers[i]);
    }
    m_view->SetLayersCurrent(0);
    Params.FileName = path;
    describeImage(Params, ioPSD, QStringLiteral("psd"), w, h, psd.Depth, psd.SamplesPerPixel());
    m_view->UnLockUpdate();
    m_view->Update();
    return true;
}

bool TImageEnIO::PrintImage(QPrinter& printer) {
    m_error.clear();
    QImage image;
    if (m_view) {
        // A view is printed as it is shown, with its layers merged; without a view the bitmap is
        // printed as it is. If neither gives a picture, image stays null and the printer is not
        // started.
        TIEBitmap merged;
        if (m_view->DrawLayersTo(merged)) image = merged.CopyToQImage();
    } else if (const TIEBitmap* b = AttachedBitmap()) {
        image = b->CopyToQImage();
    }
    if (image.isNull()) return fail(QStringLiteral("No image to print"));
    QPainter painter;
    if (!painter.begin(&printer)) return fail(QStringLiteral("The printer cannot be used"));
    // The painter's origin is the corner of the printable area, not of the sheet. The rectangle is
    // therefore shifted to begin at 0, 0; otherwise the margins would count twice.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution()).translated(
        -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
    // The largest size that fits with the proportions kept, so small pictures are enlarged. A 1000
    // x 1000 image on a 2000 x 3000 page becomes 2000 x 2000, and centring puts it 500 below the
    // top.
    const QSizeF fitted = QSizeF(image.size()).scaled(page.size(), Qt::KeepAspectRatio);
    const QRectF target(page.left() + (page.width() - fitted.width()) / 2, page.top() + (page.height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return painter.end() ? true : fail(QStringLiteral("Printing failed"));
}

bool TImageEnIO::DoPrintPreviewDialog(TIEDialogType type, const QString& title) {
    m_error.clear();
    const TIEBitmap* b = AttachedBitmap();
    if (!b || b->IsEmpty()) return fail(QStringLiteral("No image to print"));
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer);
    if (!title.isEmpty()) dialog.setWindowTitle(title);
    // The preview may ask for a repaint many times, for instance after a change of page setup. One
    // failed paint makes the result false for good; closing the dialog without printing is not a
    // failure.
    bool ok = true;
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this, &ok](QPrinter* p) { ok = PrintImage(*p) && ok; });
    if (type == iedtMaxi) dialog.setWindowState(Qt::WindowMaximized);
    dialog.exec();
    return ok;
}

namespace {
// Qt's format names in lower case, plus our own layered format.
QStringList suffixesWithOra(const QList<QByteArray>& formats) {
    QStringList list;
    for (const QByteArray& f : formats) list << QString::fromLatin1(f).toLower();
    list << QStringLiteral("ora");
    // Qt may have a plug-in for the same format, in which case "ora" would appear twice.
    list.removeDuplicates();
    return list;
}
}  // namespace

QStringList TImageEnIO::ReadableSuffixes() {
    // Photoshop files are read by TIEPsdFile, not through Qt, so their suffixes are added by hand.
    // They are missing from the writable list because SaveToFile has no writer of its own for
    // them.
    return suffixesWithOra(QImageReader::supportedImageFormats()) << QStringLiteral("psd") << QStringLiteral("psb");
}

QStringList TImageEnIO::WritableSuffixes() {
    return suffixesWithOra(QImageWriter::supportedImageFormats());
}

// ---------------------------------------------------------------- scanning

std::function<int(QWidget*, const QList<TIESaneDevice>&)> TImageEnIO::ChooseAcquireSource =
    [](QWidget* parent, const QList<TIESaneDevice>& devices) {
        // names keeps the order of devices, so the position of the chosen text is the device's
        // index. That needs the texts to differ: two scanners with the same caption each get their
        // SANE name in brackets. A cancelled dialog gives -1, which SelectAcquireSource takes as
        // no choice.
        QStringList names;
        QStringList captions;
        for (const TIESaneDevice& d : devices) captions << d.Caption();
        // Every device of a model listed more than once is told apart by SANE's name for it.
        for (int i = 0; i < captions.size(); ++i)
            names << (captions.count(captions[i]) > 1 ? captions[i] + QStringLiteral(" (") + devices[i].Name + QLatin1Char(')')
                                                      : captions[i]);
        bool ok = false;
        const QString chosen = QInputDialog::getItem(parent, QStringLiteral("Select source"),
                                                     QStringLiteral("Scanner"), names, 0, false, &ok);
        return ok ? int(names.indexOf(chosen)) : -1;
    };

std::function<bool(QWidget*, TIESaneScanner&)> TImageEnIO::AcquireOptionsDialog = [](QWidget* parent,
                                                                                        TIESaneScanner& scanner) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Scan"));
    auto* form = new QFormLayout(&dialog);
    auto* mode = new QComboBox(&dialog);
    mode->setObjectName(QStringLiteral("mode"));
    mode->addItems(scanner.Modes());
    mode->setCurrentText(scanner.Mode());
    // A scanner that offers no modes leaves the box empty and disabled, and a disabled control is
    // not written back to the scanner at the end.
    mode->setEnabled(mode->count() > 0);
    form->addRow(QStringLiteral("Mode"), mode);
    auto* resolution = new QSpinBox(&dialog);
    resolution->setObjectName(QStringLiteral("resolution"));
    int lo = 0, hi = 0;
    scanner.ResolutionRange(lo, hi);
    // Keeps the range valid whatever the scanner answers: 75 and 600 are used as they are, while 0
    // and 0 become 1 to 1, with the field disabled just below.
    resolution->setRange(std::max(1, lo), std::max(std::max(1, lo), hi));
    resolution->setValue(std::clamp(scanner.ProposedResolution(), resolution->minimum(), resolution->maximum()));
    resolution->setSuffix(QStringLiteral(" dpi"));
    resolution->setEnabled(hi > 0);
    form->addRow(QStringLiteral("Resolution"), resolution);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Scan"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("Scan"));
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The scanner's settings change only after the dialog was accepted, so Cancel leaves them as
    // they were.
    if (mode->isEnabled()) scanner.SetMode(mode->currentText());
    if (resolution->isEnabled()) scanner.SetResolution(resolution->value());
    return true;
};

int TImageEnIO::AcquireSourceCount() {
    // Gives up the former scanner object, list and choice before a new scanner object is made and
    // asked for its devices.
    AcquireClose();
    m_scanner = std::make_shared<TIESaneScanner>();
    m_devices = std::make_shared<QList<TIESaneDevice>>(m_scanner->Devices());
    // The first device is the default, so Acquire works without a call to SelectAcquireSource. -1
    // stands for no device.
    m_source = m_devices->isEmpty() ? -1 : 0;
    return int(m_devices->size());
}

bool TImageEnIO::SelectAcquireSource() {
    // Does not look for devices itself: AcquireSourceCount must have run before. On false the
    // earlier choice stays in force.
    if (!m_devices || m_devices->isEmpty()) return false;
    const int chosen = ChooseAcquireSource ? ChooseAcquireSource(AcquireParent, *m_devices) : 0;
    if (chosen < 0 || chosen >= m_devices->size()) return false;
    m_source = chosen;
    return true;
}

bool TImageEnIO::Acquire() {
    m_error.clear();
    // Tells a cancelled scan from a failed one. Both return false, but a cancel sets this flag and
    // leaves the error text unset.
    m_acquireCancelled = false;
    // Lists the devices on first use. An existing scanner object with an empty list passes this
    // line and is caught by the next.
    if (!m_scanner && AcquireSourceCount() == 0) return fail(QStringLiteral("No scanner was found."));
    if (!m_devices || m_source < 0 || m_source >= m_devices->size()) return fail(QStringLiteral("No scanner was found."));
    TIEBitmap* target = AttachedBitmap();
    if (!target) return fail(QStringLiteral("No bitmap to read into"));
    QString error;
    if (!m_scanner->Open(m_devices->at(m_source).Name, &error)) return fail(error);
    // The scanner has to be open by now, because the dialog asks it for its modes and resolutions.
    // A cancel here must close it again.
    if (AcquireVisibleDialog && AcquireOptionsDialog && !AcquireOptionsDialog(AcquireParent, *m_scanner)) {
        m_acquireCancelled = true;
        m_scanner->Close();
        return false;
    }
    // The scanner is read off the interface thread; the progress box's Cancel stops it.
    TIEBitmap scanned;
    // progress and done are atomic because both threads use them during the scan. scanned, error
    // and result are plain: the worker writes them, and this thread must not look at them until
    // after join().
    std::atomic<double> progress{0.0};
    std::atomic<bool> done{false};
    TIESaneScanner::TReadResult result = TIESaneScanner::rrFailed;
    TIESaneScanner* scanner = m_scanner.get();
    std::thread reader([&] {
        // An exception that left the thread's function would end the whole program, so it is
        // turned into a failed result.
        try {
            result = scanner->Read(scanned, &error, &progress);
        } catch (...) {
            result = TIESaneScanner::rrFailed;
            error = QStringLiteral("The scanner could not be read.");
        }
        // Stored last, after result and error have their final values, since it ends the waiting
        // loop.
        done.store(true);
    });
    {
        QProgressDialog box(QStringLiteral("Scanning..."), QStringLiteral("Cancel"), 0, 100, AcquireParent);
        box.setObjectName(QStringLiteral("scanProgress"));
        // The loop below handles user events while the scan runs. The modal box keeps the other
        // windows from taking input, such as a second scan.
        box.setWindowModality(Qt::ApplicationModal);
        box.setMinimumDuration(300);
        // Without these two the box would close or reset itself on reaching 100, though the worker
        // may still be busy.
        box.setAutoClose(false);
        box.setAutoReset(false);
        bool cancelled = false;
        while (!done.load()) {
            const double p = progress.load();
            // A negative value stands for an unknown length; the range 0 to 0 makes Qt show a busy
            // bar instead of a percentage.
            if (p < 0) box.setRange(0, 0);
            else box.setValue(int(p * 100));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // The request is passed on once. The loop still waits for done, because the worker
            // uses this method's local variables until it has finished.
            if (box.wasCanceled() && !cancelled) {
                cancelled = true;
                scanner->Cancel();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Needed before the thread object and the variables it captured go out of scope, and it makes
    // the worker's results visible to this thread. The scanner is closed after that, when nobody
    // reads from it.
    reader.join();
    m_scanner->Close();
    if (result == TIESaneScanner::rrCancelled) {
        m_acquireCancelled = true;
        return false;
    }
    if (result != TIESaneScanner::rrOk) return fail(error.isEmpty() ? QStringLiteral("The scan failed.") : error);
    *target = std::move(scanned);
    if (m_view) m_view->Update();
    return true;
}

void TImageEnIO::AcquireClose() {
    // With the scanner gone, the next Acquire lists the devices afresh and starts again from the
    // first one.
    m_scanner.reset();
    m_devices.reset();
    m_source = -1;
}
