#pragma once
#include "imaging/TIEBitmap.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// How a new selection shape combines with the one already there.
enum TIESelectionOp : int { iespReplace = 0, iespAdd, iespSubtract };

// Where a restored or loaded selection goes. iersMoveToAdapt puts it back at its saved
// bitmap position and clips it to the current image size.
enum TIERestoreSelectionOption : int { iersMoveToAdapt = 0 };

// Magic-wand modes: inclusive fills the holes of the region it finds, exclusive keeps
// only the connected pixels of similar colour, global takes every similar pixel.
enum TIEMagicWandMode : int { iewInclusive = 0, iewExclusive, iewGlobal };

// A view's selection: an 8-bit mask in bitmap coordinates (0 outside, 255 inside,
// values between on a feathered edge), with the rows bottom-up like every TIEBitmap, so
// the engine can take the mask's memory as it is.
class TIESelection {
public:
    TIESelection();
    ~TIESelection();
    TIESelection(const TIESelection&) = delete;
    TIESelection& operator=(const TIESelection&) = delete;

    // Sizes the mask to the image. A different size drops the selection (and any
    // feather); the saved selections stay.
    void SetImageSize(int width, int height);
    int ImageWidth() const { return m_mask.Width(); }
    int ImageHeight() const { return m_mask.Height(); }

    // True when at least one mask pixel is above 0.
    bool Selected() const;
    void Deselect();
    // The mask itself (ie8g, the image's size); empty before SetImageSize.
    TIEBitmap& SelectionMask() { return m_mask; }
    const TIEBitmap& SelectionMask() const { return m_mask; }

    // ---- shapes, in bitmap coordinates; pixels whose centres lie inside are selected
    void SelectRect(const TRect& r, TIESelectionOp op = iespReplace);
    // Ellipse inscribed in r.
    void SelectEllipse(const TRect& r, TIESelectionOp op = iespReplace);
    // Closed polygon (also the lasso's path), even-odd rule. Fewer than 3 points select nothing.
    void SelectPolygon(const std::vector<TPoint>& points, TIESelectionOp op = iespReplace);
    // Combines an 8-bit mask of the image's size (values above 0 count as selected).
    void SelectMask(const TIEBitmap& mask, TIESelectionOp op = iespReplace);
    // Magic wand at (x, y) on image (24-bit or grey, the mask's size); see TIEMagicWand.
    bool SelectMagicWand(const TIEBitmap& image, int x, int y, int tolerance, TIEMagicWandMode mode,
                         bool maxFilter, TIESelectionOp op = iespReplace);

    // ---- editing
    void InvertSelection();
    // radius > 0 softens the edge inside the outline; 0 takes the feather off again and
    // gives back exactly the mask from before the first feathering.
    void MakeSelectionFeather(double radius);
    bool Feathered() const { return m_hard != nullptr; }

    // ---- save memory (a stack; save and restore come in pairs and may nest)
    void SaveSelection();
    // Takes back the last saved selection; with remove it leaves the memory. False when
    // nothing is saved.
    bool RestoreSelection(bool remove = true, TIERestoreSelectionOption option = iersMoveToAdapt);
    void DiscardSavedSelection();
    int SavedSelectionCount() const { return int(m_saved.size()); }

    // ---- queries
    // Smallest rectangle holding every selected pixel; empty when nothing is selected.
    TRect GetSelectedRect() const;
    bool IsPointInsideSelection(int x, int y) const;
    // Number of selected pixels.
    std::int64_t SelectionArea() const;
    // Total length of the outlines in pixels.
    double SelectionPerimeter() const;
    // One closed polyline per outline (outer edges and holes), in bitmap pixel coordinates.
    std::vector<std::vector<TPoint>> Outlines() const;

    // The selected part of source as an upright ARGB32 image of GetSelectedRect's size:
    // colours from source, alpha from the mask (times source's own alpha channel when
    // withAlpha and present). source lies at (sourceX, sourceY) of the image, as a layer
    // does; pixels outside it are transparent. Null when nothing is selected or source is
    // not 24-bit.
    QImage CopySelected(const TIEBitmap& source, int sourceX = 0, int sourceY = 0, bool withAlpha = true) const;

    // ---- streams and files (format in TIESelectionFile)
    QByteArray SaveToBytes() const;
    bool LoadFromBytes(const QByteArray& data, TIERestoreSelectionOption option = iersMoveToAdapt);
    bool SaveToStream(QIODevice& stream) const;
    bool LoadFromStream(QIODevice& stream, TIERestoreSelectionOption option = iersMoveToAdapt);
    bool SaveSelectionToFile(const QString& fileName, QString* error = nullptr) const;
    bool LoadSelectionFromFile(const QString& fileName, TIERestoreSelectionOption option = iersMoveToAdapt);

    // Raised after every change of the mask.
    std::function<void()> OnChange;

private:
    struct Saved {
        TIEBitmap mask;
        std::unique_ptr<TIEBitmap> hard;
    };
    void combine(const TIEBitmap& shape, TIESelectionOp op);
    void placeInto(const TIEBitmap& source, TIEBitmap& dest) const;
    void changed();

    TIEBitmap m_mask;
    // The mask before feathering, kept while a feather is on.
    std::unique_ptr<TIEBitmap> m_hard;
    std::vector<Saved> m_saved;
};
