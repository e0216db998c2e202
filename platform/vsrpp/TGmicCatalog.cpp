/*
 * Turns the "#@gui" lines of a G'MIC command file into categories, filters and typed parameters,
 * and turns parameter values back into a command line. Parse walks the text once: nextParam cuts
 * one description out of a parameter line, readParam gives it a kind, limits and a default, and a
 * refusal there drops the whole filter. PlainText strips markup from names on the way in. On the
 * way out, DefaultValues writes one text per value-carrying parameter, in order, and CommandLine
 * joins such texts with commas. Numbers go through from_chars and to_chars, so the process locale
 * does not affect them.
 */
#include "TGmicCatalog.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

// Categories whose filters work on several layers or make sequences of pictures.
bool leftOutCategory(const std::string& name) {
    // The name is compared after PlainText, so a header written "_<b>About</b>" matches "About".
    return name == "About" || name == "Layers" || name == "Sequences";
}

// Filters whose text parameters are G'MIC code (a program, an operator applied at each
// scale), or that need a display of their own.
bool leftOutCommand(const std::string& command) {
    return command == "fx_custom_code" || command == "fx_gmic_demos" || command == "fx_apply_multiscale";
}

// The second loop stops at a, so a text of blanks only gives an empty string.
std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string unquote(const std::string& s) {
    std::string t = trim(s);
    // The size test keeps a lone quote, which is both first and last character, from being taken
    // for a pair.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    return t;
}

