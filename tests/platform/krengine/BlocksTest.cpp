// The parameter blocks: fixed addresses for the life of the process and sound
// initial values (identity and neutral settings where the program has not
// written anything yet).
#include "TestLayer.h"

#include "../EngineState.h"

#include <krengine.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Blocks, AddressesNeverChange) {
    kreInit();
    // Both arrays must list the blocks in the same order, and the loop below relies on there being
    // eleven of them.
    const void* first[] = {kreGetRenderParams(), kreGetShadowParams(), kreGetDrawParams(), kreGetColorParams(),
                           kreGetShiftParams(), kreGetSpreadParams(), kreGetFilter33Params(),
                           kreGetFilterIppParams(), kreGetColorTwistIppParams(), kreGetCompoundIppParams(),
                           kreGetNozzleParams()};
    kreInit(); // a second start-up keeps every block
    const void* second[] = {kreGetRenderParams(), kreGetShadowParams(), kreGetDrawParams(), kreGetColorParams(),
                            kreGetShiftParams(), kreGetSpreadParams(), kreGetFilter33Params(),
                            kreGetFilterIppParams(), kreGetColorTwistIppParams(), kreGetCompoundIppParams(),
                            kreGetNozzleParams()};
    for (int i = 0; i < 11; ++i) {
        EXPECT_NE(first[i], nullptr);
        EXPECT_EQ(first[i], second[i]) << "block " << i;
        // Comparing with the earlier entries only covers each pair once; two getters sharing a
        // block would let a write to one change the other.
        for (int j = 0; j < i; ++j) EXPECT_NE(first[i], first[j]);
    }
}

// Checked on a fresh engine state: the process-wide one carries what earlier
// tests wrote.
TEST(Blocks, InitialValuesAreNeutral) {
    auto fresh = std::make_unique<kre::EngineState>();
    EXPECT_EQ(fresh->action, kreActionDraw);
    EXPECT_EQ(fresh->shape, kreShapeFreeHand);
    EXPECT_EQ(fresh->currentSlot, 0);
    // No surface is current in a new state, so code that uses current() has to expect null.
    EXPECT_EQ(fresh->current(), nullptr);
    const TkreRenderParams& r = fresh->render();
    EXPECT_TRUE(r.CommitAfterApply);
    EXPECT_TRUE(r.RecordUndo);
    EXPECT_TRUE(r.ClearMasksAfterApply);
    EXPECT_TRUE(r.ClearStrokeMaskAtStart);
    EXPECT_TRUE(r.NewEditAtStrokeStart);
    EXPECT_FALSE(r.SelClipping);
    EXPECT_EQ(r.ContourClipping, 100);
    EXPECT_EQ(r.ContourClippingRadius, 2);

    const TkreDrawParams& d = fresh->draw();
    EXPECT_EQ(d.DrawMode, 0);
    EXPECT_EQ(d.BitShift, 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(d.ScaleLow[c], 0);
        EXPECT_EQ(d.ScaleHigh[c], 255);
    }
    EXPECT_TRUE(d.EraseAll);

    const TkreShiftParams& s = fresh->shift();
    // Only the span is fixed here, not the end points: 0..255 and -128..127 would both pass.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s.ScaleHigh[c] - s.ScaleLow[c], 255);
    EXPECT_FLOAT_EQ(s.BumpScale, 1.0f);

    const TkreFilter33Params& f = fresh->filter33();
    EXPECT_TRUE(f.CodeValid);
    // A kernel whose weights add up to its divisor leaves an even area unchanged. For instance,
    // weights adding up to 16 with Div 16 turn a flat 200 into 200 x 16 / 16 = 200.
    int sum = 0;
    for (int k : f.Kernel) sum += k;
    EXPECT_EQ(sum, f.Div) << "the default soften kernel keeps brightness";

    const TkreFilterIppParams& fi = fresh->filterIpp();
    // Nine cells with a divisor of 9 also keep brightness if the weights are all 1. The product is
    // what is checked, so the shape itself is not pinned to 3x3.
    EXPECT_EQ(fi.ConvRows * fi.ConvColumns, 9);
    EXPECT_EQ(fi.ConvDiv, 9);
    EXPECT_TRUE(fi.ChannelBlue && fi.ChannelGreen && fi.ChannelRed);

    const TkreColorTwistIppParams& t = fresh->twist();
    EXPECT_TRUE(t.CodeValid);
    // The matrix is stored by rows, four values each, so the ones sit at indexes 0, 5 and 10. The
    // fourth column never equals a row number and must therefore be 0 in all three rows.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_FLOAT_EQ(t.Matrix[row * 4 + col], row == col ? 1.0f : 0.0f) << "identity twist";

    const TkreColorParams& c = fresh->color();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.ChannelAmount[i], 20);
    // A lower bound rather than an exact value, as with the checks on Step and PaletteEntries
    // below: the defaults may change as long as they stay usable.
    EXPECT_GE(c.Temperature, 1000.0);

    EXPECT_EQ(fresh->shadow().ShadowType, 0) << "strokes cast no shadow until asked";
    EXPECT_GE(fresh->nozzle().Step, 1);
    EXPECT_GE(fresh->spread().PaletteEntries, 1);
    EXPECT_EQ(fresh->compound().CompoundMode, 0);
}

