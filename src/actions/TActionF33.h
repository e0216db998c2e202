#pragma once
#include "TActionBasic.h"

// The page action of 3x3 filters (type 4): it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionF33 : public TActionBasic {
public:
    TActionF33(TImageContainer* container, TDataKeeper* keeper);
    ~TActionF33() override;
    QString ClassName() const override { return QStringLiteral("TActionF33"); }
};