// Accepts a text only if all of it, blanks at the ends aside, is one finite number: "50%" fails
// because from_chars stops before the "%". On failure out keeps its old value, which readParam
// uses to leave defaults standing.
bool toDouble(const std::string& s, double& out) {
    const std::string t = trim(s);
    if (t.empty()) return false;
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Splits the arguments of a type at the commas outside quotes and brackets.
std::vector<std::string> splitArgs(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Inside quotes the backslash is dropped and the next character is taken literally, so an
        // escaped quote does not end the string and an escaped comma does not split it.
        if (c == '\\' && quoted && i + 1 < s.size()) {
            cur += s[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        else if (!quoted && (c == '(' || c == '[' || c == '{')) ++depth;
        else if (!quoted && (c == ')' || c == ']' || c == '}')) --depth;
        // The quotes themselves stay in the piece; callers remove them with unquote, and the
        // choice branch looks at them to tell an item from an index.
        if (c == ',' && !quoted && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    // Empty arguments give an empty list, while a trailing comma still yields a last, empty piece:
    // "a," gives two pieces.
    if (!trim(cur).empty() || !out.empty()) out.push_back(cur);
    return out;
}

// One parameter description: "Name = type(args)" with an optional "_N" suffix. Advances pos
// past it and its trailing comma; false at the end of the text or on text it cannot read.
bool nextParam(const std::string& line, std::size_t& pos, std::string& name, std::string& type,
               std::string& args) {
    while (pos < line.size() && (std::isspace(static_cast<unsigned char>(line[pos])) || line[pos] == ',')) ++pos;
    if (pos >= line.size()) return false;
    // The name runs up to the first "=" after pos. Nothing is written to pos beyond the skipped
    // blanks and commas until the whole description has been read.
    const std::size_t eq = line.find('=', pos);
    if (eq == std::string::npos) return false;
    name = trim(line.substr(pos, eq - pos));
    std::size_t p = eq + 1;
    while (p < line.size() && std::isspace(static_cast<unsigned char>(line[p]))) ++p;
    const std::size_t typeStart = p;
    while (p < line.size() && (std::isalpha(static_cast<unsigned char>(line[p])) || line[p] == '_')) ++p;
    type = line.substr(typeStart, p - typeStart);
    while (p < line.size() && std::isspace(static_cast<unsigned char>(line[p]))) ++p;
    if (p >= line.size()) return false;
    const char open = line[p];
    const char close = open == '(' ? ')' : open == '{' ? '}' : open == '[' ? ']' : 0;
    // The opening character decides which bracket closes the arguments; a type with no bracket
    // after it ends the reading of this line.
    if (!close) return false;
    bool quoted = false;
    int depth = 0;
    std::size_t q = p;
    for (; q < line.size(); ++q) {
        const char c = line[q];
        if (c == '\\' && q + 1 < line.size()) {
            ++q;
            continue;
        }
        // Quotes hide brackets, so "text("a)b")" ends at the last bracket. Between braces they are
        // not tracked, so a single unpaired quote there cannot hide the closing brace.
        if (c == '"' && open != '{') quoted = !quoted;
        if (quoted) continue;
        // Only brackets of the opening kind are counted: in "(a[b(c))" the "[" does not matter,
        // and the second ")" brings the depth back to 0.
        if (c == open) ++depth;
        else if (c == close && --depth == 0) break;
    }
    if (q >= line.size()) return false;
    args = line.substr(p + 1, q - p - 1);
    pos = q + 1;
    // Visibility suffix ("_0", "_12", "_2+").
    if (pos < line.size() && line[pos] == '_') {
        ++pos;
        while (pos < line.size() && (std::isdigit(static_cast<unsigned char>(line[pos])) || line[pos] == '+')) ++pos;
    }
    return true;
}

// Reads one parameter; false when the filter cannot be offered (it asks for files).
bool readParam(const std::string& rawName, std::string type, const std::string& args, TGmicParam& p) {
    // nextParam takes the underscore as part of the type, so "_float" arrives here and is handled
    // as "float".
    if (!type.empty() && type[0] == '_') type.erase(0, 1); // "does not refresh the preview"
    p = TGmicParam();
    p.name = TGmicCatalog::PlainText(rawName);
    const std::vector<std::string> a = splitArgs(args);
    double d = 0;
    if (type == "float" || type == "int") {
        p.kind = type == "float" ? TGmicParam::Float : TGmicParam::Int;
        if (a.size() < 3 || !toDouble(a[0], p.value) || !toDouble(a[1], p.min) || !toDouble(a[2], p.max))
            return false;
        // std::clamp is undefined when its lower limit is above its upper one, so reversed limits
        // are swapped first: "float(5,10,0)" gives the range 0 to 10 with value 5.
        if (p.min > p.max) std::swap(p.min, p.max);
        p.value = std::clamp(p.value, p.min, p.max);
        if (p.kind == TGmicParam::Int) p.value = std::round(p.value);
        return true;
    }
    if (type == "bool") {
        p.kind = TGmicParam::Bool;
        const std::string v = a.empty() ? "0" : trim(a[0]);
        p.value = (v == "1" || v == "true") ? 1 : 0;
        return true;
    }
    if (type == "choice") {
        p.kind = TGmicParam::Choice;
        std::size_t first = 0;
        // A leading unquoted number is the index of the default item: "choice(2,"A","B","C")"
        // selects "C", while "choice("A","B")" has no index and keeps 0.
        if (!a.empty() && trim(a[0]).rfind('"', 0) != 0 && toDouble(a[0], d)) {
            p.value = d;
            first = 1;
        }
        for (std::size_t i = first; i < a.size(); ++i) p.items.push_back(TGmicCatalog::PlainText(unquote(a[i])));
        // Must come before the clamp, since size() - 1 would wrap around for an empty list. With
        // three items an index of 5 becomes 2.
        if (p.items.empty()) return false;
        p.value = std::clamp(std::round(p.value), 0.0, double(p.items.size() - 1));
        return true;
    }
    if (type == "color") {
        p.kind = TGmicParam::Color;
        const std::string first = a.empty() ? std::string() : trim(a[0]);
        if (!first.empty() && first[0] == '#') {
            // "#rrggbb" or "#rrggbbaa"
            const std::string hex = first.substr(1);
            if (hex.size() != 6 && hex.size() != 8) return false;
            for (std::size_t i = 0; i < hex.size(); i += 2) {
                unsigned v = 0;
                // Each pair must be two hex digits: the end pointer test rejects "1g", where
                // from_chars reads only the "1". "#ff8000" gives 255, 128, 0.
                const auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
                if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) return false;
                p.colour.push_back(int(v));
            }
            return true;
        }
        for (const std::string& s : a) {
            if (!toDouble(s, d)) break;
            p.colour.push_back(int(std::clamp(std::round(d), 0.0, 255.0)));
        }
        // Brings the list to 3 or 4 channels, which the dialog relies on when it indexes them:
        // "128" becomes 128,128,128 and "10,20" becomes 10,20,0. A fourth channel is kept, further
        // ones are cut off.
        if (p.colour.size() == 1) p.colour = {p.colour[0], p.colour[0], p.colour[0]};
        if (p.colour.size() < 3) p.colour.resize(3, 0);
        if (p.colour.size() > 4) p.colour.resize(4);
        return true;
    }
    if (type == "point") {
        p.kind = TGmicParam::Point;
        // A coordinate that is missing or does not read keeps the 50 set by TGmicParam.
        if (a.size() >= 1 && toDouble(a[0], d)) p.x = d;
        if (a.size() >= 2 && toDouble(a[1], d)) p.y = d;
        return true;
    }
    if (type == "text") {
        p.kind = TGmicParam::Text;
        // The optional leading number is the multi-line flag. The text is cut from args rather
        // than from the split pieces, so its own commas survive: "1,"a,b"" gives a multi-line
        // "a,b".
        if (a.size() >= 2 && toDouble(a[0], d)) {
            p.multiline = d != 0;
            p.text = unquote(args.substr(args.find(',') + 1));
        } else {
            p.text = unquote(args);
        }
        return true;
    }
    if (type == "value") {
        p.kind = TGmicParam::Value;
        p.text = trim(args);
        return true;
    }
    if (type == "button") {
        p.kind = TGmicParam::Button;
        return true;
    }
    if (type == "separator") {
        p.kind = TGmicParam::Separator;
        return true;
    }
    if (type == "note") {
        p.kind = TGmicParam::Note;
        p.text = TGmicCatalog::PlainText(unquote(args));
        return true;
    }
    if (type == "link") {
        p.kind = TGmicParam::Link;
        return true;
    }
    return false; // filein, fileout, folder and anything unknown
}

} // namespace

// Copies the text byte by byte, leaving out everything from "<" to the next ">". Decoded
// characters are appended directly and not scanned again, so "&lt;" gives a literal "<" that opens
// no tag, and "&amp;lt;" gives "&lt;".
std::string TGmicCatalog::PlainText(const std::string& html) {
    std::string out;
    bool inTag = false;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (inTag) {
            if (c == '>') inTag = false;
            continue;
        }
        if (c == '&') {
            const std::size_t semi = html.find(';', i);
            // The distance limit allows an entity name of up to 7 characters, so a plain "&" is
            // not paired with a semicolon far along in the text.
            if (semi != std::string::npos && semi - i <= 8) {
                const std::string ent = html.substr(i + 1, semi - i - 1);
                unsigned code = 0;
                if (ent == "amp") code = '&';
                else if (ent == "lt") code = '<';
                else if (ent == "gt") code = '>';
                else if (ent == "quot") code = '"';
                else if (ent == "apos") code = '\'';
                else if (ent == "nbsp") code = 0xA0;
                else if (ent.size() > 1 && ent[0] == '#') {
                    const bool hex = ent[1] == 'x' || ent[1] == 'X';
                    const char* b = ent.data() + (hex ? 2 : 1);
                    // A number that does not read or overflows leaves code at 0, and the entity is
                    // then copied as it stands, like an unknown name.
                    std::from_chars(b, ent.data() + ent.size(), code, hex ? 16 : 10);
                }
                // Writes the code point as UTF-8 in one to four bytes: "&#8217;" is 0x2019 and
                // comes out as E2 80 99.
                if (code > 0 && code < 0x110000) {
                    if (code < 0x80) out += char(code);
                    else if (code < 0x800) {
                        out += char(0xC0 | (code >> 6));
                        out += char(0x80 | (code & 0x3F));
                    } else if (code < 0x10000) {
                        out += char(0xE0 | (code >> 12));
                        out += char(0x80 | ((code >> 6) & 0x3F));
                        out += char(0x80 | (code & 0x3F));
                    } else {
                        out += char(0xF0 | (code >> 18));
                        out += char(0x80 | ((code >> 12) & 0x3F));
                        out += char(0x80 | ((code >> 6) & 0x3F));
                        out += char(0x80 | (code & 0x3F));
                    }
                    i = semi;
                    continue;
                }
            }
        }
        out += c;
    }
    return trim(out);
}

// Replaces the earlier catalogue, so pointers handed out by Category and Filter before this call
// are no longer valid. The loop keeps the open category and the open filter; a parameter line
// belongs to the filter line above it, and a null pointer means that what follows is skipped.
void TGmicCatalog::Parse(const std::string& stdlib) {
    m_categories.clear();
    std::istringstream in(stdlib);
    std::string line;
    TGmicCategory* category = nullptr;
    TGmicFilter* filter = nullptr;
    bool filterOk = false;
    auto closeFilter = [&] {
        // The open filter is the last one in its category, so pop_back removes the right one. This
        // must run before category changes.
        if (category && filter && !filterOk) category->filters.pop_back();
        filter = nullptr;
    };
    while (std::getline(in, line)) {
        if (line.rfind("#@gui ", 0) != 0) continue; // localised variants are "#@gui_xx"
        const std::string body = line.substr(6);
        const std::string t = trim(body);
        if (t.empty()) continue;
        if (t[0] == ':') {
            // After one refused parameter the remaining lines of that filter are skipped too; the
            // entry itself stays until closeFilter removes it.
            if (!filter || !filterOk) continue;
            std::size_t pos = 1;
            std::string name, type, args;
            while (nextParam(t, pos, name, type, args)) {
                TGmicParam p;
                if (!readParam(name, type, args, p)) {
                    filterOk = false;
                    break;
                }
                filter->params.push_back(std::move(p));
            }
            continue;
        }
        const std::size_t colon = t.find(':');
        const bool header = t[0] == '_' || t[0] == '<';
        // A header has no colon, or a closing tag before it, as in "_<b>Colors</b>". A line that
        // starts with "_" but has a colon and no closing tag before it is read as a filter.
        if (header && (colon == std::string::npos || t.find("</") < colon)) {
            closeFilter();
            const std::string name = PlainText(t.substr(t.find_first_not_of('_')));
            category = nullptr;
            // With category left null, the filters listed under this header are skipped as well.
            if (name.empty() || leftOutCategory(name)) continue;
            m_categories.push_back({name, {}});
            category = &m_categories.back();
            continue;
        }
        // Closing comes before the checks below, so that the parameter lines of a skipped filter
        // are not added to the previous one.
        closeFilter();
        if (!category || colon == std::string::npos) continue;
        std::string command = trim(t.substr(colon + 1));
        // Only the part before the first comma is the command: "Name : fx_a, fx_b" gives "fx_a".
        command = trim(command.substr(0, command.find(',')));
        const std::string name = PlainText(t.substr(0, colon));
        if (name.empty() || command.empty() || command == "_none_") continue;
        // Only a plain command name: anything else is not a filter we can call safely.
        const bool plain = std::all_of(command.begin(), command.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
        if (!plain || leftOutCommand(command)) continue;
        // Names repeat across versions of a filter; the first one stays.
        const bool seen = std::any_of(category->filters.begin(), category->filters.end(),
                                      [&](const TGmicFilter& f) { return f.name == name; });
        if (seen) continue;
        category->filters.push_back({name, command, {}});
        // The pointer is taken after push_back, which may move the stored filters.
        filter = &category->filters.back();
        filterOk = true;
    }
    // The last filter has no later line to close it. Categories are pruned only after this, as the
    // closing may empty one.
    closeFilter();
    m_categories.erase(std::remove_if(m_categories.begin(), m_categories.end(),
                                      [](const TGmicCategory& c) { return c.filters.empty(); }),
                       m_categories.end());
}

// The pointer refers to an element of m_categories and holds until the next Parse; null means that
// no category has this exact name.
const TGmicCategory* TGmicCatalog::Category(const std::string& name) const {
    for (const TGmicCategory& c : m_categories)
        if (c.name == name) return &c;
    return nullptr;
}

const TGmicFilter* TGmicCatalog::Filter(const std::string& category, const std::string& name) const {
    const TGmicCategory* c = Category(category);
    if (!c) return nullptr;
    for (const TGmicFilter& f : c->filters)
        if (f.name == name) return &f;
    return nullptr;
}

// Writes up to 12 significant digits, which hides binary rounding: 0.1 + 0.2 gives "0.3". An
// exponent appears from 1e12 upwards and below 0.0001; infinity and NaN become 0.
std::string TGmicCatalog::Number(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12);
    return std::string(buf, r.ptr);
}

// Each replaced character becomes one space, so the length between the quotes stays that of the
// input. The test on the unsigned byte lets UTF-8 bytes from 0x80 up pass unchanged.
std::string TGmicCatalog::QuotedText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '$' || c == '{' || c == '}' || c == '\'' || u < 0x20) {
            out += ' ';
            continue;
        }
        out += c;
    }
    out += '"';
    return out;
}

