/*
 * Counts how often each value occurs in a bitmap's channels and draws the counts as overlaid
 * curves. Attaching a bitmap or calling Update refills the shared count table and schedules a
 * repaint; painting reads only that table, never the pixels. Changes to the pixels or the mask
 * therefore show only after another Update.
 */
#include "imaging/widgets/TIEHistogramBox.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
// Any value other than the three colour flags, combinations included, lands in the grey row 3.
int slot(TIEHistogramKindFlag c) { return c == hkRed ? 0 : c == hkGreen ? 1 : c == hkBlue ? 2 : 3; }
}  // namespace

TIEHistogramBox::TIEHistogramBox(QWidget* parent) : QWidget(parent) {
    // Qt no longer erases the background, so paintEvent must fill the whole box itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 32);
}

TIEHistogramBox::~TIEHistogramBox() = default;

// The pointer is kept for later Update calls, so detach the bitmap before it is destroyed.
void TIEHistogramBox::AttachBitmap(const TIEBitmap* bitmap) {
    m_bitmap = bitmap;
    Update();
}

// No recount is needed, since Update fills all four rows whatever the kind.
void TIEHistogramBox::SetHistogramKind(TIEHistogramKind kind) {
    m_kind = kind;
    update();
}

const std::array<std::int64_t, 256>& TIEHistogramBox::Histogram(TIEHistogramKindFlag channel) const {
    return m_counts[std::size_t(slot(channel))];
}

void TIEHistogramBox::Update() {
    for (auto& c : m_counts) c.fill(0);
    const TIEBitmap* b = m_bitmap;
    // A mask of another format or size is ignored, which keeps m[x] within its row.
    const TIEBitmap* mask = m_mask && b && m_mask->PixelFormat() == ie8g && m_mask->Width() == b->Width() &&
                                    m_mask->Height() == b->Height()
                                ? m_mask
                                : nullptr;
    if (b && !b->IsEmpty()) {
        if (b->PixelFormat() == ie24RGB) {
            for (int y = 0; y < b->Height(); ++y) {
                const std::uint8_t* p = b->ScanLine(y);
                const std::uint8_t* m = mask ? mask->ScanLine(y) : nullptr;
                for (int x = 0; x < b->Width(); ++x, p += 3) {
                    if (m && !m[x]) continue;
                    // Pixels are stored blue, green, red. The grey weights below sum to 65536, so
                    // white gives exactly 255 and the index stays in range.
                    ++m_counts[2][p[0]];
                    ++m_counts[1][p[1]];
                    ++m_counts[0][p[2]];
                    // Fixed-point 0.299 R + 0.587 G + 0.114 B, rounded.
                    ++m_counts[3][(p[2] * 19595 + p[1] * 38470 + p[0] * 7471 + 32768) >> 16];
                }
            }
        } else if (b->PixelFormat() == ie8g) {
            for (int y = 0; y < b->Height(); ++y) {
                const std::uint8_t* p = b->ScanLine(y);
                for (int x = 0; x < b->Width(); ++x) {
                    ++m_counts[3][p[x]];
                    ++m_counts[0][p[x]];
                    ++m_counts[1][p[x]];
                    ++m_counts[2][p[x]];
                }
            }
        }
    }
    update();
}

void TIEHistogramBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::gray);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const struct {
        TIEHistogramKindFlag flag;
        QColor colour;
    } curves[] = {{hkGray, Qt::black}, {hkRed, Qt::red}, {hkGreen, QColor(0, 160, 0)}, {hkBlue, Qt::blue}};
    // Starting at 1 avoids dividing by zero when nothing was counted.
    std::int64_t top = 1;
    for (const auto& c : curves)
        if (m_kind & c.flag) top = std::max(top, *std::max_element(Histogram(c.flag).begin(), Histogram(c.flag).end()));
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& c : curves) {
        if (!(m_kind & c.flag)) continue;
        const auto& h = Histogram(c.flag);
        QPainterPath path;
        for (int v = 0; v < 256; ++v) {
            // With an area 60 wide, value 51 lies 12 from the left; a count equal to top touches
            // the upper edge.
            const QPointF pt(area.left() + area.width() * v / 255.0, area.bottom() - area.height() * double(h[std::size_t(v)]) / double(top));
            if (v == 0) path.moveTo(pt);
            else path.lineTo(pt);
        }
        p.setPen(QPen(c.colour, 1));
        p.drawPath(path);
    }
}
