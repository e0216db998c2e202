/*
 * Drives a scanner through the SANE library, from listing devices to a finished bitmap. The
 * constructor starts SANE, Open obtains a device handle, and the option methods look up the mode
 * and resolution options by their SANE names and read or set them through that handle. Read then
 * blocks while it runs one to three frames, gathers them in a red, green, blue buffer and copies
 * that into the caller's bitmap. Cancel is meant for another thread: it shares an atomic flag with
 * Read, which tests it between blocks and frames.
 */
#include "TIESaneScanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

SANE_Handle handle(void* h) { return static_cast<SANE_Handle>(h); }

QString statusText(SANE_Status s) { return QString::fromUtf8(sane_strstatus(s)); }

} // namespace

// Falls back to the SANE name when vendor and model are both blank, so a chooser has something to
// show.
QString TIESaneDevice::Caption() const {
    const QString both = (Vendor + QLatin1Char(' ') + Model).trimmed();
    return both.isEmpty() ? Name : both;
}

TIESaneScanner::TIESaneScanner() {
    SANE_Int version = 0;
    m_started = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
}

// The order matters: a handle has to be closed before sane_exit, which ends the library and makes
// handles invalid.
TIESaneScanner::~TIESaneScanner() {
    Close();
    if (m_started) sane_exit();
}

QList<TIESaneDevice> TIESaneScanner::Devices() {
    QList<TIESaneDevice> out;
    if (!m_started) return out;
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices too, not only those attached to this machine.
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return out;
    // The list belongs to SANE and ends with a null pointer; its strings are copied because a
    // later sane_get_devices call or sane_exit may invalidate them.
    for (int i = 0; list[i]; ++i) {
        const SANE_Device* d = list[i];
        // Without a name a device could not be opened, so it is left out.
        if (!d->name) continue;
        out.push_back({QString::fromUtf8(d->name), QString::fromUtf8(d->vendor ? d->vendor : ""),
                       QString::fromUtf8(d->model ? d->model : ""), QString::fromUtf8(d->type ? d->type : "")});
    }
    return out;
}

// Closes the device held before trying the new one, so after a failure no device is open, not even
// the former one.
bool TIESaneScanner::Open(const QString& name, QString* error) {
    Close();
    if (!m_started) {
        if (error) *error = QStringLiteral("The scanner interface could not be started.");
        return false;
    }
    SANE_Handle h = nullptr;
    const SANE_Status s = sane_open(name.toUtf8().constData(), &h);
    if (s != SANE_STATUS_GOOD || !h) {
        if (error) *error = statusText(s);
        return false;
    }
    m_handle = h;
    return true;
}

void TIESaneScanner::Close() {
    if (m_handle) sane_close(handle(m_handle));
    // Clearing the handle makes a second Close harmless and lets the other methods see that no
    // device is open.
    m_handle = nullptr;
}

// Returns the index of an active option, or -1 when the device lacks it, has it inactive, or none
// is open. Callers look the index up anew for each call, since setting one option can change which
// others are active.
int TIESaneScanner::findOption(const char* name) const {
    if (!m_handle) return -1;
    // Counting starts at 1 because SANE reserves option 0 for the number of options. The null
    // descriptor past the last option ends the loop.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle(m_handle), i);
        if (!d) return -1;
        if (d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) return i;
    }
}

QStringList TIESaneScanner::Modes() const {
    QStringList out;
    const int i = findOption(SANE_NAME_SCAN_MODE);
    if (i < 0) return out;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle(m_handle), i);
    // The constraint is a union, so string_list may only be read once the constraint type says
    // that it is the member in use.
    if (d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return out;
    for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s) out << QString::fromUtf8(*s);
    return out;
}

QString TIESaneScanner::Mode() const {
    const int i = findOption(SANE_NAME_SCAN_MODE);
    if (i < 0) return QString();
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle(m_handle), i);
    if (d->type != SANE_TYPE_STRING || d->size <= 0 || d->size > 4096) return QString();
    // The extra zero byte keeps the text terminated even if the device fills the whole option
    // size.
    std::vector<char> buf(std::size_t(d->size) + 1, 0);
    if (sane_control_option(handle(m_handle), i, SANE_ACTION_GET_VALUE, buf.data(), nullptr) != SANE_STATUS_GOOD)
        return QString();
    return QString::fromUtf8(buf.data());
}