bool TGmicCatalog::CallsCommands(const std::string& text) {
    auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    // G'MIC's formulas pass over every control character and space between a function's
    // name and its bracket (and QuotedText makes the control characters spaces).
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    for (const std::string name : {"run", "ext", "expr", "eval"}) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            // A letter or underscore before the match makes it the tail of another name: "prune("
            // and "text(" do not count. A digit does not, so "2run(" is reported, as is "run (1)".
            if (at > 0 && letter(text[at - 1])) continue;
            std::size_t p = at + name.size();
            while (p < text.size() && blank(text[p])) ++p;
            if (p < text.size() && text[p] == '(') return true;
        }
    }
    return false;
}

// Quoting first matters for a text such as run"(1), where the quote turns into a space and the
// name then stands before its bracket.
bool TGmicCatalog::TextCallsCommands(const std::string& typed) { return CallsCommands(QuotedText(typed)); }

// Adds one text for each parameter whose HasValue is true, in order. The dialog counts its values
// the same way, so a new kind must be handled in HasValue, here and in the dialog's build alike.
std::vector<std::string> TGmicCatalog::DefaultValues(const TGmicFilter& filter) {
    std::vector<std::string> out;
    for (const TGmicParam& p : filter.params) {
        switch (p.kind) {
        case TGmicParam::Float: case TGmicParam::Int: case TGmicParam::Bool: case TGmicParam::Choice:
            out.push_back(Number(p.value));
            break;
        // A colour is a single text holding its channels, such as "255,128,0"; once joined into
        // the command line it fills three or four arguments. A point does the same with two.
        case TGmicParam::Color: {
            std::string s;
            for (std::size_t i = 0; i < p.colour.size(); ++i) {
                if (i) s += ',';
                s += std::to_string(p.colour[i]);
            }
            out.push_back(s);
            break;
        }
        case TGmicParam::Point: {
            std::string s = Number(p.x);
            s += ',';
            s += Number(p.y);
            out.push_back(s);
            break;
        }
        case TGmicParam::Text: out.push_back(QuotedText(p.text)); break;
        case TGmicParam::Value: out.push_back(p.text); break;
        case TGmicParam::Button: out.push_back("0"); break;
        default: break;
        }
    }
    return out;
}

// The first value follows a space and the others a comma: "fx_a 1,0.5". Nothing is quoted or
// checked here, so texts must already have passed through QuotedText. Without values the bare
// command is returned.
std::string TGmicCatalog::CommandLine(const TGmicFilter& filter, const std::vector<std::string>& values) {
    std::string line = filter.command;
    for (std::size_t i = 0; i < values.size(); ++i) {
        line += i ? ',' : ' ';
        line += values[i];
    }
    return line;
}
