// The filter descriptions of the 8bf library's collection ("#@gui" lines): parsed, and
// each filter's command line built from its default values. The text is also read as a
// setting typed into a filter's dialog: a text the dialog lets through must not call
// commands once quoted for the command line either.
#include "FuzzSupport.h"
#include "TGmicCatalog.h"
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TGmicCatalog catalog;
    catalog.Parse(text);
    for (const TGmicCategory& c : catalog.Categories())
        for (const TGmicFilter& f : c.filters) {
            TGmicCatalog::CommandLine(f, TGmicCatalog::DefaultValues(f));
            catalog.Filter(c.name, f.name);
        }
    if (!TGmicCatalog::CallsCommands(text) && TGmicCatalog::CallsCommands(TGmicCatalog::QuotedText(text))) std::abort();
    return 0;
}