bool TIESaneScanner::SetMode(const QString& mode) {
    const int i = findOption(SANE_NAME_SCAN_MODE);
    if (i < 0) return false;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle(m_handle), i);
    QByteArray v = mode.toUtf8();
    // The option's size counts the terminating zero, so the text must be shorter: a size of 8
    // takes at most 7 bytes.
    if (d->size <= 0 || v.size() >= d->size) return false;
    // The buffer gets the option's full size because the backend may write the value it chose back
    // into it.
    v.resize(d->size);
    return sane_control_option(handle(m_handle), i, SANE_ACTION_SET_VALUE, v.data(), nullptr) == SANE_STATUS_GOOD;
}

int TIESaneScanner::Resolution() const {
    const int i = findOption(SANE_NAME_SCAN_RESOLUTION);
    if (i < 0) return 0;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle(m_handle), i);
    SANE_Word w = 0;
    // The size must be exactly one word, as the device writes that many bytes into w.
    if (d->size != sizeof(SANE_Word) ||
        sane_control_option(handle(m_handle), i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD)
        return 0;
    // Fixed-point words carry 16 fraction bits, so 19660800 stands for 300; other words are taken
    // as whole numbers.
    return d->type == SANE_TYPE_FIXED ? int(std::lround(SANE_UNFIX(w))) : int(w);
}

void TIESaneScanner::ResolutionRange(int& min, int& max) const {
    // Both stay 0 when there is no resolution option or it has neither a range nor a list, which
    // ProposedResolution relies on.
    min = max = 0;
    const int i = findOption(SANE_NAME_SCAN_RESOLUTION);
    if (i < 0) return;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle(m_handle), i);
    auto value = [&](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? int(std::lround(SANE_UNFIX(w))) : int(w); };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        // The lower end is raised to at least 1 and the upper end to at least the lower, so the
        // pair can be handed to std::clamp.
        min = std::max(1, value(d->constraint.range->min));
        max = std::max(min, value(d->constraint.range->max));
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        // In a SANE word list the first word is the count and the values follow it, hence the loop
        // from 1. The 4096 cap bounds the work if a device reports a huge count.
        const SANE_Int n = d->constraint.word_list[0];
        for (SANE_Int k = 1; k <= n && k <= 4096; ++k) {
            const int v = value(d->constraint.word_list[k]);
            // A min of 0 means that no value has been taken yet, so the first one replaces it.
            min = min == 0 ? v : std::min(min, v);
            max = std::max(max, v);
        }
    }
}

QList<int> TIESaneScanner::resolutionList() const {
    QList<int> out;
    const int i = findOption(SANE_NAME_SCAN_RESOLUTION);
    if (i < 0) return out;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle(m_handle), i);
    if (d->constraint_type != SANE_CONSTRAINT_WORD_LIST || !d->constraint.word_list) return out;
    const SANE_Int n = d->constraint.word_list[0];
    for (SANE_Int k = 1; k <= n && k <= 4096; ++k) {
        const SANE_Word w = d->constraint.word_list[k];
        const int v = d->type == SANE_TYPE_FIXED ? int(std::lround(SANE_UNFIX(w))) : int(w);
        if (v > 0) out << v;
    }
    return out;
}

int TIESaneScanner::ProposedResolution() const {
    int lo = 0, hi = 0;
    ResolutionRange(lo, hi);
    if (hi <= 0) return 0;
    const QList<int> list = resolutionList();
    const int current = Resolution();
    // A value outside what the device takes (some report their default in another unit)
    // is no proposal.
    if (list.isEmpty() ? current >= lo && current <= hi : list.contains(current)) return current;
    const int wanted = 300;
    // An empty list here means a range: 50 to 200 gives 200, and 100 to 1200 gives 300.
    if (list.isEmpty()) return std::clamp(wanted, lo, hi);
    int best = list.front();
    for (int v : list)
        if (std::abs(v - wanted) < std::abs(best - wanted)) best = v;
    return best;
}

bool TIESaneScanner::SetResolution(int dpi) {
    const int i = findOption(SANE_NAME_SCAN_RESOLUTION);
    if (i < 0 || dpi <= 0) return false;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle(m_handle), i);
    if (d->size != sizeof(SANE_Word)) return false;
    SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(double(dpi)) : SANE_Word(dpi);
    // The device may round the value it is given. The null last argument means this is not
    // reported, so call Resolution to learn what was set.
    return sane_control_option(handle(m_handle), i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
}

