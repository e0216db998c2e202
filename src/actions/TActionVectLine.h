#pragma once
#include "TActionBasic.h"

#include <array>

class TImageEnVect;

// The base of the stroke shapes dragged out as a figure before anything is painted: while
// the button is held the figure is a preview polyline on the page's vector view; at the
// release the preview goes and the shape hands the figure to the engine.
class TActionVectLine : public TActionBasic {
public:
    static constexpr int MaxPoints = 100000;

    TActionVectLine(TImageContainer* container, TDataKeeper* keeper);
    QString ClassName() const override { return QStringLiteral("TActionVectLine"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;
    TPoint* GetPolyPts(int& count) override;

    TImageEnVect* View = nullptr;
    bool AppendPoints = false;
    bool FirstMove = false;
    std::array<TPoint, MaxPoints> Points{};
    int PointCount = 0;
    TkreShapeParams ShapeParams{};
    // The engine shape of the figure (kreShape*); 0 for none. The engine holds one shape
    // for the whole process, so it is selected again at every press.
    int EngineShapeId = 0;

protected:
    void selectEngineShape() const;
    // The five option copies from the general options.
    void copyShapeOptions();
    // A visible preview polyline on the view's current layer, pen from the settings.
    int addPreviewObject();
    // StartPoint and EndPoint become the preview's bounds, and the preview goes.
    void removePreviewObject();
    void showPoints(const TPoint* points, int lastIndex);
};
