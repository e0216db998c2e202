/*
 * Serves the calls of the scripting engine: it shows progress, messages and dialogs, loads images
 * for scripts, hands exported data on, and parses a script's parameter description.
 * RegisterCallbacks gives the engine plain function pointers without an object, so the state the
 * callbacks need sits in static members. Exports and commands are forwarded to closures that the
 * current user of the engine sets, and are refused while the closure is unset. LuaRequire replaces
 * the parameter records, and luaParamsOK tells whether the last description was accepted.
 */
#include "TVeskHelper.h"

#include "TVeskDownload.h"
#include "document/TCommonFunctions.h"
#include "imaging/TIEBitmap.h"
#include "imaging/io/TImageEnIO.h"
#include "imaging/proc/TIEFilters.h"
#include "imaging/proc/TImageEnProc.h"

#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>
#include <cstring>

QPlainTextEdit* TVeskHelper::luaConsole = nullptr;
QTime TVeskHelper::luaStart = QTime::currentTime();
QList<TVeskHelper::LuaTKRV*>* TVeskHelper::luaInputParams = nullptr;
bool& TVeskHelper::luaParamsOK = TCommonFunctions::LuaParamsOK;
std::function<void()> TVeskHelper::luaParamBuilder;
std::function<void(TExportImage*, bool)> TVeskHelper::luaImportImage;
std::function<bool(const char*, const char*)> TVeskHelper::luaHostCommand;
std::function<void(void*, int)> TVeskHelper::luaImportRawData;
TIEBitmap* TVeskHelper::luaPushImage = nullptr;
QList<TIEBitmap*>* TVeskHelper::luaImageList = nullptr;

// The leading blank belongs to the text, because LuaRequire appends the message straight to the
// statement's number: "Lua2Host parameter 2 error: invalid type."
const char* const TVeskHelper::msgNameMissing = " error: name missing.";
const char* const TVeskHelper::msgInvalidType = " error: invalid type.";
const char* const TVeskHelper::msgValueMissing = " error: initial value missing.";
const char* const TVeskHelper::msgInvalidInteger = " error: invalid integer value(s).";
const char* const TVeskHelper::msgInvalidFloat = " error: invalid float value(s).";
const char* const TVeskHelper::msgInvalidBool = " error: invalid bool value.";
const char* const TVeskHelper::msgInvalidComboList = " error: invalid combo/list initial value.";
const char* const TVeskHelper::msgInvalidValues = " error: invalid value(s).";
const char* const TVeskHelper::msgInvalidImageType = " error: invalid image type.";

