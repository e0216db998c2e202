#pragma once
#include "vcl/TRect.h"
#include "XStringList.h"
#include "engine/KREngine.h"
#include "vcl/TColor.h"
#include "vcl/TPoint.h"
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class TAssistorStencil;
class TIEBitmap;
class TImageEnVect;
class TQlImage;
struct structGeneralOptions;

// Which of the engine's masks ClearMask clears: only the internal masks (2) are the container's.
enum TMaskSelection : int { msNone = 0, msMask = 1, msInternal = 2 };

// One layer of an open image: binds the layer's bitmap to a painting-engine surface
// (the engine paints straight into the bitmap's memory), keeps the layer's assistant
// images and its undo and redo history as copies of the engine's undo records.
// A container without a bitmap has no surface and refuses every surface operation.
class TImageContainer {
public:
    TImageContainer();
    virtual ~TImageContainer();
    TImageContainer(const TImageContainer&) = delete;
    TImageContainer& operator=(const TImageContainer&) = delete;

    // The results are LastError: 0 success, -1 the image could not be read or made,
    // -2 no bitmap was obtained.
    int LoadQuillmoorImage(TIEBitmap* bitmap, TImageEnVect* view);
    int LoadQuillmoorImage(const QString& file, TImageEnVect* view, int frame);
    // The same for an image of `file` already read (on another thread): its pixels are
    // moved into the view's bitmap, not copied.
    int LoadQuillmoorImage(const QString& file, TIEBitmap&& image, TImageEnVect* view);
    // With a null view the caller owns the new bitmap.
    TIEBitmap* LoadSingleImage(const QString& file, TImageEnVect* view, int frame);
    int CreateQuillmoorImage(int width, int height, TColor colour, bool transparent, TImageEnVect* view);
    TIEBitmap* CreateSingleImage(int width, int height, TColor colour, bool transparent, TImageEnVect* view);
    // Binds to an existing bitmap (a view layer's) without copying it.
    int CreateQuillmoorImage(TIEBitmap* bitmap);
    // Rebuild the surface after the bitmap changed. A change of size drops the
    // assistant images and the view's selection; the same size hands the assistants over again.
    int ReCreateQuillmoorImage(int layer);
    int ReCreateQuillmoorImage(TIEBitmap* bitmap);
    int ReCreateQuillmoorImage(int width, int height);
    int ReCreateQuillmoorImage();
    static TIEBitmap* ConvertTo24(TIEBitmap* bitmap);

    // These act on the engine's current surface, which callers make this layer's.
    void ClearMask(TMaskSelection which);
    void Commit();
    void Rollback();
    void UpdateSurface();
    void RevertSurface();

    void UndoBufferNewGroup();
    // A new group with the stamp given (steps of the layer recorded again in another form
    // keep their place among the page's steps); 0 takes a new one.
    void UndoBufferNewGroup(std::uint64_t stamp);
    // Records the engine's current undo record as the newest step of the open group.
    // When the history's memory passes the undo budget of the settings, the oldest steps
    // are dropped (see OnUndoRecorded).
    void UndoBufferAdd();
    // The same, taking the engine record's bytes instead of copying them (the engine's
    // record is empty afterwards): for a record that is added once, right after it was made.
    // The engine gets kept buffers of the record's sizes as room for its next record (none
    // without withRoom: for a caller that gives it room by PrepareWholeUndo before its next
    // record, which would let the room given here go unused). A record made in the room of a
    // much larger one is copied, and the room stays the engine's, so a small step never
    // holds a large buffer.
    void UndoBufferTake(bool withRoom = true);
    // Before a whole-layer record of a large layer (kreSetUndoRect(nullptr, 1)) on this
    // layer's surface, which must be current: hands the engine ready memory for it (kept
    // buffers of the sizes, or new memory in large pages). Changes no pixel and no record.
    void PrepareWholeUndo();
    // The large undo buffers let go and kept for the next records (of any layer): how many,
    // and their bytes. At most four and 128 MiB, or a single larger one.
    static int KeptSpareBuffers();
    static std::size_t KeptSpareBytes();
    void Undo();
    void Redo();
    void UndoRevert();
    void DeleteUndoData(int from);
    int UndoCount() const;

    // The view's selection (which lies in layer 0's pixels) moved into this layer: box is
    // the selection's box in the layer's pixels, clipped to the layer (empty when the
    // selection misses it); mask, when given, is an 8-bit bitmap of the layer's size, 0
    // wherever the selection does not reach. False when the view has no selection.
    bool SelectionInLayer(TRect& box, TIEBitmap* mask = nullptr) const;
    const structUndoData* UndoRecord(int index) const;
    // When the step that Undo would take back was opened, and the step Redo would bring
    // again; 0 when there is none. Steps of every layer (and the page's layer steps) draw
    // from one clock, so the newer of two steps has the larger stamp.
    std::uint64_t UndoStamp() const;
    std::uint64_t RedoStamp() const;
    static std::uint64_t NextStamp();
    // Takes back the newest step without a trace when none of its records differs from the
    // layer as it is now (a stroke that changed nothing). True when it was dropped.
    bool DropUnchangedStep();
    // Takes the newest `count` records out of the history, putting the pixels each holds
    // back into the layer (front and back copy) first; the newest first. For a step that
    // is given up (TUndoStep::Revert). Nothing when records were taken back since.
    void RevertNewestRecords(int count);
    // Called after a step was recorded (the redo history is gone then). A container with
    // such a listener leaves the undo budget to it (a page keeps one budget for all its
    // layers); without one the container keeps the budget on its own history.
    std::function<void()> OnUndoRecorded;

