#include "vcl/TPngChunks.h"

#include "vcl/TRegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

const char Signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1A), '\n'};

QByteArray signature() { return QByteArray::fromRawData(Signature, 8); }

// Follows the chunks of the stream whose signature starts at `start`, up to its end chunk
// or the end of the data. Chunk starts in `known` were followed to a good end before (in
// the same data, to the same end), so a walk that reaches one stops there; the starts it
// passes are added. False, with the reason, when a chunk runs past the end.
bool walk(QIODevice& device, qint64 start, qint64 size, QSet<qint64>* known, QString* why) {
    qint64 pos = start + 8;
    QList<qint64> passed;
    while (pos + 8 <= size) {
        if (known && known->contains(pos)) break;
        char header[8];
        if (!device.seek(pos) || device.read(header, 8) != 8) break;
        const quint32 length = qFromBigEndian<quint32>(header);
        const qint64 left = size - pos - 8;
        if (length > 0x7FFFFFFFu || qint64(length) + 4 > left) {
            if (why) {
                const QString what = start == 0 ? QStringLiteral("PNG file")
                                                : QStringLiteral("PNG picture at byte %1").arg(start);
                *why = QStringLiteral("The %1 is damaged (a chunk claims %2 bytes, more than the %3 left in the file)")
                           .arg(what)
                           .arg(length)
                           .arg(std::max<qint64>(0, left - 4));
            }
            return false;
        }
        if (known) passed.push_back(pos);
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        pos += 8 + qint64(length) + 4;
    }
    if (known)
        for (const qint64 p : passed) known->insert(p);
    return true;
}

// Every PNG stream inside the data: a signature followed by a header chunk. The data is
// searched in blocks that overlap by the length of what is looked for.
bool embeddedStreamsFit(QIODevice& device, qint64 size, QString* why) {
    constexpr qint64 Block = 1 << 20;
    const QByteArray sig = signature();
    constexpr qint64 Look = 16;  // the signature, a length and "IHDR"
    QSet<qint64> known;
    for (qint64 at = 0; at + Look <= size; at += Block) {
        if (!device.seek(at)) return true;
        const QByteArray block = device.read(std::min(Block + Look - 1, size - at));
        for (qsizetype i = block.indexOf(sig); i >= 0 && i + Look <= block.size(); i = block.indexOf(sig, i + 1)) {
            if (std::memcmp(block.constData() + i + 12, "IHDR", 4) != 0) continue;
            if (!walk(device, at + i, size, &known, why)) return false;
        }
    }
    return true;
}

// SVG pictures inside SVG pictures are checked this deep; deeper ones are refused.
constexpr int MostNesting = 4;

bool fits(QIODevice& device, const QString& folder, int depth, bool svgToo, QString* why);

// The pictures an SVG document's image elements name, as its reader takes them: the data of
// a "data:...;base64," reference (decoded as a picture of any format, an SVG one too), and
// any other reference as a file, relative to the document's folder (or the working folder
// for a document that is no file). A file that is there but no regular file is refused (a
// pipe would hold the reader up); one that is not there is the reader's to miss.
bool svgImagesFit(QIODevice& device, const QString& folder, int depth, QString* why) {
    if (!device.seek(0)) return true;
    // As the SVG reader reads it: names as they are written, whatever prefix they carry
    // and whether it was declared.
    QXmlStreamReader xml(&device);
    xml.setNamespaceProcessing(false);
    const auto named = [](QStringView name, QLatin1String local) {
        return name == local || (name.endsWith(local) && name.at(name.size() - local.size() - 1) == u':');
    };
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || !named(xml.qualifiedName(), QLatin1String("image")))
            continue;
        for (const QXmlStreamAttribute& a : xml.attributes()) {
            if (!named(a.qualifiedName(), QLatin1String("href"))) continue;
            const QString ref = a.value().toString();
            QString inner;
            if (ref.startsWith(QLatin1String("data"))) {
                const qsizetype at = ref.lastIndexOf(QLatin1String("base64,"));
                if (at < 0) continue;
                QByteArray data = QByteArray::fromBase64(ref.mid(at + 7).toLatin1());
                if (data.isEmpty()) continue;
                if (depth >= MostNesting) {
                    if (why) *why = QStringLiteral("The SVG file holds pictures nested more than %1 deep").arg(MostNesting);
                    return false;
                }
                QBuffer buffer(&data);
                buffer.open(QIODevice::ReadOnly);
                if (fits(buffer, QString(), depth + 1, true, &inner)) continue;
            } else {
                const QDir base(folder.isEmpty() ? QDir::currentPath() : folder);
                const QString path = QFileInfo(ref).isRelative() ? base.absoluteFilePath(ref) : ref;
                const QFileInfo info(path);
                if (ref.isEmpty() || !info.exists()) continue;
                if (!TRegularFile::IsRegular(path)) {
                    if (why) *why = QStringLiteral("The SVG file names %1, which is not a regular file").arg(path);
                    return false;
                }
                QFile file(path);
                // The reader takes no SVG file named this way.
                if (!file.open(QIODevice::ReadOnly) || fits(file, info.absolutePath(), depth + 1, false, &inner)) continue;
            }
            if (why) *why = QStringLiteral("The SVG file holds a damaged picture. %1").arg(inner);
            return false;
        }
    }
    // A document the XML reader cannot read is the SVG reader's to refuse.
    return true;
}

// Whether the first bytes are what the SVG reader takes as a document of its own.
bool looksLikeSvg(const QByteArray& head) {
    return head.contains("<?xml") || head.contains("<svg") || head.contains("<!--") || head.contains("<!DOCTYPE svg");
}

bool fits(QIODevice& device, const QString& folder, int depth, bool svgToo, QString* why) {
    if (device.isSequential()) return true;
    const qint64 start = device.pos();
    const qint64 size = device.size();
    struct Restore {
        QIODevice& d;
        qint64 at;
        ~Restore() { d.seek(at); }
    } restore{device, start};
    if (!device.seek(0)) return true;
    const QByteArray head = device.read(64);
    if (TPngChunks::IsPng(head)) return walk(device, 0, size, nullptr, why);
    if (TPngChunks::IsIconContainer(head)) return embeddedStreamsFit(device, size, why);
    if (svgToo && looksLikeSvg(head)) return svgImagesFit(device, folder, depth, why);
    return true;
}

}  // namespace

bool TPngChunks::IsPng(const QByteArray& head) { return head.startsWith(signature()); }

bool TPngChunks::IsIconContainer(const QByteArray& head) {
    if (head.startsWith("icns")) return true;
    // ICO and CUR: reserved 0, type 1 (icon) or 2 (cursor), at least one picture.
    if (head.size() < 6) return false;
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    return h[0] == 0 && h[1] == 0 && (h[2] == 1 || h[2] == 2) && h[3] == 0 && (h[4] | h[5]) != 0;
}

bool TPngChunks::Fit(QIODevice& device, QString* why) {
    const auto* file = qobject_cast<const QFile*>(&device);
    return fits(device, file ? QFileInfo(file->fileName()).absolutePath() : QString(), 0, true, why);
}

bool TPngChunks::Fit(const QByteArray& data, QString* why) {
    QByteArray copy = QByteArray::fromRawData(data.constData(), data.size());
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Fit(buffer, why);
}

bool TPngChunks::FileFits(const QString& path, QString* why) {
    // A pipe would block the open itself.
    if (!TRegularFile::IsRegular(path)) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    return Fit(file, why);
}
