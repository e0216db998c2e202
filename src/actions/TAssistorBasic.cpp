/*
 * Keeps a growing array of object handles together with the one view they belong to, and takes
 * those objects off that view as a group. Add fills the array and sets the view; Delete removes
 * the objects and then forgets them. Refresh clears the old view before it stores the new
 * container and calls the virtual Create.
 */
#include "TAssistorBasic.h"

#include "document/TImageContainer.h"
#include "imaging/view/TImageEnVect.h"

#include <algorithm>
#include <cstring>

TAssistorBasic::TAssistorBasic(TImageContainer* container, TImageEnVect*, TDataKeeper* keeper)
    : Keeper(keeper), Container(container) {}

TAssistorBasic::~TAssistorBasic() {
    Delete();
}

TImageEnVect* TAssistorBasic::HandlesView() const {
    return m_handlesView.data();
}

TImageEnVect* TAssistorBasic::View() const {
    return Container ? Container->View : nullptr;
}

void TAssistorBasic::forget() {
    delete[] Handles;
    Handles = nullptr;
    Capacity = 0;
    Count = 0;
    m_handlesView = nullptr;
}

// Begins by forgetting, so handles still recorded would leave their objects behind on the view;
// that is why Delete comes first.
void TAssistorBasic::reserve(int n) {
    forget();
    if (n <= 0) return;
    Capacity = n;
    Handles = new int[std::size_t(n)];
    std::fill(Handles, Handles + n, 0);
}

void TAssistorBasic::Delete() {
    if (TImageEnVect* view = m_handlesView.data()) {
        const bool holdPainting = Count > 1;
        if (holdPainting) view->LockPaint();
        for (int i = Count - 1; i >= 0; --i) view->RemoveObject(Handles[i]);
        if (holdPainting) view->UnLockPaint();
    }
    forget();
}

QString TAssistorBasic::ClassName() const {
    return QStringLiteral("TAssistorBasic");
}

void TAssistorBasic::Create() {}

void TAssistorBasic::Add(int handle, bool toCurrentLayer) {
    TImageEnVect* view = View();
    if (!view) return;
    // Handles of two views never share one array.
    if (Count > 0 && m_handlesView.data() != view) Delete();
    // The capacity doubles from at least 1: 0, 1, 2, 4. The unused rest is filled with 0.
    if (Count >= Capacity) {
        const int grown = std::max(1, Capacity * 2);
        int* more = new int[std::size_t(grown)];
        std::fill(more, more + grown, 0);
        if (Handles) std::memcpy(more, Handles, sizeof(int) * std::size_t(Count));
        delete[] Handles;
        Handles = more;
        Capacity = grown;
    }
    Handles[Count++] = handle;
    m_handlesView = view;
    if (toCurrentLayer) view->SetObjLayer(handle, view->LayersCurrent());
}

void TAssistorBasic::Refresh(TImageContainer* container) {
    if (!container) {
        // The last page has closed: its view goes with it.
        Container = nullptr;
        forget();
        return;
    }
    // The objects leave the view they are on before the new layer's are built.
    if (m_handlesView.data() && m_handlesView.data() != container->View) Delete();
    Container = container;
    Create();
}
