/*
 * Lays a mesh of tiles over a layer: a point grid for the tile corners and, when there is a view,
 * an outline box, line segments and a grip box on each inner crossing. The constructor runs
 * Create, which discards the previous mesh, takes the tile counts from the keeper's settings and
 * fills Grips, SourcePoints and TargetPoints together. Refresh runs Create again only when the
 * layer's size differs from the one last built.
 */
#include "TAssistorMesh.h"

#include "TAssistorGrid.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr TColor MeshGreen = 0x008000;
// TColor keeps red in its lowest byte, so 0x00FFFF is red plus green, which is yellow.
constexpr TColor GripYellow = 0x00FFFF;
// Grip boxes are built centred this far up and left of their crossing.
constexpr int GripOffset = 5;

// Points, lines and grips all convert their running sums here, so equal sums land on the same
// pixel.
int nearest(double sum) { return TAssistorGrid::LinePosition(sum); }

}  // namespace

TAssistorMesh::TAssistorMesh(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper)
    : TAssistorBasic(container, view, keeper) {
    Create();
}

TAssistorMesh::~TAssistorMesh() { freeGrids(); }

QString TAssistorMesh::ClassName() const { return QStringLiteral("TAssistorMesh"); }

// Gives 3 by 3 without a keeper or warp settings. The lower limit of 1 keeps Create from dividing
// by zero and the inner counts from going negative.
void TAssistorMesh::TilesOf(const TDataKeeper* keeper, int& tilesX, int& tilesY) {
    tilesX = tilesY = 3;
    if (!keeper || !keeper->WarpSettings) return;
    tilesX = std::clamp(keeper->WarpSettings->MeshTilesX, 1, MaxTiles);
    tilesY = std::clamp(keeper->WarpSettings->MeshTilesY, 1, MaxTiles);
}

// Empties the geometry only; the view's objects are untouched, which is why Create also calls
// Delete.
void TAssistorMesh::freeGrids() {
    Grips.clear();
    SourcePoints.clear();
    TargetPoints.clear();
    GripCount = 0;
    PointColumns = PointRows = 0;
    InnerColumns = InnerRows = 0;
}

