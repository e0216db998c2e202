// The filter descriptions of the 8bf library's collection ("#@gui" lines): parsed, and
// each filter's command line built from its default values. The text is also read as a
// setting typed into a filter's dialog: a text the dialog lets through must not call
// commands in the form the filter receives it (quoted), read as G'MIC's formulas read it,
// and must keep that form when the dialog shows the setting again and quotes it anew.
#include "FuzzSupport.h"
#include "TGmicCatalog.h"
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// The G'MIC library, loaded with this program, catches the signals of a crash (an abort
// included) and ends the process itself, so the fuzzer would write no crash file. Its
// handlers are put back to the system's before the fuzzer installs its own.
const bool defaultSignals = [] {
    for (const int s : {SIGABRT, SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGINT, SIGTERM}) std::signal(s, SIG_DFL);
    return true;
}();

bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The formula's calls of the functions that run commands or read a text as a formula, found
// the way G'MIC's parser reads a name: a whole name, then blanks (every byte up to the space),
// then the bracket.
bool callsByName(const std::string& formula) {
    for (std::size_t i = 0; i < formula.size();) {
        if (!nameChar(formula[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < formula.size() && nameChar(formula[end])) ++end;
        const std::string name = formula.substr(i, end - i);
        std::size_t p = end;
        while (p < formula.size() && static_cast<unsigned char>(formula[p]) <= ' ') ++p;
        if (p < formula.size() && formula[p] == '(' &&
            (name == "run" || name == "ext" || name == "expr" || name == "eval"))
            return true;
        i = end;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)defaultSignals;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TGmicCatalog catalog;
    catalog.Parse(text);
    for (const TGmicCategory& c : catalog.Categories())
        for (const TGmicFilter& f : c.filters) {
            TGmicCatalog::CommandLine(f, TGmicCatalog::DefaultValues(f));
            catalog.Filter(c.name, f.name);
        }
    if (TGmicCatalog::TextCallsCommands(text)) return 0;   // the dialog refuses it
    const std::string quoted = TGmicCatalog::QuotedText(text);
    if (TGmicCatalog::CallsCommands(quoted) || callsByName(quoted)) std::abort();
    if (TGmicCatalog::QuotedText(quoted.substr(1, quoted.size() - 2)) != quoted) std::abort();
    return 0;
}
