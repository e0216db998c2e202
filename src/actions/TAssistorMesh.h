#pragma once
#include "TAssistorBasic.h"
#include "vcl/TPoint.h"

#include <cstdint>
#include <vector>

// One draggable crossing of the warp mesh: its grip box, where it was built, where it is
// now, its place in the point grids and the four grid segments that meet at it.
struct structMeshGrip {
    std::int32_t Handle = -99;
    std::int32_t StartX = 0;
    std::int32_t StartY = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Row = 0;
    std::int32_t Column = 0;
    std::int32_t LeftLine = -99;
    std::int32_t UpperLine = -99;
    std::int32_t RightLine = -99;
    std::int32_t LowerLine = -99;
};
static_assert(sizeof(structMeshGrip) == 44);

// The mesh of the mesh warp: a regular grid of tiles over the layer, a green frame and
// segments, and a yellow grip at every inner crossing. SourcePoints is the regular grid,
// TargetPoints where the painter dragged the crossings; both are indexed [column][row].
// Tile counts come from the warp settings, held to 1..40.
class TAssistorMesh : public TAssistorBasic {
public:
    static constexpr int MaxTiles = 40;

    TAssistorMesh(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper);
    ~TAssistorMesh() override;

    QString ClassName() const override;
    void Create() override;
    // Follows the layer; rebuilds (losing the moved crossings) only when its size changed.
    void Refresh(TImageContainer* container) override;

    // The warp settings' tile counts as the mesh uses them (1..40; 3 without settings).
    static void TilesOf(const TDataKeeper* keeper, int& tilesX, int& tilesY);

    int BuiltWidth = 0;
    int BuiltHeight = 0;
    double TileWidth = 0.0;
    double TileHeight = 0.0;
    int InnerColumns = 0;
    int InnerRows = 0;
    std::vector<structMeshGrip> Grips;
    std::vector<std::vector<TPoint>> SourcePoints;
    std::vector<std::vector<TPoint>> TargetPoints;
    int PointColumns = 0;
    int PointRows = 0;
    int GripCount = 0;

private:
    void freeGrids();
};
