#pragma once
#include "engine/KREngine.h"
#include <QString>
#include <QStringList>

class TDataKeeper;

// Filter code: the short text of a 3x3 filter, a colour twist or a convolution kernel,
// a sequence of entries "key = value;". The parser writes each value straight into the
// engine's block of that kind as soon as it has read it, so a code that fails half-way
// leaves the fields read before the failure. The text is upper-cased before it is read,
// and a key counts wherever it stands, also inside a longer word ("OVERDIV" is a "DIV"
// entry). Each used entry is cut out of the text, so a repeated key reads its next
// occurrence. Numbers are decimal and read the same whatever the locale.
class TFilterControl {
public:
    // An integer entry that is absent or does not convert.
    static constexpr int MissingInteger = -999999;
    // The largest convolution kernel the IPP-filter block holds.
    static constexpr int MaxKernelValues = 900;

    static constexpr int Filter33Count = 23;
    static constexpr int ColorTwistCount = 17;
    static constexpr int ConvolutionCount = 11;

    explicit TFilterControl(TDataKeeper* keeper);
    // A parser over other blocks of the same layout (scratch copies that checks write into).
    TFilterControl(TkreFilter33Params* filter33, TkreFilterIppParams* filterIpp, TkreColorTwistIppParams* colorTwist);
    virtual ~TFilterControl();
    TFilterControl(const TFilterControl&) = delete;
    TFilterControl& operator=(const TFilterControl&) = delete;

    // Built-in code `index` (in its table's range) or the given text becomes CodeLines,
    // then it is parsed into the block of its kind. True when it parsed completely.
    bool GetFilter33Code(int index);
    bool SetFilter33Code(const QString& code);
    bool GetColorTwistCode(int index);
    bool SetColorTwistCode(const QString& code);
    bool GetConvolutionCode(int index);
    bool SetConvolutionCode(const QString& code);

    // The integer entry of `key`: MissingInteger when it is absent or not a decimal
    // integer that fits 32 bits; its fragment is cut out of *text only when it was read.
    int parseInteger(QString* text, const QString& key);

    // CodeLines as one text, every line followed by "\r\n": what the code editors show.
    QString CodeText() const;

    // The built-in codes (lines ended by "\r") and their display names, in list order.
    static const QStringList& Filter33Codes();
    static const QStringList& Filter33Names();
    static const QStringList& ColorTwistCodes();
    static const QStringList& ColorTwistNames();
    static const QStringList& ConvolutionCodes();
    static const QStringList& ConvolutionNames();

    QStringList* CodeLines = nullptr;
    TkreFilter33Params* Filter33Block = nullptr;
    TkreFilterIppParams* FilterIppBlock = nullptr;
    TkreColorTwistIppParams* ColorTwistBlock = nullptr;

private:
    void setCodeLines(const QString& code);
    QString workingText() const;
    bool parseFilter33Code();
    bool parseColorTwistCode();
    bool parseConvolutionCode();
};