void TIESaneScanner::Cancel() {
    // The flag is set before sane_cancel so that a Read woken by the cancelled call already finds
    // it and answers rrCancelled instead of rrFailed.
    m_cancelled.store(true);
    if (m_handle) sane_cancel(handle(m_handle));
}

TIESaneScanner::TReadResult TIESaneScanner::Read(TIEBitmap& out, QString* error, std::atomic<double>* progress) {
    // Shared exit for failures: it ends the scan at the device, stores the reason, and picks the
    // result from the flag, so an error caused by Cancel counts as a cancellation.
    auto fail = [&](const QString& why) {
        if (m_handle) sane_cancel(handle(m_handle));
        if (error) *error = why;
        return m_cancelled.load() ? rrCancelled : rrFailed;
    };
    if (!m_handle) return fail(QStringLiteral("No scanner is open."));
    // Clears what a cancelled earlier read left behind.
    m_cancelled.store(false);

    // The picture as R, G, B rows from the top; three-pass scans fill one channel a frame.
    std::vector<std::uint8_t> rgb;
    int width = -1, height = -1;
    for (int frame = 0; frame < 3; ++frame) {
        if (m_cancelled.load()) return fail(QString());
        SANE_Status s = sane_start(handle(m_handle));
        if (s != SANE_STATUS_GOOD) return fail(s == SANE_STATUS_CANCELLED ? QString() : statusText(s));
        SANE_Parameters p{};
        s = sane_get_parameters(handle(m_handle), &p);
        if (s != SANE_STATUS_GOOD) return fail(statusText(s));
        // Grey and RGB frames hold the whole picture; red, green and blue frames each hold one
        // channel of it.
        const bool single = p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB;
        const bool pass = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
        if (!single && !pass) return fail(QStringLiteral("The scanner sends a picture format the program cannot read."));
        if (p.depth != 1 && p.depth != 8 && p.depth != 16)
            return fail(QStringLiteral("The scanner sends %1 bits a sample, which the program cannot read.").arg(p.depth));
        if (p.pixels_per_line <= 0 || p.pixels_per_line > TIEBitmap::MaxSide)
            return fail(QStringLiteral("The scanner reports a line of %1 pixels.").arg(p.pixels_per_line));
        const int channels = p.format == SANE_FRAME_RGB ? 3 : 1;
        // Counted in 64 bits to avoid overflow. Lines may be padded, so only too few bytes are
        // refused: 100 RGB pixels at 8 bits need 2400 bits, or 300 bytes.
        const std::int64_t needBits = std::int64_t(p.pixels_per_line) * channels * p.depth;
        if (std::int64_t(p.bytes_per_line) * 8 < needBits || p.bytes_per_line > (1 << 24))
            return fail(QStringLiteral("The scanner reports lines shorter than their pixels."));
        // A line count of -1 means the height is not known beforehand; maxLines then guards the
        // size while rows arrive.
        if (p.lines > 0 && std::int64_t(p.lines) * p.pixels_per_line > TIEBitmap::MaxPixels)
            return fail(QStringLiteral("The scanned picture would be too large."));
        if (p.lines == 0 || p.lines < -1) return fail(QStringLiteral("The scanner reports a picture without lines."));
        if (frame > 0 && (p.pixels_per_line != width || (p.lines > 0 && p.lines != height) || !pass))
            return fail(QStringLiteral("The scanner's frames differ in size."));
        width = p.pixels_per_line;
        const std::int64_t maxLines = TIEBitmap::MaxPixels / width;
        const int channel = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : p.format == SANE_FRAME_BLUE ? 2 : -1;

        // Blocks from sane_read need not end where a line ends, so bytes collect here until a line
        // is complete.
        std::vector<std::uint8_t> line(std::size_t(p.bytes_per_line));
        std::size_t filled = 0;
        int row = 0;
        auto sample = [&](int x, int c) -> std::uint8_t {
            const int index = x * channels + c;
            if (p.depth == 8) return line[std::size_t(index)];
            if (p.depth == 16) {
                // Copied out with memcpy because the bytes need not be aligned for a 16-bit read.
                // The scaling rounds to nearest: 65535 gives 255, 32768 gives 128.
                std::uint16_t v;
                std::memcpy(&v, &line[std::size_t(index) * 2], 2);
                return std::uint8_t((unsigned(v) * 255 + 32767) / 65535);
            }
            // One bit a sample: set means black.
            const int bit = (line[std::size_t(index) >> 3] >> (7 - (index & 7))) & 1;
            return bit ? 0 : 255;
        };
        std::vector<SANE_Byte> buffer(65536);
        for (;;) {
            SANE_Int got = 0;
            s = sane_read(handle(m_handle), buffer.data(), SANE_Int(buffer.size()), &got);
            if (s == SANE_STATUS_EOF) break;
            if (s != SANE_STATUS_GOOD) return fail(s == SANE_STATUS_CANCELLED ? QString() : statusText(s));
            if (got < 0 || got > SANE_Int(buffer.size())) return fail(QStringLiteral("The scanner sent a broken block."));
            // Cuts the block into lines. With 300-byte lines, a 700-byte block completes two and
            // leaves 100 bytes in line for the next block.
            for (SANE_Int k = 0; k < got;) {
                const std::size_t take = std::min<std::size_t>(line.size() - filled, std::size_t(got - k));
                std::memcpy(line.data() + filled, buffer.data() + k, take);
                filled += take;
                k += SANE_Int(take);
                if (filled < line.size()) continue;
                filled = 0;
                if (p.lines > 0 && row >= p.lines) continue; // surplus lines are dropped
                if (row >= maxLines) return fail(QStringLiteral("The scanned picture would be too large."));
                const std::size_t at = std::size_t(row) * width * 3;
                if (frame == 0) {
                    try {
                        // Doubling keeps the number of reallocations low when the height is
                        // unknown. The buffer may end up larger than the picture, so height, not
                        // its size, tells how many rows count.
                        if (rgb.size() < at + std::size_t(width) * 3) rgb.resize(std::max(rgb.size() * 2, at + std::size_t(width) * 3));
                    } catch (const std::bad_alloc&) {
                        return fail(QStringLiteral("Not enough memory for the scanned picture."));
                    }
                } else if (at + std::size_t(width) * 3 > rgb.size()) {
                    return fail(QStringLiteral("The scanner's frames differ in size."));
                }
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* px = &rgb[at + std::size_t(x) * 3];
                    // A colour pass writes its own channel only, leaving what earlier frames
                    // stored in the other two.
                    if (channel >= 0) px[channel] = sample(x, 0);
                    else if (channels == 1) px[0] = px[1] = px[2] = sample(x, 0);
                    else for (int c = 0; c < 3; ++c) px[c] = sample(x, c);
                }
                ++row;
                // The fraction is that of the current frame, so it starts over with each pass of a
                // three-pass scan.
                if (progress) progress->store(p.lines > 0 ? double(row) / p.lines : -1.0);
            }
            if (m_cancelled.load()) return fail(QString());
        }
        // Tested again after the frame's end, so that a cancelled scan is not taken for a complete
        // one or reported as a short one.
        if (m_cancelled.load()) return fail(QString());
        if (p.lines > 0 && row < p.lines)
            return fail(QStringLiteral("The scanner stopped after %1 of %2 lines.").arg(row).arg(p.lines));
        if (row == 0) return fail(QStringLiteral("The scanner sent no lines."));
        // Compares the rows really received, which also covers frames whose height was not
        // announced.
        if (frame > 0 && row != height) return fail(QStringLiteral("The scanner's frames differ in size."));
        height = row;
        if (p.last_frame || single) break;
        if (frame == 2) return fail(QStringLiteral("The scanner sent more frames than a picture has."));
    }
    // SANE wants sane_cancel after a successful scan as well, to bring the device back to idle
    // before the next one.
    sane_cancel(handle(m_handle));

    // Built in a local bitmap and moved out at the end, so the caller's picture is untouched on
    // failure.
    TIEBitmap result;
    if (!result.Allocate(width, height, ie24RGB)) return fail(QStringLiteral("The scanned picture would be too large."));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* dst = result.ScanLine(y);
        const std::uint8_t* src = &rgb[std::size_t(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            // The bitmap stores blue first, so red and blue change places: 10, 20, 30 in the
            // buffer becomes 30, 20, 10.
            dst[x * 3] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3];
        }
    }
    out = std::move(result);
    if (error) error->clear();
    return rrOk;
}
