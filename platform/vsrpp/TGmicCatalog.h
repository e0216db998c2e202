#pragma once
// The filter collection of the G'MIC library, read from the descriptions in its standard
// library: categories, their filters, each filter's command and typed parameters. Only
// filters that can run on one RGB picture and give one picture back are kept.
#include <string>
#include <vector>

struct TGmicParam {
    enum Kind { Float, Int, Bool, Choice, Color, Point, Text, Value, Button, Separator, Note, Link };
    Kind kind = Note;
    std::string name;
    double value = 0, min = 0, max = 0;          // Float, Int, Bool (0/1), Choice (index), Value
    std::vector<std::string> items;              // Choice
    std::vector<int> colour;                     // Color: 3 or 4 channels, 0..255
    double x = 50, y = 50;                       // Point, in percent of the picture
    std::string text;                            // Text (default), Value (as written), Note (plain)
    bool multiline = false;                      // Text
    // True when the parameter hands a value to the command.
    bool HasValue() const { return kind != Separator && kind != Note && kind != Link; }
};

struct TGmicFilter {
    std::string name;
    std::string command;
    std::vector<TGmicParam> params;
};

struct TGmicCategory {
    std::string name;
    std::vector<TGmicFilter> filters;
};

class TGmicCatalog {
public:
    // Reads the "#@gui" descriptions of a G'MIC command file.
    void Parse(const std::string& stdlib);
    const std::vector<TGmicCategory>& Categories() const { return m_categories; }
    const TGmicCategory* Category(const std::string& name) const;
    const TGmicFilter* Filter(const std::string& category, const std::string& name) const;

    // The command line of a filter with the given parameter values (one text per parameter
    // that has a value, in order, as FormatValue makes them).
    static std::string CommandLine(const TGmicFilter& filter, const std::vector<std::string>& values);
    // The default value texts of a filter's parameters.
    static std::vector<std::string> DefaultValues(const TGmicFilter& filter);
    // A number as G'MIC reads it (C locale, no exponent for ordinary values).
    static std::string Number(double v);
    // A text parameter as a quoted G'MIC string: only characters that cannot start a
    // substitution or end the string are kept.
    static std::string QuotedText(const std::string& text);
    // True when a text, read as a G'MIC formula, calls the functions that run G'MIC
    // commands (run(), ext()) or evaluate a text as a formula (expr(), eval(): the text can
    // be built from character codes, so it may hold any call), however spaced.
    static bool CallsCommands(const std::string& text);
    // The same for a text typed into a text parameter, read as G'MIC reads it: quoted
    // (QuotedText), where the characters the quotes cannot hold have become spaces.
    static bool TextCallsCommands(const std::string& typed);
    // Plain text of a description: tags dropped, the common entities decoded.
    static std::string PlainText(const std::string& html);

private:
    std::vector<TGmicCategory> m_categories;
};
