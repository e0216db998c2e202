#pragma once
#include "document/TActionLink.h"

// The actions' side of TActionLink: answers the page's and the layer's questions from the
// action and the stencil overlay themselves.
class TActionRoomLink : public TActionLink {
public:
    // Installs the one instance; every action and overlay constructor calls it.
    static void Install();

    TImageContainer* Container(const TActionBasic* action) const override;
    bool DrawingMode(const TActionBasic* action) const override;
    bool HoverMoves(const TActionBasic* action) const override;
    QString ClassName(const TActionBasic* action) const override;
    void MouseDown(TActionBasic* action, TShiftState shift, int x, int y) const override;
    bool MouseMove(TActionBasic* action, TShiftState shift, int x, int y) const override;
    void MouseUp(TActionBasic* action, TShiftState shift, int x, int y) const override;
    void MouseDblClick(TActionBasic* action, QObject* sender) const override;
    void Free(TActionBasic* action) const override;
    int StencilHandle(const TAssistorStencil* overlay) const override;
    void Free(TAssistorStencil* overlay) const override;
};
