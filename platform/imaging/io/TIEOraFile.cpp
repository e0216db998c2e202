#include "imaging/io/TIEOraFile.h"

#include "imaging/io/TIEBoundedIO.h"
#include "vcl/TJpegScans.h"
#include "vcl/TPngChunks.h"
#include "vcl/TRegularFile.h"
#include "vcl/TSafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>

namespace {

const char MimeType[] = "image/openraster";
const char OwnNs[] = "https://quillmoor.invalid/ns/openraster";

// Composite operations the format names, and our operation for each.
struct CompositeOp { const char* name; TIERenderOperation op; };
const CompositeOp CompositeOps[] = {
    {"svg:src-over", ielNormal},     {"svg:plus", ielAdd},          {"svg:multiply", ielMul},
    {"svg:screen", ielScreen},       {"svg:overlay", ielOverlay},   {"svg:darken", ielMIN},
    {"svg:lighten", ielMAX},         {"svg:color-dodge", ielColorEdge}, {"svg:color-burn", ielColorBurn},
    {"svg:hard-light", ielHardLight}, {"svg:soft-light", ielSoftLight}, {"svg:exclusion", ielExclusion},
    {"svg:hue", ielHue},             {"svg:saturation", ielSaturation}, {"svg:color", ielColor},
    {"svg:luminosity", ielLuminosity},
};

QString compositeName(TIERenderOperation op) {
    for (const CompositeOp& c : CompositeOps)
        if (c.op == op) return QString::fromLatin1(c.name);
    return QStringLiteral("svg:src-over");
}

TIERenderOperation compositeOp(const QString& name) {
    for (const CompositeOp& c : CompositeOps)
        if (name == QLatin1String(c.name)) return c.op;
    return ielNormal;
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression((6 * 91 + 8) / 9);   // zlib level 6 on Qt's 0-100 scale
    return writer.write(image) ? bytes : QByteArray();
}

QImage layerImage(const TIEBitmap& b) {
    QImage img = b.CopyToQImage();
    if (img.format() != QImage::Format_ARGB32) img = img.convertToFormat(QImage::Format_ARGB32);
    return img;
}

bool addEntry(zipFile zf, const char* name, const QByteArray& data, bool stored) {
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    if (zipOpenNewFileInZip(zf, name, &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                            stored ? 0 : Z_DEFAULT_COMPRESSION) != ZIP_OK)
        return false;
    const bool ok = data.isEmpty() || zipWriteInFileInZip(zf, data.constData(), unsigned(data.size())) == ZIP_OK;
    return zipCloseFileInZip(zf) == ZIP_OK && ok;
}

QString number(double v) { return QString::number(v, 'g', 6); }

// Entries are read with a budget of what they may hold, never the size the archive claims.
// stack.xml lists one short element per layer: 16 MB is tens of thousands of layers.
constexpr qint64 MaxStackXml = qint64(16) << 20;
constexpr qint64 MaxMimetype = 256;
// Stacks nest a few levels in real files; deeper nesting is refused.
constexpr int MaxStackDepth = 256;
// A layer's PNG holds at most its rows of pixels at 16 bits a channel (8 bytes a pixel, one
// filter byte a row, stored without compression in blocks of 64 KB), plus its other chunks.
constexpr qint64 MaxPngExtra = qint64(16) << 20;

qint64 pngBudget(qint64 width, qint64 height, qint64 bitsPerPixel = 64, bool interlaced = true) {
    // Each row: a filter byte and its pixels; interlacing adds at most a filter byte and a
    // part byte to each of the passes' rows (under twice the rows).
    qint64 raw = height * (1 + (width * bitsPerPixel + 7) / 8);
    if (interlaced) raw += 4 * (height + 8);
    return raw + raw / 8192 + MaxPngExtra;
}

bool isPngHead(const QByteArray& head) {
    return head.size() >= 33 && head.startsWith("\x89PNG\r\n\x1a\n") && head.mid(12, 4) == "IHDR";
}

// What a PNG's data may come to, from its header: its size, bit depth, colour type and
// interlacing (a depth or type the format does not know counts as the widest).
qint64 pngBudgetOf(const QByteArray& head) {
    const qint64 w = qFromBigEndian<quint32>(head.constData() + 16);
    const qint64 h = qFromBigEndian<quint32>(head.constData() + 20);
    const int depth = quint8(head[24]), colour = quint8(head[25]);
    int channels = 4;
    switch (colour) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    default: break;
    }
    const qint64 bits = depth >= 1 && depth <= 16 ? qint64(channels) * depth : 64;
    return pngBudget(w, h, bits, quint8(head[28]) != 0);
}

