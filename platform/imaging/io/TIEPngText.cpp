/*
 * Reads and rewrites the text chunks of a PNG held in memory, without decoding the picture. One
 * chunk walker serves both directions: it checks the signature, bounds each chunk and hands it to
 * a callback, which either collects keys and values or copies chunks to a new stream. Reading
 * inflates compressed text against a budget shared by the whole file; writing leaves text
 * uncompressed and computes a fresh CRC for each chunk it builds. The walker's result decides
 * whether anything collected is kept.
 */
#include "imaging/io/TIEPngText.h"

#include "imaging/io/TIEBoundedIO.h"

#include <QtEndian>
#include <array>

namespace {

const char Signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1A), '\n'};

// Table-driven CRC-32, one lookup for each byte. PNG runs it over the chunk type and data but not
// the length, so callers pass those two joined.
quint32 crc32Of(const QByteArray& typeAndData) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : typeAndData) c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Builds a complete chunk: big-endian length, type, data, CRC. The length counts the data alone,
// so a chunk with 5 data bytes says 5 and takes 17 bytes in the stream.
QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray out;
    char len[4];
    qToBigEndian<quint32>(quint32(data.size()), len);
    out.append(len, 4);
    const QByteArray body = type + data;
    out.append(body);
    char crc[4];
    qToBigEndian<quint32>(crc32Of(body), crc);
    out.append(crc, 4);
    return out;
}

enum class Walk { NotPng, Damaged, Whole };

// Hands fn each chunk up to and including IEND, or until fn returns false. Damaged when the
// stream ends, or a chunk runs past its end, before IEND: the file was cut or its lengths
// are wrong.
template <typename Fn>
Walk forEachChunk(const QByteArray& png, Fn fn) {
    if (png.size() < 8 || memcmp(png.constData(), Signature, 8) != 0) return Walk::NotPng;
    qsizetype pos = 8;
    // Twelve bytes are the smallest chunk: length, type and CRC around no data. The condition also
    // keeps the subtraction in the next check from going negative.
    while (pos + 12 <= png.size()) {
        const quint32 len = qFromBigEndian<quint32>(png.constData() + pos);
        if (len > quint32(png.size() - pos - 12)) return Walk::Damaged;
        const QByteArray type = png.mid(pos + 4, 4);
        // A callback that stops early also gives Whole, so a caller that stops because of an error
        // has to remember that itself, as Read does with tooLarge.
        if (!fn(pos, type, png.mid(pos + 8, len), qsizetype(len) + 12) || type == "IEND") return Walk::Whole;
        pos += qsizetype(len) + 12;
    }
    return Walk::Damaged;
}

}  // namespace

bool TIEPngText::Read(const QByteArray& png, QStringList& keys, QStringList& values, QString* error) {
    keys.clear();
    values.clear();
    qint64 inflated = 0;
    bool tooLarge = false;
    // zlib data in a chunk, within what is left of the budgets; damaged data gives nothing.
    auto inflate = [&](const QByteArray& z) -> QByteArray {
        QByteArray out;
        // The file budget shrinks with each text inflated: after 12 MB, the next chunk may give 4
        // MB, not 8.
        const qint64 limit = std::min(MaxChunkText, MaxFileText - inflated);
        const TIEBoundedIO::Result r = TIEBoundedIO::Inflate(z.constData(), z.size(), limit, out);
        if (r == TIEBoundedIO::TooLarge) tooLarge = true;
        if (r != TIEBoundedIO::Ok) return {};
        inflated += out.size();
        return out;
    };
    const Walk walk = forEachChunk(png, [&](qsizetype, const QByteArray& type, const QByteArray& data, qsizetype) {
        const qsizetype nul = data.indexOf('\0');
        // Without a NUL, or with an empty key before it, a chunk is no usable text and is passed
        // over.
        if (nul <= 0) return type != "IEND";
        const QString key = QString::fromLatin1(data.left(nul));
        if (type == "tEXt") {
            keys << key;
            values << QString::fromLatin1(data.mid(nul + 1));
        } else if (type == "zTXt" && nul + 2 <= data.size()) {
            keys << key;
            values << QString::fromLatin1(inflate(data.mid(nul + 2)));
        } else if (type == "iTXt" && nul + 3 <= data.size()) {
            // After the key's NUL come the compression flag, the method byte, the language tag and
            // the translated keyword, the last two each ended by a NUL; the text is what remains.
            const bool compressed = data[nul + 1] != 0;
            const qsizetype langEnd = data.indexOf('\0', nul + 3);
            const qsizetype transEnd = langEnd < 0 ? -1 : data.indexOf('\0', langEnd + 1);
            if (transEnd >= 0) {
                const QByteArray text = data.mid(transEnd + 1);
                keys << key;
                values << QString::fromUtf8(compressed ? inflate(text) : text);
            }
        }
        return !tooLarge && type != "IEND";
    });
    if (tooLarge || walk == Walk::Damaged) {
        keys.clear();
        values.clear();
        if (error)
            *error = tooLarge ? QStringLiteral("A text chunk of the PNG file is too large")
                              : QStringLiteral("The PNG file is damaged (it ends inside a chunk or before its end chunk)");
        return false;
    }
    return walk == Walk::Whole;
}

QByteArray TIEPngText::Replace(const QByteArray& png, const QStringList& keys, const QStringList& values) {
    QByteArray out(Signature, 8);
    bool placed = false;
    const Walk walk = forEachChunk(png, [&](qsizetype pos, const QByteArray& type, const QByteArray&, qsizetype size) {
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") return true;
        if (type == "IDAT" && !placed) {
            for (int i = 0; i < keys.size(); ++i) {
                const QString value = i < values.size() ? values[i] : QString();
                // PNG allows keywords of at most 79 bytes.
                QByteArray key = keys[i].toLatin1().left(79);
                // Text that survives the round trip through Latin-1 fits tEXt; otherwise iTXt
                // carries it as UTF-8. The five zero bytes there end the key, say uncompressed
                // with method 0, and leave language and translated keyword empty.
                const bool latin1 = QString::fromLatin1(value.toLatin1()) == value;
                if (latin1)
                    out.append(chunk("tEXt", key + '\0' + value.toLatin1()));
                else
                    out.append(chunk("iTXt", key + QByteArray("\0\0\0\0\0", 5) + value.toUtf8()));
            }
            placed = true;
        }
        // The chunk is copied whole with its length and CRC, so nothing needs recomputing.
        out.append(png.mid(pos, size));
        return true;
    });
    // A file cut short or with a chunk running past its end would come back cut further.
    return walk == Walk::Whole && placed ? out : QByteArray();
}
