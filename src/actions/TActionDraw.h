#pragma once
#include "TActionBasic.h"

// The page action of draw (type 1): it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionDraw : public TActionBasic {
public:
    TActionDraw(TImageContainer* container, TDataKeeper* keeper);
    ~TActionDraw() override;
    QString ClassName() const override { return QStringLiteral("TActionDraw"); }
};
