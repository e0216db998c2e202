#pragma once
#include "TActionBasic.h"

// The page action of compound filters (type 13): it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionCompound : public TActionBasic {
public:
    TActionCompound(TImageContainer* container, TDataKeeper* keeper);
    ~TActionCompound() override;
    QString ClassName() const override { return QStringLiteral("TActionCompound"); }
};
