#include "TImageContainer.h"
#include "TQlImage.h"
#include "TActionLink.h"
#include "structGeneralOptions.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/view/TIELayer.h"
#include "imaging/view/TImageEnVect.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

int nextSurfaceId() {
    static std::atomic<int> counter{0};
    int id = ++counter;
    if (id == 0) id = ++counter;   // 0 means "no surface"
    return id;
}

// Large undo buffers let go, kept for the next records of the same sizes: once the history
// is full, every new step of a large layer would otherwise map fresh memory and fault it in
// page by page, which costs more than the copy itself. Several are kept, because one step
// can free two records at once (colour and alpha, or the redo steps a new step drops) while
// the next step wants as many. At most SpareBuffers buffers and SpareBytes bytes are kept;
// the oldest go first. A single buffer larger than SpareBytes is kept alone, so a record of
// a very large layer still finds its memory. User-interface thread only.
constexpr int SpareMinimum = 1 << 20;
constexpr std::size_t SpareBytes = std::size_t(128) << 20;
constexpr std::size_t SpareBuffers = 4;

struct SparePool {
    struct Buffer {
        std::uint8_t* bytes;
        int size;
    };
    std::vector<Buffer> buffers;   // oldest first
    std::size_t total = 0;
    ~SparePool() {
        for (const Buffer& b : buffers) delete[] b.bytes;
    }
    // A kept buffer of exactly `size` bytes (the newest such), or null.
    std::uint8_t* take(int size) {
        for (std::size_t i = buffers.size(); i-- > 0;)
            if (buffers[i].size == size) {
                std::uint8_t* b = buffers[i].bytes;
                total -= std::size_t(size);
                buffers.erase(buffers.begin() + std::ptrdiff_t(i));
                return b;
            }
        return nullptr;
    }
    void keep(std::uint8_t* bytes, int size) {
        buffers.push_back({bytes, size});
        total += std::size_t(size);
        while (buffers.size() > 1 && (buffers.size() > SpareBuffers || total > SpareBytes)) {
            delete[] buffers.front().bytes;
            total -= std::size_t(buffers.front().size);
            buffers.erase(buffers.begin());
        }
    }
};
SparePool spares;

// A buffer of new memory. A large one asks for 2 MB pages: a record the size of a big layer
// would otherwise fault its memory in 4 KB at a time, which on some machines costs more
// than writing it.
std::uint8_t* newBuffer(std::size_t size) {
    auto* b = new std::uint8_t[size];
#ifdef __linux__
    constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
    if (size >= 4 * Huge) {
        const auto at = reinterpret_cast<std::uintptr_t>(b);
        const std::uintptr_t first = (at + Huge - 1) / Huge * Huge;
        const std::uintptr_t last = (at + size) / Huge * Huge;
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return b;
}

// A kept buffer of `size` bytes, or null (small sizes are never kept).
std::uint8_t* spareBuffer(int size) { return size >= SpareMinimum ? spares.take(size) : nullptr; }

std::uint8_t* takeBuffer(int size) {
    if (std::uint8_t* b = spareBuffer(size)) return b;
    return newBuffer(size_t(size));
}

// Room of `size` bytes for the engine's next record: null for a small size.
std::uint8_t* roomBuffer(int size) { return size >= SpareMinimum ? takeBuffer(size) : nullptr; }

void releaseBuffer(std::uint8_t* bytes, int size) {
    if (!bytes) return;
    if (size < SpareMinimum) {
        delete[] bytes;
        return;
    }
    spares.keep(bytes, size);
}

// Whether `bytes`, a record of `size` bytes the engine made, lies in a buffer much larger
// than the record: the engine keeps the room of its largest record for the next one.
bool roomy(const std::uint8_t* bytes, int size) {
#ifdef __GLIBC__
    const std::size_t have = malloc_usable_size(const_cast<std::uint8_t*>(bytes));
    const std::size_t need = std::size_t(size);
    return have > need + need / 8 + (std::size_t(64) << 10);
#else
    (void)bytes;
    (void)size;
    return true;   // not known: the record is copied
#endif
}

std::uint8_t* copyBytes(const std::uint8_t* from, int size) {
    if (!from || size <= 0) return nullptr;
    auto* to = takeBuffer(size);
    std::memcpy(to, from, size_t(size));
    return to;
}

// A record of our own with its own buffers; the engine's records stay the engine's.
structUndoData* copyUndo(const structUndoData& src) {
    auto* r = new structUndoData{};
    r->PixelsSize = src.Pixels ? src.PixelsSize : 0;
    r->Pixels = copyBytes(src.Pixels, r->PixelsSize);
    if (!r->Pixels) r->PixelsSize = 0;
    r->RowBytes = src.RowBytes;
    r->Region = src.Region;
    r->SizeChanged = src.SizeChanged;
    if (src.AlphaSize != 0 && src.Alpha) {
        r->Alpha = copyBytes(src.Alpha, src.AlphaSize);
        r->AlphaSize = r->Alpha ? src.AlphaSize : 0;
    }
    r->Group = src.Group;
    return r;
}

void freeBuffers(structUndoData& r) {
    releaseBuffer(r.Pixels, r.PixelsSize);
    r.Pixels = nullptr;
    r.PixelsSize = 0;
    if (r.AlphaSize != 0) releaseBuffer(r.Alpha, r.AlphaSize);
    r.Alpha = nullptr;
    r.AlphaSize = 0;
}

void freeUndo(structUndoData* r) {
    if (!r) return;
    freeBuffers(*r);
    delete r;
}

// Rows copied and committed at a time when an image read elsewhere comes in: a band
// that is still in the cache when the engine copies it.
constexpr int InBand = 32;

}  // namespace