// A layer in another format must give its size in its first megabyte (a JPEG's markers
// before its frame header, a TIFF's first directory), and may then hold at most what its
// pixels take at the widest any format stores them (four channels of 32 bits), plus the
// same room for other data as a PNG.
constexpr qint64 MaxOtherHead = qint64(1) << 20;
constexpr qint64 MaxOtherBytesPerPixel = 16;

qint64 otherBudget(qint64 width, qint64 height) {
    return width * height * MaxOtherBytesPerPixel + height * 16 + MaxPngExtra;
}

// Follows a PNG's chunks as its bytes arrive: each must have a type of four letters and fit
// in what is left of the entry's `total` bytes; bytes past the end chunk beyond a little
// slack, or anything else, stop the read.
class PngChunkWalk {
public:
    explicit PngChunkWalk(qint64 total) : m_total(total) {}

    bool Feed(const char* data, qint64 n) {
        for (qint64 i = 0; i < n;) {
            if (m_ended) {
                m_trailing += n - i;
                return m_trailing <= TrailingSlack;
            }
            if (m_pos < m_next) {
                const qint64 skip = std::min(n - i, m_next - m_pos);
                i += skip;
                m_pos += skip;
                if (m_pos == m_next && m_endAt == m_next) m_ended = true;
                continue;
            }
            m_header[m_fill++] = data[i++];
            ++m_pos;
            if (m_fill < 8) continue;
            m_fill = 0;
            const quint32 length = qFromBigEndian<quint32>(m_header);
            if (length > 0x7FFFFFFFu) return false;
            for (int k = 4; k < 8; ++k) {
                const char c = m_header[k];
                if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
            }
            m_next = m_pos + qint64(length) + 4;
            if (m_next > m_total) return false;
            if (std::memcmp(m_header + 4, "IEND", 4) == 0) m_endAt = m_next;
        }
        return true;
    }

private:
    static constexpr qint64 TrailingSlack = 64 << 10;
    qint64 m_total;
    qint64 m_pos = 0, m_next = 8, m_endAt = -1, m_trailing = 0;
    char m_header[8] = {};
    int m_fill = 0;
    bool m_ended = false;
};

