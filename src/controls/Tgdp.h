#pragma once
#include "vcl/TColor.h"
#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QRgb>
#include <cstdint>
#include <optional>

class QPainter;
class QWidget;

// The drawing object behind every vector-drawn own control (button, check
// label, panel, slider, spin slider). It builds shapes in device pixels in one
// shared path, fills them with the brush the caller picks and outlines them
// with the pen. The exact geometry of the shapes is the look of the controls.
//
// Coordinates follow the drawing library the controls were designed for:
// integer coordinates are pixel centres, so a 1-pixel outline along x = 0
// covers exactly the first pixel column. Arc angles grow clockwise on screen.
class Tgdp {
public:
    // An integer rectangle {x, y, width, height} in device pixels.
    struct Rect {
        std::int32_t X = 0, Y = 0, Width = 0, Height = 0;
        bool operator==(const Rect&) const = default;
    };

    enum enBrushType : std::int32_t { gdpBrushNone = 0, gdpBrushSolid = 1, gdpBrushGradient = 2 };
    // The side that carries the rounded corners, a triangle's apex or an elbow's bar.
    enum enOrientation : std::int32_t { gdpLeft = 0, gdpUp = 1, gdpRight = 2, gdpDown = 3 };
    enum enPillType : std::int32_t {
        gdpPillNone = 0, gdpPillFull = 1, gdpPillLeft = 2, gdpPillRight = 3,
        gdpPillLeftOpen = 4, gdpPillRightOpen = 5
    };
    enum enRectShape : std::int32_t { gdpRectPlus = 0, gdpRectCross = 1, gdpRectDiamond = 2 };
    enum enCircularShape : std::int32_t { gdpCircLeft = 0 };
    enum enLcarsType : std::int32_t {
        gdpLcarsLeft = 0, gdpLcarsUp = 1, gdpLcarsRight = 2, gdpLcarsDown = 3,
        gdpLcarsLR = 4, gdpLcarsUD = 5, gdpLcarsFrame = 6
    };

    struct gdpPillData {
        std::int32_t pillType = gdpPillNone;
        std::int32_t innerType = gdpPillNone;   // gdpPillNone: no inner pill
        std::int32_t innerLeft = 0;             // offset from the main rectangle's left edge
        std::int32_t innerWidth = 0;
        std::int32_t innerInset = 0;            // from the main rectangle's top and bottom
        TColor innerPenColor = clNone;          // clNone: no outline, and the inner pill is clipped to the main one
        TColor innerBrushColor = clNone;
    };

    struct gdpLcarsData {
        std::int32_t type = gdpLcarsLeft;
        std::int32_t outerRadius = 0;
        std::int32_t innerRadius = 0;
        TColor color = clNone;                  // bar or frame fill; clNone: not filled
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;   // bar thicknesses
    };

    struct gdpGradientData {
        bool penInset = false;
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        TColor startColor = clBlack;
        TColor endColor = clBlack;
        std::int32_t mode = 0;   // 0 horizontal, 1 vertical, 2 forward diagonal, 3 backward diagonal
    };

    // A path of lines and arcs grouped in figures; joins the end of each
    // element to the start of the next within a figure. Fill mode alternate.
    class Path {
    public:
        Path() { Reset(); }
        void StartFigure() { m_open = false; }
        void AddLine(double x1, double y1, double x2, double y2);
        // The part of the oval inscribed in the box from `start` degrees,
        // running `sweep` degrees; angles clockwise on screen, 0 = rightwards.
        void AddArc(double x, double y, double w, double h, double start, double sweep);
        void Reset();
        bool IsEmpty() const { return m_path.isEmpty(); }
        const QPainterPath& Painter() const { return m_path; }

    private:
        void joinTo(const QPointF& p);
        void shortenLastLineTo(const QPointF& p);
        QPainterPath m_path;
        bool m_open = false;
    };

    // Builds the font, pen (white, width 1) and black solid brush when a font is given.
    explicit Tgdp(const QFont* font, TColor fontColor = clBlack);
    virtual ~Tgdp();
    Tgdp(const Tgdp&) = delete;
    Tgdp& operator=(const Tgdp&) = delete;

