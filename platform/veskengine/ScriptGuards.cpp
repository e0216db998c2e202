#include "ScriptGuards.h"

#include "VeskEngine.h"
#include "VeskMat.h"

namespace {

// The registry keys of the table that ties each finalized table to its stand-in, and of
// the stand-ins' metatable.
const char kStandIns = 0;
const char* const kStandInMeta = "vesk.Finalizer";

bool stopPending() { return VeskEngine::instance().stopPending(); }

// --- xpcall -------------------------------------------------------------------

// The script's handler, unless a stop is on its way: the hook raised it, and the handler
// would run with the hook switched off. The message then goes on as it is.
int guardedHandler(lua_State* L) {
    if (stopPending()) return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int finishCall(lua_State* L, int status, lua_KContext extra) {
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - static_cast<int>(extra);
}

// xpcall (f, msgh, ...) as the base library has it, with msgh behind guardedHandler.
int guardedXpcall(lua_State* L) {
    const int n = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, guardedHandler, 1);
    lua_replace(L, 2);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);
    const int status = lua_pcallk(L, n - 2, LUA_MULTRET, 2, 2, finishCall);
    return finishCall(L, status, 2);
}

// --- coroutines ----------------------------------------------------------------

// A coroutine the stop ended keeps the hook switched off: Lua switches it off while the hook
// runs and nothing switches it on in a coroutine that dies there. The variables it leaves to
// close are therefore never closed: their __close would run where no stop reaches it.
const char kStoppedThreads = 0;

bool stoppedThread(lua_State* L, lua_State* co) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kStoppedThreads);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushthread(co);
    lua_xmove(co, L, 1);
    const bool stopped = lua_rawget(L, -2) != LUA_TNIL;
    lua_pop(L, 2);
    return stopped;
}

int closeThread(lua_State* co, lua_State* L) {
#if LUA_VERSION_RELEASE_NUM >= 50406
    return lua_closethread(co, L);
#else
    (void)L;
    return lua_resetthread(co);
#endif
}

// Closes the variables a coroutine left to close, unless the stop ended it; the coroutine's
// error (or the first error of a __close) goes on top of L. False on an error.
bool closeCoroutine(lua_State* L, lua_State* co) {
    const int status = lua_status(co);
    if (status != LUA_OK && status != LUA_YIELD && stoppedThread(L, co)) {
        lua_pushvalue(co, -1);
        lua_xmove(co, L, 1);
        return false;
    }
    if (closeThread(co, L) == LUA_OK) return true;
    lua_xmove(co, L, 1);
    return false;
}

// coroutine.close (co) as the base library has it.
int guardedClose(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argexpected(L, co, 1, "coroutine");
    const int status = lua_status(co);
    const char* busy = nullptr;
    if (co == L) {
        busy = "running";
    } else if (status == LUA_OK) {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar)) busy = "normal";
    }
    if (busy) return luaL_error(L, "cannot close a %s coroutine", busy);
    if (closeCoroutine(L, co)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// The function coroutine.wrap gives, as the base library has it.
int wrappedCall(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    const int narg = lua_gettop(L);
    if (!lua_checkstack(co, narg)) return luaL_error(L, "too many arguments to resume");
    lua_xmove(L, co, narg);
    int results = 0;
    const int status = lua_resume(co, L, narg, &results);
    if (status == LUA_OK || status == LUA_YIELD) {
        if (!lua_checkstack(L, results + 1)) {
            lua_pop(co, results);
            return luaL_error(L, "too many results to resume");
        }
        lua_xmove(co, L, results);
        return results;
    }
    lua_xmove(co, L, 1);  // the error
    const int errorStatus = lua_status(co);
    // An error in the coroutine: its variables to close are closed, and an error there wins.
    if (errorStatus != LUA_OK && errorStatus != LUA_YIELD && !closeCoroutine(L, co)) lua_remove(L, -2);
    if (errorStatus != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int guardedWrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, wrappedCall, 1);
    return 1;
}

// --- finalizers ---------------------------------------------------------------

// A stand-in's finalizer: the __gc its table's metatable holds now, called with the table
// in a coroutine, where the hook runs. None runs while a stop is on its way or the state
// closes (no stop reaches a close). Errors end the finalizer only, as Lua's own do.
int runFinalizer(lua_State* L) {
    if (stopPending() || VeskEngine::instance().closing()) return 0;
    if (lua_getiuservalue(L, 1, 1) != LUA_TTABLE) return 0;
    if (!lua_getmetatable(L, -1)) return 0;
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, -2) == LUA_TNIL) return 0;
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, -2);  // __gc
    lua_pushvalue(L, -5);  // the table
    lua_xmove(L, co, 2);
    int results = 0;
    lua_resume(co, L, 1, &results);
    return 0;
}

