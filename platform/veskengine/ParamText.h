#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reads the parameter texts the host sends. Values are read as data, never run
// as Lua, so no value can change what a script does beyond its own value.
//
// Panel statements, one after another, blanks allowed around every part:
//   name=int(5);  name=float(2.5);  name=bool(true);
//   name=string("text with \"quotes\", \\ and \n escapes");   (quoted form)
//   name=string(raw text);                                       (raw form: up to the first ");")
// Floats take "." or "," as decimal separator. The last ";" may be missing.
//
// Silent runs: numbers separated by ",", e.g. "1, 3"; a piece that is not a
// number is kept as a string.
class ParamText {
public:
    enum class Kind { Int, Float, Bool, String };

    struct Param {
        std::string key;  // empty for the silent run's numbered values
        Kind kind = Kind::Int;
        long long intValue = 0;
        double floatValue = 0;
        bool boolValue = false;
        std::string text;
    };

    // False with a reason naming the statement when the text does not read.
    static bool parseStatements(std::string_view text, std::vector<Param>& out, std::string& error);
    static std::vector<Param> parseSilent(std::string_view text);

    // Number reading shared by both forms; the whole trimmed text must be the number.
    static bool readInt(std::string_view text, long long& value);
    static bool readFloat(std::string_view text, double& value);
};