TImageContainer::TImageContainer() : OwnSurfaceId(nextSurfaceId()) {}

TImageContainer::~TImageContainer() {
    destroyImageZoo(true, true);
    if (SlaveView) SlaveView->SetExternalBitmap(nullptr);
}

// ---- surface ---------------------------------------------------------------

void TImageContainer::bindEarly(TIEBitmap& bitmap) {
    dropEarly();
    if (Image || bitmap.IsEmpty() || bitmap.PixelFormat() != ie24RGB || bitmap.HasAlphaChannel()) return;
    const int previous = kreGetSurfaceId();
    const int engineId = kreAddSurface();
    const TQlImage memory(&bitmap, mhBorrow);
    // The rows are still zero: the engine's back copy stays unbacked.
    if (!kreSetSurface(memory.Pixels, nullptr, bitmap.Width(), bitmap.Height(), 4)) {
        kreDeleteSurfaceById(engineId);
        if (previous != 0) kreSelectSurfaceById(previous);
        return;
    }
    kreSetSurfaceId(OwnSurfaceId);
    m_early = EarlySurface{memory.Pixels, bitmap.Width(), bitmap.Height(), 0, previous, true};
}

void TImageContainer::commitEarlyRows(int top, int bottom) {
    if (!m_early.Bound) return;
    if (kreGetSurfaceId() != OwnSurfaceId && !kreSelectSurfaceById(OwnSurfaceId)) {
        m_early.Bound = false;   // gone: a plain binding follows
        return;
    }
    // back := front over the rows (and any before them not yet taken).
    const TkreRect band{0, std::min(top, m_early.Done), m_early.Width, std::min(bottom, m_early.Height)};
    if (band.Top >= band.Bottom) return;
    kreSetUndoRect(&band, 0);
    kreCommit();
    m_early.Done = std::max(m_early.Done, band.Bottom);
}

void TImageContainer::dropEarly() {
    const EarlySurface early = m_early;
    m_early = EarlySurface{};
    if (!early.Bound) return;
    kreDeleteSurfaceById(OwnSurfaceId);
    if (early.Previous != 0) kreSelectSurfaceById(early.Previous);
}

bool TImageContainer::copyInBound(TIEBitmap& image, TIEBitmap& target) {
    // Only a large colour image gains; the rest is moved in and bound as it is.
    if (image.IsEmpty() || image.PixelFormat() != ie24RGB || image.HasAlphaChannel() ||
        std::size_t(image.RowLen()) * std::size_t(image.Height()) < (std::size_t(8) << 20))
        return false;
    TIEBitmap fresh;
    if (!fresh.Allocate(image.Width(), image.Height(), ie24RGB)) return false;
    bindEarly(fresh);
    if (!m_early.Bound) return false;
    const int h = image.Height();
    const std::size_t rowLen = std::size_t(image.RowLen());
    for (int top = 0; top < h; top += InBand) {
        const int bottom = std::min(h, top + InBand);
        // Rows lie bottom-up, padding included: a band is one block.
        std::memcpy(fresh.ScanLine(bottom - 1), image.ScanLine(bottom - 1), rowLen * std::size_t(bottom - top));
        commitEarlyRows(top, bottom);
    }
    target = std::move(fresh);   // the memory stays where the engine took it
    image.FreeImage();
    return true;
}

