// Placeholders, replaced by the stroke implementation: the figure strokes, the
// hand tool and the apply of the current action. Until then each reports
// failure and changes nothing.
#include <krengine.h>

extern "C" bool kreDrawLine(int, int, int, int, int) { return false; }
extern "C" bool kreDrawPoly(const TkrePoint*, int, const TkreShapeParams*, int) { return false; }
extern "C" bool kreDrawSpline(const TkrePoint*, int, const TkreShapeParams*, int) { return false; }
extern "C" bool kreDrawRectangle(int, int, int, int, const TkreShapeParams*, int) { return false; }
extern "C" bool kreDrawEllipseRect(const TkreRect*, const TkreShapeParams*, int) { return false; }
extern "C" bool kreDrawPolySimple(const TkrePoint*, int, int) { return false; }
extern "C" bool kreDrawSplineSimple(const TkrePoint*, int, int) { return false; }
extern "C" bool kreHandMouseDown(int, int, int) { return false; }
extern "C" bool kreHandMouseMove(int, int, int) { return false; }
extern "C" bool kreHandMouseUp(int, int, int) { return false; }
extern "C" bool kreApplyOnImage(const TkreRect*, int) { return false; }
