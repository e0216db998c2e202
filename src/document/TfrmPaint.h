#pragma once
#include "bus/structPaintData.h"
#include "imaging/IETypes.h"
#include "imaging/TIEBitmap.h"
#include "vcl/TPoint.h"
#include "vcl/TRect.h"
#include "vcl/TShiftState.h"
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QFrame;
class QMenu;
class TActionBasic;
class TIERulerBox;
class TPageSplitter;
class TImageContainer;
class TImageEnView;
class TImageEnVect;
class TIELayer;
struct structUndoData;

// The data of BUS_LAYERS_CHANGED after a release on the page when everything the press
// changed is one new undo step on one layer: the layer, where its undo stood at the press,
// and the box of the step's records (layer pixels). A press whose step changed no pixel (and
// was dropped) sends an empty box. Every other sender sends no data: then any layer may have
// changed anywhere.
struct TPressChange {
    const TImageContainer* Container = nullptr;
    int UndoIndexBefore = 0;
    int UndoCountBefore = 0;
    int UndoGroupBefore = 0;
    TRect Region;
};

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
    // Fixes view layer index with fix (which turns and sizes a layer's bitmap and moves the
    // layer to hold it, as the layers panel's Fix does), then as LayerFixed. The layer's own
    // pixel steps stay: every state they keep is fixed the same way, so undo and redo on the
    // layer bring back its steps as they look fixed.
    int FixLayer(int index, const std::function<void(TIELayer&)>& fix);
    // Deletes every layer (all but the background with keepFirst) for good; the layer
    // history goes with them.
    void DeleteLayers(bool keepFirst);
    void SetLayersOptions(bool drawBox, bool drawOuter);
    // Takes layer index (above the background) out of the page with its container; both
    // are kept for the page's layer history and freed once no step can bring them back.
    void LayerRemove(int index);
    // Puts a new container for view layer index (already in the view) into the page's list.
    void InsertContainer(int index, TImageContainer* container);

    // ---- the page's layer history
    // A layer step: what the layer stack was before and after a layer command (which
    // layers in which order with their containers, places, names, opacity, blend and
    // visibility), plus the pixel steps of containers that belong to it. Layers a command
    // takes away are kept, pixels and history, until no step can bring them back.
    // Begin and End bracket one command (nested brackets make one step); End records a
    // step only when something changed and returns whether it did.
    void BeginLayerStep();
    // A key other than 0 joins the step to the newest one when that has the same key, the
    // same layers and nothing happened since (a slider dragged through many values).
    bool EndLayerStep(int key = 0);
    // The newest pixel step of container belongs to the open layer step.
    void AddPixelStepToLayerStep(TImageContainer* container);
    // Undo and redo of the page: the newer of the current layer's pixel step and the
    // page's layer step is taken back; redo brings back the older of the two. Taking back a
    // layer step that would take a layer out of the page waits for that layer's newer pixel
    // steps (a layer's add and the strokes on it are steps of their own); they wait for the
    // layer to be chosen to come again. Both end a press in progress first (FinishPress).
    // True when something was taken back or brought again.
    bool Undo();
    bool Redo();
    // A press on the page whose release has not come yet (a stroke being painted) ends here,
    // where the pointer last was, as its release would end it: undo and redo never act under
    // it. The release that comes later finds no press.
    void FinishPress();
    // Whether the newest step of container is its part of a layer command (a stamp's
    // background, a merge): taking it back alone would split the command.
    bool NewestStepIsPartOfLayerCommand(const TImageContainer* container) const;
    int LayerStepCount() const { return int(m_steps.size()); }
    // How many layer steps the page keeps (the oldest go first). Their pixel steps count
    // against the undo budget of the settings, which the page keeps over all its layers.
    int LayerStepLimit = 1000;
    // Within the budget, the steps of layers beyond their newest this many go first.
    static constexpr int UndoStepsEachLayerKeepsFirst = 5;
    int LayerStepIndex() const { return m_stepIndex; }
    // Forgets the layer history (the layers it kept are freed).
    void ClearLayerHistory();

    // ---- unsaved changes
    // Whether the page holds changes made since it was opened or last saved: its newest
    // layer step and each layer's newest pixel step are not those of that moment (steps
    // taken back to it count as no change). A page that has no file yet (made new, pasted,
    // scanned, made from another page) holds nothing saved, and a page last written to a
    // file that could not hold all of it (its layers merged into one picture) holds more
    // than that file: both count as unsaved until the page is saved whole.
    bool HasUnsavedChanges() const;
    // The page as it is now is the one saved.
    void MarkSaved();
    // The page was written to a file that keeps less than it has: it stays unsaved.
    void MarkSavedIncompletely();
    // Which picture of its file the page was read from: 0 but for a page read from a file
    // of several pictures (a page written to a file holds picture 0 of it).
    int FileFrame = 0;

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
    // Makes the side form of decomposition mode for a page and its background (set by the
    // room that has the form; without it the mode shows no form).
    static std::function<QWidget*(TfrmPaint* page, TImageContainer* background)> MakeDecompositionForm;
    // The master/slave window's view of its page: the page's paint data, current action
    // and current layer.
    using TGetMasterData = std::function<void(structPaintData*& paintData, TActionBasic*& action,
                                              TImageContainer*& layer)>;
    void getMasterData(structPaintData*& paintData, TActionBasic*& action, TImageContainer*& layer);
    // Makes the master/slave window of image mode 1 (owner and parent the page, for its
    // background container); set by the window's own room, so a page made without it
    // shows none.
    static std::function<QWidget*(TfrmPaint* owner, TImageContainer* container, TGetMasterData getMasterData)>
        CreateSlaveForm;
    void imageModified(void* sender);
    void PaintViewLayerNotify(TImageEnView* sender, int layer, TIELayerEvent event);
    void PaintViewSelectionChange(TImageEnView* sender);
    void PaintViewKeyDown(TImageEnView* sender, int& key, TShiftState shift);
    void PaintViewKeyUp(TImageEnView* sender, int& key, TShiftState shift);
    // Ends what a held key started (the brush size thread, the preview): its release is lost.
    void PaintViewKeysLetGo();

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
    TPageSplitter* imageSplitter = nullptr;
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
    // The master/slave window's part of the page's width beside the view (the splitter's
    // place); kept for the page's life, also when the window closes and opens again.
    double SlaveShare = 0.5;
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
    // Gives the master/slave window SlaveShare of what the view and the window share.
    void applySlaveShare();

