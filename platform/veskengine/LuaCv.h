#pragma once

#include <lua.hpp>

// The "cv" table scripts see: image operations over OpenCV on vesk.Mat
// matrices, in picture coordinates. data/lua/README-scripting.txt documents it.
namespace luacv {

// Pushes the cv table (functions and constants).
void push(lua_State* L);

}  // namespace luacv
