#pragma once
#include "TAssistorBasic.h"

// The tile grid of the ornament action's tile mode: a green frame around the layer and
// the lines between the tiles, so that the painter sees where each tile of the repeated
// stroke lies. Tile counts are read from the ornament settings and held to 1..40.
class TAssistorGrid : public TAssistorBasic {
public:
    static constexpr int MaxTiles = 40;

    TAssistorGrid(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper);

    QString ClassName() const override;
    void Create() override;
    // Rebuilds only when the layer size, the tile counts or the page view changed.
    void Refresh(TImageContainer* container) override;

    int BuiltWidth = 0;
    int BuiltHeight = 0;
    double TileWidth = 0.0;
    double TileHeight = 0.0;
    int BuiltTilesX = 0;
    int BuiltTilesY = 0;

    // The ornament settings' tile counts as the grid uses them (1..40; 1 without settings).
    static void TilesOf(const TDataKeeper* keeper, int& tilesX, int& tilesY);
    // A running sum of tile sizes as a line position: narrowed to single precision, then to
    // the nearest integer, halves to even.
    static int LinePosition(double sum);
};
