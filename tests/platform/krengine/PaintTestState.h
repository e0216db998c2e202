#pragma once
// The engine is one global state: every painting test starts from the same
// plain brush, blocks and render switches, whatever an earlier test left.
#include <krengine.h>

#include <cstring>

inline void resetPaintState()
{
    kreInit();
    kreSetAction(kreActionDraw);
    for (int slot = 8; slot >= 0; --slot) {
        kreSelectBrush(slot);
        kreSetBrush(kbtNeon);
        TkreBrushCommon* c = kreGetBrushCommon();
        std::memset(reinterpret_cast<unsigned char*>(c) + 4, 0, sizeof(TkreBrushCommon) - 4);
        c->Size = 9;
        c->Capacity = 100;
        c->Step = 1;
        c->GradientStep = 1.0f;
        c->PrimaryColor = 0x0000FF;   // red
        c->SecondaryColor = 0xFF0000; // blue
        c->PolyColor = 0x00FF00;      // green
        auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
        neon->FallofIndex = 0;
        neon->LinearValue = 100;      // a hard round tip
        neon->TrigonometricValue = 50;
        kreSetSizeEnvelope(u"");
        kreSetCapacityEnvelope(u"");
        kreDeleteTexture();
        kreDeleteBackgroundTile();
        kreDeletePolyTexture();
    }
    TkreDrawParams* d = kreGetDrawParams();
    std::memset(d, 0, sizeof(TkreDrawParams));
    for (int i = 0; i < 3; ++i)
        d->ScaleHigh[i] = 255;
    d->EraseAll = true;
    // Actions other tests used: a shadow that casts nothing.
    kreGetShadowParams()->ShadowType = 0;
    TkreRenderParams* r = kreGetRenderParams();
    std::memset(r, 0, sizeof(TkreRenderParams));
    r->CommitAfterApply = true;
    r->RecordUndo = true;
    r->ClearStrokeMaskAtStart = true;
    r->NewEditAtStrokeStart = true;
    r->ContourClipping = 100;
    r->ContourClippingRadius = 2;
}
