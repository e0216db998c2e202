/*
 * Lists Lua scripts, builds controls for the parameters of the chosen one and runs it on the
 * current layer. Picking a script points the static hooks of TVeskHelper at this panel and loads
 * the script. Execute fills ImageList, hands the images to the engine, passes the control values
 * as text and runs the script. Exports made meanwhile arrive through the hooks and are held in
 * TargetStage or ImageList until writeBack. In ImageList, slot 0 is the source and slot 1 the
 * target, both borrowed, while later slots are exported bitmaps owned by the panel. ScriptReady
 * guards against running a script that failed to load.
 */
#include "TfrmVeskPlug.h"

#include "bus/BusMessages.h"
#include "TFrameCheckBox.h"
#include "TFrameComboBox.h"
#include "TFrameImage.h"
#include "TFrameImageCombo.h"
#include "TFrameImageSlider.h"
#include "TFrameListBox.h"
#include "TFrameShellComboBox.h"
#include "TFrameSlider.h"
#include "TImagePicker.h"
#include "bus/BusSignals.h"
#include "bus/sigbus.h"
#include "controls/TqlCheckLabel.h"
#include "controls/TqlSpinSlider.h"
#include "document/TDataKeeper.h"
#include "document/TImageContainer.h"
#include "document/TUndoStep.h"
#include "document/TQilHelper.h"
#include "document/TQlImage.h"
#include "document/TScriptRunWatch.h"
#include "engine/KREngine.h"
#include "gui/TAdvSmoothListBox.h"
#include "gui/TcxGroupBox.h"
#include "imaging/TIEBitmap.h"
#include "imaging/proc/TIEFilters.h"
#include "imaging/proc/TImageEnProc.h"
#include "imaging/view/TImageEnVect.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace {

// Asks over the bus which container is current. The answer may be null, and the callers check for
// it.
TImageContainer* currentContainer() {
    return static_cast<TImageContainer*>(sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_GET_CURRENT_CONTAINER, nullptr));
}

// Prefers the bitmap of the container's Image and falls back to the container's own. A null
// container gives null, so callers can pass on the bus answer unchecked.
TIEBitmap* layerBitmap(TImageContainer* c) {
    if (!c) return nullptr;
    if (c->Image && c->Image->Bitmap) return c->Image->Bitmap;
    return c->Bitmap;
}

// The pointer reaches into the string's own buffer, so the string must stay alive and unchanged
// for as long as the result is in use.
const char16_t* u16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

QString withSlash(const QString& folder) {
    // An empty folder stays empty. With a slash added it would become the root folder, and
    // FindFiles would list that instead of returning nothing.
    if (folder.isEmpty() || folder.endsWith(u'/')) return folder;
    return folder + u'/';
}