// Reads one entry of at most maxBytes (more and tooLarge is set); the header, when given,
// can lower the budget once the first bytes are known (0 refuses the entry as too large,
// a negative value as broken). An entry whose archive header claims more than the budget
// is refused before it is inflated, and none is inflated past what it claims. A PNG is
// followed chunk by chunk as it is inflated. Empty with ok false when it is missing, too
// large or broken.
QByteArray readEntry(unzFile uf, const QString& name, qint64 maxBytes, bool& ok, bool* tooLarge = nullptr,
                     const std::function<qint64(const QByteArray&)>& budgetFromHead = {}) {
    ok = false;
    if (tooLarge) *tooLarge = false;
    if (unzLocateFile(uf, name.toUtf8().constData(), 1) != UNZ_OK) return {};
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return {};
    const qint64 claimed = info.uncompressed_size > ZPOS64_T(std::numeric_limits<qint64>::max())
                               ? std::numeric_limits<qint64>::max()
                               : qint64(info.uncompressed_size);
    if (claimed > maxBytes) {
        if (tooLarge) *tooLarge = true;
        return {};
    }
    maxBytes = claimed;
    if (unzOpenCurrentFile(uf) != UNZ_OK) return {};
    struct Closer {
        unzFile f;
        bool open = true;
        bool close() { open = false; return unzCloseCurrentFile(f) == UNZ_OK; }
        ~Closer() { if (open) unzCloseCurrentFile(f); }
    } entry{uf};
    QByteArray head;
    std::optional<PngChunkWalk> walk;
    if (budgetFromHead) {
        // The first bytes alone (a PNG's size is in its first 33, another picture's within
        // its first megabyte), then the rest within the budget they allow.
        head.resize(64);
        const int n = unzReadCurrentFile(uf, head.data(), unsigned(head.size()));
        if (n < 0) return {};
        head.truncate(n);
        if (!isPngHead(head) && n == 64 && claimed > 64) {
            QByteArray more(qsizetype(std::min(claimed, MaxOtherHead) - 64), '\0');
            const int m = unzReadCurrentFile(uf, more.data(), unsigned(more.size()));
            if (m < 0) return {};
            head.append(more.constData(), m);
        }
        const qint64 budget = budgetFromHead(head);
        if (budget < 0) return {};
        if (claimed > budget || budget == 0) {
            if (tooLarge) *tooLarge = true;
            return {};
        }
        if (isPngHead(head)) {
            walk.emplace(claimed);
            if (!walk->Feed(head.constData(), head.size())) return {};
        }
    }
    QByteArray rest;
    const TIEBoundedIO::Result r = TIEBoundedIO::ReadAll(
        [&](char* to, qint64 size) {
            const qint64 n = unzReadCurrentFile(uf, to, unsigned(std::min<qint64>(size, 1 << 20)));
            if (n > 0 && walk && !walk->Feed(to, n)) return qint64(-1);
            return n;
        },
        maxBytes - head.size(), rest);
    // The checksum is known only when the whole entry was read.
    const bool crcOk = entry.close();
    if (tooLarge) *tooLarge = r == TIEBoundedIO::TooLarge;
    ok = r == TIEBoundedIO::Ok && crcOk;
    return ok ? head + rest : QByteArray();
}

struct StackState { int x = 0, y = 0; double opacity = 1.0; bool visible = true; };

// Offsets of nested stacks add up; far beyond any image they are kept from overflowing.
int addOffset(int a, int b) { return int(std::clamp<std::int64_t>(std::int64_t(a) + b, -1000000000, 1000000000)); }

// All layers of a file together may hold this many pixels: a small file can name one big
// picture many times over.
constexpr std::int64_t MaxTotalPixels = TIEBitmap::MaxPixels * 2;

// A layer may be larger than the picture (moved partly out of it, or grown with its strokes
// in a painting program that keeps no edge), but not far beyond what the picture can show:
// one whose header declares more than sixteen pictures' pixels, and more than 4096 x 4096,
// is refused from its first bytes, before the rest of it is inflated or any of it decoded.
std::int64_t mostLayerPixels(int width, int height) {
    return std::max<std::int64_t>(std::int64_t(width) * height * 16, std::int64_t(4096) * 4096);
}

QString farTooLarge(const QString& src, std::int64_t w, std::int64_t h, int width, int height, const QString& path) {
    return QStringLiteral("Broken OpenRaster file (layer %1 is too large: it declares %2 x %3 pixels, far more than the "
                          "%4 x %5 picture shows): %6")
        .arg(src)
        .arg(w)
        .arg(h)
        .arg(width)
        .arg(height)
        .arg(path);
}

}  // namespace