namespace {

// Engine text is read as UTF-8, and a null pointer becomes an empty string, so callers need no
// check of their own.
QString fromEngine(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Blanks and control characters off both ends.
QString trimCtl(const QString& s) {
    // A string of nothing but blanks ends with b equal to e and gives an empty result. Unlike
    // QString::trimmed, this also strips control characters such as 0x01, but keeps a no-break
    // space.
    int b = 0, e = int(s.size());
    while (b < e && s[b].unicode() <= 0x20) ++b;
    while (e > b && s[e - 1].unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

// Numbers of a description: "." as the decimal separator, no group separators.
QLocale numberLocale() {
    // The C locale keeps parsing independent of the user's regional settings. With group
    // separators rejected, "1,000" is an error instead of 1000.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return c;
}

bool readsInt(const QString& s) {
    if (s.isEmpty()) return false;
    bool ok = false;
    // A number outside the range of int, such as 3000000000, fails here as well.
    numberLocale().toInt(s, &ok);
    return ok;
}

bool readsFloat(const QString& s) {
    if (s.isEmpty()) return false;
    bool ok = false;
    const double v = numberLocale().toDouble(s, &ok);
    // The conversion accepts "inf" and "nan" as numbers, so they have to be ruled out separately.
    return ok && std::isfinite(v);
}

} // namespace

// ---------------------------------------------------------------- the log

void TVeskHelper::ConsoleSetLine(int index, const QString& text) {
    if (!luaConsole || index < 0) return;
    QTextDocument* doc = luaConsole->document();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    while (doc->blockCount() <= index) end.insertBlock();
    QTextCursor cursor(doc->findBlockByNumber(index));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

void TVeskHelper::ConsoleAdd(const QString& text) {
    if (!luaConsole) return;
    luaConsole->appendPlainText(text);
}

// ---------------------------------------------------------------- callbacks

void TVeskHelper::LuaProgress(int done, int total) {
    int percent = 0;
    if (total > 0) percent = int(std::trunc(double(done) / double(total) * 100.0));
    ConsoleSetLine(1, QStringLiteral("Processing...") + QString::number(percent) + QStringLiteral("%"));
}

void TVeskHelper::LuaMessage(const char* text) { ConsoleAdd(fromEngine(text)); }

bool TVeskHelper::LuaLoadImage(const char* path, const char* type) {
    // The previous image ends here, so pointers to it or to its pixels must not be kept across
    // load requests. From here on luaPushImage is non-null, even when the load fails.
    delete luaPushImage;
    luaPushImage = new TIEBitmap();
    const QString kind = fromEngine(type);
    // The type is compared exactly, in lower case, before the file is touched.
    if (kind != QLatin1String("grayscale") && kind != QLatin1String("rgb24")) return false;
    TImageEnIO io(luaPushImage);
    if (!io.LoadFromFile(fromEngine(path)) || luaPushImage->IsEmpty()) {
        // The script is given nil; the console says why.
        if (!io.LastError().isEmpty()) ConsoleAdd(QStringLiteral("vesk.load_image: ") + io.LastError());
        luaPushImage->FreeImage();
        return false;
    }
    TImageEnProc proc(luaPushImage);
    // The engine reads width x height pixels of the depth the type names.
    const bool converted = kind == QLatin1String("grayscale") ? TIEFilters::ConvertTo8GrayMedianCut(*luaPushImage)
                                                               : proc.ConvertTo24Bit();
    if (!converted || luaPushImage->IsEmpty()) {
        luaPushImage->FreeImage();
        return false;
    }
    // Kept in a local so that the pointer from c_str() stays valid for the whole call to the
    // engine.
    const std::u16string t = kind.toStdU16String();
    veskPushImage(t.c_str(), luaPushImage->Bits(), nullptr, luaPushImage->Width(), luaPushImage->Height(), 4);
    return true;
}

bool TVeskHelper::ExportImageValid(const TExportImage* image) {
    if (!image || image->Channels != 3 || image->Width <= 0 || image->Height <= 0 || !image->Pixels) return false;
    // Widened to 64 bits because Width * 3 can overflow an int: a width of 1000000000 needs
    // 3000000000 bytes. Since the width is positive, this also turns away zero and negative
    // strides.
    if (std::int64_t(image->Stride) < std::int64_t(image->Width) * 3) return false;
    // An alpha stride of 0 means there is no alpha; any other value must cover a row of one byte
    // per pixel.
    if (image->Alpha && image->AlphaStride != 0 && image->AlphaStride < image->Width) return false;
    return true;
}

bool TVeskHelper::LuaExportImage(TExportImage* image, bool flip) {
    // The record is checked before the closure sees it, so luaImportImage can rely on the rules of
    // ExportImageValid.
    if (!ExportImageValid(image) || !luaImportImage) return false;
    luaImportImage(image, flip);
    return true;
}

bool TVeskHelper::LuaHostDialog(const char* text, int type) {
    const QString t = fromEngine(text);
    switch (type) {
    case 0:
        QMessageBox::information(nullptr, QStringLiteral("Information"), t, QMessageBox::Ok);
        return true;
    case 1:
        // Cancel is the default button, so pressing Enter straight away answers false, as does
        // closing the box.
        return QMessageBox::question(nullptr, QStringLiteral("Confirm"), t, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    case 2: {
        // The note only informs: however it is closed, the script gets false, the same answer as
        // for an unknown type.
        TVeskDownload dialog(nullptr, t);
        dialog.exec();
        return false;
    }
    default:
        return false;
    }
}

bool TVeskHelper::LuaCommand(const char* command, const char* arguments) {
    // Both pointers are passed on undecoded, so the closure has to do its own conversion from the
    // engine's text and cope with null.
    return luaHostCommand ? luaHostCommand(command, arguments) : false;
}

bool TVeskHelper::LuaExportRawData(void* data, int kind) {
    if (!data || !luaImportRawData) return false;
    luaImportRawData(data, kind);
    return true;
}

void TVeskHelper::RegisterCallbacks() {
    veskSetCbProgress(&LuaProgress);
    veskSetCbMessage(&LuaMessage);
    veskSetCbRequireParams(&LuaRequire);
    veskSetCbLoadImage(&LuaLoadImage);
    veskSetCbExportImage(&LuaExportImage);
    veskSetCbHostDialog(&LuaHostDialog);
    veskSetCbCommand(&LuaCommand);
    veskSetCbExportRawData(&LuaExportRawData);
}

// ---------------------------------------------------------------- helpers

bool TVeskHelper::CopyExpImage2Bitmap(const TExportImage* image, TIEBitmap* bitmap, bool flip) {
    // The bitmap may be larger than the image; only the first Height rows and Width columns are
    // then written. The channel counts must match because rows are copied as raw bytes.
    if (!ExportImageValid(image) || !bitmap || bitmap->Width() < image->Width || bitmap->Height() < image->Height ||
        bitmap->ChannelCount() != image->Channels)
        return false;
    const bool withAlpha = image->Alpha && image->AlphaStride != 0;
    TIEBitmap* alpha = nullptr;
    if (withAlpha) {
        bitmap->AlphaFill(0);
        alpha = bitmap->AlphaChannel();
    }
    // Only the pixels of a row are copied, while src advances by the full stride. A row 5 pixels
    // wide copies 15 bytes even if the stride is 16.
    const std::size_t rowBytes = std::size_t(image->Channels) * std::size_t(image->Width);
    const unsigned char* src = image->Pixels;
    const unsigned char* srcAlpha = image->Alpha;
    for (int i = 0; i < image->Height; ++i) {
        // With flip and a height of 3, source rows 0, 1, 2 land in rows 2, 1, 0. Alpha uses the
        // same row number and so stays aligned with the colours.
        const int row = flip ? image->Height - 1 - i : i;
        std::memcpy(bitmap->ScanLine(row), src, rowBytes);
        if (withAlpha) {
            std::memcpy(alpha->ScanLine(row), srcAlpha, std::size_t(image->Width));
            srcAlpha += image->AlphaStride;
        }
        src += image->Stride;
    }
    return true;
}

void TVeskHelper::DeleteIPList() {
    if (!luaInputParams) return;
    for (LuaTKRV*& record : *luaInputParams) {
        // Frame is a QPointer, so it reads null if the widget was already destroyed with its
        // parent, and nothing is deleted twice. It has to be read before the record that holds it
        // is freed.
        if (record) delete record->Frame.data();
        delete record;
        record = nullptr;
    }
    delete luaInputParams;
    luaInputParams = nullptr;
}

QString TVeskHelper::StringBetween(const QString& text, const QString& open, const QString& close, QString& rest) {
    // The first close in the whole text counts, even one ahead of open. From "[0,10] 5" the result
    // is "0,10" and rest is " 5"; from "5" the result is empty and rest is "5", which is how a
    // value without a range survives.
    const int closeAt = int(text.indexOf(close));
    if (closeAt < 0) {
        rest = text;
        return QString();
    }
    rest = text.mid(closeAt + close.size());
    const int openAt = int(text.indexOf(open));
    // Without an open the result starts at the beginning of the text. If close comes before the
    // end of open, the result is empty, but rest is still set.
    const int start = openAt < 0 ? 0 : openAt + int(open.size());
    if (closeAt < start) return QString();
    return text.mid(start, closeAt - start);
}

QString TVeskHelper::StringBetween(const QString& text, const QString& open, const QString& close) {
    QString rest;
    return StringBetween(text, open, close, rest);
}

// ---------------------------------------------------------------- the parser

void TVeskHelper::LuaRequire(const char* description) {
    // Cleared first, so that the early return on an error leaves it false. The old records go
    // next, together with the frames built for them.
    luaParamsOK = false;
    QString remaining = fromEngine(description);
    DeleteIPList();
    luaInputParams = new QList<LuaTKRV*>();

    static const QStringList types = {"int", "float", "bool", "combo", "imagefile", "imagemap", "list", "file"};
    int number = 0;
    // Each pass consumes one statement up to its semicolon; text after the last semicolon is
    // ignored. A description without any semicolon gives an empty list and is accepted.
    for (int semicolon = int(remaining.indexOf(u';')); semicolon >= 0; semicolon = int(remaining.indexOf(u';'))) {
        const QString s = remaining.left(semicolon);
        remaining.remove(0, semicolon + 1);
        ++number;

        auto* r = new LuaTKRV();
        // The list owns the record before it is checked, so a faulty one is freed by the next
        // DeleteIPList too.
        luaInputParams->append(r);
        const int eq = int(s.indexOf(u'='));
        r->Key = eq < 0 ? QString() : trimCtl(s.left(eq));
        // "Size = Int([1,9] 5)" gives the key "Size", the type "int", the range "1,9" and the
        // value "5".
        r->Type = trimCtl(StringBetween(s, QStringLiteral("="), QStringLiteral("("))).toLower();
        const QString inner = trimCtl(StringBetween(s, QStringLiteral("("), QStringLiteral(")")));
        QString rest;
        const QString range = trimCtl(StringBetween(inner, QStringLiteral("["), QStringLiteral("]"), rest));
        r->Value = trimCtl(rest);
        const int comma = int(range.indexOf(u','));
        // A single entry goes to RangeMax, which lets an imagemap give just "[rgb24]". For int and
        // float the empty RangeMin then fails the number check, so "[10]" is refused.
        if (comma < 0) {
            r->RangeMin.clear();
            r->RangeMax = range;
        } else {
            r->RangeMin = trimCtl(range.left(comma));
            r->RangeMax = trimCtl(range.mid(comma + 1));
        }

        const char* error = nullptr;
        // The tests form one chain, so a statement reports its first failing test, and the value
        // tests can rely on a known type.
        if (r->Key.isEmpty()) error = msgNameMissing;
        else if (!types.contains(r->Type)) error = msgInvalidType;
        else if (r->Value.isEmpty()) error = msgValueMissing;
        else if (r->Type == QLatin1String("int")) {
            if (!readsInt(r->Value) || !readsInt(r->RangeMin) || !readsInt(r->RangeMax)) error = msgInvalidInteger;
        } else if (r->Type == QLatin1String("float")) {
            if (!readsFloat(r->Value) || !readsFloat(r->RangeMin) || !readsFloat(r->RangeMax)) error = msgInvalidFloat;
        } else if (r->Type == QLatin1String("bool")) {
            if (r->Value != QLatin1String("false") && r->Value != QLatin1String("true")) error = msgInvalidBool;
        } else if (r->Type == QLatin1String("combo") || r->Type == QLatin1String("list")) {
            if (!readsInt(r->Value)) {
                error = msgInvalidComboList;
            } else {
                r->Items = std::make_unique<QStringList>();
                // The entries come from the whole range, not from the two halves split at the
                // first comma: "[a, b, c] 1" gives three items. An empty range splits into one
                // empty piece and is therefore an error.
                for (const QString& piece : range.split(u',')) {
                    const QString item = trimCtl(piece);
                    if (item.isEmpty()) error = msgInvalidValues;
                    r->Items->append(item);
                }
            }
        } else if (r->Type == QLatin1String("imagefile") || r->Type == QLatin1String("file")) {
            // The whole range is the file mask here, commas included, and replaces the part before
            // the first comma.
            r->RangeMin = range.isEmpty() ? QStringLiteral("*.*") : range;
        } else if (r->Type == QLatin1String("imagemap")) {
            if (r->RangeMax != QLatin1String("grayscale") && r->RangeMax != QLatin1String("rgb24"))
                error = msgInvalidImageType;
            else if (r->RangeMin.isEmpty())
                r->RangeMin = QStringLiteral("*.*");
        }

        if (error) {
            // Parsing stops at the first faulty statement. The records read so far stay in
            // luaInputParams, so users of the list must look at luaParamsOK first.
            ConsoleSetLine(0, QStringLiteral("Lua2Host parameter ") + QString::number(number) +
                                  QString::fromLatin1(error));
            return;
        }
    }
    // Set before the builder runs, so the builder already finds the description accepted and the
    // list complete.
    luaParamsOK = true;
    if (luaParamBuilder) luaParamBuilder();
}
