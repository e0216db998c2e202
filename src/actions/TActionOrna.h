#pragma once
#include "TActionBasic.h"
#include "TLSystem.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

class TActionShapeHand;
class TActionVectLine;
class TImageEnVect;
class TOrnaMemo;

// The ornament action (type 5): the one stroke the painter draws becomes a set of strokes
// that the engine paints at once (its multi-strokes): mirror images, turned copies, copies
// in every tile, strokes offset to neighbouring cells, a binary tree of mirrored branches
// (key B) or plants grown from the stroke (keys E, R, T). The stroke comes from the page's
// shape: free hand, painted as it moves, or a vector shape previewed with its copies and
// painted at the release. Keys arrive over bus signal 1, the tile grid over signal 2.
class TActionOrna : public TActionBasic {
public:
    struct cellGapStru {
        float x = 0.0f;
        float y = 0.0f;
    };
    struct treeStructure {
        int level = 0;
        TPoint pivot;
        int dst = 0;
        int src = 0;
        double angle = 0.0;
    };
    struct lsysBrushStruct {
        int size = 0;
        int capacity = 0;
    };
    struct lsysDelayStruct {
        TPoint position;
        char branch = 'T';
        double angle = 0.0;
    };

    static constexpr int MaxTreeDepth = 10;
    // The assistant kind the ornament serves on signal 2.
    static constexpr const char* GridKind = "GRID";

    TActionOrna(TImageContainer* container, TDataKeeper* keeper);
    ~TActionOrna() override;
    QString ClassName() const override { return QStringLiteral("TActionOrna"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    void SetSubAction(TActionBasic* shape) override;

    bool MouseMoveHand(TShiftState shift, int x, int y);
    bool MouseHandUp(TShiftState shift, int x, int y);
    bool MouseMoveVect(TShiftState shift, int x, int y);
    bool MouseVectUp(TShiftState shift, int x, int y);

    void* keystrokeSlot(int code, void* data);
    void* assistorSlot(int code, void* data);

    // Tells the painter something (the plant's word was cut short, its grammar is wrong).
    // Shown in the direction memo while there is one; tests replace it.
    std::function<void(const QString&)> OnNotice;
    QString LastNotice;

    // State the page and the tests read.
    int SlotCursor = 0;
    int StrokeCount = 0;
    int ShapePointCount = 0;
    int MaxDepth = 0;
    int ArrowHandle = -99;
    int ArrowLength = 100;
    double ArrowAngle = 0.0;
    TPoint ArrowAnchor;
    bool ArrowShown = false;
    double TileWidth = 0.0;
    double TileHeight = 0.0;
    std::vector<TPoint> StrokePoints;
    std::vector<TPoint> TurtleStart;
    std::vector<int> BrushPattern;
    std::vector<int> CurrentObjects;
    std::vector<int> AllObjects;
    std::vector<treeStructure> TreeNodes;
    std::vector<treeStructure> TreeLevels;
    std::vector<lsysDelayStruct> DelayedBranches;
    std::vector<lsysBrushStruct> LSystemBrushes;
    TLSystem LSystem;
    TLSystem::TParams LSystemParams;
    std::string Word;
    std::vector<cellGapStru> CellOffsets;
    cellGapStru CellDirections[9];
    int CellRotatePeriod = 0;
    int CellRotateCounter = 0;
    std::vector<std::vector<TPoint>> PolyBuffers;
    std::vector<int> PolyCounts;
    double PlacementAngle = 0.0;
    TPoint Centre;
    bool FreeHand = false;
    TShiftState StoredShift;

    // The brush pattern of a text: each entry up to the next separator as an integer minus
    // one, up to the first entry that is no integer.
    void parseBrushPattern(const QString& text, const QString& separator);
    // The engine slot of the next stroke (see prepareStrokes).
    int nextBrush(bool advance);
    void prepareStrokes(int x, int y, bool keyFlag, int depth);
    void prepareVectObjects(bool reset);
    void createPolyPts(int n);
    void deletePolyPts();
    void collectPolyPts(const TPoint* points);
    void collectVectStrokes(bool tree, int depth);
    void constructArrow(int x, int y, const QString& text);
    void adjustArrow(int x, int y);
    // The direction memo beside the pointer while a tree or a plant is in hand; null without.
    TOrnaMemo* Memo() const { return m_memo.get(); }
    void branchTree();
    void prepareLSystem();
    void executeLSystem(char letter);
    void addMarker(int x, int y, char letter);

    void calcMirrorX(const int& x, const int& y);
    void calcMirrorY(const int& x, const int& y);
    void calcMirrorXY(const int& x, const int& y);
    void calcMirrorFree(const int& x, const int& y);
    void calcPolar180(const int& x, const int& y);
    void calcPolarFree(const int& x, const int& y);
    void calcTile(const int& x, const int& y);
    int calculateTileIS(int row, int column, int n);
    void calcBinaryTree(const int& x, const int& y);
    void calcMultiStroke(const int& x, const int& y);
    void calcDummy(const int& x, const int& y);

    // The stroke count `mode` gives with the current settings (the bad values held to
    // what the form allows).
    int strokeCountFor(int mode) const;

private:
    using Placement = void (TActionOrna::*)(const int&, const int&);
    Placement m_placement = &TActionOrna::calcDummy;
    TActionVectLine* vectShape() const;
    void removeArrow();
    void setStrokePositions();
    // Repaints the pieces of every multi-stroke since the last repaint (the shape
    // repaints only the drawn one's): with the hand shape's next frame, or at once.
    void repaintStrokeSpans(bool now);
    void notice(const QString& text);
    TImageEnVect* view() const;
    int containerWidth() const;
    int containerHeight() const;

    int m_pressedSlot = 0;
    int m_mode = 0;          // the ornament type of the stroke in hand
    int m_tileHomeColumn = 0;
    int m_tileHomeRow = 0;
    int m_tilesX = 1;
    int m_tilesY = 1;
    int m_lsysStrokes = 0;   // L-system strokes after the drawn one
    std::vector<TPoint> m_repainted;
    // Each stroke's box (its points) since the press, and the longest bow of its pieces.
    std::vector<TRect> m_strokeBoxes;
    int m_strokeBow = 0;
    bool m_strokeBoxesWhole = false;   // every piece since the press went into the boxes
    // At the release: what the release changed beyond the last pieces (with stroke filters
    // or a bump, each stroke's box as far as its brush reaches), with the hand shape's
    // frame; false when something may have fallen beyond the strokes (a cast shadow).
    bool repaintStrokeBoxes();
    TActionShapeHand* m_wrappedHand = nullptr;
    QString m_noticed;       // the last notice given, told once
    std::unique_ptr<TOrnaMemo> m_memo;
};