void TImageContainer::createImageZoo(bool newUndoList, bool resendAssistants) {
    if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) {
        dropEarly();
        return;
    }
    auto* image = new TQlImage(Bitmap, mhBorrow);
    // A surface bound to this very memory before its rows were written holds them all by now.
    const bool early = m_early.Bound && m_early.Pixels == image->Pixels && !image->AlphaPixels &&
                       m_early.Width == Bitmap->Width() && m_early.Height == Bitmap->Height() &&
                       kreSelectSurfaceById(OwnSurfaceId);
    if (early) {
        commitEarlyRows(m_early.Done, m_early.Height);
        m_early = EarlySurface{};
    } else {
        dropEarly();
        const int engineId = kreAddSurface();
        if (!kreSetSurface(image->Pixels, image->AlphaPixels, Bitmap->Width(), Bitmap->Height(), 4)) {
            kreDeleteSurfaceById(engineId);
            delete image;
            return;
        }
    }
    Image = image;
    SurfaceId = OwnSurfaceId;
    kreSetSurfaceId(SurfaceId);
    Width = Bitmap->Width();
    Height = Bitmap->Height();
    MaxX = Width - 1;
    MaxY = Height - 1;
    RowPadding = Image->RowPadding;
    RowStride = Image->RowStride;
    if (newUndoList) {
        UndoList = new XStringList<structUndoData>(false);
        UndoIndex = -1;
    }
    if (resendAssistants) {
        // The engine keeps these by address and works on them in place.
        if (StencilImage && StencilImage->Bitmap)
            kreSetStencil(StencilImage->Pixels, StencilImage->Bitmap->Width(), StencilImage->Bitmap->Height(), 4, 1);
        if (SidekickImage) kreSetSidekick(SidekickImage->Pixels, 1);
        if (ContourImage) kreSetContour(ContourImage->Pixels, 1);
        if (MaskImage) kreSetMask(MaskImage->Pixels, 1);
    }
}

void TImageContainer::destroyImageZoo(bool undo, bool assistants) {
    dropEarly();
    if (Image) {
        // Deleting the surface also drops the assistant images the engine borrowed.
        if (SurfaceId != 0) kreDeleteSurfaceById(SurfaceId);
        delete Image;
        Image = nullptr;
        SurfaceId = 0;
    }
    if (assistants) {
        // The stencil overlay shares the stencil's bitmap: it goes first.
        if (StencilAssistor) TActionLink::Get()->Free(StencilAssistor);
        StencilAssistor = nullptr;
        delete StencilImage;
        delete SidekickImage;
        delete ContourImage;
        delete MaskImage;
        StencilImage = SidekickImage = ContourImage = MaskImage = nullptr;
    }
    if (undo && UndoList) {
        DeleteUndoData(0);
        delete UndoList;
        UndoList = nullptr;
        UndoIndex = -1;
    }
}

// ---- loading and creating --------------------------------------------------

TIEBitmap* TImageContainer::ConvertTo24(TIEBitmap* bitmap) {
    if (!bitmap || bitmap->PixelFormat() == ie24RGB || bitmap->IsEmpty()) return bitmap;
    TIEBitmap converted(bitmap->Width(), bitmap->Height(), ie24RGB);
    for (int y = 0; y < bitmap->Height(); ++y)
        for (int x = 0; x < bitmap->Width(); ++x) converted.SetPixel(x, y, bitmap->Pixel(x, y));
    if (const TIEBitmap* alpha = bitmap->AlphaChannelOrNull()) converted.SetAlphaChannel(*alpha);
    *bitmap = std::move(converted);
    return bitmap;
}

TIEBitmap* TImageContainer::LoadSingleImage(const QString& file, TImageEnVect* view, int frame) {
    return loadImage(file, view, frame, false);
}

TIEBitmap* TImageContainer::loadImage(const QString& file, TImageEnVect* view, int frame, bool bindWhileReading) {
    LastError = 0;
    LastErrorText.clear();
    TIEBitmap* bitmap = nullptr;
    // A plain colour JPEG is decoded straight into the layer's memory: the engine takes the
    // layer before the rows come and each band as it is finished.
    const auto watch = [this, bindWhileReading](TImageEnIO& io) {
        if (!bindWhileReading || Image) return;
        io.OnBitmapAllocated = [this](TIEBitmap& b) { bindEarly(b); };
        io.OnRowsDecoded = [this](int top, int bottom) { commitEarlyRows(top, bottom); };
        io.OnBitmapDropped = [this] { dropEarly(); };
    };
    if (view) {
        TImageEnIO io(view);
        watch(io);
        io.Params.PSD_LoadLayers = true;  // a layered Photoshop file gives the view its layers
        if (!io.LoadFromFile(file, frame)) {
            LastError = -1;
            LastErrorText = io.LastError();
            return nullptr;
        }
        bitmap = view->IEBitmap();
    } else {
        auto* own = new TIEBitmap();
        TImageEnIO io(own);
        watch(io);
        if (!io.LoadFromFile(file, frame)) {
            delete own;
            LastError = -1;
            LastErrorText = io.LastError();
            return nullptr;
        }
        bitmap = own;
    }
    if (!bitmap || bitmap->IsEmpty()) {
        if (!view) delete bitmap;
        LastError = -2;
        return nullptr;
    }
    return ConvertTo24(bitmap);
}

