#pragma once
#include "TActionBasic.h"

#include <cstdint>

class TAssistorMesh;
class TImageEnVect;

// The grip shape of the mesh warp: shows the mesh over the layer and lets the painter drag
// its inner crossings. A move without a button picks the grip under the pointer, a move
// with the button drags the one picked last (only a drag asks the page to repaint). Paints nothing and records nothing: the warp
// form applies the mesh.
class TActionVectMesh : public TActionBasic {
public:
    TActionVectMesh(TImageContainer* container, TDataKeeper* keeper);
    ~TActionVectMesh() override;

    QString ClassName() const override { return QStringLiteral("TActionVectMesh"); }
    bool MouseDown(TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(TShiftState shift, int x, int y) override;

    // Bus signal 2: code 1 with the text "MESH" rebuilds the mesh, code 3 follows the layer.
    void* assistorSlot(int code, void* data);
    // The first grip (in record order) within the grip tolerance of (x, y), or -1.
    int selectMeshGrip(int x, int y) const;

    TAssistorMesh* Mesh = nullptr;
    TImageEnVect* View = nullptr;
    int SelectedGrip = -1;
    std::int16_t ShownCursor = 1784;

private:
    int tolerance() const;
    bool m_slotConnected = false;
};
