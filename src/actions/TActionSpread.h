#pragma once
#include "TActionBasic.h"

// The page action of spreader (type 6): it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionSpread : public TActionBasic {
public:
    TActionSpread(TImageContainer* container, TDataKeeper* keeper);
    ~TActionSpread() override;
    QString ClassName() const override { return QStringLiteral("TActionSpread"); }
};