// setmetatable (t, mt) as the base library has it, except that t is never marked for
// finalization itself: a __gc in mt at this moment ties t to a stand-in whose own
// finalizer calls it, so that whatever mt holds later, Lua never calls a script's
// function as a finalizer.
int guardedSetMetatable(lua_State* L) {
    const int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argexpected(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    bool finalized = false;
    if (t == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        finalized = lua_rawget(L, 2) != LUA_TNIL;  // 3: the __gc
        if (finalized) {
            lua_pushliteral(L, "__gc");
            lua_pushnil(L);
            lua_rawset(L, 2);
        }
    }
    lua_pushvalue(L, 2);
    lua_setmetatable(L, 1);
    if (!finalized) {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushliteral(L, "__gc");
    lua_pushvalue(L, 3);
    lua_rawset(L, 2);
    // One stand-in a table, however often its metatable is set.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kStandIns);
    lua_pushvalue(L, 1);
    if (lua_rawget(L, -2) == LUA_TNIL) {
        lua_pop(L, 1);
        lua_pushvalue(L, 1);
        lua_newuserdatauv(L, 0, 1);
        lua_pushvalue(L, 1);
        lua_setiuservalue(L, -2, 1);
        luaL_setmetatable(L, kStandInMeta);
        lua_rawset(L, -3);
    }
    lua_settop(L, 1);
    return 1;
}

int refuseDebug(lua_State* L) {
    return luaL_error(L, "debug.%s is not available to image scripts", lua_tostring(L, lua_upvalueindex(1)));
}

void protectMetatable(lua_State* L, const char* name) {
    if (luaL_getmetatable(L, name) == LUA_TTABLE) {
        lua_pushstring(L, name);
        lua_setfield(L, -2, "__metatable");
    }
    lua_pop(L, 1);
}

}  // namespace

namespace scriptguards {

void markStopped(lua_State* L) {
    if (lua_pushthread(L)) {  // the main thread closes only with the state
        lua_pop(L, 1);
        return;
    }
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kStoppedThreads);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_insert(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void install(lua_State* L) {
    lua_pushcfunction(L, guardedXpcall);
    lua_setglobal(L, "xpcall");
    lua_pushcfunction(L, guardedSetMetatable);
    lua_setglobal(L, "setmetatable");
    lua_getglobal(L, "coroutine");
    lua_pushcfunction(L, guardedClose);
    lua_setfield(L, -2, "close");
    lua_pushcfunction(L, guardedWrap);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);
    // Weak keys: the coroutines the stop ended, as long as they live.
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kStoppedThreads);

    // Weak keys: a stand-in lives as long as its table, and is finalized when it goes.
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kStandIns);
    luaL_newmetatable(L, kStandInMeta);
    lua_pushcfunction(L, runFinalizer);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);

    // These reach metatables and finalizers past everything above.
    lua_getglobal(L, "debug");
    for (const char* name : {"getregistry", "getmetatable", "setmetatable"}) {
        lua_pushstring(L, name);
        lua_pushcclosure(L, refuseDebug, 1);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
    protectMetatable(L, LUA_FILEHANDLE);
    protectMetatable(L, veskmat::kMetaName);
}

}  // namespace scriptguards
