#pragma once

#include <lua.hpp>

// table.insert, table.remove and table.move as Lua 5.4 has them, except that their loops
// give the engine's stop and idle callback their turn (VeskEngine::checkpoint) every
// thousand elements: a range of 2^62 elements, or a __len that answers one, would otherwise
// hold a script inside one call with no instruction for the hook to stop.
namespace tableloops {

// Replaces the three functions in the table library. Call it after the libraries are opened.
void install(lua_State* L);

}  // namespace tableloops
