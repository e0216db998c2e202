#pragma once
#include <QPointer>
#include <QObject>
#include <QString>

class TDataKeeper;
class TImageContainer;
class TImageEnVect;

// The root of the on-canvas assistants (tile grid, stencil overlay, marker, warp mesh and
// quadrangle). An assistor is made only of vector objects of its layer's page view; it
// never paints into the layer. It records the handles of the objects its subclass adds and
// removes them all at once, last added first.
//
// Handles are numbered per view, so the assistor remembers the view its handles belong to:
// a move to a layer of another page removes the objects from the old view before anything
// is built on the new one, and a view that has gone (its page closed) is never touched.
class TAssistorBasic {
public:
    // The view argument is the container's View; every object operation goes through the
    // container's View. Subclass constructors call their own Create.
    TAssistorBasic(TImageContainer* container, TImageEnVect* view, TDataKeeper* keeper);
    // Removes every recorded object from the view, last recorded first.
    virtual ~TAssistorBasic();
    TAssistorBasic(const TAssistorBasic&) = delete;
    TAssistorBasic& operator=(const TAssistorBasic&) = delete;

    // Removes every recorded object, last first; afterwards nothing is recorded.
    void Delete();
    virtual QString ClassName() const;
    // (Re)builds every object; the base has none.
    virtual void Create();
    // Records the handle of an object just added to the container's view; with
    // toCurrentLayer the object moves onto the view's current layer. A handle past
    // Capacity is recorded all the same (the array grows), so no object is left behind.
    virtual void Add(int handle, bool toCurrentLayer);
    // Follows the layer: stores the container and rebuilds. A null container (no page
    // left) forgets the handles without touching any view and builds nothing.
    virtual void Refresh(TImageContainer* container);

    // The view the recorded handles belong to (null when none are recorded or it is gone).
    TImageEnVect* HandlesView() const;

    TDataKeeper* Keeper = nullptr;
    TImageContainer* Container = nullptr;
    int* Handles = nullptr;
    int Capacity = 0;
    int Count = 0;

protected:
    // The container's view, or null.
    TImageEnVect* View() const;
    // Frees the handle array without touching any view.
    void forget();
    // Sets Capacity and allocates Handles for n objects (after Delete).
    void reserve(int n);

private:
    QPointer<TImageEnVect> m_handlesView;
};
