#pragma once
#include "TActionBasic.h"

#include <QPointer>
#include <array>

class TImageEnVect;

// One figure of the special shapes: its points, their grips and the spline through them.
struct DPolyFigure {
    static constexpr int MaxPoints = 1024;
    static constexpr int MaxSplinePoints = 20480;

    DPolyFigure();

    std::array<int, MaxPoints> GripHandles{};
    int LastIndex = 1;
    int SelectedPoint = -1;
    bool Finished = false;
    // While the figure is drawn the point at LastIndex follows the pointer; a finished
    // closed figure keeps a copy of its first point behind its last.
    std::array<TPoint, MaxPoints> Points{};
    int SplineCount = 0;
    std::array<TPoint, MaxSplinePoints> SplinePoints{};
};

// A polyline, polygon or spline built point by point on the page, finished with a double
// click and then edited: single points and the whole figure can be dragged. The figure is
// a polyline object of the page's vector view with a grip box on every point.
class TActionBasicDPoly : public TActionBasic {
public:
    TActionBasicDPoly(TImageContainer* container, TDataKeeper* keeper);
    ~TActionBasicDPoly() override;
    QString ClassName() const override { return QStringLiteral("TActionBasicDPoly"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;
    void MouseDblClick(QObject* sender) override;
    bool Reset() override;

    // Makes the figure's object and record on the first press; false when they existed.
    bool createObject(bool showGrips);
    void showShape(bool showGrips);
    void showGrippy();

    TImageEnVect* View = nullptr;
    int FigureHandle = -99;
    DPolyFigure* Figure = nullptr;
    std::int16_t HoverCursor = 0;
    bool ClosedMode = false;
    bool SplineMode = false;
    bool EngineClosed = false;
    TkreShapeParams ShapeParams{};

protected:
    // The ID every object of this shape's figure carries.
    int objectId() const { return m_objectId; }
    int gripTolerance() const;
    void removeFigure();

private:
    int m_objectId = 0;
    QPointer<TImageEnVect> m_viewGuard;
};
