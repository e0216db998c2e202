#pragma once
#include "TActionBasic.h"

// The page action of colour twisting (type 11): it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionTwister : public TActionBasic {
public:
    TActionTwister(TImageContainer* container, TDataKeeper* keeper);
    ~TActionTwister() override;
    QString ClassName() const override { return QStringLiteral("TActionTwister"); }
};