    // Surface of one paint. Raises EGDIPlusError when the painter is missing or inactive.
    void SetGraphics(QPainter* painter);
    void ReleaseGraphics();
    QPainter* Graphics() const { return m_graphics; }
    // 2, 4 or 5 switch anti-aliasing on, anything else off.
    void SetSmoothingMode(int mode);
    // 3, 4 or 5 switch anti-aliased text on, anything else off.
    void SetTextRenderingHint(int hint);

    void SetGraphicsPath();
    void SetPen(TColor color, int width);
    void SetSolidBrush(TColor color);
    void SetTextBrush(TColor color);
    void SetGradientBrush(const gdpGradientData* data);
    // Bold and italic are kept, underline and strike-out dropped. A family that
    // is not installed is drawn in the system's sans-serif family.
    void SetFont(const QFont* font, TColor fontColor = clBlack);

    // Opaque 0xFFRRGGBB; clNone becomes black, system colours are resolved.
    static QRgb gdpTColor(TColor color);
    // Shrinks a rectangle so that a centred outline of the pen's width stays inside it.
    void gdpRectCorr(Rect* rect) const;
    static Rect ControlRectangle(const QWidget* control, bool relative, int left, int top, int right, int bottom);

    void gdpRRPath(Path& path, Rect rect, int radius) const;
    void gdpHRPath(Path& path, Rect rect, int radius, std::int32_t orientation, bool forward) const;
    void gdpCreatePillPath(Path& path, Rect rect, std::int32_t pillType) const;
    void gdpFillPath(const Path& path, std::int32_t brushType);
    void gdpFillPath(const Path& path, const QBrush* brush);

    void DrawRect(Rect rect, std::int32_t brushType);
    void DrawEllipse(Rect rect, std::int32_t brushType);
    void DrawRoundRect(Rect rect, int radius, std::int32_t brushType);
    void DrawHalfRoundRect(Rect rect, int radius, std::int32_t brushType, std::int32_t orientation, bool closeSide);
    void DrawTriangle(Rect rect, std::int32_t orientation, std::int32_t brushType);
    void DrawPill(Rect rect, std::int32_t brushType, gdpPillData data);
    void DrawLcars(Rect rect, std::int32_t brushType, gdpLcarsData data);
    void DrawInrectShape(Rect rect, std::int32_t shape, bool penInset);
    void DrawCircularShape(Rect rect, std::int32_t shape, std::int32_t brushType);
    // Draws text with the layout's top-left corner at (x, y); no wrapping or clipping.
    void DrawTextA(int x, int y, const QString& text);

    TColor PenColor() const { return m_penColor; }
    TColor BrushColor() const { return m_brushColor; }
    TColor TextColor() const { return m_textColor; }
    int PenWidth() const { return m_penWidth; }
    int PenLowX() const { return m_penLowX; }
    int PenLowY() const { return m_penLowY; }
    int PenHighX() const { return m_penHighX; }
    int PenHighY() const { return m_penHighY; }
    const Path& SharedPath() const { return m_path; }
    // The font text is drawn with, after any substitution; empty before SetFont.
    std::optional<QFont> Font() const { return m_font; }

private:
    void gdpDrawDoubleRR(Rect rect, std::int32_t brushType, const gdpLcarsData& data);
    const QBrush* brushOf(std::int32_t brushType) const;
    void outline(const QPainterPath& path);
    void outline(const QPainterPath& path, const QPen& pen);
    bool hasPen() const { return m_penColor != clNone; }

    QPainter* m_graphics = nullptr;
    TColor m_penColor = clNone;
    TColor m_brushColor = clBlack;
    TColor m_textColor = clBlack;
    TColor m_gradStartColor = clBlack;
    TColor m_gradEndColor = clBlack;
    std::optional<QPen> m_pen;
    std::optional<QBrush> m_solidBrush;
    std::optional<QBrush> m_gradientBrush;
    std::int32_t m_penWidth = 0;
    float m_penHalf = 0.0f;
    std::int32_t m_penLowX = 0, m_penLowY = 0, m_penHighX = 0, m_penHighY = 0;
    Path m_path;
    std::optional<QFont> m_font;
    std::optional<QBrush> m_textBrush;
};
