#pragma once

#include <lua.hpp>

// What keeps every piece of a script's Lua code within reach of the stop. Lua runs some of
// it with the instruction hook switched off: the message handler of xpcall while an error
// raised by the hook itself is on its way, the __gc finalizers, and the __close handlers
// of a coroutine the stop ended (the hook stays off in it). Any of them could loop where
// no stop reaches it. Here xpcall's handler is passed over while a stop is on its way,
// finalizers of scripts' tables run in a coroutine of their own, where the hook runs, the
// metatables of the engine's own userdata are kept from scripts, and a coroutine the stop
// ended never closes its variables.
namespace scriptguards {

// Replaces xpcall, setmetatable, coroutine.close and coroutine.wrap, refuses debug.getregistry, debug.getmetatable and
// debug.setmetatable, and protects the metatables of files and matrices. Call it after
// the libraries and the matrix type are registered.
void install(lua_State* L);

// Called by the hook as it raises the stop in L: a coroutine it ends never closes its
// variables to close (see coroutine.close and coroutine.wrap).
void markStopped(lua_State* L);

}  // namespace scriptguards
