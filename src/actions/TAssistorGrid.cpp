/*
 * Draws one box and the inner tile lines as vector objects on the layer's view, and remembers the
 * size and tile counts it built them for. Refresh compares these with the present values and goes
 * through Create only on a difference. Create starts with Delete, so it can be called at any time.
 */
#include "TAssistorGrid.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr TColor GridGreen = 0x008000;

}  // namespace

TAssistorGrid::TAssistorGrid(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper)
    : TAssistorBasic(container, view, keeper) {
    Create();
}

QString TAssistorGrid::ClassName() const {
    return QStringLiteral("TAssistorGrid");
}

void TAssistorGrid::TilesOf(const TDataKeeper* keeper, int& tilesX, int& tilesY) {
    tilesX = tilesY = 1;
    if (!keeper || !keeper->OrnaSettings) return;
    tilesX = std::clamp(keeper->OrnaSettings->TilesX, 1, MaxTiles);
    tilesY = std::clamp(keeper->OrnaSettings->TilesY, 1, MaxTiles);
}

// 2.5 gives 2 and 3.5 gives 4. Narrowing to float first can turn a sum just beside a half into an
// exact half, which then goes to the even side.
int TAssistorGrid::LinePosition(double sum) {
    // Round to nearest, ties to even, whatever rounding mode the thread was left in.
    const float narrowed = static_cast<float>(sum);
    const float whole = std::floor(narrowed);
    const float rest = narrowed - whole;
    int v = int(whole);
    if (rest > 0.5f || (rest == 0.5f && (v % 2) != 0)) ++v;
    return v;
}

void TAssistorGrid::Create() {
    Delete();
    TImageEnVect* view = View();
    if (!view || !Container) return;
    const int w = Container->Width;
    const int h = Container->Height;
    // Stored before the test for an empty layer, so Refresh also recognises an unchanged empty
    // layer.
    BuiltWidth = w;
    BuiltHeight = h;
    TilesOf(Keeper, BuiltTilesX, BuiltTilesY);
    TileWidth = double(w) / BuiltTilesX;
    TileHeight = double(h) / BuiltTilesY;
    if (w <= 0 || h <= 0) return;
    // One frame, plus one line fewer than there are tiles in each direction: 4 by 3 tiles need 1 +
    // 3 + 2 = 6 objects.
    reserve(BuiltTilesX + BuiltTilesY - 1);

    auto addObject = [&](TIEVObjectKind kind, int left, int top, int width, int height) {
        const int o = view->AddNewObject(false);
        view->SetObjKind(o, kind);
        view->SetObjBrushStyle(o, bsClear);
        view->SetObjLeft(o, left);
        view->SetObjTop(o, top);
        view->SetObjWidth(o, width);
        view->SetObjHeight(o, height);
        view->SetObjPenWidth(o, 1);
        view->SetObjPenColor(o, GridGreen);
        view->SetObjStyle(o, ievsVisible);
        view->SetObjName(o, QStringLiteral("assGrid"));
        Add(o, true);
    };

    view->LockPaint();
    addObject(iekBOX, 0, 0, w, h);
    // The exact tile size is summed and only the position rounded, so rounding errors do not pile
    // up: width 100 in 3 tiles gives lines at 33 and 67.
    double x = 0.0;
    for (int k = 1; k < BuiltTilesX; ++k) {
        x += TileWidth;
        addObject(iekLINE, LinePosition(x), 0, 1, h);
    }
    double y = 0.0;
    for (int k = 1; k < BuiltTilesY; ++k) {
        y += TileHeight;
        addObject(iekLINE, 0, LinePosition(y), w, 1);
    }
    view->UnLockPaint();
}

void TAssistorGrid::Refresh(TImageContainer* container) {
    if (!container) {
        TAssistorBasic::Refresh(nullptr);
        return;
    }
    TImageEnVect* before = HandlesView();
    Container = container;
    int tx = 1;
    int ty = 1;
    TilesOf(Keeper, tx, ty);
    // With no handles and no view, as after an empty layer, the view counts as unchanged; the size
    // and tile counts then decide alone.
    const bool sameView = before == container->View || (Count == 0 && before == nullptr);
    if (sameView && container->Width == BuiltWidth && container->Height == BuiltHeight && tx == BuiltTilesX &&
        ty == BuiltTilesY)
        return;
    Create();
}
