#pragma once
#include "TActionBasic.h"

// The page action of convolution (type 12); it shares the IPP filters' engine action and block: it selects its engine action once, when it is made, and
// owns the stroke shape the factory gives it; the engine does the pixel work.
class TActionConvolve : public TActionBasic {
public:
    TActionConvolve(TImageContainer* container, TDataKeeper* keeper);
    ~TActionConvolve() override;
    QString ClassName() const override { return QStringLiteral("TActionConvolve"); }
};
