#pragma once
// A 4000 x 3000 engine layer of flat grey and the soft round tip the free-hand
// stroke benches paint with, so each bench paints the same layer and tip.
#include <krengine.h>

#include <cstdint>
#include <vector>

namespace softstroke {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Layer {
    std::vector<std::uint8_t> pixels;
    int id = 0;
    Layer()
    {
        pixels.assign(static_cast<std::size_t>((kWidth * 3 + 3) & ~3) * kHeight, 200);
        kreInit();
        static int nextId = 0x4000;
        id = ++nextId;
        kreAddSurface();
        kreSetSurface(pixels.data(), nullptr, kWidth, kHeight, 4);
        kreSetSurfaceId(id);
        kreSelectSurfaceById(id);
    }
    ~Layer() { kreDeleteSurfaceById(id); }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
};

// Full to half the radius, then a linear fade (hardness 0.5); one dab a pixel.
inline void softRoundBrush(int size)
{
    kreSetAction(kreActionDraw);
    kreSelectBrush(0);
    kreSetBrush(kbtNeon);
    auto* neon = static_cast<TkreBrushNeon*>(kreGetBrushSpecific());
    neon->FallofIndex = 0;
    neon->LinearValue = 50;
    TkreBrushCommon* c = kreGetBrushCommon();
    c->Size = size;
    c->Capacity = 100;
    c->Step = 1;
    c->SizeVary = c->CapVary = c->ColorVary = 0;
    c->JitterOn = false;
    c->SchemeIndex = 0;
    c->PrimaryColor = 0x2040C0;
    kreGetDrawParams()->DrawMode = 0;
    kreGetRenderParams()->CommitAfterApply = true;
    kreGetRenderParams()->BlendDirect = 0;
}

} // namespace softstroke
