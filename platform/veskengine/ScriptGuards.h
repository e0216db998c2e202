#pragma once

#include <lua.hpp>

// What keeps every piece of a script's Lua code within reach of the stop. Lua runs two
// kinds of code with the instruction hook switched off: the message handler of xpcall
// while an error raised by the hook itself is on its way, and the __gc finalizers. Either
// could loop where no stop reaches it. Here xpcall's handler is passed over while a stop
// is on its way, and finalizers of scripts' tables run in a coroutine of their own, where
// the hook runs; the metatables of the engine's own userdata are kept from scripts.
namespace scriptguards {

// Replaces xpcall and setmetatable, refuses debug.getregistry, debug.getmetatable and
// debug.setmetatable, and protects the metatables of files and matrices. Call it after
// the libraries and the matrix type are registered.
void install(lua_State* L);

}  // namespace scriptguards
