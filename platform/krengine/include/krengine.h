#pragma once
// The painting engine's public interface: plain C functions over one global
// engine state, and the parameter blocks and records the program and the
// engine share. The byte offsets of every record are part of the contract:
// the program writes the fields in place, so each offset is checked below.
//
// Conventions that hold at every call:
// - Pixel buffers are passed as the address of their LAST scan line (the bottom
//   row, which is first in memory), then width, height and the row alignment 4.
//   Rows are padded to 4 bytes. Colour images are 24-bit B, G, R; alpha, mask,
//   stencil, contour, marker, selection, stamp, pump and tile images are 8-bit.
//   Point (x, y), y from the top, is at base + (height-1-y)*stride + x*bpp.
// - Rectangles are right- and bottom-exclusive. A null rectangle means the whole
//   image; a non-null empty rectangle means nothing to do.
// - Colours are 0x00BBGGRR (red in the low byte).
// - Every call is serialised by one engine lock; any thread may call.
// - One stroke at most is open (a hand stroke between kreHandMouseDown and
//   kreHandMouseUp, or a multi-stroke, nozzle, marker or spreader stroke). A
//   call that changes what it paints on or with ends it first, as a release
//   where it stands would: kreSetAction, kreAddSurface, kreSetSurface, selecting
//   or deleting the current surface, kreRestoreUndo, kreExchangeUndo and the
//   applies that make an edit of their own.
// - Records the engine hands out stay engine-owned; the program never frees them
//   (the bytes kreTakeUndo moves into the caller's record become the caller's).

#include <cstddef>
#include <cstdint>

#if defined(KRENGINE_BUILD)
#define KRE_API __attribute__((visibility("default")))
#else
#define KRE_API
#endif

