#pragma once
#include "TAssistorBasic.h"

// The layer's stencil shown as a coloured, semi-transparent overlay at the stencil's
// position: one bitmap object whose opacity per pixel is the stencil's grey level. The
// object shares the stencil's bitmap, so the overlay must go (its owner deletes it)
// before that bitmap is freed or replaced.
class TAssistorStencil : public TAssistorBasic {
public:
    TAssistorStencil(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper);

    QString ClassName() const override;
    void Create() override;

    // The one stencil object; -99 (no object) while the layer has no stencil.
    int StencilHandle = -99;
};