bool TIEOraFile::Write(const QString& path, int width, int height, const std::vector<const TIEOraLayer*>& layers,
                       const TIEBitmap& merged, QString& error) {
    if (width <= 0 || height <= 0 || layers.empty()) { error = QStringLiteral("Nothing to write"); return false; }
    TSafeFile out(path);
    if (!out.Open()) { error = out.ErrorString(); return false; }
    // The archive goes straight into the safe file's descriptor, through a stream of its own.
    const int fd = ::dup(out.Handle());
    FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!stream) {
        if (fd >= 0) ::close(fd);
        error = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
    io.opaque = stream;
    zipFile zf = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io);
    if (!zf) {
        std::fclose(stream);
        error = QStringLiteral("Cannot write %1").arg(path);
        return false;
    }
    bool ok = addEntry(zf, "mimetype", QByteArray(MimeType), true);

    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeNamespace(QString::fromLatin1(OwnNs), QStringLiteral("quillmoor"));
    w.writeStartElement(QStringLiteral("image"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("0.0.5"));
    w.writeAttribute(QStringLiteral("w"), QString::number(width));
    w.writeAttribute(QStringLiteral("h"), QString::number(height));
    w.writeStartElement(QStringLiteral("stack"));
    // The stack lists the top layer first.
    for (int i = int(layers.size()) - 1; i >= 0 && ok; --i) {
        const TIEOraLayer& l = *layers[std::size_t(i)];
        const TIEBitmap& b = l.SourceOrNull ? *l.SourceOrNull : l.Bitmap;
        const QString src = QStringLiteral("data/layer%1.png").arg(i, 3, 10, QLatin1Char('0'));
        const QByteArray png = pngOf(layerImage(b));
        ok = !png.isEmpty() && addEntry(zf, src.toUtf8().constData(), png, false);
        w.writeStartElement(QStringLiteral("layer"));
        w.writeAttribute(QStringLiteral("name"), l.Name);
        w.writeAttribute(QStringLiteral("src"), src);
        w.writeAttribute(QStringLiteral("x"), QString::number(l.X));
        w.writeAttribute(QStringLiteral("y"), QString::number(l.Y));
        w.writeAttribute(QStringLiteral("opacity"), number(std::isfinite(l.Opacity) ? std::clamp(l.Opacity, 0.0, 1.0) : 1.0));
        w.writeAttribute(QStringLiteral("visibility"), l.Visible ? QStringLiteral("visible") : QStringLiteral("hidden"));
        w.writeAttribute(QStringLiteral("composite-op"), compositeName(l.Operation));
        w.writeAttribute(QString::fromLatin1(OwnNs), QStringLiteral("blend"), QString::number(int(l.Operation)));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    ok = ok && addEntry(zf, "stack.xml", xml, false);
    const QImage mergedImage = merged.CopyToQImage();
    ok = ok && !mergedImage.isNull() && addEntry(zf, "mergedimage.png", pngOf(mergedImage), false);
    if (ok) {
        const QImage thumb = mergedImage.width() > 256 || mergedImage.height() > 256
                                 ? mergedImage.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 : mergedImage;
        ok = addEntry(zf, "Thumbnails/thumbnail.png", pngOf(thumb), false);
    }
    // Closing the archive closes its stream, whose buffered bytes may then fail to go.
    errno = 0;
    ok = (zipClose(zf, nullptr) == ZIP_OK) && ok;
    if (!ok) {
        const int err = errno;
        error = err ? QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)))
                    : QStringLiteral("Cannot write %1").arg(path);
        return false;
    }
    if (!out.Commit()) {
        error = out.ErrorString();
        return false;
    }
    return true;
}

bool TIEOraFile::IsOpenRaster(const QString& path) {
    try {
        if (!TRegularFile::IsRegular(path)) return false;
        unzFile uf = unzOpen64(QFile::encodeName(path).constData());
        if (!uf) return false;
        struct Closer { unzFile f; ~Closer() { unzClose(f); } } closer{uf};
        bool ok = false;
        const QByteArray mime = readEntry(uf, QStringLiteral("mimetype"), MaxMimetype, ok);
        return ok && mime.trimmed() == MimeType;
    } catch (const std::exception&) {
        return false;
    }
}

