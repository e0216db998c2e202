#pragma once
#include "bus/structPaintData.h"
#include "imaging/IETypes.h"
#include "imaging/TIEBitmap.h"
#include "vcl/TPoint.h"
#include "vcl/TShiftState.h"
#include <QList>
#include <QWidget>

class QFrame;
class QMenu;
class TActionBasic;
class TIERulerBox;
class TImageContainer;
class TImageEnView;
class TImageEnVect;

// The form inside every page of the paint book: the page's view with its layers and
// rulers, one image container per layer (index = view layer index), the page's current
// action and its paint data. It turns the view's mouse and key events into bus messages
// and into calls of the current action's mouse closures.
class TfrmPaint : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPaint(QWidget* owner = nullptr);
    ~TfrmPaint() override;

    // ---- layers
    // Appends a layer's container and makes it current; selects no engine surface.
    void NewLayer(TImageContainer* container);
    // Appends a container, makes the last one current and selects its surface.
    void NewContainer(TImageContainer* container);
    void SelectLayer(int index, bool solo);
    void SetContainer(int index);
    TImageContainer* GetContainer(int index) const;
    void LayerDelete(int index);
    int LayerFixed(int index);
    void DeleteLayers(bool keepFirst);
    void SetLayersOptions(bool drawBox, bool drawOuter);

    // ---- event sets bound to the view
    void SetStandardEvents();
    void SetSpecialEvents();
    void SetPanEvents();
    void SetPickerEvents();
    void KillAllEvents();

    void StandardMouseDown(TImageEnView* sender, TIEMouseButton button, TShiftState shift, int x, int y);
    void StandardMouseMove(TImageEnView* sender, TShiftState shift, int x, int y);
    void StandardMouseUp(TImageEnView* sender, TIEMouseButton button, TShiftState shift, int x, int y);
    void SpecMouseMove(TImageEnView* sender, TShiftState shift, int x, int y);
    void SpecMouseDblClick(TImageEnView* sender);
    void PanMouseMove(TImageEnView* sender, TShiftState shift, int x, int y);
    void PickerMouseUp(TImageEnView* sender, TIEMouseButton button, TShiftState shift, int x, int y);

    void displayPaintData(int code);
    void SetImageMode(int mode);
    void imageModified(void* sender);
    void PaintViewLayerNotify(TImageEnView* sender, int layer, TIELayerEvent event);
    void PaintViewSelectionChange(TImageEnView* sender);
    void PaintViewKeyDown(TImageEnView* sender, int& key, TShiftState shift);
    void PaintViewKeyUp(TImageEnView* sender, int& key, TShiftState shift);

    // Frees the current action (deleting a layer or switching the image mode must not
    // leave an action bound to a container that goes away).
    void FreeCurrentAction();
    // Hands the view's selection mask to the engine again when its memory or the current
    // layer's size changed since the last hand-over.
    // With force it is handed over even when unchanged (another page may have set its own).
    void SyncEngineSelection(bool force = false);

    // ---- components
    TImageEnVect* PaintView = nullptr;
    TIERulerBox* RulerH = nullptr;
    TIERulerBox* RulerV = nullptr;
    QFrame* imageSplitter = nullptr;
    // The popup of the operation mode (set by the operation-mode delegate).
    QMenu* PopupMenu = nullptr;

    // ---- members
    TPoint BitmapPoint;
    TPoint PressBitmapPoint;
    TPoint LayerPoint;
    TPoint ScreenPoint;
    TPoint PressScreenPoint;
    structPaintData PaintData;
    int ImageMode = 0;
    QWidget* SlaveForm = nullptr;
    QWidget* DecompositionForm = nullptr;
    QList<TImageContainer*> Containers;
    unsigned char PreviewKeyHeld = 0;
    unsigned char DrawOuterOption = 0;
    unsigned char DrawBoxOption = 0;
    unsigned char BrushKeyHeld = 0;
    unsigned char ButtonDown = 0;
    TImageContainer* CurrentContainer = nullptr;
    TImageContainer* BackgroundContainer = nullptr;
    TActionBasic* CurrentAction = nullptr;
    unsigned char EventsEnabled = 1;
    int LayerFlags = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void takeUndoDepth(TImageContainer* container);
    void FormShow();
    void fitOnce();
    void selectCurrentSurface();
    TPoint layerPoint(int x, int y);
    bool drawingModeOn() const;
    void freeFlagWord(int layer);

    // What the engine was last given as the selection: the mask memory and the layer size.
    const unsigned char* m_handedMask = nullptr;
    // The selection moved into a layer that is not layer 0's size and place.
    TIEBitmap m_layerMask;
    int m_handedWidth = -1;
    int m_handedHeight = -1;
    bool m_fitPending = false;
};
