#pragma once
#include "TActionBasic.h"

// The page action of pixel shifting (type 3): it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionShift : public TActionBasic {
public:
    TActionShift(TImageContainer* container, TDataKeeper* keeper);
    ~TActionShift() override;
    QString ClassName() const override { return QStringLiteral("TActionShift"); }
};