void TAssistorMesh::Create() {
    freeGrids();
    Delete();
    // Without a container the mesh stays empty, with all counts at zero.
    if (!Container) return;
    const int w = Container->Width;
    const int h = Container->Height;
    BuiltWidth = w;
    BuiltHeight = h;
    int tx = 1;
    int ty = 1;
    TilesOf(Keeper, tx, ty);
    InnerColumns = tx - 1;
    InnerRows = ty - 1;
    PointColumns = tx + 1;
    PointRows = ty + 1;
    // Only inner crossings get a grip: 3 by 3 tiles give 4 by 4 points but 2 by 2 = 4 grips, and a
    // single row or column of tiles gives none.
    GripCount = InnerColumns * InnerRows;
    Grips.assign(std::size_t(GripCount), structMeshGrip{});
    SourcePoints.assign(std::size_t(PointColumns), std::vector<TPoint>(std::size_t(PointRows), TPoint(0, 0)));
    TileWidth = double(w) / tx;
    TileHeight = double(h) / ty;
    const int maxX = w - 1;
    const int maxY = h - 1;

    // Border points: left and right first, then top and bottom (which give the corners).
    double sum = 0.0;
    for (int j = 0; j <= ty; ++j, sum += TileHeight) {
        const int y = nearest(sum);
        SourcePoints[0][std::size_t(j)] = TPoint(0, y);
        SourcePoints[std::size_t(tx)][std::size_t(j)] = TPoint(maxX, y);
    }
    // This loop must come second: it overwrites the corners, so their y is exactly 0 or maxY.
    sum = 0.0;
    for (int i = 0; i <= tx; ++i, sum += TileWidth) {
        const int x = nearest(sum);
        SourcePoints[std::size_t(i)][0] = TPoint(x, 0);
        SourcePoints[std::size_t(i)][std::size_t(ty)] = TPoint(x, maxY);
    }
    // Grips is stored row by row from zero-based inner indices, while SourcePoints is indexed
    // column first. With two inner columns, column 1 of row 1 is entry 3.
    auto gripAt = [this](int c, int r) -> structMeshGrip& { return Grips[std::size_t(InnerColumns * r + c)]; };

    TImageEnVect* view = View();
    if (view && w > 0 && h > 0) {
        // Horizontal segments, then vertical segments and grips together, then the outline box.
        // For 3 by 3 tiles that is 6 + 2 * 5 + 1 = 17.
        reserve(tx * (ty - 1) + (tx - 1) * (2 * ty - 1) + 1);
        const int gripSize = Keeper && Keeper->GeneralOptions ? Keeper->GeneralOptions->GripSize : 10;
        view->LockPaint();
        auto segment = [&](TIEVObjectKind kind, int left, int top, int width, int height) {
            const int o = view->AddNewObject(false);
            view->SetObjKind(o, kind);
            view->SetObjBrushStyle(o, bsClear);
            view->SetObjLeft(o, left);
            view->SetObjTop(o, top);
            view->SetObjWidth(o, width);
            view->SetObjHeight(o, height);
            view->SetObjPenWidth(o, 1);
            view->SetObjPenColor(o, MeshGreen);
            view->SetObjStyle(o, ievsVisible);
            Add(o, true);
            return o;
        };
        segment(iekBOX, 0, 0, BuiltWidth, BuiltHeight);
        // Vertical segments, one per inner column and tile row.
        double xs = 0.0;
        for (int c = 0; c <= tx - 2; ++c) {
            xs += TileWidth;
            const int x = nearest(xs);
            double ys = 0.0;
            for (int s = 0; s <= ty - 1; ++s, ys += TileHeight) {
                const int o = segment(iekLINE, x, nearest(ys), 1, int(TileHeight));
                // Neighbouring grips share the segment between them. With three tile rows, segment
                // 1 is the upper line of grip row 1 and the lower line of grip row 0; the end
                // segments belong to one grip each.
                if (s < ty - 1) gripAt(c, s).UpperLine = o;
                if (s > 0) gripAt(c, s - 1).LowerLine = o;
            }
        }
        // Horizontal segments, one per inner row and tile column.
        double ys = 0.0;
        for (int r = 0; r <= ty - 2; ++r) {
            ys += TileHeight;
            const int y = nearest(ys);
            double xk = 0.0;
            for (int k = 0; k <= tx - 1; ++k, xk += TileWidth) {
                const int o = segment(iekLINE, nearest(xk), y, int(TileWidth), 1);
                if (k < tx - 1) gripAt(k, r).LeftLine = o;
                if (k > 0) gripAt(k - 1, r).RightLine = o;
            }
        }
        // Grips, column by column.
        xs = 0.0;
        for (int c = 0; c <= tx - 2; ++c) {
            xs += TileWidth;
            const int x = nearest(xs);
            double yr = 0.0;
            for (int r = 0; r <= ty - 2; ++r) {
                yr += TileHeight;
                const int y = nearest(yr);
                const int o = view->AddNewObject(false);
                view->SetObjWidth(o, gripSize);
                view->SetObjHeight(o, gripSize);
                view->SetObjPenWidth(o, 1);
                view->SetObjPenColor(o, clBlack);
                view->SetObjBrushColor(o, GripYellow);
                view->SetObjBrushStyle(o, bsSolid);
                view->SetObjName(o, QStringLiteral("SPEC_GRIPS"));
                view->SetObjKind(o, iekBOX);
                view->SetObjStyle(o, ievsVisible);
                structMeshGrip& g = gripAt(c, r);
                g.Handle = o;
                g.StartX = g.X = x;
                g.StartY = g.Y = y;
                // Row and Column count from 1 because index 0 is the border, so they index
                // SourcePoints directly.
                g.Row = r + 1;
                g.Column = c + 1;
                SourcePoints[std::size_t(c + 1)][std::size_t(r + 1)] = TPoint(x, y);
                Add(o, true);
                // The grips of one mesh share this ID, the low 32 bits of the object's address;
                // the segments don't get it.
                view->SetObjID(o, int(std::uint32_t(reinterpret_cast<std::uintptr_t>(this))));
                view->SetObjTop(o, y - GripOffset);
                view->SetObjLeft(o, x - GripOffset);
            }
        }
        view->UnLockPaint();
    } else {
        // No view: the geometry alone (the grips have no objects).
        double xs = 0.0;
        // Adds up the same sums as the branch above, so the points match those built with a view.
        for (int c = 0; c <= tx - 2; ++c) {
            xs += TileWidth;
            double yr = 0.0;
            for (int r = 0; r <= ty - 2; ++r) {
                yr += TileHeight;
                structMeshGrip& g = gripAt(c, r);
                g.StartX = g.X = nearest(xs);
                g.StartY = g.Y = nearest(yr);
                g.Row = r + 1;
                g.Column = c + 1;
                SourcePoints[std::size_t(c + 1)][std::size_t(r + 1)] = TPoint(g.X, g.Y);
            }
        }
    }
    // A separate copy, so the mesh starts undistorted and changing a target point leaves its
    // source in place.
    TargetPoints = SourcePoints;
}

void TAssistorMesh::Refresh(TImageContainer* container) {
    if (!container) {
        // The last page has closed: its view and objects went with it; the geometry stays.
        TAssistorBasic::Refresh(nullptr);
        return;
    }
    Container = container;
    // A rebuild puts the grips back at their starting points; with an unchanged size the existing
    // mesh is kept, even for another container.
    if (container->Width != BuiltWidth || container->Height != BuiltHeight) Create();
}
