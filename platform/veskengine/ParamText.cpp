/*
 * Turns parameter text into lists of typed Param values, in two forms. parseStatements walks the
 * text with one position, cutting each statement into name, type and value, and stops at the first
 * error with a message that carries the statement's number. parseSilent cuts at commas and cannot
 * fail, since a piece that reads as neither integer nor float becomes a string. Both rely on
 * readInt and readFloat, which accept a value only if nothing is left over after it.
 */
#include "ParamText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// A fixed set instead of std::isspace, so the answer does not depend on the C locale and negative
// char values need no cast.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The result is a view into the caller's characters, so it must not outlive them; all-blank input
// gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string statementError(int number, const std::string& what) {
    return "Invalid parameter text, statement " + std::to_string(number) + ": " + what;
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
bool readQuoted(std::string_view text, size_t& pos, std::string& out) {
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the string counts as
        // unterminated.
        if (pos >= text.size()) return false;
        const char e = text[pos++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        default: out += e; break;  // \" \\ and any other character stand for themselves
        }
    }
    return false;
}

}  // namespace

bool ParamText::readInt(std::string_view text, long long& value) {
    text = trim(text);
    // std::from_chars does not take a leading plus, so it is removed first; a lone "+" then fails
    // as empty.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars stops at the first character it cannot use, so "12a" is refused by the end
    // check, and a number beyond long long by the error code.
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParamText::readFloat(std::string_view text, double& value) {
    std::string s(trim(text));
    // Works on a copy, as the view is read-only. "2,5" becomes "2.5", while "1,2,3" becomes
    // "1.2.3" and fails the end check below.
    std::replace(s.begin(), s.end(), ',', '.');
    std::string_view v(s);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // std::from_chars also reads "inf" and "nan"; isfinite refuses them, though value has been
    // written by then.
    return ec == std::errc() && end == v.data() + v.size() && std::isfinite(value);
}

bool ParamText::parseStatements(std::string_view text, std::vector<Param>& out, std::string& error) {
    // After a failure, out still holds the statements read before the bad one.
    out.clear();
    size_t pos = 0;
    int number = 0;
    while (true) {
        while (pos < text.size() && (isBlank(text[pos]) || text[pos] == ';')) ++pos;
        if (pos >= text.size()) return true;
        ++number;
        const size_t eq = text.find('=', pos);
        // A missing '=' carries over into open, so one test covers both. In "name=int(5);" eq is 4
        // and open is 8, which makes the type the three characters from 5.
        const size_t open = eq == std::string_view::npos ? eq : text.find('(', eq);
        if (open == std::string_view::npos) {
            error = statementError(number, "expected name=type(value);");
            return false;
        }
        Param p;
        p.key = std::string(trim(text.substr(pos, eq - pos)));
        if (p.key.empty()) {
            error = statementError(number, "name missing");
            return false;
        }
        const std::string type = lower(trim(text.substr(eq + 1, open - eq - 1)));
        pos = open + 1;

        if (type == "string") {
            // Looks ahead without moving pos, because the raw form keeps its leading blanks.
            size_t look = pos;
            while (look < text.size() && isBlank(text[look])) ++look;
            p.kind = Kind::String;
            if (look < text.size() && text[look] == '"') {
                pos = look;
                if (!readQuoted(text, pos, p.text)) {
                    error = statementError(number, "unterminated quoted string");
                    return false;
                }
                while (pos < text.size() && isBlank(text[pos])) ++pos;
                if (pos >= text.size() || text[pos] != ')') {
                    error = statementError(number, "expected ')' after the quoted string");
                    return false;
                }
                ++pos;
            } else {
                // Raw form: the value runs to the first ");" or, in the last
                // statement, to the last ")".
                size_t close = text.find(");", pos);
                if (close == std::string_view::npos) close = text.rfind(')');
                // rfind searches the whole text, so it can land on an earlier statement's ")": in
                // "a=int(1);b=string(x" it finds index 7, before pos.
                if (close == std::string_view::npos || close < pos) {
                    error = statementError(number, "missing ')'");
                    return false;
                }
                // Taken as it stands, neither trimmed nor unescaped: "a=string(f(x));" gives
                // "f(x)", since its first ")" is not followed by ";".
                p.text = std::string(text.substr(pos, close - pos));
                pos = close + 1;
            }
        } else {
            const size_t close = text.find(')', pos);
            if (close == std::string_view::npos) {
                error = statementError(number, "missing ')'");
                return false;
            }
            const std::string_view value = trim(text.substr(pos, close - pos));
            pos = close + 1;
            if (type == "int") {
                p.kind = Kind::Int;
                if (!readInt(value, p.intValue)) {
                    error = statementError(number, "invalid integer value");
                    return false;
                }
            } else if (type == "float") {
                p.kind = Kind::Float;
                if (!readFloat(value, p.floatValue)) {
                    error = statementError(number, "invalid float value");
                    return false;
                }
            } else if (type == "bool") {
                p.kind = Kind::Bool;
                const std::string v = lower(value);
                if (v != "true" && v != "false") {
                    error = statementError(number, "invalid bool value");
                    return false;
                }
                p.boolValue = v == "true";
            } else {
                error = statementError(number, "invalid type \"" + type + "\"");
                return false;
            }
        }
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        // The ";" itself is left for the skip loop at the top; only the end of the text may
        // replace it.
        if (pos < text.size() && text[pos] != ';') {
            error = statementError(number, "expected ';'");
            return false;
        }
        out.push_back(std::move(p));
    }
}

std::vector<ParamText::Param> ParamText::parseSilent(std::string_view text) {
    std::vector<Param> out;
    text = trim(text);
    // Without this, empty text would yield one empty string parameter.
    if (text.empty()) return out;
    size_t start = 0;
    // With <=, a trailing comma still counts: "1," gives the integer 1 and then an empty string.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view piece = trim(text.substr(start, comma - start));
        Param p;
        // Integer comes first, as readFloat would accept "3" too; an integer too large for long
        // long falls through to float.
        if (readInt(piece, p.intValue)) {
            p.kind = Kind::Int;
        } else if (readFloat(piece, p.floatValue)) {
            p.kind = Kind::Float;
        } else {
            p.kind = Kind::String;
            p.text = std::string(piece);
        }
        out.push_back(std::move(p));
        start = comma + 1;
    }
    return out;
}