int TImageContainer::LoadQuillmoorImage(const QString& file, TImageEnVect* view, int frame) {
    destroyImageZoo(true, true);
    View = view;
    Bitmap = loadImage(file, view, frame, true);
    OwnedBitmap.reset(view ? nullptr : Bitmap);
    if (Bitmap) {
        createImageZoo(true, false);
        FileName = file;
        NoFile = false;
    } else {
        dropEarly();
    }
    return surfaceResult();
}

int TImageContainer::LoadQuillmoorImage(const QString& file, TIEBitmap&& image, TImageEnVect* view) {
    destroyImageZoo(true, true);
    LastError = 0;
    LastErrorText.clear();
    View = view;
    Bitmap = nullptr;
    if (image.IsEmpty()) {
        OwnedBitmap.reset();
        LastError = -2;
        return LastError;
    }
    TIEBitmap* target = view ? view->IEBitmap() : new TIEBitmap();
    if (!copyInBound(image, *target)) *target = std::move(image);
    OwnedBitmap.reset(view ? nullptr : target);
    Bitmap = ConvertTo24(target);
    if (view) view->Update();
    createImageZoo(true, false);
    FileName = file;
    NoFile = false;
    return surfaceResult();
}

int TImageContainer::LoadQuillmoorImage(TIEBitmap* bitmap, TImageEnVect* view) {
    LastError = 0;
    destroyImageZoo(true, true);
    View = view;
    Bitmap = nullptr;
    if (!bitmap || bitmap->IsEmpty()) {
        LastError = -2;
        return LastError;
    }
    TIEBitmap* target = view ? view->IEBitmap() : new TIEBitmap();
    if (!target) {
        OwnedBitmap.reset();
        LastError = -2;
        return LastError;
    }
    if (target != bitmap) target->Assign(*bitmap);
    // Only now: the source may be the bitmap this container owned so far.
    OwnedBitmap.reset(view ? nullptr : target);
    Bitmap = ConvertTo24(target);
    createImageZoo(true, false);
    NoFile = true;
    return surfaceResult();
}

TIEBitmap* TImageContainer::CreateSingleImage(int width, int height, TColor colour, bool transparent,
                                              TImageEnVect* view) {
    LastError = 0;
    // An empty or oversized request is refused before the view's bitmap is touched:
    // other containers may still be bound to it.
    if (width <= 0 || height <= 0 || width > TIEBitmap::MaxSide || height > TIEBitmap::MaxSide ||
        std::int64_t(width) * height > TIEBitmap::MaxPixels) {
        LastError = -1;
        return nullptr;
    }
    TIEBitmap* bitmap = view ? view->IEBitmap() : new TIEBitmap();
    if (!bitmap) {
        LastError = -2;
        return nullptr;
    }
    if (!bitmap->Allocate(width, height, ie24RGB)) {
        if (!view) delete bitmap;
        LastError = -1;
        return nullptr;
    }
    bitmap->Fill(colour);
    if (transparent) bitmap->AlphaFill(0);
    return bitmap;
}

int TImageContainer::CreateQuillmoorImage(int width, int height, TColor colour, bool transparent,
                                          TImageEnVect* view) {
    destroyImageZoo(true, true);
    View = view;
    Bitmap = CreateSingleImage(width, height, colour, transparent, view);
    OwnedBitmap.reset(view ? nullptr : Bitmap);
    if (Bitmap) {
        createImageZoo(true, false);
        NoFile = true;
        DominantColor = colour;
        DominantShare = 100.0;
    }
    return surfaceResult();
}

int TImageContainer::CreateQuillmoorImage(TIEBitmap* bitmap) {
    LastError = 0;
    destroyImageZoo(true, true);
    Bitmap = bitmap;
    if (!Bitmap || Bitmap->IsEmpty()) {
        Bitmap = nullptr;
        LastError = -2;
        return LastError;
    }
    ConvertTo24(Bitmap);
    createImageZoo(true, false);
    return surfaceResult();
}

int TImageContainer::surfaceResult() {
    // A bitmap the engine would not take leaves the layer without a surface: that is
    // a failed load or create, never a success.
    if (LastError == 0 && !Image) LastError = Bitmap ? -1 : -2;
    return LastError;
}

// ---- re-creation -----------------------------------------------------------

