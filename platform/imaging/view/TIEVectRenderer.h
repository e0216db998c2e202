#pragma once
#include "imaging/view/TIEVectObject.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QTransform>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

    // A bitmap object blended into the rows of a 32-bit image, worked out once for the whole
    // image and then put onto its rows a few at a time: rows put in any pieces, on any
    // threads, get the bytes PaintObject puts into the image at once.
    struct BitmapRows {
        // The object's bitmap and opacity plane (null: none), and the image pixels it covers.
        const TIEBitmap* Bitmap = nullptr;
        const TIEBitmap* Alpha = nullptr;
        QRect Covered;
        TIERenderOperation Operation = ielNormal;
        int Weight = 255;
        bool White = false;
        // Onto a frame (Format_RGB32, its fourth bytes all 255).
        bool Frame = false;
        // One bitmap pixel on one image pixel: bitmap column and row of Covered's top left.
        bool OneToOne = false;
        int FirstColumn = 0, FirstRow = 0;
        // Otherwise the bitmap column for each of Covered's columns, and the sampling.
        std::vector<int> Columns;
        double Top = 0, StepY = 1;

        // Image rows [top, bottom) (cut to Covered), on the calling thread; row top's pixel 0
        // at topRow, rows bytesPerLine apart.
        void Blend(int top, int bottom, std::uint8_t* topRow, qsizetype bytesPerLine) const;
    };
    // Null where a bitmap object draws nothing into an image of imageSize (kind, bitmap,
    // visibility, or none of it there). format is the image's.
    static std::optional<BitmapRows> PrepareBitmapRows(const TIEVectObject& object, const QTransform& toDevice,
                                                       QSize imageSize, QImage::Format format, const Options& options);

    // The font a text or memo object is drawn with (its pixel or point height, styles and
    // font quality), for measuring its text as it will be drawn.
    static QFont ObjectFont(const TIEVectObject& object);
    // Outline of the text of a text or memo object in layer pixels (curves and paths applied).
    static QPainterPath TextOutline(const TIEVectObject& object);
    // Distance in layer pixels from (x, y) to the drawn shape of the object (0 inside a
    // filled shape or a bitmap); used for hit tests.
    static double DistanceTo(const TIEVectObject& object, double x, double y);
};