// Each field at its agreed offset, and at an offset its type can be read from.
#define KRE_CHECK(type, field, offset)                                                    \
    static_assert(offsetof(type, field) == (offset), #type "::" #field " is not at " #offset); \
    static_assert((offset) % alignof(decltype(type::field)) == 0, #type "::" #field " is misaligned")

// ---------------------------------------------------------------------------
// Small types, natural layout without padding. Layout-compatible with the
// program's TPoint (X, Y), TRect (Left, Top, Right, Bottom) and TColor (32-bit
// 0x00BBGGRR).

typedef std::int32_t TkreColor;

struct TkrePoint {
    std::int32_t X;
    std::int32_t Y;
};
static_assert(sizeof(TkrePoint) == 8);

struct TkreRect {
    std::int32_t Left;
    std::int32_t Top;
    std::int32_t Right;  // exclusive
    std::int32_t Bottom; // exclusive
};
static_assert(sizeof(TkreRect) == 16);

// Brush types of a slot.
enum TkreBrushType : std::int32_t {
    kbtNeon = 0, kbtSolid = 1, kbtSpray = 2, kbtStar = 3, kbtHair = 4,
    kbtMesh = 5, kbtParallel = 6, kbtStamp = 7, kbtCml = 8, kbtPump = 9
};

// Where kreApplyOnImage applies the current action.
enum TkreApplyType : std::int32_t {
    katWholeImage = 0, katSelection = 1, katContour = 2, katMask = 3
};

// Three pointers to arrays of `levels` ints: blue, green, red.
struct TkreChannelTables {
    std::int32_t* Blue;
    std::int32_t* Green;
    std::int32_t* Red;
};
static_assert(sizeof(TkreChannelTables) == 24);

// The records below are packed, so no field moves with the compiler's padding
// rules; each is aligned to 8 bytes as a whole, and every field sits at an
// offset that suits its type, so no field is ever read misaligned.
#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Render block.
struct alignas(8) TkreRenderParams {
    bool ClearMasksAfterApply;         // 0x00
    std::uint8_t reserved01[3];
    std::int32_t StrokeMasking;        // 0x04 0 soft, 1 hard, 2 draw over previous stroke
    bool CommitAfterApply;             // 0x08 strokes commit at their end when set
    bool RecordUndo;                   // 0x09 program's switch; the engine does not read it
    std::uint8_t reserved0A[2];
    std::int32_t RenderingMode;        // 0x0C 0-3
    bool ClearStrokeMaskAtStart;       // 0x10 1: internal stroke mask cleared at each stroke start
    std::uint8_t reserved11;
    bool DrawTipOnMouseDown;           // 0x12
    bool SelClipping;                  // 0x13
    bool ContourClippingOn;            // 0x14
    std::uint8_t reserved15[3];
    std::int32_t ContourClipping;      // 0x18 0-255
    std::int32_t ContourClippingRadius;// 0x1C 1-30
    bool MaskAutoUpdate;               // 0x20
    bool MaskLastShape;                // 0x21
    bool NewEditAtStrokeStart;         // 0x22 1: a stroke start begins a new edit; 0: joins the open one
    std::uint8_t reserved23;
    std::int32_t BlendDirect;          // 0x24 1: dabs composited over the front
    std::int32_t ArithDirect;          // 0x28 1: combine operand B is the front
};
KRE_CHECK(TkreRenderParams, ClearMasksAfterApply, 0x00);
KRE_CHECK(TkreRenderParams, StrokeMasking, 0x04);
KRE_CHECK(TkreRenderParams, CommitAfterApply, 0x08);
KRE_CHECK(TkreRenderParams, RecordUndo, 0x09);
KRE_CHECK(TkreRenderParams, RenderingMode, 0x0C);
KRE_CHECK(TkreRenderParams, ClearStrokeMaskAtStart, 0x10);
KRE_CHECK(TkreRenderParams, DrawTipOnMouseDown, 0x12);
KRE_CHECK(TkreRenderParams, SelClipping, 0x13);
KRE_CHECK(TkreRenderParams, ContourClippingOn, 0x14);
KRE_CHECK(TkreRenderParams, ContourClipping, 0x18);
KRE_CHECK(TkreRenderParams, ContourClippingRadius, 0x1C);
KRE_CHECK(TkreRenderParams, MaskAutoUpdate, 0x20);
KRE_CHECK(TkreRenderParams, MaskLastShape, 0x21);
KRE_CHECK(TkreRenderParams, NewEditAtStrokeStart, 0x22);
KRE_CHECK(TkreRenderParams, BlendDirect, 0x24);
KRE_CHECK(TkreRenderParams, ArithDirect, 0x28);

// Draw block (combine modes 0-25).
struct alignas(8) TkreDrawParams {
    std::int32_t DrawMode;             // 0x00
    std::int32_t DrawModeCopy;         // 0x04 same value; not read
    std::int32_t DrawingMode;          // 0x08 the program's page drawing mode; not read
    bool InvertSource;                 // 0x0C
    std::uint8_t reserved0D[3];
    std::int32_t BitShift;             // 0x10 -7..7
    std::int32_t ScaleHigh[3];         // 0x14 red, green, blue
    std::int32_t ScaleLow[3];          // 0x20 red, green, blue
    std::uint8_t reserved2C[8];
    bool EraseAll;                     // 0x34
    std::uint8_t reserved35[3];
    std::int32_t EraseTolerance;       // 0x38 0-255
    TkreColor EraseMatchColor;         // 0x3C
    TkreColor EraseReplaceColor;       // 0x40
};
KRE_CHECK(TkreDrawParams, DrawMode, 0x00);
KRE_CHECK(TkreDrawParams, DrawModeCopy, 0x04);
KRE_CHECK(TkreDrawParams, DrawingMode, 0x08);
KRE_CHECK(TkreDrawParams, InvertSource, 0x0C);
KRE_CHECK(TkreDrawParams, BitShift, 0x10);
KRE_CHECK(TkreDrawParams, ScaleHigh, 0x14);
KRE_CHECK(TkreDrawParams, ScaleLow, 0x20);
KRE_CHECK(TkreDrawParams, EraseAll, 0x34);
KRE_CHECK(TkreDrawParams, EraseTolerance, 0x38);
KRE_CHECK(TkreDrawParams, EraseMatchColor, 0x3C);
KRE_CHECK(TkreDrawParams, EraseReplaceColor, 0x40);

// Colour block.
struct alignas(8) TkreColorParams {
    std::int32_t ColorMode;            // 0x00 0-14
    bool ChannelOn[3];                 // 0x04 red, green, blue
    bool PercentOfPixel;               // 0x07
    std::int32_t ChannelAmount[3];     // 0x08 -100..100
    float Gamma[3];                    // 0x14 red, green, blue
    bool RangeOn[3];                   // 0x20 low, medium, high
    std::uint8_t reserved23;
    std::int32_t RangeLow;             // 0x24
    std::int32_t RangeHigh;            // 0x28
    TkreColor CastColor[3];            // 0x2C low, medium, high
    std::int32_t ScaleHigh[3];         // 0x38
    std::int32_t ScaleLow[3];          // 0x44
    double Temperature;                // 0x50 Kelvin
    std::int32_t ToningSource;         // 0x58 0 single colour, 1 brush palette, 2 short palette
    TkreColor ToningColor;             // 0x5C
    bool PreserveLuminance;            // 0x60
};
KRE_CHECK(TkreColorParams, ColorMode, 0x00);
KRE_CHECK(TkreColorParams, ChannelOn, 0x04);
KRE_CHECK(TkreColorParams, PercentOfPixel, 0x07);
KRE_CHECK(TkreColorParams, ChannelAmount, 0x08);
KRE_CHECK(TkreColorParams, Gamma, 0x14);
KRE_CHECK(TkreColorParams, RangeOn, 0x20);
KRE_CHECK(TkreColorParams, RangeLow, 0x24);
KRE_CHECK(TkreColorParams, RangeHigh, 0x28);
KRE_CHECK(TkreColorParams, CastColor, 0x2C);
KRE_CHECK(TkreColorParams, ScaleHigh, 0x38);
KRE_CHECK(TkreColorParams, ScaleLow, 0x44);
KRE_CHECK(TkreColorParams, Temperature, 0x50);
KRE_CHECK(TkreColorParams, ToningSource, 0x58);
KRE_CHECK(TkreColorParams, ToningColor, 0x5C);
KRE_CHECK(TkreColorParams, PreserveLuminance, 0x60);

// Pixel-shift block.
struct alignas(8) TkreShiftParams {
    std::int32_t ShiftMode;            // 0x00 0, 3-25, 26 bump brush colour, 27 bump image colour
    std::int32_t ShiftX;               // 0x04
    std::int32_t ShiftY;               // 0x08 positive = up
    float BumpScale;                   // 0x0C 0-8
    std::int32_t BitShift;             // 0x10
    std::int32_t ScaleHigh[3];         // 0x14 red, green, blue
    std::int32_t ScaleLow[3];          // 0x20
    bool InvertSource;                 // 0x2C
    std::uint8_t reserved2D[3];
    std::int32_t ShiftRandom;          // 0x30 0-200
};
KRE_CHECK(TkreShiftParams, ShiftMode, 0x00);
KRE_CHECK(TkreShiftParams, ShiftX, 0x04);
KRE_CHECK(TkreShiftParams, ShiftY, 0x08);
KRE_CHECK(TkreShiftParams, BumpScale, 0x0C);
KRE_CHECK(TkreShiftParams, BitShift, 0x10);
KRE_CHECK(TkreShiftParams, ScaleHigh, 0x14);
KRE_CHECK(TkreShiftParams, ScaleLow, 0x20);
KRE_CHECK(TkreShiftParams, InvertSource, 0x2C);
KRE_CHECK(TkreShiftParams, ShiftRandom, 0x30);

// 3x3-filter block.
struct alignas(8) TkreFilter33Params {
    std::int32_t FilterIndex;          // 0x00
    bool WrapBorder;                   // 0x04
    bool CodeValid;                    // 0x05 nothing is applied while 0
    bool Blue;                         // 0x06
    bool Green;                        // 0x07
    bool Red;                          // 0x08
    std::uint8_t reserved09[3];
    std::int32_t Mode;                 // 0x0C 0 linear, 1 closest, 2 maxdiff, 3 minmax, 4 binlogic
    std::int32_t LogicOp[9];           // 0x10
    std::int32_t Sign[9];              // 0x34
    std::int32_t Kernel[9];            // 0x58
    std::int32_t Bias;                 // 0x7C
    std::int32_t Div;                  // 0x80
};
KRE_CHECK(TkreFilter33Params, FilterIndex, 0x00);
KRE_CHECK(TkreFilter33Params, WrapBorder, 0x04);
KRE_CHECK(TkreFilter33Params, CodeValid, 0x05);
KRE_CHECK(TkreFilter33Params, Blue, 0x06);
KRE_CHECK(TkreFilter33Params, Green, 0x07);
KRE_CHECK(TkreFilter33Params, Red, 0x08);
KRE_CHECK(TkreFilter33Params, Mode, 0x0C);
KRE_CHECK(TkreFilter33Params, LogicOp, 0x10);
KRE_CHECK(TkreFilter33Params, Sign, 0x34);
KRE_CHECK(TkreFilter33Params, Kernel, 0x58);
KRE_CHECK(TkreFilter33Params, Bias, 0x7C);
KRE_CHECK(TkreFilter33Params, Div, 0x80);

// IPP-filter block; also the layout of the outside filter records handed to
// ippApplyFilterAux.
struct alignas(8) TkreFilterIppParams {
    std::int32_t FilterId;             // 0x00 0-21; 22 fixed Gaussian; 23 convolution
    std::int32_t Border;               // 0x04 0 replicate, 1 mirror, 2 both
    bool ChannelBlue;                  // 0x08
    bool ChannelGreen;                 // 0x09
    bool ChannelRed;                   // 0x0A
    std::uint8_t reserved0B;
    std::int32_t RadiusX;              // 0x0C
    std::int32_t RadiusY;              // 0x10
    std::int32_t Radius;               // 0x14
    std::int32_t KernelX;              // 0x18
    std::int32_t KernelY;              // 0x1C
    std::int32_t AnchorX;              // 0x20
    std::int32_t AnchorY;              // 0x24
    float Noise;                       // 0x28
    float SigmaColor;                  // 0x2C
    float SigmaSpace;                  // 0x30
    float StdDev;                      // 0x34
    bool FixedMask3x3;                 // 0x38
    std::uint8_t reserved39[15];
    std::int32_t ConvRows;             // 0x48
    std::int32_t ConvColumns;          // 0x4C
    std::int16_t ConvKernel[900];      // 0x50 rows x columns, row by row
    std::int32_t ConvDiv;              // 0x758
    std::int32_t ConvBias;             // 0x75C
};
KRE_CHECK(TkreFilterIppParams, FilterId, 0x00);
KRE_CHECK(TkreFilterIppParams, Border, 0x04);
KRE_CHECK(TkreFilterIppParams, ChannelBlue, 0x08);
KRE_CHECK(TkreFilterIppParams, ChannelGreen, 0x09);
KRE_CHECK(TkreFilterIppParams, ChannelRed, 0x0A);
KRE_CHECK(TkreFilterIppParams, RadiusX, 0x0C);
KRE_CHECK(TkreFilterIppParams, RadiusY, 0x10);
KRE_CHECK(TkreFilterIppParams, Radius, 0x14);
KRE_CHECK(TkreFilterIppParams, KernelX, 0x18);
KRE_CHECK(TkreFilterIppParams, KernelY, 0x1C);
KRE_CHECK(TkreFilterIppParams, AnchorX, 0x20);
KRE_CHECK(TkreFilterIppParams, AnchorY, 0x24);
KRE_CHECK(TkreFilterIppParams, Noise, 0x28);
KRE_CHECK(TkreFilterIppParams, SigmaColor, 0x2C);
KRE_CHECK(TkreFilterIppParams, SigmaSpace, 0x30);
KRE_CHECK(TkreFilterIppParams, StdDev, 0x34);
KRE_CHECK(TkreFilterIppParams, FixedMask3x3, 0x38);
KRE_CHECK(TkreFilterIppParams, ConvRows, 0x48);
KRE_CHECK(TkreFilterIppParams, ConvColumns, 0x4C);
KRE_CHECK(TkreFilterIppParams, ConvKernel, 0x50);
KRE_CHECK(TkreFilterIppParams, ConvDiv, 0x758);
KRE_CHECK(TkreFilterIppParams, ConvBias, 0x75C);

// Colour-twist block.
struct alignas(8) TkreColorTwistIppParams {
    std::int32_t TwistIndex;           // 0x00
    bool CodeValid;                    // 0x04 nothing is applied while 0
    std::uint8_t reserved05[3];
    std::int32_t Scale;                // 0x08
    std::int32_t Bias;                 // 0x0C
    float Matrix[12];                  // 0x10 3 x 4: rows blue, green, red; column 3 an offset
};
KRE_CHECK(TkreColorTwistIppParams, TwistIndex, 0x00);
KRE_CHECK(TkreColorTwistIppParams, CodeValid, 0x04);
KRE_CHECK(TkreColorTwistIppParams, Scale, 0x08);
KRE_CHECK(TkreColorTwistIppParams, Bias, 0x0C);
KRE_CHECK(TkreColorTwistIppParams, Matrix, 0x10);

// Compound-filter block.
struct alignas(8) TkreCompoundIppParams {
    std::int32_t CompoundMode;         // 0x00 0-7
    std::int32_t Border;               // 0x04
    bool ChannelBlue;                  // 0x08
    bool ChannelGreen;                 // 0x09
    bool ChannelRed;                   // 0x0A
    std::uint8_t reserved0B;
    std::int32_t RadiusX;              // 0x0C
    std::int32_t RadiusY;              // 0x10
    std::int32_t KernelX;              // 0x14
    std::int32_t KernelY;              // 0x18
    std::int32_t RangeLow;             // 0x1C
    std::int32_t RangeHigh;            // 0x20
    std::int32_t RangeMode;            // 0x24 0 inner, 1 outer, 2 out high, 3 out low
    float KFactor;                     // 0x28
    std::int32_t Distance;             // 0x2C 0 min intensity, 1 max intensity
};
KRE_CHECK(TkreCompoundIppParams, CompoundMode, 0x00);
KRE_CHECK(TkreCompoundIppParams, Border, 0x04);
KRE_CHECK(TkreCompoundIppParams, ChannelBlue, 0x08);
KRE_CHECK(TkreCompoundIppParams, ChannelGreen, 0x09);
KRE_CHECK(TkreCompoundIppParams, ChannelRed, 0x0A);
KRE_CHECK(TkreCompoundIppParams, RadiusX, 0x0C);
KRE_CHECK(TkreCompoundIppParams, RadiusY, 0x10);
KRE_CHECK(TkreCompoundIppParams, KernelX, 0x14);
KRE_CHECK(TkreCompoundIppParams, KernelY, 0x18);
KRE_CHECK(TkreCompoundIppParams, RangeLow, 0x1C);
KRE_CHECK(TkreCompoundIppParams, RangeHigh, 0x20);
KRE_CHECK(TkreCompoundIppParams, RangeMode, 0x24);
KRE_CHECK(TkreCompoundIppParams, KFactor, 0x28);
KRE_CHECK(TkreCompoundIppParams, Distance, 0x2C);

// Spread block.
struct alignas(8) TkreSpreadParams {
    std::int32_t SpreadMode;           // 0x00 0-4
    std::int32_t BlenderIn;            // 0x04 0-100
    std::int32_t BlenderOut;           // 0x08 0-100
    std::int32_t SpreadCombineMode;    // 0x0C draw combine codes 0, 3-25
    std::int32_t PickerMode;           // 0x10 0-2
    std::int32_t MulticolorMode;       // 0x14 0-7
    bool RandomWalker;                 // 0x18
    std::uint8_t reserved19[3];
    std::int32_t PaletteEntries;       // 0x1C 1-16
    std::int32_t ShufflerMode;         // 0x20 0-4
    std::int32_t ShufflerDistance;     // 0x24 0-100
    bool ShufflerRandomDistance;       // 0x28
    std::uint8_t reserved29[3];
    std::int32_t ShufflerGroupSize;    // 0x2C 0-30
    std::int32_t LuminanceLow;         // 0x30
    std::int32_t LuminanceHigh;        // 0x34
    std::int32_t ShufflerSortGroup;    // 0x38 0 unsorted, 1 ascending, 2 descending
    std::int32_t WarperPickerMode;     // 0x3C 0-5
    std::uint8_t reserved40[4];
    bool WarpOn[5];                    // 0x44 blob, blub, twirl, explode, implode
    std::uint8_t reserved49[23];
    std::int32_t WarpRange[5];         // 0x60 0-100
    std::uint8_t reserved74[4];
    double WarpParam[5];               // 0x78 1-500; twirl an angle -20..20
    bool WarpSameRange;                // 0xA0
    bool WarpMaskSoft;                 // 0xA1
    bool WarpMaskHard;                 // 0xA2
    bool PickAtPoint;                  // 0xA3 1: the next stroke takes its colour at PickX, PickY
    bool FinalColorAtEnd;              // 0xA4 1: the final colour is the image colour at EndX, EndY
    std::uint8_t reservedA5[3];
    std::int32_t PickX;                // 0xA8
    std::int32_t PickY;                // 0xAC
    std::int32_t EndX;                 // 0xB0
    std::int32_t EndY;                 // 0xB4
};
KRE_CHECK(TkreSpreadParams, SpreadMode, 0x00);
KRE_CHECK(TkreSpreadParams, BlenderIn, 0x04);
KRE_CHECK(TkreSpreadParams, BlenderOut, 0x08);
KRE_CHECK(TkreSpreadParams, SpreadCombineMode, 0x0C);
KRE_CHECK(TkreSpreadParams, PickerMode, 0x10);
KRE_CHECK(TkreSpreadParams, MulticolorMode, 0x14);
KRE_CHECK(TkreSpreadParams, RandomWalker, 0x18);
KRE_CHECK(TkreSpreadParams, PaletteEntries, 0x1C);
KRE_CHECK(TkreSpreadParams, ShufflerMode, 0x20);
KRE_CHECK(TkreSpreadParams, ShufflerDistance, 0x24);
KRE_CHECK(TkreSpreadParams, ShufflerRandomDistance, 0x28);
KRE_CHECK(TkreSpreadParams, ShufflerGroupSize, 0x2C);
KRE_CHECK(TkreSpreadParams, LuminanceLow, 0x30);
KRE_CHECK(TkreSpreadParams, LuminanceHigh, 0x34);
KRE_CHECK(TkreSpreadParams, ShufflerSortGroup, 0x38);
KRE_CHECK(TkreSpreadParams, WarperPickerMode, 0x3C);
KRE_CHECK(TkreSpreadParams, WarpOn, 0x44);
KRE_CHECK(TkreSpreadParams, WarpRange, 0x60);
KRE_CHECK(TkreSpreadParams, WarpParam, 0x78);
KRE_CHECK(TkreSpreadParams, WarpSameRange, 0xA0);
KRE_CHECK(TkreSpreadParams, WarpMaskSoft, 0xA1);
KRE_CHECK(TkreSpreadParams, WarpMaskHard, 0xA2);
KRE_CHECK(TkreSpreadParams, PickAtPoint, 0xA3);
KRE_CHECK(TkreSpreadParams, FinalColorAtEnd, 0xA4);
KRE_CHECK(TkreSpreadParams, PickX, 0xA8);
KRE_CHECK(TkreSpreadParams, PickY, 0xAC);
KRE_CHECK(TkreSpreadParams, EndX, 0xB0);
KRE_CHECK(TkreSpreadParams, EndY, 0xB4);

// Nozzle block, written whole by the nozzle action at every press.
struct alignas(8) TkreNozzleParams {
    std::int32_t PaintingStyle;        // 0 random cells, 1 sequenced cells, 2 single cell
    std::int32_t Step;                 // 4
    std::int32_t Capacity;             // 8
    float CellWidth;                   // 12
    float CellHeight;                  // 16
    std::int32_t CellIndex;            // 20
    std::int32_t Rows;                 // 24
    std::int32_t Columns;              // 28
};
KRE_CHECK(TkreNozzleParams, PaintingStyle, 0);
KRE_CHECK(TkreNozzleParams, Step, 4);
KRE_CHECK(TkreNozzleParams, Capacity, 8);
KRE_CHECK(TkreNozzleParams, CellWidth, 12);
KRE_CHECK(TkreNozzleParams, CellHeight, 16);
KRE_CHECK(TkreNozzleParams, CellIndex, 20);
KRE_CHECK(TkreNozzleParams, Rows, 24);
KRE_CHECK(TkreNozzleParams, Columns, 28);

// Shadow block.
struct alignas(8) TkreShadowParams {
    std::int32_t ShadowType;           // 0x00 0 off, 1 simple, 2 plus
    std::int32_t OffsetX;              // 0x04
    std::int32_t OffsetY;              // 0x08
    bool BlurInPixels;                 // 0x0C
    std::uint8_t reserved0D[3];
    std::int32_t Blur;                 // 0x10 1-30
    std::int32_t ShadowCapacity;       // 0x14 0-100
    TkreColor ShadowColor;             // 0x18
};
KRE_CHECK(TkreShadowParams, ShadowType, 0x00);
KRE_CHECK(TkreShadowParams, OffsetX, 0x04);
KRE_CHECK(TkreShadowParams, OffsetY, 0x08);
KRE_CHECK(TkreShadowParams, BlurInPixels, 0x0C);
KRE_CHECK(TkreShadowParams, Blur, 0x10);
KRE_CHECK(TkreShadowParams, ShadowCapacity, 0x14);
KRE_CHECK(TkreShadowParams, ShadowColor, 0x18);

// Warp settings: the program's record, handed to the engine whole.
struct alignas(8) structWarpSettings {
    std::int32_t Mode;                 // 0x00 0-19
    bool Antialias;                    // 0x04
    bool Blue;                         // 0x05
    bool Green;                        // 0x06
    bool Red;                          // 0x07
    std::int32_t Capacity;             // 0x08
    std::int32_t StrengthMode;         // 0x0C
    std::int32_t Strength;             // 0x10
    float BqFactor;                    // 0x14
    std::int32_t SmearFunction;        // 0x18
    std::int32_t QuadTransform;        // 0x1C
    std::int32_t MeshTilesX;           // 0x20
    std::int32_t MeshTilesY;           // 0x24
    std::int32_t MeshConMode;          // 0x28
    std::int32_t Selection;            // 0x2C
    std::int32_t MeshRows;             // 0x30 mesh points down
    std::int32_t MeshColumns;          // 0x34 mesh points across
    TkrePoint* MeshSource;             // 0x38 regular grid, row by row
    TkrePoint* MeshTarget;             // 0x40 moved grid
};
KRE_CHECK(structWarpSettings, Mode, 0x00);
KRE_CHECK(structWarpSettings, Antialias, 0x04);
KRE_CHECK(structWarpSettings, Blue, 0x05);
KRE_CHECK(structWarpSettings, Green, 0x06);
KRE_CHECK(structWarpSettings, Red, 0x07);
KRE_CHECK(structWarpSettings, Capacity, 0x08);
KRE_CHECK(structWarpSettings, StrengthMode, 0x0C);
KRE_CHECK(structWarpSettings, Strength, 0x10);
KRE_CHECK(structWarpSettings, BqFactor, 0x14);
KRE_CHECK(structWarpSettings, SmearFunction, 0x18);
KRE_CHECK(structWarpSettings, QuadTransform, 0x1C);
KRE_CHECK(structWarpSettings, MeshTilesX, 0x20);
KRE_CHECK(structWarpSettings, MeshTilesY, 0x24);
KRE_CHECK(structWarpSettings, MeshConMode, 0x28);
KRE_CHECK(structWarpSettings, Selection, 0x2C);
KRE_CHECK(structWarpSettings, MeshRows, 0x30);
KRE_CHECK(structWarpSettings, MeshColumns, 0x34);
KRE_CHECK(structWarpSettings, MeshSource, 0x38);
KRE_CHECK(structWarpSettings, MeshTarget, 0x40);
static_assert(sizeof(structWarpSettings) == 72);

// Record of ippApplyQuadTransform.
struct alignas(8) TkreQuadParams {
    std::int32_t Transformation;       // 0x00 0 perspective, 1 bilinear
    TkreRect Bound;                    // 0x04
    TkrePoint Corners[4];              // 0x14 top-left, top-right, bottom-left, bottom-right
    bool RectToQuad;                   // 0x34
    std::uint8_t reserved35[3];
};
KRE_CHECK(TkreQuadParams, Transformation, 0x00);
KRE_CHECK(TkreQuadParams, Bound, 0x04);
KRE_CHECK(TkreQuadParams, Corners, 0x14);
KRE_CHECK(TkreQuadParams, RectToQuad, 0x34);
static_assert(sizeof(TkreQuadParams) == 56);

// Record of kreProcTessellation and kreProcTessellRedraw.
struct alignas(8) TkreTessellationParams {
    std::int32_t DisplayMode;          // 0 Voronoi, 1 Delaunay solid, 2 Delaunay Gouraud
    std::int32_t Iterations;           // 4
    std::int32_t StartSites;           // 8
    std::int32_t EndSites;             // 12
    float FixedFactor;                 // 16
    std::int32_t LevelError;           // 20
    std::int32_t EdgeType;             // 24 0 none, 1 custom colour, 2 vertex colour, 3 current brush
    std::int32_t BlurRadius;           // 28
    std::uint32_t EdgeColor;           // 32
    std::int32_t EdgeWidth;            // 36
};
KRE_CHECK(TkreTessellationParams, DisplayMode, 0);
KRE_CHECK(TkreTessellationParams, Iterations, 4);
KRE_CHECK(TkreTessellationParams, StartSites, 8);
KRE_CHECK(TkreTessellationParams, EndSites, 12);
KRE_CHECK(TkreTessellationParams, FixedFactor, 16);
KRE_CHECK(TkreTessellationParams, LevelError, 20);
KRE_CHECK(TkreTessellationParams, EdgeType, 24);
KRE_CHECK(TkreTessellationParams, BlurRadius, 28);
KRE_CHECK(TkreTessellationParams, EdgeColor, 32);
KRE_CHECK(TkreTessellationParams, EdgeWidth, 36);
static_assert(sizeof(TkreTessellationParams) == 40);

// Common brush record of a slot (256 bytes; bytes not named are the engine's).
struct alignas(8) TkreBrushCommon {
    std::int32_t BrushType;            // 0 read-only mirror of the slot's type
    std::int32_t Size;                 // 4
    std::int32_t Capacity;             // 8 0-100
    std::int32_t ColorVary;            // 12
    std::int32_t SizeVary;             // 16
    std::int32_t CapVary;              // 20
    std::int32_t Step;                 // 24
    bool ChalkOn;                      // 28
    bool InvertOn;                     // 29
    std::uint8_t reserved30[2];
    std::int32_t InvertValue;          // 32
    bool BlurOn;                       // 36
    std::uint8_t reserved37[3];
    std::int32_t BlurValue;            // 40
    bool MedianOn;                     // 44
    std::uint8_t reserved45[3];
    std::int32_t MedianValue;          // 48
    bool BumpOn;                       // 52
    bool BumpSoft;                     // 53
    std::uint8_t reserved54[2];
    float BumpScaleValue;              // 56
    std::int32_t BumpThresholdValue;   // 60
    std::int32_t BumpRoughnessValue;   // 64
    std::int32_t BumpXoffsetValue;     // 68
    std::int32_t BumpYoffsetValue;     // 72
    bool BumpInvertThreshold;          // 76
    bool EnvelopeSizeOn;               // 77
    bool EnvelopeCapacityOn;           // 78
    bool EnvelopeSizeRepeat;           // 79
    bool EnvelopeCapacityRepeat;       // 80
    std::uint8_t reserved81[3];
    std::int32_t EnvelopeResolution;   // 84
    bool EnvelopeResolutionManual;     // 88
    bool JitterOn;                     // 89
    bool JitterConnected;              // 90
    std::uint8_t reserved91;
    std::int32_t JitterRange;          // 92
    std::int32_t JitterLoop;           // 96
    bool PolyFillOver;                 // 100
    bool PolyExcludeFilters;           // 101
    bool PolyExcludeBump;              // 102
    std::uint8_t reserved103;
    std::int32_t PolyColorIndex;       // 104 0 PolyColor, 1 polygon texture
    bool PolyOverrideCapacityOn;       // 108
    std::uint8_t reserved109[3];
    std::int32_t PolyCapacityValue;    // 112
    bool PolyBlurOn;                   // 116
    std::uint8_t reserved117[3];
    std::int32_t PolyBlurValue;        // 120
    std::int32_t ScratchStyle;         // 124
    std::int32_t ScratchThickness;     // 128
    std::int32_t ScratchNumber;        // 132
    float GradientStep;                // 136
    bool GradientAuto;                 // 140
    std::uint8_t reserved141[3];
    TkreColor PrimaryColor;            // 144
    TkreColor SecondaryColor;          // 148
    TkreColor PolyColor;               // 152
    std::uint8_t reserved156[8];
    std::int32_t SchemeIndex;          // 164 colour scheme 0-27, 29 marker
    std::uint8_t reserved168[88];
};
KRE_CHECK(TkreBrushCommon, BrushType, 0);
KRE_CHECK(TkreBrushCommon, Size, 4);
KRE_CHECK(TkreBrushCommon, Capacity, 8);
KRE_CHECK(TkreBrushCommon, ColorVary, 12);
KRE_CHECK(TkreBrushCommon, SizeVary, 16);
KRE_CHECK(TkreBrushCommon, CapVary, 20);
KRE_CHECK(TkreBrushCommon, Step, 24);
KRE_CHECK(TkreBrushCommon, ChalkOn, 28);
KRE_CHECK(TkreBrushCommon, InvertOn, 29);
KRE_CHECK(TkreBrushCommon, InvertValue, 32);
KRE_CHECK(TkreBrushCommon, BlurOn, 36);
KRE_CHECK(TkreBrushCommon, BlurValue, 40);
KRE_CHECK(TkreBrushCommon, MedianOn, 44);
KRE_CHECK(TkreBrushCommon, MedianValue, 48);
KRE_CHECK(TkreBrushCommon, BumpOn, 52);
KRE_CHECK(TkreBrushCommon, BumpSoft, 53);
KRE_CHECK(TkreBrushCommon, BumpScaleValue, 56);
KRE_CHECK(TkreBrushCommon, BumpThresholdValue, 60);
KRE_CHECK(TkreBrushCommon, BumpRoughnessValue, 64);
KRE_CHECK(TkreBrushCommon, BumpXoffsetValue, 68);
KRE_CHECK(TkreBrushCommon, BumpYoffsetValue, 72);
KRE_CHECK(TkreBrushCommon, BumpInvertThreshold, 76);
KRE_CHECK(TkreBrushCommon, EnvelopeSizeOn, 77);
KRE_CHECK(TkreBrushCommon, EnvelopeCapacityOn, 78);
KRE_CHECK(TkreBrushCommon, EnvelopeSizeRepeat, 79);
KRE_CHECK(TkreBrushCommon, EnvelopeCapacityRepeat, 80);
KRE_CHECK(TkreBrushCommon, EnvelopeResolution, 84);
KRE_CHECK(TkreBrushCommon, EnvelopeResolutionManual, 88);
KRE_CHECK(TkreBrushCommon, JitterOn, 89);
KRE_CHECK(TkreBrushCommon, JitterConnected, 90);
KRE_CHECK(TkreBrushCommon, JitterRange, 92);
KRE_CHECK(TkreBrushCommon, JitterLoop, 96);
KRE_CHECK(TkreBrushCommon, PolyFillOver, 100);
KRE_CHECK(TkreBrushCommon, PolyExcludeFilters, 101);
KRE_CHECK(TkreBrushCommon, PolyExcludeBump, 102);
KRE_CHECK(TkreBrushCommon, PolyColorIndex, 104);
KRE_CHECK(TkreBrushCommon, PolyOverrideCapacityOn, 108);
KRE_CHECK(TkreBrushCommon, PolyCapacityValue, 112);
KRE_CHECK(TkreBrushCommon, PolyBlurOn, 116);
KRE_CHECK(TkreBrushCommon, PolyBlurValue, 120);
KRE_CHECK(TkreBrushCommon, ScratchStyle, 124);
KRE_CHECK(TkreBrushCommon, ScratchThickness, 128);
KRE_CHECK(TkreBrushCommon, ScratchNumber, 132);
KRE_CHECK(TkreBrushCommon, GradientStep, 136);
KRE_CHECK(TkreBrushCommon, GradientAuto, 140);
KRE_CHECK(TkreBrushCommon, PrimaryColor, 144);
KRE_CHECK(TkreBrushCommon, SecondaryColor, 148);
KRE_CHECK(TkreBrushCommon, PolyColor, 152);
KRE_CHECK(TkreBrushCommon, SchemeIndex, 164);
static_assert(sizeof(TkreBrushCommon) == 256);

// Type-specific brush records, one per type per slot (256 bytes each).
struct alignas(8) TkreBrushNeon {
    std::int32_t FallofIndex;          // 0 0 linear, 1 quadratic, 2 trigonometric
    std::int32_t LinearValue;          // 4 1-100
    std::int32_t TrigonometricValue;   // 8 1-100
    std::uint8_t reserved12[244];
};
KRE_CHECK(TkreBrushNeon, FallofIndex, 0);
KRE_CHECK(TkreBrushNeon, LinearValue, 4);
KRE_CHECK(TkreBrushNeon, TrigonometricValue, 8);

struct alignas(8) TkreBrushSolid {
    std::int32_t Shape;                // 0 0 circle, 1 square, 2 triangle
    std::int32_t Thickness;            // 4 1-20
    bool Filled;                       // 8
    std::uint8_t reserved9[3];
    float Angle;                       // 12 0-180
    bool RandomAngle;                  // 16
    std::uint8_t reserved17[3];
    std::int32_t BlurRadius;           // 20 0-15
    std::uint8_t reserved24[232];
};
KRE_CHECK(TkreBrushSolid, Shape, 0);
KRE_CHECK(TkreBrushSolid, Thickness, 4);
KRE_CHECK(TkreBrushSolid, Filled, 8);
KRE_CHECK(TkreBrushSolid, Angle, 12);
KRE_CHECK(TkreBrushSolid, RandomAngle, 16);
KRE_CHECK(TkreBrushSolid, BlurRadius, 20);

struct alignas(8) TkreBrushSpray {
    std::int32_t Thickness;            // 0 1-100
    std::int32_t IntVary;              // 4 0-255
    std::int32_t Density;              // 8 1-100
    float Gravity;                     // 12 1-100
    std::uint8_t reserved16[240];
};
KRE_CHECK(TkreBrushSpray, Thickness, 0);
KRE_CHECK(TkreBrushSpray, IntVary, 4);
KRE_CHECK(TkreBrushSpray, Density, 8);
KRE_CHECK(TkreBrushSpray, Gravity, 12);

struct alignas(8) TkreBrushStar {
    std::int32_t Thickness;            // 0
    std::int32_t IntVary;              // 4 0-255
    std::int32_t Density;              // 8
    std::uint8_t reserved12[244];
};
KRE_CHECK(TkreBrushStar, Thickness, 0);
KRE_CHECK(TkreBrushStar, IntVary, 4);
KRE_CHECK(TkreBrushStar, Density, 8);

struct alignas(8) TkreBrushHair {
    std::int32_t Thickness;            // 0
    std::int32_t IntVary;              // 4
    std::int32_t Density;              // 8
    std::int32_t BlurRadius;           // 12 0-15
    std::uint8_t reserved16[240];
};
KRE_CHECK(TkreBrushHair, Thickness, 0);
KRE_CHECK(TkreBrushHair, IntVary, 4);
KRE_CHECK(TkreBrushHair, Density, 8);
KRE_CHECK(TkreBrushHair, BlurRadius, 12);

struct alignas(8) TkreBrushMesh {
    std::int32_t Thickness;            // 0
    std::int32_t IntVary;              // 4
    std::int32_t Density;              // 8
    std::uint8_t reserved12[244];
};
KRE_CHECK(TkreBrushMesh, Thickness, 0);
KRE_CHECK(TkreBrushMesh, IntVary, 4);
KRE_CHECK(TkreBrushMesh, Density, 8);

struct alignas(8) TkreBrushParallel {
    std::int32_t Shape;                // 0 0 simple, 1 cross, 2 tube
    std::int32_t Thickness;            // 4 1-100
    std::int32_t IntVary;              // 8 0-100
    std::int32_t Spacing;              // 12 1-50
    std::int32_t Angle;                // 16 0-180
    std::int32_t BlurRadius;           // 20 0-15
    std::uint8_t reserved24[232];
};
KRE_CHECK(TkreBrushParallel, Shape, 0);
KRE_CHECK(TkreBrushParallel, Thickness, 4);
KRE_CHECK(TkreBrushParallel, IntVary, 8);
KRE_CHECK(TkreBrushParallel, Spacing, 12);
KRE_CHECK(TkreBrushParallel, Angle, 16);
KRE_CHECK(TkreBrushParallel, BlurRadius, 20);

struct alignas(8) TkreBrushStamp {
    std::int32_t AngleMode;            // 0 0 none, 1 jitter, 2 cumulative +, 3 cumulative -, 4 follow
    std::int32_t AngleValue;           // 4 0-180
    std::int32_t StampLoaded;          // 8 read only: non-zero while the slot holds a stamp
    std::uint8_t reserved12[244];
};
KRE_CHECK(TkreBrushStamp, AngleMode, 0);
KRE_CHECK(TkreBrushStamp, AngleValue, 4);
KRE_CHECK(TkreBrushStamp, StampLoaded, 8);

struct alignas(8) TkreBrushCml {
    std::int32_t MinIntensity;         // 0
    std::int32_t MaxIntensity;         // 4
    std::int32_t SeedIntensity;        // 8
    std::int32_t LatticeType;          // 12 0-4
    std::int32_t CreationMatrix[9];    // 16 0 OR, 1 AND, 2 XOR, 3 NAND, 4 TRUE
    std::int32_t DestructionMatrix[9]; // 52
    float EpsilonGrow;                 // 88
    float EpsilonDecay;                // 92
    std::int32_t Iterations;           // 96 1-10
    std::int32_t CreatProbability;     // 100
    std::int32_t DecayProbability;     // 104
    std::int32_t GrowProbability;      // 108
    bool Reborn;                       // 112
    bool MatrixMes;                    // 113
    bool DelayCreation;                // 114
    bool RandomSplat;                  // 115
    bool SequentialScan;               // 116
    std::uint8_t reserved117[3];
    std::int32_t GrowFunc;             // 120 0 L, 1 Q, 2 Nb, 3 Ni
    std::int32_t DecayFunc;            // 124
    float EpsilonWeight;               // 128
    std::int32_t CreationMutation;     // 132 0 as is, 1 rotate, 2 shuffle
    std::int32_t DestructionMutation;  // 136
    std::uint8_t reserved140[116];
};
KRE_CHECK(TkreBrushCml, MinIntensity, 0);
KRE_CHECK(TkreBrushCml, MaxIntensity, 4);
KRE_CHECK(TkreBrushCml, SeedIntensity, 8);
KRE_CHECK(TkreBrushCml, LatticeType, 12);
KRE_CHECK(TkreBrushCml, CreationMatrix, 16);
KRE_CHECK(TkreBrushCml, DestructionMatrix, 52);
KRE_CHECK(TkreBrushCml, EpsilonGrow, 88);
KRE_CHECK(TkreBrushCml, EpsilonDecay, 92);
KRE_CHECK(TkreBrushCml, Iterations, 96);
KRE_CHECK(TkreBrushCml, CreatProbability, 100);
KRE_CHECK(TkreBrushCml, DecayProbability, 104);
KRE_CHECK(TkreBrushCml, GrowProbability, 108);
KRE_CHECK(TkreBrushCml, Reborn, 112);
KRE_CHECK(TkreBrushCml, MatrixMes, 113);
KRE_CHECK(TkreBrushCml, DelayCreation, 114);
KRE_CHECK(TkreBrushCml, RandomSplat, 115);
KRE_CHECK(TkreBrushCml, SequentialScan, 116);
KRE_CHECK(TkreBrushCml, GrowFunc, 120);
KRE_CHECK(TkreBrushCml, DecayFunc, 124);
KRE_CHECK(TkreBrushCml, EpsilonWeight, 128);
KRE_CHECK(TkreBrushCml, CreationMutation, 132);
KRE_CHECK(TkreBrushCml, DestructionMutation, 136);

struct alignas(8) TkreBrushPump {
    std::int32_t Mode;                 // 0 0 sequential, 1 random, 2 selected sequential, 3 selected random
    std::int32_t Index;                // 4 frame to start with
    bool ResetIndex;                   // 8
    std::uint8_t reserved9[3];
    std::int32_t PumpLoaded;           // 12 read only: non-zero while the slot holds frames
    std::uint8_t reserved16[240];
};
KRE_CHECK(TkreBrushPump, Mode, 0);
KRE_CHECK(TkreBrushPump, Index, 4);
KRE_CHECK(TkreBrushPump, ResetIndex, 8);
KRE_CHECK(TkreBrushPump, PumpLoaded, 12);

static_assert(sizeof(TkreBrushNeon) == 256 && sizeof(TkreBrushSolid) == 256 &&
              sizeof(TkreBrushSpray) == 256 && sizeof(TkreBrushStar) == 256 &&
              sizeof(TkreBrushHair) == 256 && sizeof(TkreBrushMesh) == 256 &&
              sizeof(TkreBrushParallel) == 256 && sizeof(TkreBrushStamp) == 256 &&
              sizeof(TkreBrushCml) == 256 && sizeof(TkreBrushPump) == 256);

// Shape record of the figure strokes (48 bytes).
struct alignas(8) TkreShapeParams {
    bool PolySimplifyPolyline;         // 0
    std::uint8_t reserved1[3];
    std::int32_t PolySimplifyAlgorithm;// 4 0 Douglas-Peucker, 1 Visvalingam
    std::int32_t PolySimplifyDPTolerance; // 8 hundredths of a pixel
    std::int32_t PolySimplifyExtra;    // 12
    std::int32_t PolygonModification;  // 16 0 none, 1 simplify, 2 splinegon
    std::uint8_t reserved20[4];
    double Rotation;                   // 24 degrees, anticlockwise on the screen
    TkrePoint Centre;                  // 32 rotation centre
    bool Filled;                       // 40
    bool Outlined;                     // 41
    bool Closed;                       // 42
    std::uint8_t reserved43[5];
};
KRE_CHECK(TkreShapeParams, PolySimplifyPolyline, 0);
KRE_CHECK(TkreShapeParams, PolySimplifyAlgorithm, 4);
KRE_CHECK(TkreShapeParams, PolySimplifyDPTolerance, 8);
KRE_CHECK(TkreShapeParams, PolySimplifyExtra, 12);
KRE_CHECK(TkreShapeParams, PolygonModification, 16);
KRE_CHECK(TkreShapeParams, Rotation, 24);
KRE_CHECK(TkreShapeParams, Centre, 32);
KRE_CHECK(TkreShapeParams, Filled, 40);
KRE_CHECK(TkreShapeParams, Outlined, 41);
KRE_CHECK(TkreShapeParams, Closed, 42);
static_assert(sizeof(TkreShapeParams) == 48);

// Undo record. The engine's records hold the region's pixels packed: 3 bytes a
// pixel, rows top to bottom, no padding; alpha likewise one byte a pixel.
struct alignas(8) structUndoData {
    std::uint8_t* Pixels;              // 0x00
    std::int32_t PixelsSize;           // 0x08
    std::int32_t RowBytes;             // 0x0C packed row length of Pixels
    TkreRect Region;                   // 0x10
    bool SizeChanged;                  // 0x20 set on every whole-surface record
    std::uint8_t reserved21[7];
    std::uint8_t* Alpha;               // 0x28
    std::int32_t AlphaSize;            // 0x30 0 when no alpha
    std::uint8_t reserved34[4];
    std::int32_t Group;                // 0x38 the program's field; the engine leaves it alone
    std::uint8_t reserved3C[4];
};
KRE_CHECK(structUndoData, Pixels, 0x00);
KRE_CHECK(structUndoData, PixelsSize, 0x08);
KRE_CHECK(structUndoData, RowBytes, 0x0C);
KRE_CHECK(structUndoData, Region, 0x10);
KRE_CHECK(structUndoData, SizeChanged, 0x20);
KRE_CHECK(structUndoData, Alpha, 0x28);
KRE_CHECK(structUndoData, AlphaSize, 0x30);
KRE_CHECK(structUndoData, Group, 0x38);
static_assert(sizeof(structUndoData) == 0x40);

#pragma pack(pop)

// Engine action ids (kreSetAction) and shapes (kreSetShape).
enum {
    kreActionDraw = 0, kreActionColors = 1, kreActionShift = 2, kreActionFilter33 = 3,
    kreActionSpread = 4, kreActionFilterIpp = 5, kreActionTwister = 6, kreActionCompound = 7,
    kreActionNozzle = 8, kreActionOrnaments = 9
};
enum {
    kreShapeFreeHand = 1, kreShapeLine = 2, kreShapeEllipse = 3, kreShapeRectangle = 4,
    kreShapePoly = 5, kreShapeSpline = 6
};

extern "C" {

// ---- Start-up and feature test --------------------------------------------
// Allocates the parameter blocks and brush slots with their initial values;
// a second call does nothing. Every other entry point initialises on demand.
KRE_API void kreInit(void);
// True: the image operations are available (our OpenCV implementation).
// The environment variable QUILLMOOR_NO_IPP=1 makes it answer false.
KRE_API bool ippIsInstalled(void);

// ---- Surfaces -------------------------------------------------------------
// Opens a new, empty surface and makes it current; returns its id (never 0).
KRE_API int kreAddSurface(void);
// Binds the layer bitmap (24-bit, last-row address) and its optional alpha to
// the current surface and builds the engine's back copy. False on null pixels,
// non-positive sizes or without a current surface.
KRE_API bool kreSetSurface(std::uint8_t* pixels, std::uint8_t* alpha, int width, int height, int align);
// Keys the current surface by `id` (0 is refused); an older surface with the
// same id is deleted.
KRE_API void kreSetSurfaceId(int id);
// Makes the surface of `id` current; unknown id: none is current, false.
KRE_API bool kreSelectSurfaceById(int id);
// The id of the current surface; 0 when none is current.
KRE_API int kreGetSurfaceId(void);
// Frees the surface's back copy and drops every buffer it borrowed.
KRE_API void kreDeleteSurfaceById(int id);
// back := front (whole surface); empties the pending region.
KRE_API void kreSyncBackSurface(void);
// front := back (whole surface); empties the pending region.
KRE_API void kreSyncFrontSurface(void);
// back colour := the surface's sidekick image, when it has one.
KRE_API void kreSidekickToBackSurface(void);
// Last-row addresses of the back copy's colour and alpha (null when none);
// both stay valid until the surface is bound anew or deleted.
KRE_API void kreGetInternalImage(std::uint8_t** pixels, std::uint8_t** alpha);

// ---- Undo, commit and rollback --------------------------------------------
// Sets the edit region (null: whole surface). With save != 0 the back copy's
// pixels of the region become the current undo record.
KRE_API void kreSetUndoRect(const TkreRect* rect, int save);
// The current undo record (engine-owned, never null; empty when none).
KRE_API structUndoData* kreGetUndo(void);
// Writes the record's pixels into front and back; returns an engine-owned
// record of the bytes replaced (null on a bad record or without a surface).
KRE_API structUndoData* kreRestoreUndo(const structUndoData* record);
// Writes the record's pixels (and alpha) into front and back and leaves in the
// record, in place, the bytes they replaced, so undo and redo swap one record.
// False, with nothing changed, when the region does not lie inside the surface
// or the record does not hold what it needs (alpha for a surface with alpha):
// kreRestoreUndo then does.
KRE_API bool kreExchangeUndo(structUndoData* record);
// Moves the current undo record into `record` without copying its bytes: its
// Pixels and Alpha become the caller's (free them with delete[]) and the
// engine's record is empty afterwards. Buffers `record` held on entry (from
// new[], sizes PixelsSize and AlphaSize; null for none) become the engine's
// room for later records. False, with nothing changed, when the current record
// holds no bytes.
KRE_API bool kreTakeUndo(structUndoData* record);
// Gives the engine room for its next undo record, so that a large record
// costs no fresh memory: the buffers `room` holds (from new[], sizes PixelsSize
// and AlphaSize; null for none) replace the room the engine kept for that
// plane, and `room`'s buffers and sizes are null afterwards. The current record
// is emptied (its bytes lay in the room it kept). A record larger than the
// room takes fresh memory as before. False, with nothing changed, when `room`
// is null or holds no buffer.
KRE_API bool kreSetUndoRoom(structUndoData* room);
// Has the program draw the whole front of the current surface anew in one pass, a band
// of rows at a time, on the engine's threads: the engine calls draw(top, bottom, context)
// for rows [top, bottom) (counted from the top; distinct rows at once), after taking
// those rows of the back copy into the undo record, and puts the drawn rows into the back
// copy right after. The result is that of kreSetUndoRect(null, 1), the drawing, then
// kreSetUndoRect(null, 0) and kreCommit, with every row read and written while it is at
// hand. draw must write the front's rows it is given (any others only in calls of their
// own) and call no engine function. False, with nothing drawn, without a bound surface,
// on a surface with alpha, or when the record cannot be made (it is then empty).
KRE_API bool kreRedrawSurface(void (*draw)(int top, int bottom, void* context), void* context);
// back := front over the edit and pending regions (the whole surface when
// neither is set); empties both.
KRE_API void kreCommit(void);
// front := back over the edit and pending regions (the whole surface when
// neither is set); empties both.
KRE_API void kreRollback(void);
// front := back over `rect` (null: whole surface); regions unchanged.
KRE_API void kreRollbackRect(const TkreRect* rect);
// Zeroes the current surface's internal stroke mask.
KRE_API void kreClearInternalMasks(void);
// Copies the internal stroke mask into the assistant mask (0 replace, else max).
KRE_API void kreInternalToMask(int mode);

// ---- Action and shape -----------------------------------------------------
// Selects the engine action 0-9; returns the previous id (unknown: -1, no change).
KRE_API int kreSetAction(int id);
// The current engine action id.
KRE_API int kreGetAction(void);
// Selects the shape 1-6; returns the previous id (unknown: -1, no change).
KRE_API int kreSetShape(int id);

// ---- Parameter blocks ------------------------------------------------------
// Each returns its engine-owned block, at the same address for the life of the
// process; the program reads and writes the fields in place.
KRE_API TkreRenderParams* kreGetRenderParams(void);       // render switches
KRE_API TkreShadowParams* kreGetShadowParams(void);       // stroke and drop shadow
KRE_API TkreDrawParams* kreGetDrawParams(void);           // draw action
KRE_API TkreColorParams* kreGetColorParams(void);         // colours action
KRE_API TkreShiftParams* kreGetShiftParams(void);         // pixel-shift action
KRE_API TkreSpreadParams* kreGetSpreadParams(void);       // spreader action
KRE_API TkreFilter33Params* kreGetFilter33Params(void);   // 3x3 filter action
KRE_API TkreFilterIppParams* kreGetFilterIppParams(void); // filter and convolve actions
KRE_API TkreColorTwistIppParams* kreGetColorTwistIppParams(void); // colour-twist action
KRE_API TkreCompoundIppParams* kreGetCompoundIppParams(void);     // compound-filter action
KRE_API TkreNozzleParams* kreGetNozzleParams(void);       // nozzle action

// ---- Brushes --------------------------------------------------------------
// Makes slot 0-8 current and reports its type (type may be null); other
// slots: false, nothing changes.
KRE_API bool kreSelectBrush(int slot, int* type = nullptr);
// Gives the current slot a type 0-9 (each type keeps its own record); other
// values are ignored.
KRE_API void kreSetBrush(int type);
// A running stroke takes up the current slot's records from now on.
KRE_API void kreUpdateBrush(void);
// The current slot's common record (engine-owned).
KRE_API TkreBrushCommon* kreGetBrushCommon(void);
// The current slot's record of its current type (engine-owned; cast by type).
KRE_API void* kreGetBrushSpecific(void);
// Size envelope of the current slot from UTF-16 text of comma-separated
// percentages ("10,40,80,100"); items that are not numbers are skipped.
KRE_API void kreSetSizeEnvelope(const char16_t* text);
// The largest percentage in a size envelope; 100 when there is none. multiIndex
// null: the current slot's; else the slot multi-stroke *multiIndex paints with.
// Whether the envelope is used is the record's EnvelopeSizeOn.
KRE_API int kreGetSizeEnvelopePeak(const int* multiIndex);
// Capacity envelope of the current slot, as kreSetSizeEnvelope.
KRE_API void kreSetCapacityEnvelope(const char16_t* text);
// The slot images below are copied at the call; a null or empty image keeps
// what the slot had.
// Colour texture of the current slot (24-bit).
KRE_API void kreSetTexture(std::uint8_t* pixels, int width, int height, int align);
// Drops the current slot's colour texture.
KRE_API void kreDeleteTexture(void);
// Background tile (paper grain) of the current slot (8-bit grey).
KRE_API void kreSetBackgroundTile(std::uint8_t* pixels, int width, int height, int align);
// Drops the current slot's background tile.
KRE_API void kreDeleteBackgroundTile(void);
// Polygon fill texture of the current slot (24-bit).
KRE_API void kreSetPolyTexture(std::uint8_t* pixels, int width, int height, int align);
// Drops the current slot's polygon texture.
KRE_API void kreDeletePolyTexture(void);
// Stamp mask of the current slot (8-bit); the stamp record's StampLoaded follows.
KRE_API void kreSetStamp(std::uint8_t* pixels, int width, int height, int align, int own);
// Drops the current slot's stamp.
KRE_API void kreClearStamp(void);
// Appends a pump frame (8-bit) to the current slot; PumpLoaded follows.
KRE_API void kreAddPumpImage(std::uint8_t* pixels, int width, int height, int align, int own);
// Drops every pump frame of the current slot and the frame selection.
KRE_API void kreClearPump(void);
// Empties the current slot's frame selection.
KRE_API void kreDeselectPump(void);
// Adds frame `index` to the selection (kept ascending); unknown frames are ignored.
KRE_API void kreSelectPumpImage(int index);
// Clone source for the clone schemes (24-bit, copied, one for all slots).
KRE_API void kreSetCloneImage(std::uint8_t* pixels, int width, int height, int align, int own);
// Start position in the clone source; the next clone stroke fixes its offset anew.
KRE_API void kreSetClonePosition(int x, int y);

// ---- Palettes and curves --------------------------------------------------
// Copies 1-16 colours as the short palette (count clamped; null or 0: ignored).
KRE_API void kreSetShortPalette(const TkreColor* colours, int count);
// Current slot's 256-entry palette: c0 -> c1 over 0-127, c1 -> c2 over 128-255.
KRE_API void kreSetPalette3C(TkreColor c0, TkreColor c1, TkreColor c2);
// Current slot's palette: ramps through `count` colours spread over 0-255
// (one colour fills it; none leaves it).
KRE_API void kreSetPaletteFromShortPal(const TkreColor* colours, int count);
// Copies 256 entries into the current slot's palette.
KRE_API void kreSetPalette255C(const TkreColor* palette);
// Copies the current slot's 256 entries out.
KRE_API void kreGetPalette(TkreColor* out);
// Borrows the four 256-byte tone tables (intensity, red, green, blue), read
// when the colours action runs; null withdraws them.
KRE_API void kreSetColorCurve(std::uint8_t** tables);
// Mean and deviation of blue, green, red of surface `surfaceId` over `rect`
// (null: whole image; flag 1: weighted by the selection), kept as the source
// (isSource 1) or the reference statistics of the statistical correction.
KRE_API void kreCollectCCD(int surfaceId, const TkreRect* rect, int isSource, int flag);

// ---- Strokes, multi-strokes, nozzle and marker ----------------------------
// Each draw call is one complete stroke with the current action and brush on
// the current surface; afterwards the undo record covers it, and it commits
// itself when the render block's CommitAfterApply is set. `rec` is ignored.
// Results: true when pixels changed.
// One stroke from (x0, y0) to (x1, y1); equal ends paint a dot.
KRE_API bool kreDrawLine(int x0, int y0, int x1, int y1, int rec = 1);
// Polyline or polygon through the points, filled, outlined, closed and
// simplified as the shape record says.
KRE_API bool kreDrawPoly(const TkrePoint* points, int count, const TkreShapeParams* shape, int rec = 1);
// Catmull-Rom spline through the points, as the shape record says.
KRE_API bool kreDrawSpline(const TkrePoint* points, int count, const TkreShapeParams* shape, int rec = 1);
// Rectangle of two opposite corners, turned by the record's Rotation about Centre.
KRE_API bool kreDrawRectangle(int x0, int y0, int x2, int y2, const TkreShapeParams* shape, int rec = 1);
// Ellipse inscribed in the box, turned by Rotation about Centre; the outline
// is the one kreUtilGetEllipsePoints gives.
KRE_API bool kreDrawEllipseRect(const TkreRect* box, const TkreShapeParams* shape, int rec = 1);
// Open polyline outlined with the brush; no fill, no simplification.
KRE_API bool kreDrawPolySimple(const TkrePoint* points, int count, int rec = 1);
// Open Catmull-Rom spline outlined with the brush.
KRE_API bool kreDrawSplineSimple(const TkrePoint* points, int count, int rec = 1);
// The current action over `bound` weighted by an 8-bit mask of the bound's size.
KRE_API bool kreApplyAuxMask(const TkreRect* bound, const std::uint8_t* mask, int width, int height, int align);
// Applies the current action (where: TkreApplyType) inside rect (null: whole
// image; empty: nothing); true when pixels changed. No commit; the undo record
// covers the change.
KRE_API bool kreApplyOnImage(const TkreRect* rect, int where);
// Colour of the back copy at (x, y) -- note y first; 0, 0, 0 outside.
KRE_API void kreGetPixelRGB(int* y, int* x, int* r, int* g, int* b);
// Empties the multi-stroke list.
KRE_API void kreClearMultiStroke(void);
// Appends a stroke painting with slot `slot` and the current shape; its index.
KRE_API int kreAddMultiStroke(int slot);
// Sets the position of stroke *index.
KRE_API void kreSetMultiStrokePos(int* index, int* x, int* y);
// Number of multi-strokes.
KRE_API int kreGetMultiStrokeSize(void);
// The private common record of stroke *index (engine-owned, writable).
KRE_API TkreBrushCommon* kreGetMultiBrushCommon(int* index);
// takeSlot: stroke *index takes the current slot and colours; else the size
// and capacity written into its record.
KRE_API void kreUpdateMultiBrush(int* index, bool takeSlot);
// Paints every stroke's polyline (buffers[i], counts[i] points) with its brush.
KRE_API bool kreDrawMultiPoly(TkrePoint** buffers, int* counts, const TkreShapeParams* shape);
// Paints one polyline with the brush of stroke *index.
KRE_API bool kreDrawMultiPolyByIndex(int* index, const TkrePoint* points, int* count, const TkreShapeParams* shape);
// Ends a painting of the two calls above: undo record, commit.
KRE_API void kreDrawMultiPolyFinish(void);
// Copies the nozzle image (24-bit colour and 8-bit alpha).
KRE_API bool kreSetNozzle(std::uint8_t* pixels, std::uint8_t* alpha, int width, int height, int align, int own);
// Drops the nozzle image.
KRE_API void kreDeleteNozzle(void);
// Borrows the marker plane (8-bit, surface size) for the current surface.
KRE_API void kreSetMarker(std::uint8_t* pixels, int own);
// Drops the current surface's marker.
KRE_API void kreDeleteMarker(void);
// Grows the marked-area rectangle by rect (null: the last stroke's bounds).
KRE_API void kreAddBigBoundRect(const TkreRect* rect);
// The marked-area rectangle; all zero when empty.
KRE_API TkreRect kreGetBigBoundRect(void);
// Empties the marked-area rectangle.
KRE_API void kreResetBigBoundRect(void);

// ---- Hand tool ------------------------------------------------------------
// Starts a stroke of the current action and brush at (x, y); paints the tip
// at once when the render block's DrawTipOnMouseDown is set.
KRE_API bool kreHandMouseDown(int shift, int x, int y);
// Continues the open stroke to (x, y); ignored without an open stroke.
KRE_API bool kreHandMouseMove(int shift, int x, int y);
// Ends the stroke at (x, y); the undo record then covers the whole stroke.
KRE_API bool kreHandMouseUp(int shift, int x, int y);
// With hold on, a round tip's stroke holds back the round end it paints at
// the pointer after each move until kreHandShowStroke, the release or any
// change of the stroke's values paints it: a caller that reads the layer
// once a frame asks for it before each read and sees the pixels it would
// have seen, at a fraction of the cost when the pointer reports far more
// often than frames are shown. The stroke leaves the same pixels and undo
// record either way. Off until turned on; takes effect at once.
KRE_API void kreHandHoldRoundEnd(bool hold);
// Paints what the open hand stroke holds back, so the layer shows the
// stroke as it stands; whether that changed the layer.
KRE_API bool kreHandShowStroke(void);

// ---- Warp -----------------------------------------------------------------
// Starts a warp of the current surface; the engine keeps the record's address.
KRE_API void kreWarpBegin(structWarpSettings* settings);
// Deforms the image for a drag from (x0, y0) to (x1, y1), always from the
// state at kreWarpBegin; ignored without an open warp.
KRE_API void kreWarpExecute(int* x0, int* y0, int* x1, int* y1);
// Ends the warp; the undo record then covers the change (no commit).
KRE_API void kreWarpEnd(void);
// Mesh warp of the current surface (null: the record of the last kreWarpBegin);
// builds its own whole-surface undo record; no commit.
KRE_API bool kreApplyWarpMesh(structWarpSettings* settings);

// ---- Masks, selection, stencil, contour, sidekick and shadow --------------
// Assistant images are borrowed: kept by address, worked on in place, never
// freed; each belongs to the surface current when it is handed over.
// Mask of the current surface (8-bit, surface size).
KRE_API void kreSetMask(std::uint8_t* pixels, int own);
// Drops the mask.
KRE_API void kreDeleteMask(void);
// Inverts the mask in place (255 - v).
KRE_API void kreInvertMask(void);
// Contour image of the current surface (8-bit, surface size).
KRE_API void kreSetContour(std::uint8_t* pixels, int own);
// Drops the contour image.
KRE_API void kreDeleteContour(void);
// Inverts the contour image in place.
KRE_API void kreInvertContour(void);
// Stencil of the current surface (8-bit, its own size).
KRE_API void kreSetStencil(std::uint8_t* pixels, int width, int height, int align, int own);
// Places the stencil's top-left at (x, y); used only while active.
KRE_API void kreSetStencilPositionStatus(int x, int y, bool active);
// Inverts the stencil in place.
KRE_API void kreInvertStencil(void);
// Sidekick image of the current surface (24-bit, surface size).
KRE_API void kreSetSidekick(std::uint8_t* pixels, int own);
// Drops the sidekick image.
KRE_API void kreDeleteSidekick(void);
// Inverts the sidekick's three channels in place.
KRE_API void kreInvertSidekick(void);
// The page's selection mask (8-bit), used only on surfaces of the size
// current at the hand-over; null: no selection.
KRE_API void kreSetSelection(std::uint8_t* pixels, int own);
// Drops the selection.
KRE_API void kreDeleteSelection(void);
// Casts the shadow of the selected area inside bounds with the shadow block;
// builds its undo record and commits its region when CommitAfterApply is set.
KRE_API bool kreDropShadow(const TkreRect* bounds, int rec = 1);

// ---- Image processing on the current surface ------------------------------
// Each works inside r (null: whole image; empty: nothing), writes the front
// and grows the pending region; the caller marks the undo region first.
// Each pixel becomes the nearest palette entry (of the first `entries`) by luminance.
KRE_API bool kreProcPalNearestLuminance(const TkreRect* r, int entries);
// Each pixel becomes the nearest palette entry by colour distance.
KRE_API bool kreProcPalNearestColor(const TkreRect* r, int entries);
// Each pixel becomes the palette entry indexed by its luminance.
KRE_API bool kreProcPalPseudoColor(const TkreRect* r, int entries);
// Grey = red*R + green*G + blue*B into all three channels.
KRE_API bool kreProcGrayscale(const TkreRect* r, double red, double green, double blue);
// 0 flip about the horizontal axis, 1 mirror about the vertical axis, 2 both.
KRE_API bool kreProcMirror(const TkreRect* r, int kind);
// Per channel with value 1-255: 0 add, 1 sub, 2 mult, 3 div, 4 and, 5 or, 6 xor.
KRE_API bool kreProcArithBool(const TkreRect* r, int op, int value);
// Tessellates the current surface as a preview (not committed).
KRE_API bool kreProcTessellation(TkreTessellationParams* p);
// Redraws the last tessellation with new display options.
KRE_API bool kreProcTessellRedraw(TkreTessellationParams* p);

// ---- Geometry utilities (no state; any thread) ------------------------------
// Length and angle (radians, 0 right, pi/2 up) of the line (x0, y0)-(x1, y1).
KRE_API void kreUtilGetLineData(double* length, double* angle, int* x0, int* y0, int* x1, int* y1);
// Bresenham points, both ends included; engine-owned, valid until the next
// call on the same thread; null and count 0 for absurd lengths.
KRE_API TkrePoint* kreUtilGetLinePoints(int* x0, int* y0, int* x1, int* y1, int* count);
// Outline of the ellipse inscribed in `box`, turned by the angle (degrees,
// anticlockwise on the screen) about `centre`; at most 20000 points, closed
// order; valid until the next call on the same thread.
KRE_API TkrePoint* kreUtilGetEllipsePoints(TkreRect* box, double* angleDegrees, TkrePoint* centre, int* count);
// Replaces the control points in place by a Catmull-Rom polyline through them
// (at most 20480 points); *count becomes the index of the last point.
KRE_API void kreUtilGetSplinePoly(TkrePoint* points, int* count, bool closed);
// Douglas-Peucker with tolerance / 100 pixels, in place; *count = points kept.
KRE_API void kreUtilGetSimplifiedPoly(TkrePoint* points, int* count, int tolerance, int extra);
// Black-body colour of a temperature, clamped to 1000-40000 K.
KRE_API TkreColor kreUtilColorFromTemperature(double kelvin);

// ---- Image operations -----------------------------------------------------
// On the current surface inside r (null: whole image), in place, unless "Aux"
// (a buffer the caller passes). False on bad arguments.
// Histograms of `levels` bins into the three tables (blue, green, red).
KRE_API bool ippComputeHistogram(const TkreRect* r, int levels, TkreChannelTables* t);
// Maps each channel through its table; interpolation 0 nearest, 1 linear, 2 cubic.
KRE_API bool ippApplyLUT(const TkreRect* r, int levels, TkreChannelTables* t, int interpolation);
// Reduces each channel to `levels` levels with noise and dithering 0-4.
KRE_API bool ippApplyReduceBits(const TkreRect* r, int noise, int dither, int levels);
// As kreProcMirror.
KRE_API bool ippApplyMirror(const TkreRect* r, int kind);
// Distance to the nearest zero pixel per chosen channel (red, green, blue).
KRE_API bool ippApplyDistanceTransform(const TkreRect* r, bool mask5x5, int norm, bool* channels);
// Fast-marching distance per chosen channel, scaled by 255 / radius.
KRE_API bool ippApplyFastMarchingDistanceTransform(const TkreRect* r, float radius, bool* channels);
// Lucy-Richardson deconvolution with a box kernel.
KRE_API bool ippApplyDeconvolveLR(const TkreRect* r, int kernel, int threshold, int iterations);
// Filters a caller's buffer (grey 1: 8-bit, 0: 24-bit) in place by the record.
KRE_API bool ippApplyFilterAux(std::uint8_t* pixels, std::uint8_t* aux, int w, int h, int align, int grey,
                               TkreFilterIppParams* rec, int reserved);
// b := b op a for two caller's buffers (op as kreProcArithBool), saturated.
KRE_API bool ippApplyArithBoolAux(int op, std::uint8_t* a, std::uint8_t* b, int w, int h, int align, int grey,
                                  int reserved);
// Colour-space conversion 0-11 of a 24-bit buffer into another.
KRE_API bool ippApplyCoCoAux(int conversion, std::uint8_t* src, std::uint8_t* dst, int w, int h, int align,
                             int reserved);
// Maps the rectangle onto the quadrangle or back; false for a quadrangle that
// is not convex or collapses. Reads the back copy (the layer as last
// committed) and writes the front, so that the transforms of one command
// never read each other's output.
KRE_API bool ippApplyQuadTransform(TkreQuadParams* q);
// Binds the statistics to the current surface.
KRE_API bool ippInitStatistics(void);
// Binds the statistics to a caller's 8-bit buffer.
KRE_API bool ippInitStatisticsAux(int kind, std::uint8_t* pixels, int w, int h, int align);
// Moments up to order 3 of the bound image (single 1: luminance).
KRE_API bool ippComputeMoments(const TkreRect* r, int single);
// A moment of the last computation (kind 0 spatial, 1 central, 2, 3 normalised); 0 when none.
KRE_API double ippGetMoment(int m, int n, int channel, int kind);
// Infinity, L1 and L2 norms of the luminance.
KRE_API bool ippComputeNorms(const TkreRect* r, int single);
// A norm of the last computation (kind 0 infinity, 1 L1, 2 L2); 0 when none.
KRE_API double ippGetNorm(int channel, int kind);
// Unbinds and frees the statistics.
KRE_API void ippReleaseStatistics(void);

} // extern "C"
