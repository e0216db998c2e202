#pragma once
// The painting engine as the program calls it: the engine's own header (every
// kre*/ipp* function, parameter block and record), plus the conversions between
// the program's geometry types and the engine's. TPoint and TkrePoint, TRect and
// TkreRect have the same layout, so arrays of points can be handed over as they
// are; the asserts below keep it that way.
#include <krengine.h>

#include "vcl/TColor.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"

#include <cstddef>
#include <type_traits>

static_assert(sizeof(TPoint) == sizeof(TkrePoint) && offsetof(TPoint, X) == offsetof(TkrePoint, X) &&
              offsetof(TPoint, Y) == offsetof(TkrePoint, Y));
static_assert(sizeof(TRect) == sizeof(TkreRect) && offsetof(TRect, Left) == offsetof(TkreRect, Left) &&
              offsetof(TRect, Top) == offsetof(TkreRect, Top) &&
              offsetof(TRect, Right) == offsetof(TkreRect, Right) &&
              offsetof(TRect, Bottom) == offsetof(TkreRect, Bottom));
static_assert(std::is_same_v<TColor, TkreColor>);

inline TkreRect toKre(const TRect& r) { return TkreRect{r.Left, r.Top, r.Right, r.Bottom}; }
inline TRect fromKre(const TkreRect& r) { return TRect(r.Left, r.Top, r.Right, r.Bottom); }
inline TkrePoint toKre(const TPoint& p) { return TkrePoint{p.X, p.Y}; }
inline TPoint fromKre(const TkrePoint& p) { return TPoint(p.X, p.Y); }

// Point buffers the engine reads or rewrites in place (polylines, splines).
inline TkrePoint* kreCast(TPoint* points) { return reinterpret_cast<TkrePoint*>(points); }
inline const TkrePoint* kreCast(const TPoint* points) { return reinterpret_cast<const TkrePoint*>(points); }
inline TPoint* vclCast(TkrePoint* points) { return reinterpret_cast<TPoint*>(points); }
