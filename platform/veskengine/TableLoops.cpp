#include "TableLoops.h"

#include "VeskEngine.h"

// The arguments, limits and messages are those of Lua 5.4's table library (Copyright (C)
// 1994-2022 Lua.org, PUC-Rio, MIT license); errors leave by longjmp, so nothing here owns
// anything that needs a destructor.

namespace {

constexpr unsigned kCheckElements = 1000;

enum Access { Read = 1, Write = 2, Length = 4 };

// One element moved: every kCheckElements of them the engine may stop the script here.
inline void step(lua_State* L, unsigned& count) {
    if (++count < kCheckElements) return;
    count = 0;
    VeskEngine::checkpoint(L);
}

bool hasField(lua_State* L, const char* key, int n) {
    lua_pushstring(L, key);
    return lua_rawget(L, -n) != LUA_TNIL;
}

// A table, or a value whose metatable gives what the function needs.
void checkTable(lua_State* L, int arg, int what) {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    int n = 1;
    if (lua_getmetatable(L, arg) && (!(what & Read) || hasField(L, "__index", ++n)) &&
        (!(what & Write) || hasField(L, "__newindex", ++n)) && (!(what & Length) || hasField(L, "__len", ++n)))
        lua_pop(L, n);
    else
        luaL_checktype(L, arg, LUA_TTABLE);  // raises the error
}

lua_Integer lengthOf(lua_State* L, int arg, int what) {
    checkTable(L, arg, what | Length);
    return luaL_len(L, arg);
}

int tableInsert(lua_State* L) {
    const lua_Integer e = static_cast<lua_Integer>(static_cast<lua_Unsigned>(lengthOf(L, 1, Read | Write)) + 1u);
    lua_Integer pos;
    switch (lua_gettop(L)) {
    case 2:
        pos = e;
        break;
    case 3: {
        pos = luaL_checkinteger(L, 2);
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u < static_cast<lua_Unsigned>(e), 2,
                      "position out of bounds");
        unsigned count = 0;
        for (lua_Integer i = e; i > pos; i--) {
            step(L, count);
            lua_geti(L, 1, i - 1);
            lua_seti(L, 1, i);
        }
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, pos);
    return 0;
}

int tableRemove(lua_State* L) {
    const lua_Integer size = lengthOf(L, 1, Read | Write);
    lua_Integer pos = luaL_optinteger(L, 2, size);
    if (pos != size)  // Lua names the table, not the position, in this message
        luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(size), 1,
                      "position out of bounds");
    lua_geti(L, 1, pos);
    unsigned count = 0;
    for (; pos < size; pos++) {
        step(L, count);
        lua_geti(L, 1, pos + 1);
        lua_seti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_seti(L, 1, pos);
    return 1;
}

int tableMove(lua_State* L) {
    const lua_Integer f = luaL_checkinteger(L, 2);
    const lua_Integer e = luaL_checkinteger(L, 3);
    const lua_Integer t = luaL_checkinteger(L, 4);
    const int tt = !lua_isnoneornil(L, 5) ? 5 : 1;  // the destination table
    checkTable(L, 1, Read);
    checkTable(L, tt, Write);
    if (e >= f) {
        luaL_argcheck(L, f > 0 || e < LUA_MAXINTEGER + f, 3, "too many elements to move");
        const lua_Integer n = e - f + 1;
        luaL_argcheck(L, t <= LUA_MAXINTEGER - n + 1, 4, "destination wrap around");
        unsigned count = 0;
        if (t > e || t <= f || (tt != 1 && !lua_compare(L, 1, tt, LUA_OPEQ))) {
            for (lua_Integer i = 0; i < n; i++) {
                step(L, count);
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        } else {
            for (lua_Integer i = n - 1; i >= 0; i--) {
                step(L, count);
                lua_geti(L, 1, f + i);
                lua_seti(L, tt, t + i);
            }
        }
    }
    lua_pushvalue(L, tt);
    return 1;
}

}  // namespace

namespace tableloops {

void install(lua_State* L) {
    lua_getglobal(L, "table");
    const luaL_Reg functions[] = {
        {"insert", tableInsert}, {"remove", tableRemove}, {"move", tableMove}, {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);
}

}  // namespace tableloops