    // The undo budget of the settings in bytes: UndoBufferSize megabytes (20 without settings).
    static std::size_t UndoBudgetBytes(const structGeneralOptions* options);
    // Bytes a megabyte of the undo budget stands for (tests make it smaller, so that small
    // images reach the budget).
    static inline std::size_t UndoBudgetUnit = std::size_t(1) << 20;
    // The memory the undo records of this layer hold (pixel and alpha bytes).
    std::size_t UndoBytes() const;
    // How many steps (groups of records) the layer's history holds, taken back ones included.
    int UndoGroupCount() const;
    // When the oldest step that may be dropped was opened; 0 when none may: a layer keeps
    // its newest step, and a step taken back stays for redo.
    std::uint64_t OldestUndoStamp() const;
    // Drops that step; the bytes it held (0 when none may be dropped).
    std::size_t DropOldestUndoGroup();

    int SurfaceId = 0;
    int RowPadding = 0;
    int RowStride = 0;
    int Width = 0;
    int Height = 0;
    int MaxX = 0;
    int MaxY = 0;
    TIEBitmap* Bitmap = nullptr;
    int UndoIndex = -1;
    int UndoGroup = 0;
    TQlImage* Image = nullptr;
    TQlImage* StencilImage = nullptr;
    TQlImage* SidekickImage = nullptr;
    TQlImage* ContourImage = nullptr;
    TQlImage* MaskImage = nullptr;
    TQlImage* SlaveImage = nullptr;       // the slave window's; not freed here
    TImageEnVect* View = nullptr;
    TImageEnVect* SlaveView = nullptr;
    std::function<void(void* sender)> OnImageModified;
    XStringList<structUndoData>* UndoList = nullptr;
    QString FileName;
    bool NoFile = false;
    bool StencilActive = false;
    int StencilX = 20;
    int StencilY = 20;
    TPoint AssistView[3];
    double AssistZoom[3] = {1.0, 1.0, 1.0};
    TAssistorStencil* StencilAssistor = nullptr;
    TColor DominantColor = 0xFFFFFF;
    double DominantShare = 0.0;
    int LastError = 0;
    // Why the last file could not be read, as the reader said; empty after a success.
    QString LastErrorText;
    // The settings whose UndoBufferSize (megabytes) bounds the history's memory; null: 20 MB.
    const structGeneralOptions* GeneralOptions = nullptr;

private:
    // A surface bound to a new image's memory before its rows are written: the engine's
    // back copy then starts unbacked, is offered huge pages, and takes each band of rows
    // while the band is still in the cache, instead of copying the whole picture into
    // fresh small pages at the end. createImageZoo adopts it when the loaded bitmap is
    // the memory it was bound to.
    struct EarlySurface {
        std::uint8_t* Pixels = nullptr;
        int Width = 0;
        int Height = 0;
        int Done = 0;       // rows [0, Done) are in the back copy
        int Previous = 0;   // the engine's current surface before, given back when dropped
        bool Bound = false;
    };
    EarlySurface m_early;
    // LoadSingleImage; with bindWhileReading the decoder hands this container's surface
    // the image as it comes (only when the container has no surface of its own).
    TIEBitmap* loadImage(const QString& file, TImageEnVect* view, int frame, bool bindWhileReading);
    void bindEarly(TIEBitmap& bitmap);
    void commitEarlyRows(int top, int bottom);
    void dropEarly();
    // The loaded image into the target through a surface bound early, band by band; false
    // when that does not apply (the caller moves it in whole).
    bool copyInBound(TIEBitmap& image, TIEBitmap& target);
    void createImageZoo(bool newUndoList, bool resendAssistants);
    void destroyImageZoo(bool undo, bool assistants);
    // Tears down, lets `change` replace the bitmap, rebuilds; same size keeps the assistants.
    int reCreate(int newWidth, int newHeight, bool newUndoList, const std::function<void()>& change);
    // LastError after a load or create: a failure when no surface was built.
    int surfaceResult();
    void restoreRecord(structUndoData* record);
    // Puts record r (this container's now) as the newest step of the open group.
    void addRecord(structUndoData* r);
    // Drops the oldest steps until the history fits the undo budget (or none may go).
    void keepUndoBudget();
    std::uint64_t stampOf(int index) const;
    // When each undo group was opened.
    std::map<int, std::uint64_t> m_groupStamps;
    bool hasSurface() const { return Image != nullptr; }

    // This layer's surface id: unique in the process, kept across re-creations.
    const int OwnSurfaceId;
    // The bitmap of an image loaded or created without a view.
    std::unique_ptr<TIEBitmap> OwnedBitmap;
};
