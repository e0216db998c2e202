#pragma once
#include "TAssistorBasic.h"
#include "vcl/TPoint.h"

// The figure of the quadrangle warp: an outer rectangle (blue) and an inner quadrangle
// (red), joined corner to corner by four links, with grips at the eight corners and at the
// quadrangle's edge midpoints. Corners run top-left, top-right, bottom-right, bottom-left.
// Built once; a refresh keeps it as the painter left it.
class TAssistorQuadRect : public TAssistorBasic {
public:
    TAssistorQuadRect(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper);

    QString ClassName() const override;
    void Create() override;
    void Refresh(TImageContainer* container) override;

    TPoint QuadPoints[4];
    TPoint RectPoints[4];
    TPoint LinkPoints[4][2];
    int QuadHandle = -99;
    int RectHandle = -99;
    int QuadGripHandles[4] = {-99, -99, -99, -99};
    int MidGripHandles[4] = {-99, -99, -99, -99};
    int RectGripHandles[4] = {-99, -99, -99, -99};
    int LinkHandles[4] = {-99, -99, -99, -99};
};
