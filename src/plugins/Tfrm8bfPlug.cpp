/*
 * Runs filters of a library loaded at run time on the current layer and writes the result back as
 * one undo step. FormShow opens the library and checks its function table, the reload fills the
 * category list, and choosing a category fills the filter list. Execute hands the library a packed
 * RGB region, runs the filter and copies the result into the layer, through an alpha mask when
 * there is a shape. The progress callback gets no object, so the bar and the applied flag are
 * static. Until Functions is set, the lists and Execute do nothing.
 */
#include "Tfrm8bfPlug.h"
#include "bus/TfrmDialog.h"

#include "bus/BusMessages.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlButton.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "engine/KREngine.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <vector>

QString Tfrm8bfPlug::LibraryName = QStringLiteral("libvsrPp_sdk.so");
QStringList Tfrm8bfPlug::LibraryFolders;
// The bar that progress reports go to. It is static because onProgressPlug is handed to the
// library as a plain function pointer, with no panel to find it by.
QProgressBar* Tfrm8bfPlug::progPlug = nullptr;
// Cleared before a run and set by the first progress report. Execute takes a run without a report
// as a filter that was not applied.
bool Tfrm8bfPlug::filterApplied = false;

namespace {

// Loads the library from the folders given first, then by bare name from the system's
// library path. A bare name never reaches the working directory.
void* openLibrary(const QString& name, const QStringList& folders) {
    for (const QString& folder : folders) {
        // An empty entry must be passed over: QDir("") stands for the working directory.
        if (folder.isEmpty()) continue;
        const QString path = QDir(folder).absoluteFilePath(name);
        if (!QFileInfo::exists(path)) continue;
        // A file that exists but does not load is no final failure: the next folder is tried.
        // RTLD_NOW makes unresolved symbols fail here instead of during a later call.
        if (void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    // dlopen takes a name with a slash as a path, relative to the working directory unless it is
    // absolute, so such a name ends the search here.
    if (name.contains(u'/')) return nullptr;
    return dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
}

// Maps the ids of the execute options to the container's shape images: 1 is the contour, 2 the
// mask. Option 0 gives null, so the caller then depends on the selection alone.
TQlImage* shapeImage(TImageContainer* c, int option) {
    if (!c) return nullptr;
    if (option == 1) return c->ContourImage;
    if (option == 2) return c->MaskImage;
    return nullptr;
}

} // namespace

// Builds the controls and hooks up the handlers, but opens no library. That waits for FormShow, so
// the lists are empty until then.
Tfrm8bfPlug::Tfrm8bfPlug(QWidget* owner, TDataKeeper*) : QWidget(owner) {
    setObjectName(QStringLiteral("frm8bfPlug"));
    resize(331, 670);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    panMode = new TcxGroupBox(QString(), this);
    panMode->setObjectName(QStringLiteral("panMode"));
    auto* mode = new QVBoxLayout(panMode);
    mode->setContentsMargins(2, 2, 2, 2);
    labStatus = new QLabel(panMode);
    labStatus->setObjectName(QStringLiteral("labStatus"));
    labStatus->setWordWrap(true);
    labStatus->hide();
    mode->addWidget(labStatus);
    auto* lists = new QHBoxLayout();
    listBoxCategory = new TAdvSmoothListBox(panMode);
    listBoxCategory->setObjectName(QStringLiteral("listBoxCategory"));
    listBoxCategory->setFixedWidth(163);
    listBoxCategory->SetHeaderCaption(QStringLiteral("Categories"));
    listBoxCategory->SetFooterVisible(false);
    listBoxName = new TAdvSmoothListBox(panMode);
    listBoxName->setObjectName(QStringLiteral("listBoxName"));
    listBoxName->SetHeaderCaption(QStringLiteral("Filters"));
    listBoxName->SetFooterVisible(false);
    lists->addWidget(listBoxCategory);
    lists->addWidget(listBoxName, 1);
    mode->addLayout(lists, 1);
    progressPlug = new QProgressBar(panMode);
    progressPlug->setObjectName(QStringLiteral("progressPlug"));
    progressPlug->setFixedHeight(17);
    progressPlug->setRange(0, 100);
    progressPlug->setValue(0);
    mode->addWidget(progressPlug);
    root->addWidget(panMode, 1);

    panPSOptions = new TcxGroupBox(QStringLiteral("Plugins options"), this);
    panPSOptions->setObjectName(QStringLiteral("panPSOptions"));
    panPSOptions->setFixedHeight(190);
    auto* options = new QVBoxLayout(panPSOptions);
    auto* buttons = new QHBoxLayout();
    btnPlugReload = new TqlButton(panPSOptions);
    btnPlugReload->setObjectName(QStringLiteral("btnPlugReload"));
    btnPlugReload->SetShape(TqlButton::btnFullPill);
    btnPlugReload->setFixedSize(100, 25);
    btnPlugReload->SetCaption(QStringLiteral("Reload plug. list"));
    btnPlugExecute = new TqlButton(panPSOptions);
    btnPlugExecute->setObjectName(QStringLiteral("btnPlugExecute"));
    btnPlugExecute->SetShape(TqlButton::btnFullPill);
    btnPlugExecute->setFixedSize(100, 25);
    btnPlugExecute->SetCaption(QStringLiteral("Execute"));
    // Captions centred in their pills.
    for (TqlButton* b : {btnPlugReload, btnPlugExecute}) {
        const QFontMetrics fm(b->Font());
        // Half the free width goes to the left of the text: a 60 pixel caption in a 100 pixel
        // button starts at 20. The lower limit of 2 keeps a caption wider than the button from
        // starting outside it.
        b->SetCaptionX(std::max(2, (b->width() - fm.horizontalAdvance(b->Caption())) / 2));
        b->SetCaptionY(std::max(0, (b->height() - fm.height()) / 2));
    }
    buttons->addWidget(btnPlugReload);
    buttons->addStretch(1);
    buttons->addWidget(btnPlugExecute);
    options->addLayout(buttons);
    rgpPlug = new TcxGroupBox(QStringLiteral(" Execute options "), panPSOptions);
    rgpPlug->setObjectName(QStringLiteral("rgpPlug"));
    auto* radios = new QVBoxLayout(rgpPlug);
    rgpPlugGroup = new QButtonGroup(rgpPlug);
    const char* captions[3] = {"Image (selection)", "Contour", "Mask"};
    for (int i = 0; i < 3; ++i) {
        rgpPlugItems[i] = new QRadioButton(QString::fromLatin1(captions[i]), rgpPlug);
        // The button's id is its position, 0 to 2. ItemIndex returns this id and shapeImage reads
        // it, so the order of the captions must stay in step with both.
        rgpPlugGroup->addButton(rgpPlugItems[i], i);
        radios->addWidget(rgpPlugItems[i]);
    }
    rgpPlugItems[0]->setChecked(true);
    options->addWidget(rgpPlug, 1);
    root->addWidget(panPSOptions);

    connect(listBoxCategory, &TAdvSmoothListBox::ItemSelected, this, &Tfrm8bfPlug::listBoxCategoryItemSelected);
    btnPlugReload->OnClick = [this](QObject*) { btnPlugReloadClick(); };
    btnPlugExecute->OnClick = [this](QObject*) { btnPlugExecuteClick(); };

    progPlug = progressPlug;
    Available = true;
    // The list is static, so folders set before the first panel is built are kept, and the default
    // is added just when there are none.
    if (LibraryFolders.isEmpty()) LibraryFolders << QCoreApplication::applicationDirPath();
    TQilHelper::Styler(this);
}

// Lets go of the shared bar only if it is this panel's own, since a panel built or run later may
// have pointed it at its own bar. The child widgets are destroyed after this body, by the base
// class.
Tfrm8bfPlug::~Tfrm8bfPlug() {
    if (progPlug == progressPlug) progPlug = nullptr;
}

int Tfrm8bfPlug::ItemIndex() const { return rgpPlugGroup->checkedId(); }

// An index outside 0 to 2 is ignored and the present choice stays.
void Tfrm8bfPlug::SetItemIndex(int index) {
    if (index >= 0 && index < 3) rgpPlugItems[index]->setChecked(true);
}

// Puts the panel out of use and shows why. The first reason is kept: a later call with another
// text still shows the earlier one.
void Tfrm8bfPlug::disable(const QString& reason) {
    Available = false;
    if (Reason.isEmpty()) Reason = reason;
    listBoxCategory->Clear();
    listBoxName->Clear();
    labStatus->setText(Reason);
    labStatus->show();
    updateEnabled();
}

void Tfrm8bfPlug::updateEnabled() {
    btnPlugReload->setEnabled(Available);
    btnPlugExecute->setEnabled(Available);
    rgpPlug->setEnabled(Available);
}

// Opens the library, fetches its entry function, gets the table from it and checks the table
// before the first reload. Each failure ends in disable with its own text. With Available false it
// stops after refreshing the buttons, so the library is not opened again.
void Tfrm8bfPlug::FormShow() {
    if (!Available) {
        updateEnabled();
        return;
    }
    Library = openLibrary(LibraryName, LibraryFolders);
    if (!Library) {
        disable(QStringLiteral("No 8bf filters: the library %1 was not found.").arg(LibraryName));
        return;
    }
    auto init = reinterpret_cast<T8bfInitSDK>(dlsym(Library, "vsrPpInitSDK"));
    if (!init) {
        disable(QStringLiteral("No 8bf filters: the library %1 has no entry vsrPpInitSDK.").arg(LibraryName));
        return;
    }
    Functions = init();
    if (!Functions) {
        disable(QStringLiteral("No 8bf filters: the library gave no function table."));
        return;
    }
    // Each entry used by this panel is checked once here, so the other methods test Functions
    // alone and call through it without looking at single pointers.
    if (!Functions->list || !Functions->freeList || !Functions->setProgress || !Functions->execute ||
        !Functions->setSource || !Functions->getResult) {
        // Dropped before disabling, so that the Functions guards elsewhere also hold for a partly
        // filled table.
        Functions = nullptr;
        disable(QStringLiteral("No 8bf filters: the library's function table is incomplete."));
        return;
    }
    btnPlugReloadClick();
}

// Refills both lists from the library. Asking list for null gives the categories, while asking it
// for a category name gives that category's filters.
void Tfrm8bfPlug::btnPlugReloadClick() {
    if (!Available || !Functions) return;
    listBoxCategory->Clear();
    listBoxName->Clear();
    const QFont courier(QStringLiteral("Courier New"), 9);
    if (char** names = Functions->list(nullptr)) {
        // The array carries no count: it ends at the first null pointer.
        for (char** n = names; *n; ++n) {
            const int i = listBoxCategory->AddItem(QString::fromUtf8(*n));
            listBoxCategory->SetCaptionFont(i, courier);
        }
        // The captions were made from the strings before this point, and the array goes back to
        // the library that allocated it.
        Functions->freeList(names);
    }
    if (listBoxCategory->Count() == 0) {
        disable(QStringLiteral("No 8bf filters: the library lists no filter categories."));
        return;
    }
    labStatus->hide();
    updateEnabled();
    listBoxCategory->SetItemIndex(0);
    // The handler reads the chosen row from the list box and ignores its argument, so the index
    // has to be set before this call.
    listBoxCategoryItemSelected(0);
}

void Tfrm8bfPlug::listBoxCategoryItemSelected(int) {
    if (!Available || !Functions) return;
    listBoxName->Clear();
    const int index = listBoxCategory->ItemIndex();
    if (index < 0) return;
    // The caption doubles as the key for the library. The named byte array keeps the UTF-8 text
    // alive while list reads it.
    const QByteArray category = listBoxCategory->Caption(index).toUtf8();
    const QFont courier(QStringLiteral("Courier New"), 9);
    if (char** names = Functions->list(category.constData())) {
        for (char** n = names; *n; ++n) {
            const int i = listBoxName->AddItem(QString::fromUtf8(*n));
            listBoxName->SetCaptionFont(i, courier);
        }
        Functions->freeList(names);
    }
    if (listBoxName->Count() > 0) listBoxName->SetItemIndex(0);
}

int Tfrm8bfPlug::ProgressPosition(int done, int total) {
    // Out-of-range reports empty the bar instead of filling it: 5 of 4 gives 0, and so does any
    // report with a total of 0.
    if (total <= 0 || done > total || done <= 0) return 0;
    // Adding total - 1 rounds up, so 1 of 3 gives (100 + 2) / 3 = 34 and 3 of 3 gives 302 / 3 =
    // 100. The 64-bit product keeps large counts from overflowing int.
    return int((std::int64_t(done) * 100 + total - 1) / total);
}

void Tfrm8bfPlug::onProgressPlug(int done, int total) {
    filterApplied = true;
    if (!progPlug) return;
    progPlug->setValue(ProgressPosition(done, total));
    // Repainted at once, because the filter runs inside the click handler and no event loop turn
    // comes between reports.
    progPlug->repaint();
}

// Works in stages: find region and shape, send the pixels, run the filter, check the result, then
// write it inside an undo step. The stages before the undo step can return without having touched
// the layer.
void Tfrm8bfPlug::btnPlugExecuteClick() {
    if (!Available || !Functions || listBoxCategory->Count() == 0 || listBoxName->Count() == 0) return;
    auto* c = static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
    if (!c) return;
    TIEBitmap* layer = c->Image && c->Image->Bitmap ? c->Image->Bitmap : c->Bitmap;
    // The loops below step three bytes per pixel, so a layer in another format is left alone.
    if (!layer || layer->IsEmpty() || layer->PixelFormat() != ie24RGB) return;
    const int w = layer->Width(), h = layer->Height();
    TImageEnVect* view = c->View;
    const int option = ItemIndex();

    // The region and the working image: a copy whose alpha shapes the filter, or the layer.
    TRect region(0, 0, w, h);
    std::unique_ptr<TIEBitmap> copy;
    const TIEBitmap* shape = nullptr;
    TIEBitmap greyShape;
    TIEBitmap selectionShape;   // the selection moved into the layer's pixels
    // With option 0 and no selection neither branch sets a shape, and the whole layer is filtered
    // in place.
    if (option == 0 && view && view->Selected()) {
        c->SelectionInLayer(region, &selectionShape);
        if (region.IsEmpty()) {
            // The selection lies beside this layer: nothing to filter, and the painter is told.
            if (qilDialog)
                qilDialog->DisplayInfo(QStringLiteral("Stop"),
                                       QStringLiteral("The selection does not reach the current layer: nothing changed."));
            return;
        }
        shape = &selectionShape;
    } else if (TQlImage* img = shapeImage(c, option); img && img->Bitmap && !img->Bitmap->IsEmpty()) {
        shape = img->Bitmap;
    }
    if (shape) {
        // The shape becomes an alpha channel and so must be 8-bit grey. The conversion is done on
        // a copy, which leaves the contour or mask image itself unchanged.
        if (shape->PixelFormat() != ie8g) {
            greyShape.Assign(*shape);
            TImageEnProc(&greyShape).ConvertTo8Gray();
            shape = &greyShape;
        }
        // A shape can serve as alpha only at the layer's own size. With another size it is dropped
        // and the whole layer is filtered without a mask.
        if (shape->Width() == w && shape->Height() == h) {
            copy = std::make_unique<TIEBitmap>();
            copy->Assign(*layer);
            copy->SetAlphaChannel(*shape);
        } else {
            region = TRect(0, 0, w, h);
        }
    }
    // Clips the box to the layer, because the row pointers below are offset by it. On a layer 100
    // wide, a box from -10 to 50 becomes 0 to 50.
    region = TRect(std::max(0, region.Left), std::max(0, region.Top), std::min(w, region.Right),
                   std::min(h, region.Bottom));
    if (region.IsEmpty()) return;
    // With a shape the result goes into the copy first and is rendered into the layer later.
    // Without one, work is the layer itself.
    TIEBitmap& work = copy ? *copy : *layer;
    const int rw = region.Width(), rh = region.Height();

    // The region as rows from the top, R, G, B.
    {
        // Rows follow each other without padding: a region 101 wide takes 303 bytes per row. The
        // size is computed in size_t, so a large region does not overflow int.
        std::vector<std::uint8_t> buffer(std::size_t(rw) * std::size_t(rh) * 3);
        for (int y = 0; y < rh; ++y) {
            const std::uint8_t* s = work.ScanLine(region.Top + y) + region.Left * 3;
            std::uint8_t* d = buffer.data() + std::size_t(y) * rw * 3;
            for (int x = 0; x < rw; ++x, s += 3, d += 3) {
                // The bitmap holds blue first and the buffer red first, so the outer two bytes
                // change places. The write-back below makes the same swap again.
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        struct8bfImage source{};
        source.Version = 1;
        source.Flags = 0;
        source.Rows = rh;
        source.Columns = rw;
        source.Pixels = buffer.data();
        Functions->setSource(&source);
    }

    const QByteArray category = listBoxCategory->ItemIndex() >= 0
                                    ? listBoxCategory->Caption(listBoxCategory->ItemIndex()).toUtf8()
                                    : QByteArray();
    const QByteArray filter =
        listBoxName->ItemIndex() >= 0 ? listBoxName->Caption(listBoxName->ItemIndex()).toUtf8() : QByteArray();
    // Declared at function level so that it is still alive while execute runs and reports through
    // it.
    struct8bfProgress progress{};
    progress.Progress = &Tfrm8bfPlug::onProgressPlug;
    progress.Window = reinterpret_cast<void*>(effectiveWinId());
    Functions->setProgress(&progress);
    // Cleared right before the run, so that a report from an earlier run cannot count for this
    // one.
    filterApplied = false;
    progPlug = progressPlug;

    const bool ran = Functions->execute(category.constData(), filter.constData());
    if (!ran || !filterApplied) {
        // A filter that refused leaves the bar empty, as one that delivered does.
        progressPlug->setValue(0);
        progressPlug->repaint();
        return;
    }

    struct8bfImage result{};
    std::uint8_t* pixels = Functions->getResult(&result);
    // Only a result of the region's size is written back.
    if (!pixels || result.Rows != rh || result.Columns != rw) {
        progressPlug->setValue(0);
        return;
    }

    TUndoStep step;
    // Begun after the result has been checked, so a failed run leaves no undo step, and before the
    // first write, because without a copy the loop below writes straight into the layer.
    step.Begin(c, &region);
    for (int y = 0; y < rh; ++y) {
        const std::uint8_t* s = pixels + std::size_t(y) * rw * 3;
        std::uint8_t* d = work.ScanLine(region.Top + y) + region.Left * 3;
        for (int x = 0; x < rw; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    if (copy) {
        // The filter changes colours only: the layer keeps its own transparency.
        TIEBitmap keptAlpha;
        if (layer->HasAlphaChannel()) {
            keptAlpha.Allocate(rw, rh, ie8g);
            // Taken before the render, and just for the region, which is the part the render is
            // limited to.
            layer->AlphaChannel()->CopyRectTo(keptAlpha, region.Left, region.Top, 0, 0, rw, rh);
        }
        copy->RenderToTIEBitmap(*layer, region, region, true, 255, 1.0, rfNone, ielNormal);
        // An empty keptAlpha means that the layer had no alpha channel beforehand, so there is
        // nothing to put back.
        if (!keptAlpha.IsEmpty()) keptAlpha.CopyRectTo(*layer->AlphaChannel(), 0, 0, region.Left, region.Top, rw, rh);
    }
    step.Commit();
    if (view) view->Update();
    progressPlug->setValue(0);
    progressPlug->repaint();
}