bool TIEOraFile::Read(const QString& path, int& width, int& height, std::vector<TIEOraLayer>& layers, QString& error) {
    try {
        return readFile(path, width, height, layers, error);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Not enough memory to read %1").arg(path);
    } catch (const std::exception&) {
        error = QStringLiteral("Cannot read %1").arg(path);
    }
    return false;
}

bool TIEOraFile::readFile(const QString& path, int& width, int& height, std::vector<TIEOraLayer>& layers, QString& error) {
    if (!QFileInfo::exists(path)) { error = QStringLiteral("File not found: %1").arg(path); return false; }
    // A pipe or a device behind the name would block the archive reader or never end.
    if (!TRegularFile::IsRegular(path)) { error = QStringLiteral("Not a regular file: %1").arg(path); return false; }
    unzFile uf = unzOpen64(QFile::encodeName(path).constData());
    if (!uf) { error = QStringLiteral("Not an OpenRaster file: %1").arg(path); return false; }
    struct Closer { unzFile f; ~Closer() { unzClose(f); } } closer{uf};

    bool ok = false, tooLarge = false;
    const QByteArray mime = readEntry(uf, QStringLiteral("mimetype"), MaxMimetype, ok, &tooLarge);
    if ((ok && mime.trimmed() != MimeType) || tooLarge) {
        error = QStringLiteral("Not an OpenRaster file: %1").arg(path);
        return false;
    }
    const QByteArray xml = readEntry(uf, QStringLiteral("stack.xml"), MaxStackXml, ok, &tooLarge);
    if (tooLarge) { error = QStringLiteral("Broken OpenRaster file (stack.xml is too large): %1").arg(path); return false; }
    if (!ok) { error = QStringLiteral("Broken OpenRaster file (no stack.xml): %1").arg(path); return false; }

    struct Entry { QString src; TIEOraLayer layer; };
    std::vector<Entry> found;  // top first, as listed
    int w = 0, h = 0;
    std::vector<StackState> stacks{StackState{}};
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto a = r.attributes();
            const StackState& parent = stacks.back();
            double opacity = a.hasAttribute(QStringLiteral("opacity")) ? a.value(QStringLiteral("opacity")).toDouble() : 1.0;
            if (!std::isfinite(opacity)) opacity = 1.0;
            const bool visible = a.value(QStringLiteral("visibility")) != QLatin1String("hidden");
            const int x = a.value(QStringLiteral("x")).toInt(), y = a.value(QStringLiteral("y")).toInt();
            if (r.name() == QLatin1String("image")) {
                w = a.value(QStringLiteral("w")).toInt();
                h = a.value(QStringLiteral("h")).toInt();
            } else if (r.name() == QLatin1String("stack")) {
                if (stacks.size() > std::size_t(MaxStackDepth)) {
                    error = QStringLiteral("Broken OpenRaster file (stacks nested too deep): %1").arg(path);
                    return false;
                }
                stacks.push_back({addOffset(parent.x, x), addOffset(parent.y, y), parent.opacity * std::clamp(opacity, 0.0, 1.0),
                                  parent.visible && visible});
            } else if (r.name() == QLatin1String("layer")) {
                if (found.size() >= MaxLayers) {
                    error = QStringLiteral("Broken OpenRaster file (more than %1 layers): %2").arg(MaxLayers).arg(path);
                    return false;
                }
                Entry e;
                e.src = a.value(QStringLiteral("src")).toString();
                e.layer.Name = a.value(QStringLiteral("name")).toString();
                e.layer.X = addOffset(parent.x, x);
                e.layer.Y = addOffset(parent.y, y);
                e.layer.Opacity = parent.opacity * std::clamp(opacity, 0.0, 1.0);
                e.layer.Visible = parent.visible && visible;
                const QStringView own = a.value(QString::fromLatin1(OwnNs), QStringLiteral("blend"));
                bool numeric = false;
                const int blend = own.toInt(&numeric);
                e.layer.Operation = numeric && blend >= 0 && blend < RenderOperationCount
                                        ? TIERenderOperation(blend)
                                        : compositeOp(a.value(QStringLiteral("composite-op")).toString());
                found.push_back(std::move(e));
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("stack") && stacks.size() > 1) {
            stacks.pop_back();
        }
    }
    if (r.hasError()) { error = QStringLiteral("Broken OpenRaster file (stack.xml: %1): %2").arg(r.errorString(), path); return false; }
    if (w <= 0 || h <= 0 || std::int64_t(w) * h > TIEBitmap::MaxPixels || w > TIEBitmap::MaxSide || h > TIEBitmap::MaxSide) {
        error = QStringLiteral("Unusable image size in %1").arg(path);
        return false;
    }
    // Every layer counts against the budget before any is decoded: the PNG sizes come from
    // the first bytes of each entry, read once however often the stack names it.
    {
        QHash<QString, std::int64_t> pixelsOf;  // -1: not a PNG, checked as it is decoded
        for (const Entry& e : found) pixelsOf.insert(e.src, -2);
        for (int rc = unzGoToFirstFile(uf); rc == UNZ_OK; rc = unzGoToNextFile(uf)) {
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            QByteArray name(qsizetype(std::min<ZPOS64_T>(info.size_filename, 65535)) + 1, '\0');
            if (unzGetCurrentFileInfo64(uf, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK) break;
            const auto it = pixelsOf.find(QString::fromUtf8(name.constData()));
            if (it == pixelsOf.end() || it.value() != -2) continue;
            it.value() = -1;
            if (unzOpenCurrentFile(uf) != UNZ_OK) continue;
            QByteArray head(33, '\0');
            const int n = unzReadCurrentFile(uf, head.data(), unsigned(head.size()));
            unzCloseCurrentFile(uf);
            if (n == head.size() && head.startsWith("\x89PNG\r\n\x1a\n") && head.mid(12, 4) == "IHDR") {
                const std::int64_t pw = qFromBigEndian<quint32>(head.constData() + 16);
                const std::int64_t ph = qFromBigEndian<quint32>(head.constData() + 20);
                it.value() = pw * ph;
                if (pw * ph > mostLayerPixels(w, h)) {
                    error = farTooLarge(it.key(), pw, ph, w, h, path);
                    return false;
                }
            }
        }
        std::int64_t sum = 0;
        for (const Entry& e : found) {
            const std::int64_t pixels = pixelsOf.value(e.src);
            if (pixels == -2) { error = QStringLiteral("Broken OpenRaster file (layer %1): %2").arg(e.src, path); return false; }
            sum += std::max<std::int64_t>(0, pixels);
            if (pixels > TIEBitmap::MaxPixels || sum > MaxTotalPixels) {
                error = QStringLiteral("The layers of %1 are too large together").arg(path);
                return false;
            }
        }
    }
    std::vector<TIEOraLayer> out;
    out.reserve(found.size());
    std::int64_t totalPixels = 0;
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        // A layer's entry may hold what its own size needs, within the pixels left to the
        // file: a PNG's size is in its header chunk, another picture's is read from its
        // first bytes by its decoder.
        bool pixelsTooMany = false;
        QSize declared;  // set when the layer declares far more than the picture shows
        QString why;
        const auto budget = [&](const QByteArray& head) -> qint64 {
            const std::int64_t left = std::min(TIEBitmap::MaxPixels, MaxTotalPixels - totalPixels);
            if (isPngHead(head)) {
                const qint64 pw = qFromBigEndian<quint32>(head.constData() + 16);
                const qint64 ph = qFromBigEndian<quint32>(head.constData() + 20);
                if (pw * ph > mostLayerPixels(w, h)) {
                    declared = QSize(int(std::min<qint64>(pw, std::numeric_limits<int>::max())),
                                     int(std::min<qint64>(ph, std::numeric_limits<int>::max())));
                    return 0;
                }
                if (pw * ph > left) {
                    pixelsTooMany = true;
                    return 0;
                }
                return pngBudgetOf(head);
            }
            // Another picture must say what it is and how large in its first bytes: anything
            // else is no layer, whatever it inflates to.
            QByteArray copy = head;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const QByteArray format = reader.format();
            if (format.isEmpty()) {
                why = QStringLiteral("not a picture");
                return -1;
            }
            // An SVG picture is read whole to be sized, the pictures it holds decoded with it.
            if (QString damaged; format.startsWith("svg") && !TPngChunks::Fit(head, &damaged)) {
                why = damaged;
                return -1;
            }
            const QSize size = reader.size();
            if (!size.isValid() || size.isEmpty()) {
                why = QStringLiteral("a %1 picture whose size is not in its first %2 bytes")
                          .arg(QString::fromLatin1(format).toUpper())
                          .arg(MaxOtherHead);
                return -1;
            }
            if (std::int64_t(size.width()) * size.height() > mostLayerPixels(w, h)) {
                declared = size;
                return 0;
            }
            if (std::int64_t(size.width()) * size.height() > left) {
                pixelsTooMany = true;
                return 0;
            }
            return otherBudget(size.width(), size.height());
        };
        const QByteArray png = readEntry(uf, it->src, pngBudget(TIEBitmap::MaxSide, TIEBitmap::MaxSide), ok, &tooLarge, budget);
        if (declared.isValid()) {
            error = farTooLarge(it->src, declared.width(), declared.height(), w, h, path);
            return false;
        }
        if (pixelsTooMany) {
            error = QStringLiteral("The layers of %1 are too large together").arg(path);
            return false;
        }
        if (tooLarge) {
            error = QStringLiteral("Broken OpenRaster file (layer %1 is larger than its pixels): %2").arg(it->src, path);
            return false;
        }
        if (!ok) {
            error = why.isEmpty() ? QStringLiteral("Broken OpenRaster file (layer %1): %2").arg(it->src, path)
                                  : QStringLiteral("Broken OpenRaster file (layer %1 is %2): %3").arg(it->src, why, path);
            return false;
        }
        if (QString scans; !TJpegScans::Fit(png, &scans)) {
            error = QStringLiteral("Broken OpenRaster file (layer %1: %2): %3").arg(it->src, scans, path);
            return false;
        }
        // A picture that holds PNG streams (an icon) hands them to the PNG decoder too.
        if (QString damaged; !TPngChunks::Fit(png, &damaged)) {
            error = QStringLiteral("Broken OpenRaster file (layer %1: %2): %3").arg(it->src, damaged, path);
            return false;
        }
        QBuffer buffer;
        buffer.setData(png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!size.isValid() || std::int64_t(size.width()) * size.height() > TIEBitmap::MaxPixels) {
            error = QStringLiteral("Broken OpenRaster file (layer %1): %2").arg(it->src, path);
            return false;
        }
        totalPixels += std::int64_t(size.width()) * size.height();
        if (totalPixels > MaxTotalPixels) {
            error = QStringLiteral("The layers of %1 are too large together").arg(path);
            return false;
        }
        QImage img;
        if (!reader.read(&img) || !it->layer.Bitmap.AssignImage(img)) {
            error = QStringLiteral("Broken OpenRaster file (layer %1): %2").arg(it->src, path);
            return false;
        }
        if (it->layer.Bitmap.PixelFormat() == ie8g) {
            // Layers are colour; a grey PNG layer is widened.
            QImage rgb = img.convertToFormat(QImage::Format_RGB32);
            if (!it->layer.Bitmap.AssignImage(rgb)) {
                error = QStringLiteral("Broken OpenRaster file (layer %1): %2").arg(it->src, path);
                return false;
            }
        }
        out.push_back(std::move(it->layer));
    }
    width = w;
    height = h;
    layers = std::move(out);
    return true;
}
