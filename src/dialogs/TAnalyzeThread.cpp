/*
 * Turns the newest pointer request into two plots, one for the image row and one for the image
 * column under the pointer. Execute polls the request flag, has a calculate method fill the bins
 * or profiles and their maxima on the worker thread, then passes the matching draw method to
 * Synchronize, because pixmaps and labels belong to the user-interface thread. Both steps share
 * the result arrays without a lock, so they rely on the drawing being over before the next
 * calculation starts.
 */
#include "TAnalyzeThread.h"

#include "TAnalyzeData.h"
#include "document/TImageContainer.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QThread>

#include <algorithm>

namespace {

constexpr QRgb kCream = 0xFFFFFBF0;   // 0xF0FBFF as a class-library colour

// A plot's picture of the label's size, filled with the cream background.
QPixmap blank(QLabel* plot) {
    // At least 4 x 4, so that a collapsed label still gives a pixmap that can be painted and the
    // plot size, taken as 2 less each way, stays positive.
    QPixmap p(plot->size().expandedTo(QSize(4, 4)));
    p.fill(QColor::fromRgb(kCream));
    return p;
}

void draw(QPainter& painter, const std::vector<QPoint>& points, TColor colour) {
    painter.setPen(QPen(TColorToQColor(colour), 1));
    if (points.size() > 1) painter.drawPolyline(points.data(), int(points.size()));
}

}  // namespace

// The image size is read once, here, and bounds every later access to Data->Rows; the rows must
// therefore keep at least this size while the thread lives. Without a container both sizes are 0
// and nothing is ever sampled.
TAnalyzeThread::TAnalyzeThread(bool createSuspended, TAnalyzeData* data, TImageContainer* container, QWidget* form)
    : TThread(createSuspended), Container(container), Data(data), Form(form) {
    m_width = container ? container->Width : 0;
    m_height = container ? container->Height : 0;
    ProfileH.resize(std::size_t(std::max(0, m_width)));
    ProfileV.resize(std::size_t(std::max(0, m_height)));
}

TAnalyzeThread::~TAnalyzeThread() {
    // The worker reads this object's arrays: it ends before they go.
    Terminate();
    WaitFor();
}

void TAnalyzeThread::Execute() {
    NameThreadForDebugging(QStringLiteral("AnalyzeThread"));
    while (!Terminated()) {
        QThread::msleep(100);
        // Asked again after the sleep, so that a thread told to stop meanwhile does not start
        // another pass.
        if (Terminated()) break;
        // The exchange clears the flag before the position is read: a request published later sets
        // it again and gets a pass of its own, while several requests within one sleep merge into
        // the newest.
        if (!Data || !Data->Changed.exchange(false, std::memory_order_acquire)) continue;
        const int mode = Data->Mode.load(std::memory_order_relaxed);
        const int x = Data->X.load(std::memory_order_relaxed), y = Data->Y.load(std::memory_order_relaxed);
        if (mode == 0) {
            calculateHistogramXY(x, y);
            Synchronize([this] { drawHistogramXY(); });
        } else if (mode == 1) {
            calculateProfileXY(x, y);
            Synchronize([this] { drawProfileHorVert(); });
        }
        ++Passes;
    }
}

// Counts are rebuilt from zero on each call. A position outside the image skips its row or column,
// which leaves those counts and maxima at 0.
void TAnalyzeThread::calculateHistogramXY(int x, int y) {
    for (auto& bin : HistoH) bin.fill(0);
    for (auto& bin : HistoV) bin.fill(0);
    std::fill(HistoHMax, HistoHMax + 4, 0u);
    std::fill(HistoVMax, HistoVMax + 4, 0u);
    if (!Data || !Data->Rows) return;
    const auto add = [](std::array<std::array<unsigned, 4>, 256>& histo, const std::uint8_t* p) {
        // The mean is cut to a whole number and is at most 765 / 3 = 255, so it always hits one of
        // the 256 bins. Bytes 10, 20 and 31 give 61 / 3 = 20.33, bin 20.
        ++histo[std::size_t((p[0] + p[1] + p[2]) / 3.0)][0];
        ++histo[p[2]][1];
        ++histo[p[1]][2];
        ++histo[p[0]][3];
    };
    if (y >= 0 && y < m_height)
        for (int i = 0; i < m_width; ++i) add(HistoH, Data->Rows[y] + 3 * i);
    if (x >= 0 && x < m_width)
        for (int j = 0; j < m_height; ++j) add(HistoV, Data->Rows[j] + 3 * x);
    for (int b = 0; b < 256; ++b)
        for (int c = 0; c < 4; ++c) {
            HistoHMax[c] = std::max(HistoHMax[c], HistoH[std::size_t(b)][std::size_t(c)]);
            HistoVMax[c] = std::max(HistoVMax[c], HistoV[std::size_t(b)][std::size_t(c)]);
        }
}

