// The parameter descriptions scripts hand to the host ("Key = Type([Range] Value);").
#include "FuzzSupport.h"
#include "plugins/TVeskHelper.h"
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ensureApplication();
    const std::string text(reinterpret_cast<const char*>(data), size);
    TVeskHelper::LuaRequire(text.c_str());
    TVeskHelper::DeleteIPList();
    return 0;
}