int TImageContainer::reCreate(int newWidth, int newHeight, bool newUndoList, const std::function<void()>& change) {
    LastError = 0;
    const bool sameSize = newWidth == Width && newHeight == Height;
    if (!sameSize) {
        // The view's selection no longer fits; the engine must not keep its address either.
        if (View) View->Deselect();
        kreSetSelection(nullptr, 1);
    }
    destroyImageZoo(newUndoList, !sameSize);
    if (change) change();
    if (!Bitmap || Bitmap->IsEmpty()) {
        LastError = -2;
        return LastError;
    }
    createImageZoo(newUndoList, sameSize);
    if (!Image) LastError = -1;
    return LastError;
}

int TImageContainer::ReCreateQuillmoorImage(int layer) {
    TIELayer* l = View ? View->Layers(layer) : nullptr;
    TIEBitmap* b = l ? l->Bitmap() : nullptr;
    if (!b) {
        LastError = -2;
        return LastError;
    }
    return reCreate(b->Width(), b->Height(), true, [this, b] {
        Bitmap = b;
        ConvertTo24(Bitmap);
    });
}

int TImageContainer::ReCreateQuillmoorImage(TIEBitmap* bitmap) {
    if (!bitmap || !Bitmap || bitmap == Bitmap) return ReCreateQuillmoorImage();
    return reCreate(bitmap->Width(), bitmap->Height(), false, [this, bitmap] {
        Bitmap->Assign(*bitmap);
        ConvertTo24(Bitmap);
    });
}

int TImageContainer::ReCreateQuillmoorImage(int width, int height) {
    if (!Bitmap) {
        LastError = -2;
        return LastError;
    }
    return reCreate(width, height, false, [this, width, height] {
        const bool hadAlpha = Bitmap->HasAlphaChannel();
        if (!Bitmap->Allocate(width, height, ie24RGB)) return;
        if (hadAlpha) Bitmap->AlphaFill(0);
    });
}

int TImageContainer::ReCreateQuillmoorImage() {
    if (!Bitmap) {
        LastError = -2;
        return LastError;
    }
    return reCreate(Bitmap->Width(), Bitmap->Height(), false, [this] { ConvertTo24(Bitmap); });
}

// ---- engine surface calls --------------------------------------------------

void TImageContainer::ClearMask(TMaskSelection which) {
    if (which == msInternal && hasSurface()) kreClearInternalMasks();
}

void TImageContainer::Commit() {
    if (hasSurface()) kreCommit();
}

void TImageContainer::Rollback() {
    if (hasSurface()) kreRollback();
}

void TImageContainer::UpdateSurface() {
    if (hasSurface()) kreSyncBackSurface();
}

void TImageContainer::RevertSurface() {
    if (hasSurface()) kreSyncFrontSurface();
}

// ---- undo ------------------------------------------------------------------

void TImageContainer::UndoBufferNewGroup() {
    ++UndoGroup;
    m_groupStamps[UndoGroup] = NextStamp();
}

void TImageContainer::UndoBufferNewGroup(std::uint64_t stamp) {
    ++UndoGroup;
    m_groupStamps[UndoGroup] = stamp != 0 ? stamp : NextStamp();
}

std::uint64_t TImageContainer::NextStamp() {
    static std::uint64_t clock = 0;
    return ++clock;
}

std::uint64_t TImageContainer::stampOf(int index) const {
    const structUndoData* r = UndoRecord(index);
    if (!r) return 0;
    const auto it = m_groupStamps.find(r->Group);
    return it == m_groupStamps.end() ? 0 : it->second;
}

std::uint64_t TImageContainer::UndoStamp() const { return UndoIndex >= 0 ? stampOf(UndoIndex) : 0; }

std::uint64_t TImageContainer::RedoStamp() const { return stampOf(UndoIndex + 1); }

bool TImageContainer::DropUnchangedStep() {
    if (!hasSurface() || !UndoList || UndoIndex < 0 || UndoIndex != UndoList->Count() - 1 || !Bitmap) return false;
    const int group = UndoList->Item(UndoIndex)->Group;
    int first = UndoIndex;
    while (first > 0 && UndoList->Item(first - 1)->Group == group) --first;
    const TIEBitmap* alpha = Bitmap->AlphaChannelOrNull();
    for (int i = first; i <= UndoIndex; ++i) {
        const structUndoData* r = UndoList->Item(i);
        const TRect region(r->Region.Left, r->Region.Top, r->Region.Right, r->Region.Bottom);
        const int w = region.Right - region.Left, h = region.Bottom - region.Top;
        if (r->SizeChanged && (w != Width || h != Height)) return false;
        // A whole-layer record brings back whether the layer has alpha (restoreRecord): an
        // alpha channel that came or went is a change, whatever the colours.
        if (r->SizeChanged && (r->AlphaSize != 0) != (alpha != nullptr)) return false;
        if (w <= 0 || h <= 0) continue;
        if (region.Left < 0 || region.Top < 0 || region.Right > Width || region.Bottom > Height) return false;
        if (!r->Pixels || r->PixelsSize < w * h * 3) return false;
        for (int y = 0; y < h; ++y)
            if (std::memcmp(r->Pixels + std::size_t(y) * w * 3, Bitmap->ScanLine(region.Top + y) + region.Left * 3,
                            std::size_t(w) * 3) != 0)
                return false;
        if (r->AlphaSize != 0 && r->Alpha && alpha && r->AlphaSize >= w * h)
            for (int y = 0; y < h; ++y)
                if (std::memcmp(r->Alpha + std::size_t(y) * w, alpha->ScanLine(region.Top + y) + region.Left,
                                std::size_t(w)) != 0)
                    return false;
    }
    DeleteUndoData(first);
    UndoIndex = first - 1;
    return true;
}

