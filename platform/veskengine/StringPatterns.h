#pragma once

#include <lua.hpp>

// The string library's pattern functions (string.find, string.match, string.gmatch and
// string.gsub), matched here rather than by the Lua library: a pattern can backtrack for
// hours inside one call, where the instruction hook never runs. This matcher reads patterns
// exactly as Lua 5.4 does and, every few thousand steps, gives the engine's stop and idle
// callback their turn (VeskEngine::checkpoint). string.rep is here too: Lua's copies its
// string once for each repetition, for seconds when they are hundreds of millions.
namespace stringpatterns {

// Replaces the functions in the string table, which is also every string's method table.
// Call it after the libraries are opened.
void install(lua_State* L);

}  // namespace stringpatterns
