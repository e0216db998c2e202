#pragma once
#include "vcl/TColor.h"
#include "vcl/TThread.h"

#include <QPoint>
#include <array>
#include <atomic>
#include <vector>

class QLabel;
class QWidget;
class TImageContainer;
struct TAnalyzeData;

// The analysis dialog's worker ("AnalyzeThread"): every 100 ms it takes the newest pointer
// request and computes the histograms or colour profiles of the row and the column under
// the pointer, then draws them on the user-interface thread.
class TAnalyzeThread : public TThread {
public:
    TAnalyzeThread(bool createSuspended, TAnalyzeData* data, TImageContainer* container, QWidget* form);
    ~TAnalyzeThread() override;

    struct TProfile {
        int Red = 0, Green = 0, Blue = 0;
    };

    TImageContainer* Container = nullptr;
    TAnalyzeData* Data = nullptr;
    QWidget* Form = nullptr;
    const TColor ChannelColors[4] = {TColor(0), TColor(0xFF), TColor(0x8000), TColor(0xFF0000)};
    std::vector<TProfile> ProfileH;
    std::vector<TProfile> ProfileV;
    unsigned ProfileHMax = 0;
    unsigned ProfileVMax = 0;
    // 256 bins of intensity, red, green, blue counts.
    std::array<std::array<unsigned, 4>, 256> HistoH{};
    std::array<std::array<unsigned, 4>, 256> HistoV{};
    unsigned HistoHMax[4] = {0, 0, 0, 0};
    unsigned HistoVMax[4] = {0, 0, 0, 0};
    // The curves last drawn, per channel (intensity, red, green, blue), start point first.
    std::array<std::vector<QPoint>, 4> HorzCurves;
    std::array<std::vector<QPoint>, 4> VertCurves;
    // Requests taken so far.
    std::atomic<int> Passes{0};

    void calculateHistogramXY(int x, int y);
    void drawHistogramXY();
    void calculateProfileXY(int x, int y);
    void drawProfileHorVert();

protected:
    void Execute() override;

private:
    int m_width = 0;
    int m_height = 0;
};