void TImageContainer::RevertNewestRecords(int count) {
    if (count <= 0 || !hasSurface() || !UndoList || UndoIndex != UndoList->Count() - 1 || count > UndoList->Count())
        return;
    kreSelectSurfaceById(SurfaceId);
    const int first = UndoList->Count() - count;
    for (int i = UndoList->Count() - 1; i >= first; --i) restoreRecord(UndoList->Item(i));
    DeleteUndoData(first);
    UndoIndex = first - 1;
}

int TImageContainer::UndoCount() const { return UndoList ? UndoList->Count() : 0; }

const structUndoData* TImageContainer::UndoRecord(int index) const {
    return UndoList ? UndoList->Item(index) : nullptr;
}

void TImageContainer::DeleteUndoData(int from) {
    if (!UndoList) return;
    if (from < 0) from = 0;
    while (UndoList->Count() > from) {
        const int last = UndoList->Count() - 1;
        freeUndo(UndoList->Item(last));
        UndoList->Delete(last, false);
    }
    if (UndoIndex >= UndoList->Count()) UndoIndex = UndoList->Count() - 1;
}

void TImageContainer::UndoBufferAdd() {
    if (!hasSurface() || !UndoList) return;
    DeleteUndoData(UndoIndex + 1);
    const structUndoData* engineRecord = kreGetUndo();
    if (!engineRecord) return;
    addRecord(copyUndo(*engineRecord));
}

void TImageContainer::UndoBufferTake(bool withRoom) {
    if (!hasSurface() || !UndoList) return;
    DeleteUndoData(UndoIndex + 1);
    const structUndoData* engineRecord = kreGetUndo();
    if (!engineRecord) return;
    const bool alpha = engineRecord->AlphaSize != 0 && engineRecord->Alpha;
    const int pixelsSize = engineRecord->Pixels ? engineRecord->PixelsSize : 0;
    const int alphaSize = alpha ? engineRecord->AlphaSize : 0;
    if (pixelsSize > 0 && (roomy(engineRecord->Pixels, pixelsSize) || (alpha && roomy(engineRecord->Alpha, alphaSize)))) {
        // The engine made this record in the room of a much larger one: the step gets a
        // copy of its size and the room stays the engine's. Handing the engine its own
        // buffers back keeps them and empties its record, as a take does.
        structUndoData* copy = copyUndo(*engineRecord);
        structUndoData own{};
        own.Pixels = engineRecord->Pixels;
        own.PixelsSize = pixelsSize;
        own.Alpha = alpha ? engineRecord->Alpha : nullptr;
        own.AlphaSize = alphaSize;
        kreSetUndoRoom(&own);
        addRecord(copy);
        return;
    }
    auto* r = new structUndoData{};
    // Room for the engine's next record, of this record's sizes, as the next record is most
    // often made over the same area (an apply again, the same layer): the room the engine
    // had, as the copy left it. Kept buffers first, else new memory (in large pages, which
    // the engine's own would not be). Small records find their memory without help.
    r->Pixels = withRoom ? roomBuffer(pixelsSize) : nullptr;
    r->PixelsSize = r->Pixels ? pixelsSize : 0;
    r->Alpha = withRoom ? roomBuffer(alphaSize) : nullptr;
    r->AlphaSize = r->Alpha ? alphaSize : 0;
    if (!kreTakeUndo(r)) {
        releaseBuffer(r->Pixels, r->PixelsSize);
        releaseBuffer(r->Alpha, r->AlphaSize);
        delete r;
        addRecord(copyUndo(*engineRecord));
        return;
    }
    // As copyUndo keeps them: no size without bytes.
    if (!r->Pixels) r->PixelsSize = 0;
    if (!r->Alpha) r->AlphaSize = 0;
    addRecord(r);
}

