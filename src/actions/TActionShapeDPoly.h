#pragma once
#include "TActionBasicDPoly.h"

// The special shape that paints its figure with the current brush, outlined or filled, as
// often as asked, until it is cleared.
class TActionShapeDPoly : public TActionBasicDPoly {
public:
    TActionShapeDPoly(TImageContainer* container, TDataKeeper* keeper);
    QString ClassName() const override { return QStringLiteral("TActionShapeDPoly"); }
    // code 0 outlined, 1 filled with the brush as border, any other filled without border.
    bool Apply(int code) override;
};
