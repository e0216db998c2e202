#pragma once
#include "imaging/view/TIEVectObject.h"

#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <QTransform>
#include <functional>
#include <vector>

class QImage;
class QPainter;

// Draws vector objects. Coordinates go through a transform from the object's layer pixels
// to device pixels; the drawing itself happens in device pixels so that thin pens stay one
// pixel wide at any zoom and long runs of alike lines and boxes go out in one call each
// (a warp mesh holds thousands of them).
class TIEVectRenderer {
public:
    struct Options {
        bool Antialias = false;
        // Every drawn part in white (coverage masks); bitmap objects draw their opacity.
        bool White = false;
        // Device pixels outside it are not drawn (culling); empty means no culling.
        QRect Visible;
    };

    // Draws the visible objects in order. toDevice gives each layer's transform. When the
    // painter draws on deviceOrNull (a 32-bit image), bitmap objects and XOR lines are
    // blended into its pixels with the image library's blender.
    static void PaintObjects(QPainter& painter, const std::vector<const TIEVectObject*>& objects,
                             const std::function<QTransform(int layer)>& toDevice, const Options& options,
                             QImage* deviceOrNull);
    static void PaintObject(QPainter& painter, const TIEVectObject& object, const QTransform& toDevice,
                            const Options& options, QImage* deviceOrNull);

    // The font a text or memo object is drawn with (its pixel or point height, styles and
    // font quality), for measuring its text as it will be drawn.
    static QFont ObjectFont(const TIEVectObject& object);
    // Outline of the text of a text or memo object in layer pixels (curves and paths applied).
    static QPainterPath TextOutline(const TIEVectObject& object);
    // Distance in layer pixels from (x, y) to the drawn shape of the object (0 inside a
    // filled shape or a bitmap); used for hit tests.
    static double DistanceTo(const TIEVectObject& object, double x, double y);
};