void TImageContainer::PrepareWholeUndo() {
    if (!hasSurface() || !Bitmap) return;
    const std::int64_t colour = std::int64_t(Width) * Height * 3;
    if (colour < SpareMinimum || colour > 0x7FFFFFFF) return;
    const int size = int(colour);
    const int alphaSize = Bitmap->HasAlphaChannel() ? Width * Height : 0;
    // The engine keeps the room of its last record when the next one fits; the room given
    // here replaces it.
    structUndoData room{};
    room.Pixels = takeBuffer(size);
    room.PixelsSize = size;
    if (alphaSize != 0) {
        room.Alpha = takeBuffer(alphaSize);
        room.AlphaSize = alphaSize;
    }
    if (!kreSetUndoRoom(&room)) {
        releaseBuffer(room.Pixels, size);
        releaseBuffer(room.Alpha, alphaSize);
    }
}

int TImageContainer::KeptSpareBuffers() { return int(spares.buffers.size()); }

std::size_t TImageContainer::KeptSpareBytes() { return spares.total; }

void TImageContainer::addRecord(structUndoData* r) {
    r->Group = UndoGroup;
    // A record without a group of its own still gets a place on the clock.
    m_groupStamps.try_emplace(UndoGroup, NextStamp());
    UndoIndex = UndoList->AddItem(QString(), r);
    if (OnUndoRecorded) OnUndoRecorded();
    else keepUndoBudget();
}

std::size_t TImageContainer::UndoBudgetBytes(const structGeneralOptions* options) {
    const int size = std::max(1, options ? options->UndoBufferSize : 20);
    return std::size_t(size) * UndoBudgetUnit;
}

std::size_t TImageContainer::UndoBytes() const {
    std::size_t bytes = 0;
    for (int i = 0; UndoList && i < UndoList->Count(); ++i) {
        const structUndoData* r = UndoList->Item(i);
        if (r->Pixels && r->PixelsSize > 0) bytes += std::size_t(r->PixelsSize);
        if (r->Alpha && r->AlphaSize > 0) bytes += std::size_t(r->AlphaSize);
    }
    return bytes;
}

int TImageContainer::UndoGroupCount() const {
    int groups = 0;
    for (int i = 0; UndoList && i < UndoList->Count(); ++i)
        if (i == 0 || UndoList->Item(i)->Group != UndoList->Item(i - 1)->Group) ++groups;
    return groups;
}

std::uint64_t TImageContainer::OldestUndoStamp() const {
    if (!UndoList || UndoList->Count() == 0) return 0;
    const int oldest = UndoList->Item(0)->Group;
    int end = 0;   // the first record of the next group
    while (end < UndoList->Count() && UndoList->Item(end)->Group == oldest) ++end;
    // The newest step stays, and so does one taken back (redo would miss what it changed).
    if (end >= UndoList->Count() || end - 1 > UndoIndex) return 0;
    const std::uint64_t stamp = stampOf(0);
    return stamp != 0 ? stamp : 1;
}

std::size_t TImageContainer::DropOldestUndoGroup() {
    if (OldestUndoStamp() == 0) return 0;
    const int oldest = UndoList->Item(0)->Group;
    std::size_t freed = 0;
    while (UndoList->Count() > 0 && UndoList->Item(0)->Group == oldest) {
        structUndoData* r = UndoList->Item(0);
        if (r->Pixels && r->PixelsSize > 0) freed += std::size_t(r->PixelsSize);
        if (r->Alpha && r->AlphaSize > 0) freed += std::size_t(r->AlphaSize);
        freeUndo(r);
        UndoList->Delete(0, false);
        --UndoIndex;
    }
    if (oldest != UndoGroup) m_groupStamps.erase(oldest);
    if (UndoIndex < -1) UndoIndex = -1;
    return freed;
}

void TImageContainer::keepUndoBudget() {
    const std::size_t budget = UndoBudgetBytes(GeneralOptions);
    std::size_t bytes = UndoBytes();
    while (bytes > budget) {
        const std::size_t freed = DropOldestUndoGroup();
        if (freed == 0 && OldestUndoStamp() == 0) break;
        bytes -= std::min(bytes, freed);
    }
}

