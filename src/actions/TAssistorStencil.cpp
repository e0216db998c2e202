/*
 * Turns a layer's stencil into one bitmap object in the view, filled with a single colour and
 * given the stencil as its alpha plane. Colour and transparency come from the general options when
 * there are any, otherwise from the values set in Create.
 */
#include "TAssistorStencil.h"
#include "TActionRoomLink.h"

#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TQlImage.h"
#include "imaging/TIEBitmap.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>

TAssistorStencil::TAssistorStencil(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper)
    : TAssistorBasic(container, view, keeper) {
    TActionRoomLink::Install();
    Create();
}

QString TAssistorStencil::ClassName() const {
    return QStringLiteral("TAssistorStencil");
}

void TAssistorStencil::Create() {
    Delete();
    // Reset before the checks below, so that an early return leaves no stale handle.
    StencilHandle = ievNoObject;
    TImageEnVect* view = View();
    if (!view || !Container || !Container->StencilImage) return;
    TIEBitmap* stencil = Container->StencilImage->Bitmap;
    if (!stencil || stencil->IsEmpty() || stencil->PixelFormat() != ie8g) return;
    reserve(1);

    TColor colour = 0x00A5FF;
    int transparency = 200;
    if (Keeper && Keeper->GeneralOptions) {
        colour = Keeper->GeneralOptions->StencilColor;
        // A setting below 10 is raised to 10, so a stored 0 still reaches the view as 10.
        transparency = std::clamp(Keeper->GeneralOptions->StencilCapacity, 10, 255);
    }

    const int o = view->AddNewObject(false);
    // The object draws the stencil's own grey plane as its opacity; the view's setting
    // is put back so that other objects still take copies.
    const bool shared = view->ShareBitmaps;
    view->ShareBitmaps = true;
    view->SetObjKind(o, iekBITMAP);
    view->SetObjBitmap(o, nullptr);
    TIEBitmap* face = view->ObjBitmap(o);
    // The colour plane has the stencil's size, so that each colour pixel has its own alpha value.
    face->Allocate(stencil->Width(), stencil->Height(), ie24RGB);
    view->SetObjBitmapAlpha(o, stencil);
    face->Fill(colour);
    view->ShareBitmaps = shared;
    view->SetObjTransparency(o, transparency);
    view->SetObjLeft(o, Container->StencilX);
    view->SetObjTop(o, Container->StencilY);
    view->SetObjWidth(o, stencil->Width());
    view->SetObjHeight(o, stencil->Height());
    view->SetObjBlendOperation(o, ielNormal);
    Add(o, true);
    // An inactive stencil still gets its object and a valid handle; it just lacks the visible
    // flag.
    view->SetObjStyle(o, Container->StencilActive ? TIEVStyle(ievsVisible) : TIEVStyle(0));
    StencilHandle = o;
}