TEST(Blocks, WritesBeyondTheLastFieldStayInsideTheBlock) {
    // The program writes fields by offset; a stray write just past a block must
    // land in the block's own reserve, not in another block.
    auto* draw = reinterpret_cast<std::uint8_t*>(kreGetDrawParams());
    auto* colour = reinterpret_cast<std::uint8_t*>(kreGetColorParams());
    // Nothing fixes which block comes first in memory, so the distance is taken in whichever
    // direction is positive.
    const std::ptrdiff_t gap = colour > draw ? colour - draw : draw - colour;
    // Measured from start to start, so the size of the draw block is added to the 512 bytes of
    // reserve. When the draw block is the lower one, a write up to 512 bytes past its end cannot
    // reach the colour block.
    EXPECT_GE(gap, static_cast<std::ptrdiff_t>(sizeof(TkreDrawParams) + 512));
}

TEST(ActionAndShape, SetReturnsThePreviousAndRefusesUnknownIds) {
    EngineStateGuard guard;
    kreInit();
    // The action is process-wide and may hold anything an earlier test left, so it is set to a
    // known value before the first return value is compared.
    kreSetAction(kreActionDraw);
    EXPECT_EQ(kreSetAction(kreActionSpread), kreActionDraw);
    EXPECT_EQ(kreGetAction(), kreActionSpread);
    // Here -1 means refused, while a successful call returns the previous id. Callers that restore
    // a saved action must not pass a -1 back as if it were one.
    EXPECT_EQ(kreSetAction(10), -1);
    EXPECT_EQ(kreSetAction(-1), -1);
    EXPECT_EQ(kreGetAction(), kreActionSpread) << "an unknown action changes nothing";
    // The previous value returned here is still Spread, which confirms that neither refused call
    // was stored.
    EXPECT_EQ(kreSetAction(kreActionDraw), kreActionSpread);

    kreSetShape(kreShapeFreeHand);
    EXPECT_EQ(kreSetShape(kreShapeEllipse), kreShapeFreeHand);
    // Zero is not a shape, so a zeroed variable is refused just like the too large 7. The next
    // line still returns Ellipse as the previous shape, so neither call took effect.
    EXPECT_EQ(kreSetShape(0), -1);
    EXPECT_EQ(kreSetShape(7), -1);
    EXPECT_EQ(kreSetShape(kreShapeFreeHand), kreShapeEllipse);
}

TEST(FeatureTest, ImageOperationsAreInstalled) { EXPECT_TRUE(ippIsInstalled()); }

} // namespace
