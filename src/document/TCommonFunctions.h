#pragma once
// Small operations shared by forms, actions, dialogs and threads: colour byte orders,
// sign and rectangle arithmetic, point rotation and reflection, per-channel work between
// light image views, the 8-bit mask map of a bitmap, palette ramps, the nine tone tables
// that the engine applies through its LUT, and the silent script run.
#include "engine/KREngine.h"
#include "vcl/TColor.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"

#include <QString>

class QObject;
class TIEBitmap;
class TQlImage;

class TCommonFunctions {
public:
    TCommonFunctions() = delete;

    // Colours and numbers.
    static void Color2BGR(TColor c, unsigned char* bgr);
    static void Uint2BGR(unsigned c, unsigned char* bgr);
    static TColor BGR2Color(const unsigned char* bgr);
    static unsigned BGR2Uint(const unsigned char* bgr);
    static int Sign0(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
    static int Sign(int v) { return v < 0 ? -1 : 1; }
    static int AbsMax(int a, int b);
    static TRect ProperCoords(int x1, int y1, int x2, int y2);
    static TRect ProperCoordsWH(int x, int y, int w, int h);
    static int LinearInt(int x, TPoint p1, TPoint p2);
    static QString PadLeft(const QString& s, int width, char fill);
    static int GetAlignment(const TIEBitmap* bitmap);
    static int GetScanLine(const TIEBitmap* bitmap);
    // Gives a colour-picker drop-down its selection style (0 list, 1 discrete, 2 cube,
    // 3 spectrum), an automatic drop-down width and the height that goes with the style.
    static void SetColorPickerStyle(QObject* picker, int style);

    // Point geometry; y grows downwards, results to the nearest integer, halves to even.
    static void RotatePoints(TPoint* points, int count, const TPoint* centre, double angle);
    static void ReflectPoints(TPoint* points, int count, const TPoint* centre, double angle);
    static void ConstructLine(double length, double angle, TPoint start, TPoint& end);

    // Views and bitmaps.
    static unsigned char* GetMapPointer(TQlImage* view, int x, int y, bool wrap);
    static void Copy_24_8(TQlImage* src24, TQlImage* dst8, int channel);
    static void Copy_8_24(TQlImage* src8, TQlImage* dst24, unsigned char mask);
    static void Copy_24_24(TQlImage* src, TQlImage* dst, int srcChannel, int dstChannel);
    static void Copy(TQlImage* src, TQlImage* dst);
    static void ResizeTo(TQlImage* src, TQlImage* dst, int filter);
    static void MergeHigh(TQlImage* src, TQlImage* dst);
    static void MultiplyVal(TQlImage* view, int k);
    static void AddVal(TQlImage* view, int k);
    static double CompareSimple(TQlImage* a, TQlImage* b);
    static TIEBitmap* GetMaskMap(TIEBitmap* bitmap, bool useAlpha);
    static void PaletteLinear(unsigned char** palette, const TColor* colours, const int* indices, int count);

    // Histograms of the current engine surface.
    static TkreChannelTables* Histogram(const TRect* rect, int levels, bool compute);
    static void ReleaseHistogram(TkreChannelTables* tables);

    // Tone tables: each fills its tables and has the engine map the current surface
    // through them inside rect (null: the whole image). False when nothing was applied.
    static bool EqualizeLuminance(TQlImage* view, const TRect* rect, int levels, int interpolation);
    static bool EqualizeChannels(TQlImage* view, const TRect* rect, int levels, int interpolation);
    static bool StretchChannels(TQlImage* view, const TRect* rect, int levels, int interpolation);
    static bool LutLowPlus(TQlImage* view, const TRect* rect, int levels, int interpolation);
    static bool LutHighPlus(TQlImage* view, const TRect* rect, int levels, int interpolation);
    static bool LutLogarithm(TQlImage* view, const TRect* rect, int levels, int interpolation);
    static bool LutLowPlusHighMinus(TQlImage* view, const TRect* rect, int levels, int interpolation);
    static bool LutLowMinusHighPlus(TQlImage* view, const TRect* rect, int levels, int interpolation);
    static bool LutDirectLvlMap(TQlImage* view, const TRect* rect, int levels, int interpolation);

    // The tables themselves, from histograms already computed (for the equalisations and
    // the stretch) or from the levels alone (the curves). Index: the order the
    // image-processing panel lists them in (0 EqualizeLuminance .. 8 LutDirectLvlMap).
    // pixelCount is the divisor of the equalisations. False when there is nothing to apply.
    static bool ComputeToneTable(int index, int levels, const TkreChannelTables* histograms,
                                 double pixelCount, TkreChannelTables* out);

    // Scripts.
    static void LuaSetSurface(TIEBitmap* bitmap, void*& pixels, void*& alpha, int& width, int& height);
    // False while a script's parameter description is being parsed; true once it was accepted.
    // The script panel's parser and every silent run share this one flag.
    static bool LuaParamsOK;
    static void LuaZeroCb();
    static bool LuaExecuteSilent(const QString& script, TIEBitmap* source, TIEBitmap* target,
                                 const TRect* sourceRoi, const TRect* targetRoi, TIEBitmap* sourceMask,
                                 TIEBitmap* targetMask, TIEBitmap* custom, TIEBitmap* customMask,
                                 const QString& params, QString& error, bool clearCallbacks);

private:
    static bool applyTone(int index, TQlImage* view, const TRect* rect, int levels, int interpolation);
};