private:
    void takeUndoDepth(TImageContainer* container);
    void FormShow();
    void fitOnce();
    void selectCurrentSurface();
    // LayerFlags again: the flag words of the layers above the background together.
    void gatherLayerFlags();
    // The container of the view's current layer (the background's when the layer has none)
    // becomes current, its surface the engine's.
    void followCurrentLayer();
    TPoint layerPoint(int x, int y);
    bool drawingModeOn() const;
    void freeFlagWord(int layer);

    // What the engine was last given as the selection: the mask memory and the layer size.
    const unsigned char* m_handedMask = nullptr;
    // The selection moved into a layer that is not layer 0's size and place.
    TIEBitmap m_layerMask;
    int m_handedWidth = -1;
    int m_handedHeight = -1;
    // Whether the view's mask selects anything, as last read, and the mask memory and size
    // it was read from. Reading it scans the whole mask: it is read again only after the view
    // reported a change of the selection (every edit of it does) or the mask was made anew.
    struct SelectionSeen {
        bool known = false;
        bool selected = false;
        const unsigned char* bits = nullptr;
        int width = 0, height = 0;
    } m_selectionSeen;
    // What m_layerMask was last made from (the mask as seen above, the layer's place and size).
    struct LayerMaskMade {
        bool valid = false;
        const unsigned char* bits = nullptr;
        int posX = 0, posY = 0, width = 0, height = 0;
    } m_layerMaskMade;
    bool m_fitPending = false;

    struct LayerEntry {
        TIELayer* layer = nullptr;
        TImageContainer* container = nullptr;
        int posX = 0, posY = 0, width = -1, height = -1;
        int transparency = 255;
        double opacity = 1.0;
        int operation = 0;
        bool visible = true;
        double rotate = 0.0;
        QString name;
        int flags = 0;
        bool operator==(const LayerEntry& o) const;
    };
    struct LayerState {
        std::vector<LayerEntry> entries;
        int current = 0;
        bool Holds(const TImageContainer* container) const {
            for (const LayerEntry& e : entries)
                if (e.container == container) return true;
            return false;
        }
    };
    struct PixelStep {
        TImageContainer* container = nullptr;
        std::uint64_t stamp = 0;
    };
    struct LayerStep {
        LayerState before, after;
        std::vector<PixelStep> pixels;
        std::uint64_t stamp = 0;
        int key = 0;
        // Whether the pixel step `pixel` of `container` is part of this layer command.
        bool Holds(const TImageContainer* container, std::uint64_t pixel) const {
            for (const PixelStep& p : pixels)
                if (p.container == container && p.stamp == pixel) return true;
            return false;
        }
    };
    // Layers out of the view, owned by the page while a step may bring them back.
    struct KeptLayer {
        std::unique_ptr<TIELayer> layer;
        TImageContainer* container = nullptr;
    };
    LayerState captureLayers() const;
    void applyLayers(const LayerState& state);
    // A layer the user moved, resized or turned on the page: one step from its place before.
    void recordGeometryStep(int layer);
    void settle();
    LayerState m_settled;
    bool undoLayerStep();
    bool redoLayerStep();
    // The layer that taking back `step` would take out of the page and whose newest pixel
    // step is newer than it (the newest such); null when none.
    TImageContainer* newerStepOfLayerTakenAway(const LayerStep& step) const;
    // The undone steps go (false: there were none); dropRedoSteps also frees the layers only
    // they kept.
    bool eraseRedoSteps();
    void dropRedoSteps();
    // A fix turned and sized a layer's pixels and moved it to hold them: the steps keep it
    // as fixed (moved as far as the fix moved it, no longer turned or sized).
    void keepFixInSteps(int layer);
    // After a layer step, its undo or redo, or a layer chosen: a page that had an action gets
    // one again, bound to the current layer, when it lost it or it is bound to another layer.
    void rebindAction(bool hadAction);
    void freeUnreachableKept();
    // A layer's pixel history as fixed: its oldest state whole, then for each step (oldest
    // first) its stamp and the box where it changed the fixed picture, with the pixels the
    // step left there; done steps are the first `done`.
    struct FixedStep {
        std::uint64_t stamp = 0;
        TRect box;
        TIEBitmap pixels;
    };
    struct FixedHistory {
        TIEBitmap first;
        std::vector<FixedStep> steps;
        int done = 0;
    };
    bool fixedHistory(TImageContainer* container, const TIELayer& layer,
                      const std::function<void(TIELayer&)>& fix, FixedHistory& history);
    // Records the history again on the fixed layer; false (and no history) when the layer
    // does not come out as fixed.
    bool recordFixedHistory(TImageContainer* container, const FixedHistory& history);
    bool isKept(const TImageContainer* container) const;
    void watchContainer(TImageContainer* container);
    // Drops the page's oldest pixel steps, whichever layer holds them, until the undo of all
    // its layers (and of those kept for the layer history) fits the budget of the settings.
    void keepUndoBudget();
    // The step of `stamp` on container c, which the layer stood on or above, was dropped:
    // its change stays in the layer with no step to tell it by.
    void keepDroppedChange(const TImageContainer* c, std::uint64_t stamp);
    std::vector<LayerStep> m_steps;
    int m_stepIndex = -1;           // the newest step that is done
    // The stamps of the newest steps (layer step first, then each layer's pixel step) when
    // the page was last saved; empty: none since it was opened (all stamps 0 then).
    std::vector<std::uint64_t> stepState() const;
    std::vector<std::uint64_t> m_savedState;
    int m_stepDepth = 0;
    LayerStep m_open;
    bool m_openHadAction = false;
    std::vector<KeptLayer> m_kept;
    bool m_restoring = false;
    // The undo group of the action's layer when the button went down.
    int m_pressGroup = 0;
    TImageContainer* m_pressContainer = nullptr;
    // Where the press's layer's undo stood when the button went down (the newest record
    // then, to tell which records the press made).
    int m_pressUndoIndex = 0;
    int m_pressUndoCount = 0;
    const structUndoData* m_pressNewest = nullptr;
    int m_pressNewestGroup = 0;
    // What the press changed, when one new undo step on its layer says it all; or that it
    // changed nothing, when that step was dropped as unchanged and the layer's undo is back
    // where it stood at the press.
    bool pressChange(TImageContainer* c, bool stepDropped, TPressChange& change) const;
    // A pointer reports far more often than a display shows: the status gets the newest
    // move at most once a frame (the timer is a child, made at the first move it paces).
    QTimer* m_moveDataTimer = nullptr;
    QElapsedTimer m_moveDataShown;
};