// A string value of the parameter text, quoted so that ")" ";" and quotes arrive.
QString quoted(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (QChar c : s) {
        if (c == u'"' || c == u'\\') out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace

// Builds the controls, fills the script list and starts the engine. The hooks of TVeskHelper are
// not set here but when the panel is shown or a script is picked.
TfrmVeskPlug::TfrmVeskPlug(QWidget* owner, TDataKeeper* keeper) : QWidget(owner), DataKeeper(keeper) {
    setObjectName(QStringLiteral("frmVeskPlug"));
    resize(321, 698);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    panCtrls = new TcxGroupBox(QString(), this);
    panCtrls->setObjectName(QStringLiteral("panCtrls"));
    root->addWidget(panCtrls);
    auto* ctrls = new QVBoxLayout(panCtrls);
    ctrls->setContentsMargins(2, 2, 2, 2);

    panTop = new QWidget(panCtrls);
    panTop->setObjectName(QStringLiteral("panTop"));
    panTop->setFixedHeight(273);
    auto* top = new QVBoxLayout(panTop);
    top->setContentsMargins(0, 0, 0, 0);
    listScripts = new TAdvSmoothListBox(panTop);
    listScripts->setObjectName(QStringLiteral("listScripts"));
    listScripts->SetHeaderCaption(QStringLiteral("Lua scripts"));
    listScripts->SetFooterVisible(false);
    top->addWidget(listScripts);
    ctrls->addWidget(panTop);

    panCentral = new QWidget(panCtrls);
    panCentral->setObjectName(QStringLiteral("panCentral"));
    auto* central = new QVBoxLayout(panCentral);
    central->setContentsMargins(0, 0, 0, 0);
    labParams = new QLabel(QStringLiteral("Script parameters"), panCentral);
    labParams->setObjectName(QStringLiteral("labParams"));
    labParams->setAlignment(Qt::AlignCenter);
    QFont f = labParams->font();
    f.setPixelSize(13);
    labParams->setFont(f);
    central->addWidget(labParams);
    scrollBox = new QScrollArea(panCentral);
    scrollBox->setObjectName(QStringLiteral("scrollBox"));
    scrollBox->setWidgetResizable(true);
    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("scrollBoxContents"));
    m_frameColumn = new QVBoxLayout(column);
    m_frameColumn->setContentsMargins(0, 0, 0, 0);
    m_frameColumn->setSpacing(0);
    // The stretch stays last, because parameter frames are inserted at position 0. It takes up the
    // spare height and keeps the frames together at the top.
    m_frameColumn->addStretch(1);
    scrollBox->setWidget(column);
    central->addWidget(scrollBox, 1);
    luaMemo = new QPlainTextEdit(panCentral);
    luaMemo->setObjectName(QStringLiteral("luaMemo"));
    luaMemo->setReadOnly(true);
    luaMemo->setFixedHeight(129);
    luaMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    central->addWidget(luaMemo);
    panRightBot = new QWidget(panCentral);
    panRightBot->setObjectName(QStringLiteral("panRightBot"));
    panRightBot->setFixedHeight(39);
    auto* bottom = new QHBoxLayout(panRightBot);
    bottom->setContentsMargins(4, 4, 4, 4);
    btnExecute = new QToolButton(panRightBot);
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnExecute->setText(QStringLiteral("Execute"));
    btnReload = new QToolButton(panRightBot);
    btnReload->setObjectName(QStringLiteral("btnReload"));
    btnReload->setText(QStringLiteral("Reload script"));
    bottom->addWidget(btnExecute);
    bottom->addStretch(1);
    bottom->addWidget(btnReload);
    central->addWidget(panRightBot);
    ctrls->addWidget(panCentral, 1);

    connect(listScripts, &TAdvSmoothListBox::ItemSelected, this, &TfrmVeskPlug::listScriptsItemSelected);
    connect(btnExecute, &QToolButton::clicked, this, &TfrmVeskPlug::btnExecuteClick);
    connect(btnReload, &QToolButton::clicked, this, &TfrmVeskPlug::btnReloadClick);

    // Without a data keeper or its common block there is no script folder, and the list stays
    // empty.
    if (DataKeeper && DataKeeper->CommonBlock) loadScriptList(DataKeeper->CommonBlock->LuaScriptsDir);
    luaMemo->clear();
    ScriptReady = false;
    RoiEnabled = true;
    TargetCopy.reset();
    SourceRoi.reset();

    const QString programFolder = withSlash(QCoreApplication::applicationDirPath());
    veskInit(u16(programFolder), veskOcvInitialized());
    TQilHelper::Styler(this);
}

// luaConsole shows who owns the hooks, since pointHelperHere sets them all together. If another
// panel has taken them over, they are left as they are. The pointer to ImageList is dropped before
// the list is cleared, and veskClose answers the veskInit of the constructor.
TfrmVeskPlug::~TfrmVeskPlug() {
    // The helper must not reach a panel that is gone.
    if (TVeskHelper::luaConsole == luaMemo) {
        TVeskHelper::DeleteIPList();
        TVeskHelper::luaConsole = nullptr;
        TVeskHelper::luaParamBuilder = nullptr;
        TVeskHelper::luaImportImage = nullptr;
        TVeskHelper::luaHostCommand = nullptr;
        TVeskHelper::luaImportRawData = nullptr;
        TVeskHelper::luaImageList = nullptr;
    }
    clearImageList();
    veskClose();
}

void TfrmVeskPlug::clearImageList() {
    // Starts at 2 because the first two slots point to bitmaps of the container. Deleting those
    // would destroy the layer itself.
    for (int i = 2; i < ImageList.size(); ++i) delete ImageList[i];
    ImageList.clear();
}

QStringList TfrmVeskPlug::FindFiles(const QString& folder, const QString& mask) {
    // Needed before the QDir is made: an empty name would mean the working directory, which
    // exists.
    if (folder.isEmpty()) return {};
    QDir dir(folder);
    if (!dir.exists()) return {};
    // "*.*" means every file, as it does for the people who write the masks.
    const QString filter = mask.isEmpty() || mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    // Gives bare file names without the folder, sorted without regard to case. Callers put the
    // folder in front themselves.
    return dir.entryList(QStringList{filter}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// Formats a duration as hours, minutes, seconds and milliseconds: 3723045 ms gives 1 hour, 62 % 60
// = 2 minutes, 3723 % 60 = 3 seconds and 45 ms, so "01:02:03.045". Hours are not wrapped at 24.
QString TfrmVeskPlug::ElapsedText(int ms) {
    const QString sep = QStringLiteral(":");
    const int h = ms / 3600000, m = (ms / 60000) % 60, s = (ms / 1000) % 60, z = ms % 1000;
    auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    return two(h) + sep + two(m) + sep + two(s) + u'.' + QString::number(z).rightJustified(3, u'0');
}

// ScriptPaths and the rows of the list share their index, and listScriptsItemSelected relies on
// that. Both are therefore cleared together and filled together, one entry each per script.
void TfrmVeskPlug::loadScriptList(const QString& folder) {
    ScriptPaths.clear();
    listScripts->Clear();
    QString base = folder;
    while (base.endsWith(u'/') && base.size() > 1) base.chop(1);
    const QFont courier(QStringLiteral("Courier New"), 9);
    for (const QString& name : FindFiles(folder, QStringLiteral("*.lua"))) {
        // Files starting with an underscore are not offered. The test stands before both appends,
        // so skipping a file does not shift one list against the other.
        if (name.startsWith(u'_')) continue;
        ScriptPaths.append(base + u'/' + name);
        // completeBaseName cuts off just the last suffix, so "blur.v2.lua" is listed as "blur.v2".
        const int i = listScripts->AddItem(QFileInfo(name).completeBaseName());
        listScripts->SetCaptionFont(i, courier);
    }
}

// The hooks are static, so one panel at a time receives the engine's callbacks: the last one to
// call this. The closures hold a bare pointer to the panel, which is why the destructor takes them
// away. Calling it repeatedly does no harm.
void TfrmVeskPlug::pointHelperHere() {
    TVeskHelper::luaConsole = luaMemo;
    TVeskHelper::luaParamBuilder = [this] { luaParamBuilder(); };
    TVeskHelper::luaImportImage = [this](TExportImage* image, bool flip) { luaImportImage(image, flip); };
    TVeskHelper::luaHostCommand = [this](const char* c, const char* a) { return luaCommand(c, a); };
    TVeskHelper::luaImportRawData = [this](void* data, int kind) { luaImportRawData(data, kind); };
    TVeskHelper::luaImageList = &ImageList;
}

void TfrmVeskPlug::FormShow() { pointHelperHere(); }

void TfrmVeskPlug::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

// Drops the old parameter records, points the hooks here and loads the script in the chosen row.
// The hooks must be set before the load, because the script's parameters and messages arrive
// through them.
void TfrmVeskPlug::listScriptsItemSelected(int index) {
    // Cleared before anything can fail, so that Execute cannot run with the state of the script
    // picked before.
    ScriptReady = false;
    TVeskHelper::DeleteIPList();
    if (index < 0 || index >= ScriptPaths.size()) return;
    pointHelperHere();
    // Set ahead of the load and read after it, so false afterwards means that it was cleared
    // during the load. The script then does not become ready, and the log keeps what was written
    // to it.
    TVeskHelper::luaParamsOK = true;
    TVeskHelper::RegisterCallbacks();
    int loaded = 0;
    {
        // The inner block ends the watch as soon as the load returns, before the outcome is
        // handled.
        TScriptRunWatch watch(QStringLiteral("Loading the script \"%1\"...").arg(listScripts->Caption(index)));
        loaded = veskLoadScript(u16(ScriptPaths[index]));
    }
    if (loaded != 0) {
        luaMemo->setPlainText(QString::fromUtf8(veskGetLastErrorMessage()));
    } else if (TVeskHelper::luaParamsOK) {
        luaMemo->clear();
        luaMemo->appendPlainText(QStringLiteral("Script loaded."));
        ScriptReady = true;
    }
}

// Loads the current row again from its file, which also rebuilds the parameter records. With no
// row selected the old records are dropped and nothing is loaded.
void TfrmVeskPlug::btnReloadClick() { listScriptsItemSelected(listScripts->ItemIndex()); }

// ---------------------------------------------------------------- frames

void TfrmVeskPlug::luaParamBuilder() {
    // Makes one frame of controls per known parameter record and ties it to the record. The fields
    // of a record change meaning with its type: RangeMin is a number for sliders but a file mask
    // for the file types.
    QList<TVeskHelper::LuaTKRV*>* records = TVeskHelper::luaInputParams;
    if (!records || records->isEmpty()) return;
    // Hidden while the frames are added and shown again at the end, so the half-built column is
    // not seen.
    scrollBox->hide();
    // Numbers in the records are written with a point, so they are read in the C locale whatever
    // the system uses. Text that is no number reads as 0.
    const QLocale c = QLocale::c();
    const structGeneralOptions* options = DataKeeper ? DataKeeper->GeneralOptions : nullptr;
    const structCommonBlock* folders = DataKeeper ? DataKeeper->CommonBlock : nullptr;
    QWidget* column = scrollBox->widget();

    // Goes backwards because each frame is inserted at the top: for A, B, C it inserts C, then B
    // above it, then A, and the column reads A, B, C.
    for (int i = int(records->size()) - 1; i >= 0; --i) {
        TVeskHelper::LuaTKRV* r = (*records)[i];
        QWidget* frame = nullptr;
        const QString& type = r->Type;
        if (type == QLatin1String("int") || type == QLatin1String("float")) {
            auto* f = new TFrameSlider(column);
            f->setObjectName(QStringLiteral("fs%1").arg(i));
            f->box->setTitle(r->Key);
            if (type == QLatin1String("int")) {
                f->slider->setEditMode(TqlSpinSlider::teInt);
                f->slider->setIntMinValue(c.toInt(r->RangeMin));
                f->slider->setIntMaxValue(c.toInt(r->RangeMax));
                f->slider->setIntValue(c.toInt(r->Value));
            } else {
                f->slider->setEditMode(TqlSpinSlider::teFloat);
                f->slider->setFloatMinValue(c.toDouble(r->RangeMin));
                f->slider->setFloatMaxValue(c.toDouble(r->RangeMax));
                f->slider->setFloatValue(c.toDouble(r->Value));
            }
            f->slider->Loaded();
            frame = f;
        } else if (type == QLatin1String("bool")) {
            auto* f = new TFrameCheckBox(column);
            f->setObjectName(QStringLiteral("fc%1").arg(i));
            f->chbox->SetCaption(r->Key);
            f->chbox->SetFChecked(r->Value == QLatin1String("true"));
            frame = f;
        } else if (type == QLatin1String("combo")) {
            auto* f = new TFrameComboBox(column);
            f->setObjectName(QStringLiteral("fcb%1").arg(i));
            f->box->setTitle(r->Key);
            if (r->Items) f->combo->addItems(*r->Items);
            const int index = c.toInt(r->Value);
            // An index outside the items selects nothing: a value of 5 with three items becomes
            // -1. The list type below follows the same rule.
            f->combo->setCurrentIndex(index >= 0 && index < f->combo->count() ? index : -1);
            frame = f;
        } else if (type == QLatin1String("list")) {
            auto* f = new TFrameListBox(column);
            f->setObjectName(QStringLiteral("flb%1").arg(i));
            f->box->setTitle(r->Key);
            if (r->Items) f->list->addItems(*r->Items);
            const int index = c.toInt(r->Value);
            f->list->setCurrentRow(index >= 0 && index < f->list->count() ? index : -1);
            frame = f;
        } else if (type == QLatin1String("imagefile")) {
            QString folder = r->Value;
            // A value starting with "#" names a configured folder: "#textures" is the textures
            // folder, and any other such name gives the tiles folder. Without the common block the
            // folder is empty and no files are found.
            if (folder.startsWith(u'#'))
                folder = folders ? (folder == QLatin1String("#textures") ? folders->TexturesDir : folders->TilesDir)
                                 : QString();
            // The option picks between two ways of showing the same files. setParamValues tells
            // them apart by the frame's class, so a third kind would need a branch there too.
            // Without options the slider is used.
            if (options && options->LuaAuxViewStyle != 0) {
                auto* f = new TFrameImageCombo(column);
                f->setObjectName(QStringLiteral("fic%1").arg(i));
                f->box->setTitle(r->Key);
                f->Add(withSlash(folder), r->RangeMin);
                f->image->SetItemIndex(0);
                f->imageSelectImage(0);
                frame = f;
            } else {
                auto* f = new TFrameImageSlider(column);
                f->setObjectName(QStringLiteral("fis%1").arg(i));
                f->box->setTitle(r->Key);
                const QString dir = withSlash(folder);
                for (const QString& name : FindFiles(dir, r->RangeMin)) f->Add(dir + name);
                frame = f;
            }
        } else if (type == QLatin1String("imagemap")) {
            auto* f = new TFrameImage(column);
            f->setObjectName(QStringLiteral("fi%1").arg(i));
            f->box->setTitle(r->Key);
            prepareTableImage(f, r);
            frame = f;
        } else if (type == QLatin1String("file")) {
            // Here as well the option decides the kind of frame. Value is the folder and RangeMin
            // the mask in both cases.
            if (options && options->LuaFileViewStyle != 0) {
                auto* f = new TFrameShellComboBox(column);
                f->setObjectName(QStringLiteral("fsc%1").arg(i));
                f->box->setTitle(r->Key);
                f->SetPath(r->Value);
                f->FileMask = r->RangeMin;
                frame = f;
            } else {
                auto* f = new TFrameListBox(column);
                f->setObjectName(QStringLiteral("flb%1").arg(i));
                f->box->setTitle(r->Key);
                const QString dir = withSlash(r->Value);
                // Full paths; the list scrolls sideways to the longest one.
                for (const QString& name : FindFiles(dir, r->RangeMin)) f->list->addItem(dir + name);
                f->list->setCurrentRow(f->list->count() > 0 ? 0 : -1);
                frame = f;
            }
        }
        // A type without a branch above gets no frame. setParamValues has no branch for it either,
        // so the script is sent nothing for that parameter.
        if (!frame) continue;
        // This link is how setParamValues finds the control again when the script is run.
        r->Frame = frame;
        m_frameColumn->insertWidget(0, frame);
    }
    TQilHelper::Styler(column);
    scrollBox->show();
}

// Fills an image parameter with a picture made from the current layer. Value can ask for edge
// detection with "#sobel", and RangeMax names the image type. Without a usable layer the frame
// stays empty, and setParamValues later refuses to run with an empty image. It also updates
// Container as a side effect.
void TfrmVeskPlug::prepareTableImage(TFrameImage* frame, TVeskHelper::LuaTKRV* record) {
    Container = currentContainer();
    TIEBitmap* layer = layerBitmap(Container);
    if (!layer || layer->IsEmpty()) return;
    TIEBitmap* image = frame->ieView->IEBitmap();
    // The filters below work on this copy, so preparing a parameter does not alter the layer.
    image->Assign(*layer);
    TImageEnProc(image).ConvertTo24Bit();
    if (record->Value == QLatin1String("#sobel")) TIEFilters::Sobel(*image);
    frame->SourceBitmap = layer;
    frame->ImageType = record->RangeMax;
    if (frame->ImageType == QLatin1String("grayscale")) TImageEnProc(image).ConvertToGray();
    frame->ieView->Update();
}

// Sends an image parameter to the engine under its key. Images do not travel in the parameter text
// as the other types do.
void TfrmVeskPlug::pushTableImage(TImageEnView* view, TVeskHelper::LuaTKRV* record) {
    TIEBitmap copy;
    copy.Assign(*view->IEBitmap());
    // The conversion is skipped when the picture is already 8-bit grey, and it runs on the local
    // copy, so the picture in the frame keeps its format.
    if (copy.PixelFormat() != ie8g && record->RangeMax == QLatin1String("grayscale"))
        TIEFilters::ConvertTo8GrayMedianCut(copy);
    veskPushTableImage(u16(record->Key), u16(record->RangeMax), copy.Bits(), nullptr, copy.Width(), copy.Height(), 4);
}

// Writes the controls' values as one line of key=type(value); entries. A radius of 5 and a ticked
// box named soft give "radius=int(5);soft=bool(true);". It returns false when an image parameter
// is empty, and the text then holds just the entries before it.
bool TfrmVeskPlug::setParamValues(QString& text) {
    text.clear();
    QList<TVeskHelper::LuaTKRV*>* records = TVeskHelper::luaInputParams;
    if (!records || records->isEmpty()) return true;
    for (TVeskHelper::LuaTKRV* r : *records) {
        // The frame may be null or of another class. The casts below then give null, and the entry
        // is still written, with 0, false, -1 or an empty path as its value.
        QWidget* frame = r->Frame.data();
        const QString& type = r->Type;
        const QString& key = r->Key;
        if (type == QLatin1String("int")) {
            auto* f = qobject_cast<TFrameSlider*>(frame);
            text += key + "=int(" + QString::number(f ? f->slider->IntValue() : 0) + ");";
        } else if (type == QLatin1String("float")) {
            // Fifteen significant digits keep decimal input readable: 0.1 is sent as 0.1, where
            // seventeen digits would give 0.10000000000000001.
            auto* f = qobject_cast<TFrameSlider*>(frame);
            // Always with ".": the script reads the same number on every machine.
            text += key + "=float(" + QString::number(f ? f->slider->FloatValue() : 0.0, 'g', 15) + ");";
        } else if (type == QLatin1String("bool")) {
            auto* f = qobject_cast<TFrameCheckBox*>(frame);
            text += key + "=bool(" + ((f && f->chbox->Checked()) ? "true" : "false") + ");";
        } else if (type == QLatin1String("combo")) {
            auto* f = qobject_cast<TFrameComboBox*>(frame);
            // A combo sends the position of the choice, counted from 0, and not its text. With
            // nothing chosen it sends -1.
            text += key + "=int(" + QString::number(f ? f->combo->currentIndex() : -1) + ");";
        } else if (type == QLatin1String("list")) {
            auto* f = qobject_cast<TFrameListBox*>(frame);
            text += key + "=int(" + QString::number(f ? f->list->currentRow() : -1) + ");";
        } else if (type == QLatin1String("imagefile")) {
            QString path;
            if (auto* c = qobject_cast<TFrameImageCombo*>(frame)) path = c->SelectedPath;
            else if (auto* s = qobject_cast<TFrameImageSlider*>(frame)) path = s->SelectedImage();
            text += key + "=string(" + quoted(path) + ");";
        } else if (type == QLatin1String("imagemap")) {
            auto* f = qobject_cast<TFrameImage*>(frame);
            TIEBitmap* image = f ? f->ieView->IEBitmap() : nullptr;
            // Stops the whole run instead of sending an entry without pixels, and names the
            // parameter in the log.
            if (!image || image->IsEmpty()) {
                TVeskHelper::ConsoleAdd(QStringLiteral("Image parameter \"%1\" has no image.").arg(key));
                return false;
            }
            pushTableImage(f->ieView, r);
        } else if (type == QLatin1String("file")) {
            QString path;
            if (auto* s = qobject_cast<TFrameShellComboBox*>(frame)) {
                path = s->DisplayedPath();
            } else if (auto* l = qobject_cast<TFrameListBox*>(frame)) {
                // With no current row the first file is used, so the path is empty only when the
                // list is.
                if (l->list->currentItem()) path = l->list->currentItem()->text();
                else if (l->list->count() > 0) path = l->list->item(0)->text();
            }
            text += key + "=string(" + quoted(path) + ");";
        }
    }
    return true;
}

// Gives just the text and drops the success flag, so a caller cannot tell a complete text from one
// cut short by an empty image.
QString TfrmVeskPlug::setParamValues() {
    QString text;
    setParamValues(text);
    return text;
}

// ---------------------------------------------------------------- images

void TfrmVeskPlug::createVekSurface() {
    // Hands the engine the source image, the target image and the selection box for the coming
    // run. ImageList must have been filled before. An empty slot 0 means that the source comes
    // from the engine surface of the container.
    TIEBitmap* source = ImageList.value(0, nullptr);
    if (source) {
        veskSetSourceImage(source->Bits(), source->HasAlphaChannel() ? source->AlphaChannel()->Bits() : nullptr,
                           source->Width(), source->Height(), 4);
    } else {
        std::uint8_t* pixels = nullptr;
        std::uint8_t* alpha = nullptr;
        // The surface has to be selected first, because kreGetInternalImage takes no id.
        if (Container) kreSelectSurfaceById(Container->SurfaceId);
        kreGetInternalImage(&pixels, &alpha);
        TIEBitmap* layer = layerBitmap(Container);
        // The engine call gives pointers without a size, so the size is taken from the layer. If
        // either is missing, an empty source is set, which also replaces the one from the run
        // before.
        if (pixels && layer) veskSetSourceImage(pixels, alpha, layer->Width(), layer->Height(), 4);
        else veskSetSourceImage(nullptr, nullptr, 0, 0, 4);
    }

    if (ImageList.size() < 2 || !ImageList[1]) {
        TargetCopy.reset();
        veskSetTargetImage(nullptr, nullptr, 0, 0, 4);
    } else {
        // The script gets a copy as its target, so the layer keeps its pixels until writeBack
        // decides what goes over. The copy is a member because the engine holds pointers into it
        // during the run.
        TargetCopy = std::make_unique<TIEBitmap>();
        TargetCopy->Assign(*ImageList[1]);
        veskSetTargetImage(TargetCopy->Bits(),
                           TargetCopy->HasAlphaChannel() ? TargetCopy->AlphaChannel()->Bits() : nullptr,
                           TargetCopy->Width(), TargetCopy->Height(), 4);
    }

    SourceRoi.reset();
    // The selection lies in layer 0's pixels; the script sees the layer's.
    TRect box;
    if (Container && Container->SelectionInLayer(box) && !box.IsEmpty()) {
        // Kept in a member because the engine is given its address, and a local box would be gone
        // when the script runs.
        SourceRoi = std::make_unique<TRect>(box);
        veskSetSourceRoi(SourceRoi.get(), 0);
    } else {
        veskSetSourceRoi(nullptr, 0);
    }
}

// Receives an image exported by the script and sorts it by name: "asSource" is ignored, "asTarget"
// is drawn onto the staged target, and any other name is kept for a new page. OutputMode records
// the kind of the last export taken in.
void TfrmVeskPlug::luaImportImage(TExportImage* image, bool flip) {
    const QString name = QString::fromUtf8(image && image->Name ? image->Name : "");
    if (name == QLatin1String("asSource")) return;
    // Held by a smart pointer so that the early returns below free it.
    auto bitmap = std::make_unique<TIEBitmap>();
    if (!bitmap->Allocate(image->Width, image->Height, ie24RGB)) return;
    if (!TVeskHelper::CopyExpImage2Bitmap(image, bitmap.get(), flip)) return;
    if (name == QLatin1String("asTarget")) {
        TIEBitmap* target = ImageList.value(1, nullptr);
        if (!target) return;
        // The stage starts as a copy of the target on the first such export and is then reused.
        // Several exports in one run therefore build on each other, while the layer waits for
        // writeBack.
        if (!TargetStage) {
            TargetStage = std::make_unique<TIEBitmap>();
            TargetStage->Assign(*target);
        }
        bitmap->DrawToTIEBitmap(*TargetStage, 0, 0);
        OutputMode = 1;
    } else {
        // Ownership passes to the list here. writeBack or clearImageList deletes the bitmap.
        ImageList.append(bitmap.release());
        OutputMode = 2;
    }
}

bool TfrmVeskPlug::luaCommand(const char* command, const char* arguments) {
    // Set back first, so a later command other than "disableroi" turns the limit to the selection
    // on again, even when it is not understood.
    RoiEnabled = true;
    const QString cmd = QString::fromUtf8(command ? command : "").trimmed().toLower();
    // Trimming and lowering the case make "Selection" with "DisableROI, x" work like the plain
    // words. Only the first argument is looked at.
    const QStringList args = QString::fromUtf8(arguments ? arguments : "").trimmed().toLower().split(u',');
    if (cmd != QLatin1String("selection") || args.isEmpty()) return false;
    const QString first = args[0].trimmed();
    if (first == QLatin1String("enableroi")) {
        RoiEnabled = true;
        return true;
    }
    if (first == QLatin1String("disableroi")) {
        RoiEnabled = false;
        return true;
    }
    // False tells the caller that the command was not understood.
    return false;
}

// Plots exported points in white on the engine's target copy. The coordinates lie in pairs: with
// Count 2, the values 3, 4, 10, 2 mean the points (3, 4) and (10, 2). OutputMode is left alone, so
// if no image is exported the points reach the layer through the normal write-back.
void TfrmVeskPlug::luaImportRawData(void* data, int kind) {
    if (kind != 0 || !data || !TargetCopy) return;
    const auto* points = static_cast<const TExportPoints*>(data);
    if (points->Count <= 0 || !points->Points) return;
    for (int i = 0; i < points->Count; ++i) {
        const int x = points->Points[2 * i], y = points->Points[2 * i + 1];
        // Points outside the copy are skipped one by one, and the rest are still drawn.
        if (x < 0 || y < 0 || x >= TargetCopy->Width() || y >= TargetCopy->Height()) continue;
        TargetCopy->SetPixel(x, y, 0xFFFFFF);
    }
}

// ---------------------------------------------------------------- running

void TfrmVeskPlug::writeBack() {
    // Carries the outcome of a run into the document. Mode 0 means that no image was exported, so
    // the target copy itself is the result, and mode 2 opens exported images as pages. In mode 1
    // the staged copy is all there is to write.
    TIEBitmap* target = ImageList.value(1, nullptr);
    if (!target) return;
    // "asTarget" exports of this run land first, as they came.
    if (TargetStage) TargetStage->CopyRectTo(*target, 0, 0, 0, 0, target->Width(), target->Height(), true);

    if (OutputMode == 0 && TargetCopy) {
        TImageEnVect* view = Container ? Container->View : nullptr;
        if (view && view->Selected() && RoiEnabled) {
            const structSelectionSettings* s = DataKeeper ? DataKeeper->SelectionSettings : nullptr;
            if (s) view->SetMagicWandSettings(s->WandTolerance, TIEMagicWandMode(s->WandMode), s->WandMaxFilter != 0);
            // Feathering is applied just for this write-back, and only if the settings ask for the
            // selection to be restored, because the softened one must not stay behind.
            const bool feather = s && s->RestoreSelection && s->Feather > 0;
            if (feather) {
                // The order counts: the selection is saved sharp, then softened, and the mask is
                // read after that, so the soft edge ends up in the weights.
                view->SaveSelection();
                view->MakeSelectionFeather(s->Feather);
            }
            // Selected pixels take the result by the mask's weight; the others keep theirs.
            // Mask and box are moved into the layer, which may lie off the page's origin.
            TIEBitmap layerMask;
            TRect box;
            Container->SelectionInLayer(box, &layerMask);
            const TIEBitmap* mask = &layerMask;
            const int x0 = std::max(0, box.Left), y0 = std::max(0, box.Top);
            // The box is cut to the smallest of the three bitmaps, since the loop reads or writes
            // the same coordinates in all of them.
            const int x1 = std::min({box.Right, target->Width(), TargetCopy->Width(), mask->Width()});
            const int y1 = std::min({box.Bottom, target->Height(), TargetCopy->Height(), mask->Height()});
            const int ch = target->ChannelCount();
            // The bytes are mixed channel by channel, so with different channel counts nothing is
            // written.
            if (TargetCopy->ChannelCount() == ch)
                for (int y = y0; y < y1; ++y) {
                    const std::uint8_t* m = mask->ScanLine(y);
                    const std::uint8_t* src = TargetCopy->ScanLine(y);
                    std::uint8_t* dst = target->ScanLine(y);
                    // The loop head has no step: a run of full pixels jumps to its end, and other
                    // pixels move on by one at the bottom.
                    for (int x = x0; x < x1;) {
                        const int a = m[x];
                        if (a == 255) {
                            // A run of fully selected pixels goes over in one copy.
                            int end = x + 1;
                            while (end < x1 && m[end] == 255) ++end;
                            std::memcpy(dst + x * ch, src + x * ch, std::size_t(end - x) * ch);
                            x = end;
                            continue;
                        }
                        if (a != 0) {
                            const int i = x * ch;
                            // Moves each channel towards the result by a / 255 of the difference.
                            // From 100 to 200 with a weight of 128 this is (12800 + 127) / 255 =
                            // 50, so the channel becomes 150. The arithmetic is in int, so a
                            // falling value works as well.
                            for (int k = 0; k < ch; ++k)
                                dst[i + k] = std::uint8_t(dst[i + k] + ((src[i + k] - dst[i + k]) * a + 127) / 255);
                        }
                        ++x;
                    }
                }
            if (feather) {
                // Feathering is set back to 0 before the saved selection returns.
                view->MakeSelectionFeather(0);
                view->RestoreSelection(true, iersMoveToAdapt);
            }
        } else {
            // Without a selection, or after the script has sent "disableroi", the whole copy
            // replaces the target.
            TargetCopy->CopyRectTo(*target, 0, 0, 0, 0, TargetCopy->Width(), TargetCopy->Height(), true);
        }
    } else if (OutputMode == 2) {
        for (int i = 2; i < ImageList.size(); ++i) {
            // The bitmap is deleted as soon as the signal returns, so a receiver can use this
            // pointer only during the call.
            sigbus::Emit(BUS_SIGNAL_GLOBAL, BUS_NEW_PAGE_FROM_BITMAP, ImageList[i]);
            delete ImageList[i];
            // Cleared in the same step as the delete, so the list holds no dangling pointer while
            // the signals for the remaining images are handled.
            ImageList[i] = nullptr;
        }
        ImageList.erase(ImageList.begin() + 2, ImageList.end());
    }
}

// Runs the loaded script once. The order is fixed: fill ImageList, set the hooks, clear what the
// last run left, hand over the images, collect the parameters, run, and write back only on
// success. A run that fails leaves its message in the log and the layer as it was.
void TfrmVeskPlug::btnExecuteClick() {
    RoiEnabled = true;
    Container = currentContainer();
    if (!Container) return;
    clearImageList();
    TIEBitmap* layer = layerBitmap(Container);
    // With a second view open, the layer is the source and the second image the target. Otherwise
    // slot 0 is left null, which makes createVekSurface take the source from the engine, and the
    // layer is the target.
    if (Container->SlaveView && Container->SlaveImage) {
        ImageList.append(layer);
        ImageList.append(Container->SlaveImage->Bitmap);
    } else {
        ImageList.append(nullptr);
        ImageList.append(layer);
    }
    if (listScripts->ItemIndex() < 0) return;

    luaMemo->clear();
    luaMemo->appendPlainText(QStringLiteral("Running..."));
    luaMemo->appendPlainText(QStringLiteral("Processing..."));
    luaMemo->repaint();
    TVeskHelper::luaStart = QTime::currentTime();

    // A silent run since the pick may have cleared or replaced the callbacks and closures.
    pointHelperHere();
    TVeskHelper::RegisterCallbacks();

    // Both are reset before the run because the export callbacks set them during it, and writeBack
    // reads them as the outcome of this run alone.
    OutputMode = 0;
    TargetStage.reset();
    createVekSurface();

    bool succeeded = false;
    QString params;
    // For a script that is not ready the log shows the engine's last error again, and nothing is
    // run.
    if (!ScriptReady) {
        luaMemo->setPlainText(QString::fromUtf8(veskGetLastErrorMessage()));
    } else if (!setParamValues(params)) {
        // The log says which image parameter is empty.
    } else {
        int result = 0;
        {
            TScriptRunWatch watch(
                QStringLiteral("Running the script \"%1\"...").arg(listScripts->Caption(listScripts->ItemIndex())));
            result = veskExecuteScript(u16(params));
        }
        if (result != 0) luaMemo->setPlainText(QString::fromUtf8(veskGetLastErrorMessage()));
        else succeeded = true;
    }

    if (succeeded) {
        // Writes over the "Running..." line with the time added, such as "Running...00:00:01.250".
        TVeskHelper::ConsoleSetLine(
            0, QStringLiteral("Running...") + ElapsedText(TVeskHelper::luaStart.msecsTo(QTime::currentTime())));
        // With a second view the result goes into the other image, and an undo step on this
        // container would not cover it.
        const bool undo = !Container->SlaveView;
        // Only the selection box, in the layer's pixels, can change when the result goes
        // through the selection.
        TImageEnVect* view = Container->View;
        // Each condition rules out a way to write beyond the box: exported images, a staged
        // target, or a script that turned the limit off.
        const bool boxOnly = OutputMode == 0 && !TargetStage && RoiEnabled && view && view->Selected();
        TRect layerBox;
        if (boxOnly) Container->SelectionInLayer(layerBox);
        TUndoStep step;
        // Must begin before writeBack, while the target still has its old pixels.
        if (undo) step.Begin(Container, boxOnly ? &layerBox : nullptr);
        // What the run may change is kept aside, to tell whether anything did.
        TIEBitmap* target = ImageList.value(1, nullptr);
        TIEBitmap before;
        const TRect watched = boxOnly ? layerBox : (target ? TRect(0, 0, target->Width(), target->Height()) : TRect());
        // Allocate is part of the condition, so if there is no memory for the old pixels the
        // comparison is given up and the run goes on.
        const bool watch = OutputMode != 2 && target && !watched.IsEmpty() &&
                           before.Allocate(watched.Width(), watched.Height(), target->PixelFormat());
        if (watch) target->CopyRectTo(before, watched.Left, watched.Top, 0, 0, watched.Width(), watched.Height());
        writeBack();
        // New pages always count as a change. If the old pixels could not be kept, a change is
        // assumed, unless the watched area is empty and nothing could have been written.
        bool changed = OutputMode == 2 || (target && !watch && !watched.IsEmpty());
        if (watch) {
            const std::size_t rowBytes = std::size_t(watched.Width()) * target->ChannelCount();
            // Compares row by row over just the pixel bytes of the watched area, and stops at the
            // first row that differs.
            for (int y = 0; y < watched.Height() && !changed; ++y)
                changed = std::memcmp(before.ScanLine(y), target->ScanLine(watched.Top + y) + watched.Left * target->ChannelCount(),
                                      rowBytes) != 0;
        }
        if (undo) step.Commit({.Report = false});
        luaMemo->appendPlainText(changed ? QStringLiteral("Done!")
                                         : boxOnly && layerBox.IsEmpty()
                                               ? QStringLiteral("Nothing changed: the selection does not reach this layer.")
                                               : QStringLiteral("Nothing changed."));
        // Listeners hear of a modification only when pixels differ or pages were opened, so a
        // script without effect does not mark the image as changed.
        if (changed && Container->OnImageModified) Container->OnImageModified(nullptr);
    }

    // The views are refreshed after failed runs too, since this stands outside the success branch.
    if (Container->View) Container->View->Update();
    if (Container->SlaveView) Container->SlaveView->Update();
    TargetCopy.reset();
    TargetStage.reset();
    // The engine borrowed the copy's memory: let it go before the copy does.
    veskSetTargetImage(nullptr, nullptr, 0, 0, 4);
}
