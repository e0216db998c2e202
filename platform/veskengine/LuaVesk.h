#pragma once

#include <lua.hpp>

// The "vesk" table scripts see: the host's images, masks and regions, the
// images it pushed, and the way back to it through the callbacks.
// data/lua/README-scripting.txt documents it.
namespace luavesk {

// Pushes the vesk table.
void push(lua_State* L);

}  // namespace luavesk