void TImageContainer::restoreRecord(structUndoData* r) {
    // A whole-layer record also brings back the alpha channel the layer had, or had not.
    const bool alphaDiffers = r->SizeChanged && Bitmap && (r->AlphaSize != 0) != Bitmap->HasAlphaChannel();
    const bool recreate = (r->SizeChanged && (r->Region.Right - r->Region.Left != Width ||
                                              r->Region.Bottom - r->Region.Top != Height)) || alphaDiffers;
    if (recreate) {
        // Keep the whole image as it is now, at this size, for the opposite direction.
        kreSetUndoRect(nullptr, 1);
        const structUndoData* current = kreGetUndo();
        structUndoData* before = current ? copyUndo(*current) : nullptr;
        if (alphaDiffers) {
            if (r->AlphaSize != 0) Bitmap->AlphaFill(255);
            else Bitmap->RemoveAlphaChannel();
        }
        ReCreateQuillmoorImage(r->Region.Right - r->Region.Left, r->Region.Bottom - r->Region.Top);
        if (!hasSurface()) {
            freeUndo(before);
            return;
        }
        kreRestoreUndo(r);
        if (!before) return;
        freeBuffers(*r);
        r->Pixels = before->Pixels;
        r->PixelsSize = before->PixelsSize;
        r->RowBytes = before->RowBytes;
        r->Region = before->Region;
        r->Alpha = before->Alpha;
        r->AlphaSize = before->AlphaSize;
        r->SizeChanged = true;
        delete before;   // its buffers now belong to r
        return;
    }
    // In place where the engine can: the record takes the bytes it replaces.
    if (kreExchangeUndo(r)) return;
    const structUndoData* replaced = kreRestoreUndo(r);
    if (!replaced) return;
    // r now holds the state to go back to.
    if (replaced->PixelsSize == r->PixelsSize && r->Pixels && replaced->Pixels)
        std::memcpy(r->Pixels, replaced->Pixels, size_t(r->PixelsSize));
    else {
        delete[] r->Pixels;
        r->PixelsSize = replaced->Pixels ? replaced->PixelsSize : 0;
        r->Pixels = copyBytes(replaced->Pixels, r->PixelsSize);
    }
    if (replaced->AlphaSize != 0 && replaced->Alpha) {
        if (replaced->AlphaSize == r->AlphaSize && r->Alpha)
            std::memcpy(r->Alpha, replaced->Alpha, size_t(r->AlphaSize));
        else {
            if (r->AlphaSize != 0) delete[] r->Alpha;
            r->AlphaSize = replaced->AlphaSize;
            r->Alpha = copyBytes(replaced->Alpha, r->AlphaSize);
        }
    }
}

void TImageContainer::Undo() {
    if (!hasSurface() || !UndoList || UndoList->Count() == 0 || UndoIndex < 0) return;
    // The records belong to this layer: never write them into another layer's surface.
    kreSelectSurfaceById(SurfaceId);
    const int group = UndoList->Item(UndoIndex)->Group;
    for (;;) {
        restoreRecord(UndoList->Item(UndoIndex));
        const int was = UndoIndex--;
        if (was == 0 || UndoList->Item(UndoIndex)->Group != group) break;
    }
}

void TImageContainer::Redo() {
    if (!hasSurface() || !UndoList || UndoList->Count() == 0 || UndoIndex >= UndoList->Count() - 1) return;
    kreSelectSurfaceById(SurfaceId);
    ++UndoIndex;
    const int group = UndoList->Item(UndoIndex)->Group;
    for (;;) {
        restoreRecord(UndoList->Item(UndoIndex));
        ++UndoIndex;
        if (UndoIndex >= UndoList->Count() || UndoList->Item(UndoIndex)->Group != group) break;
    }
    --UndoIndex;
}

void TImageContainer::UndoRevert() {
    while (UndoIndex >= 0 && hasSurface()) {
        const int before = UndoIndex;
        Undo();
        if (UndoIndex == before) break;
    }
}

bool TImageContainer::SelectionInLayer(TRect& box, TIEBitmap* mask) const {
    box = TRect();
    if (!View || !Bitmap || !View->Selected()) return false;
    // The layer's place on the page: the view layer that shows this bitmap.
    int dx = 0, dy = 0;
    const TIELayer* layer = View->Layers(View->LayersCurrent());
    for (int i = 0; i < View->LayersCount(); ++i)
        if (View->Layers(i)->Bitmap() == Bitmap) layer = View->Layers(i);
    if (layer) {
        dx = layer->PosX;
        dy = layer->PosY;
    }
    const int w = Bitmap->Width(), h = Bitmap->Height();
    TRect sel = View->GetSelectedRect();
    sel.Offset(-dx, -dy);
    box = sel.Intersected(TRect(0, 0, w, h));
    if (box.IsEmpty()) box = TRect();
    if (mask) {
        if (!mask->Allocate(w, h, ie8g)) return true;
        mask->Fill(0);
        const TIEBitmap* shown = View->SelectionMask();
        if (!shown || shown->IsEmpty()) return true;
        TRect r(-dx, -dy, shown->Width() - dx, shown->Height() - dy);
        r = r.Intersected(TRect(0, 0, w, h));
        if (r.IsEmpty()) return true;
        for (int y = r.Top; y < r.Bottom; ++y)
            std::memcpy(mask->ScanLine(y) + r.Left, shown->ScanLine(y + dy) + r.Left + dx, std::size_t(r.Width()));
    }
    return true;
}