// Clears the old profiles first, so a pointer outside the image draws flat lines instead of the
// previous row or column.
void TAnalyzeThread::calculateProfileXY(int x, int y) {
    std::fill(ProfileH.begin(), ProfileH.end(), TProfile{});
    std::fill(ProfileV.begin(), ProfileV.end(), TProfile{});
    ProfileHMax = ProfileVMax = 0;
    if (!Data || !Data->Rows) return;
    if (y >= 0 && y < m_height)
        for (int i = 0; i < m_width; ++i) {
            const std::uint8_t* p = Data->Rows[y] + 3 * i;
            ProfileH[std::size_t(i)] = TProfile{p[2], p[1], p[0]};
            // One maximum serves all three colours, so their curves keep their true heights
            // relative to each other.
            ProfileHMax = std::max({ProfileHMax, unsigned(p[0]), unsigned(p[1]), unsigned(p[2])});
        }
    if (x >= 0 && x < m_width)
        for (int j = 0; j < m_height; ++j) {
            const std::uint8_t* p = Data->Rows[j] + 3 * x;
            ProfileV[std::size_t(j)] = TProfile{p[2], p[1], p[0]};
            ProfileVMax = std::max({ProfileVMax, unsigned(p[0]), unsigned(p[1]), unsigned(p[2])});
        }
}

void TAnalyzeThread::drawHistogramXY() {
    if (!Data || !Data->HorzPlot || !Data->VertPlot) return;
    for (auto& c : HorzCurves) c.clear();
    for (auto& c : VertCurves) c.clear();
    {
        QPixmap pix = blank(Data->HorzPlot);
        QPainter painter(&pix);
        const int H = pix.height() - 2;
        // Bin j is drawn at (j + 1) * step, after the start point at x = 1. A plot 258 wide has
        // step 1, which puts bin 0 at 1 and bin 255 at 256.
        const float step = float(pix.width() - 2) / 256.0f;
        for (int c = 0; c < 4; ++c) {
            if (!Data->Channels || !Data->Channels[c]) continue;
            // Each channel is stretched to the full height by its own maximum; the test keeps an
            // empty histogram from dividing by 0. With H = 100 and a maximum of 200, a count of 50
            // lies at y = 100 - 25 = 75.
            const float scale = HistoHMax[c] ? float(H) / float(HistoHMax[c]) : 0.0f;
            std::vector<QPoint>& pts = HorzCurves[std::size_t(c)];
            pts.emplace_back(1, H);
            for (int j = 0; j < 256; ++j)
                pts.emplace_back(int(float(j + 1) * step), H - int(float(HistoH[std::size_t(j)][std::size_t(c)]) * scale));
            draw(painter, pts, ChannelColors[c]);
        }
        // The painter must let go of the pixmap before the label takes it.
        painter.end();
        Data->HorzPlot->setPixmap(pix);
    }
    // The column's plot is turned on its side: counts grow leftwards from the right edge and bins
    // run from the bottom up.
    QPixmap pix = blank(Data->VertPlot);
    QPainter painter(&pix);
    const int W = pix.width() - 2, H = pix.height() - 2;
    const float step = float(H) / 256.0f;
    for (int c = 0; c < 4; ++c) {
        if (!Data->Channels || !Data->Channels[c]) continue;
        const float scale = HistoVMax[c] ? float(W) / float(HistoVMax[c]) : 0.0f;
        std::vector<QPoint>& pts = VertCurves[std::size_t(c)];
        pts.emplace_back(W, H);
        for (int j = 0; j < 256; ++j)
            pts.emplace_back(W - int(float(HistoV[std::size_t(j)][std::size_t(c)]) * scale), H - int(float(j + 1) * step));
        draw(painter, pts, ChannelColors[c]);
    }
    painter.end();
    Data->VertPlot->setPixmap(pix);
}

// Plots the three colours whatever the channel switches say; curve 0, intensity, is left empty.
void TAnalyzeThread::drawProfileHorVert() {
    if (!Data || !Data->HorzPlot || !Data->VertPlot) return;
    for (auto& c : HorzCurves) c.clear();
    for (auto& c : VertCurves) c.clear();
    const auto value = [](const TProfile& p, int c) { return c == 1 ? p.Red : c == 2 ? p.Green : p.Blue; };
    {
        QPixmap pix = blank(Data->HorzPlot);
        QPainter painter(&pix);
        const int H = pix.height() - 2;
        const float step = m_width > 0 ? float(pix.width() - 2) / float(m_width) : 0.0f;
        const float scale = ProfileHMax ? float(H) / float(ProfileHMax) : 0.0f;
        for (int c = 1; c <= 3; ++c) {
            std::vector<QPoint>& pts = HorzCurves[std::size_t(c)];
            pts.emplace_back(0, H);
            for (int i = 0; i < m_width; ++i)
                pts.emplace_back(int(float(i + 1) * step), H - int(float(value(ProfileH[std::size_t(i)], c)) * scale));
            draw(painter, pts, ChannelColors[c]);
        }
        painter.end();
        Data->HorzPlot->setPixmap(pix);
    }
    // Unlike the histogram's, this plot runs downwards, so that a point lies at the same relative
    // height as its image row; values grow leftwards from the right edge.
    QPixmap pix = blank(Data->VertPlot);
    QPainter painter(&pix);
    const int W = pix.width() - 2;
    const float step = m_height > 0 ? float(pix.height() - 2) / float(m_height) : 0.0f;
    const float scale = ProfileVMax ? float(W) / float(ProfileVMax) : 0.0f;
    for (int c = 1; c <= 3; ++c) {
        std::vector<QPoint>& pts = VertCurves[std::size_t(c)];
        pts.emplace_back(W, 0);
        for (int j = 0; j < m_height; ++j)
            pts.emplace_back(W - int(float(value(ProfileV[std::size_t(j)], c)) * scale), int(float(j + 1) * step));
        draw(painter, pts, ChannelColors[c]);
    }
    painter.end();
    Data->VertPlot->setPixmap(pix);
}
