#pragma once
#include "TActionBasic.h"

// The page action of IPP filters (type 10): it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionFilterIpp : public TActionBasic {
public:
    TActionFilterIpp(TImageContainer* container, TDataKeeper* keeper);
    ~TActionFilterIpp() override;
    QString ClassName() const override { return QStringLiteral("TActionFilterIpp"); }
};
