#pragma once
// The host side of the scripting engine: the eight callbacks the engine calls back
// through, the program-wide state they need (the log they write to, the closures
// through which they reach the party that currently uses the engine, the parameter
// records of the loaded script, the image last loaded for a script) and the parser of
// a script's parameter description.
//
// A parameter description is a sequence of statements "Key = Type([Range] Value);".
// Types: int, float, bool, combo, list, imagefile, imagemap, file. The parser reads
// them by position (a name cannot contain "=", a value neither ")" nor ";", a range
// no "]", combo and list entries no ","); numbers are read with "." as the decimal
// separator.
#include "veskengine.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QWidget;
class TIEBitmap;

class TVeskHelper {
public:
    TVeskHelper() = delete;

    // One parsed parameter; every text is empty unless set.
    struct LuaTKRV {
        QString Type;        // lower case
        QString Key;         // name, frame caption, name in the parameter text
        QString RangeMin;    // int/float: minimum; imagefile/file/imagemap: file mask
        QString RangeMax;    // int/float: maximum; imagemap: "grayscale" or "rgb24"
        QString Value;       // initial value
        std::unique_ptr<QStringList> Items;   // combo and list: the entries
        QPointer<QWidget> Frame;             // the frame built for it; freed with the record
    };

    // ---- state shared with the script panel and the automatic brush
    static QPlainTextEdit* luaConsole;
    static QTime luaStart;
    static QList<LuaTKRV*>* luaInputParams;
    // False while a description is being parsed; true once it was accepted (the flag is
    // TCommonFunctions::LuaParamsOK, which silent runs reset).
    static bool& luaParamsOK;
    static std::function<void()> luaParamBuilder;
    static std::function<void(TExportImage* image, bool flip)> luaImportImage;
    static std::function<bool(const char* command, const char* arguments)> luaHostCommand;
    static std::function<void(void* data, int kind)> luaImportRawData;
    // The image answering the last load request; kept until the next one.
    static TIEBitmap* luaPushImage;
    static QList<TIEBitmap*>* luaImageList;

    // ---- the eight callbacks
    static void LuaProgress(int done, int total);
    static void LuaMessage(const char* text);
    static void LuaRequire(const char* description);
    static bool LuaLoadImage(const char* path, const char* type);
    static bool LuaExportImage(TExportImage* image, bool flip);
    static bool LuaHostDialog(const char* text, int type);
    static bool LuaCommand(const char* command, const char* arguments);
    static bool LuaExportRawData(void* data, int kind);

    // Registers all eight with the engine (a silent run may have cleared or replaced them).
    static void RegisterCallbacks();

    // ---- helpers
    // Copies an exported image into bitmap, top row first (bottom row first with flip),
    // with its alpha when it has one. False, copying nothing, when the record does not
    // describe a readable image (sizes, strides, pointers) or the bitmap is smaller or of
    // another pixel size.
    static bool CopyExpImage2Bitmap(const TExportImage* image, TIEBitmap* bitmap, bool flip);
    // A record the engine hands over is usable: 3 channels, positive sizes, pixels and a
    // stride of at least a row; alpha is read only when both its pointer and stride are set.
    static bool ExportImageValid(const TExportImage* image);
    // Frees every record with its frame and items, then the list; luaInputParams := null.
    static void DeleteIPList();
    // The characters between the first open and the first close; rest := what follows close.
    static QString StringBetween(const QString& text, const QString& open, const QString& close, QString& rest);
    static QString StringBetween(const QString& text, const QString& open, const QString& close);

    // ---- the log
    // Replaces line `index` (lines added as needed).
    static void ConsoleSetLine(int index, const QString& text);
    static void ConsoleAdd(const QString& text);

    // ---- the parser's messages
    static const char* const msgNameMissing;
    static const char* const msgInvalidType;
    static const char* const msgValueMissing;
    static const char* const msgInvalidInteger;
    static const char* const msgInvalidFloat;
    static const char* const msgInvalidBool;
    static const char* const msgInvalidComboList;
    static const char* const msgInvalidValues;
    static const char* const msgInvalidImageType;
};
