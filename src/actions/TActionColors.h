#pragma once
#include "TActionBasic.h"

// The page action of colours (type 2): it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionColors : public TActionBasic {
public:
    TActionColors(TImageContainer* container, TDataKeeper* keeper);
    ~TActionColors() override;
    QString ClassName() const override { return QStringLiteral("TActionColors"); }
};
