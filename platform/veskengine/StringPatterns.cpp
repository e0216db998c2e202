#include "StringPatterns.h"

#include "VeskEngine.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>

// The matcher follows the pattern rules of the Lua 5.4 manual (section 6.4.1) and the
// reference library's way of reading them, message for message, so that scripts see no
// difference. Lua's own matcher is Copyright (C) 1994-2022 Lua.org, PUC-Rio, under the MIT
// license.
//
// Errors (a malformed pattern, a stop) leave by longjmp through these functions, so nothing
// here owns anything that needs a destructor.

namespace {

constexpr int kMaxRecursion = 200;   // Lua's MAXCCALLS for patterns
constexpr int kMaxCaptures = 32;     // Lua's LUA_MAXCAPTURES
constexpr char kEscape = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
// Steps of matching between two checkpoints: a step is about as costly as a few instructions.
constexpr unsigned kCheckSteps = 1000;

struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* patEnd;
    lua_State* L;
    int depth;
    int level;
    unsigned steps;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

inline int uchar(char c) { return static_cast<unsigned char>(c); }

// One step of work: every kCheckSteps of them the engine may stop the script here.
inline void step(MatchState* ms) {
    if (++ms->steps < kCheckSteps) return;
    ms->steps = 0;
    VeskEngine::checkpoint(ms->L);
}

const char* match(MatchState* ms, const char* s, const char* p);

int checkCapture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

int captureToClose(MatchState* ms) {
    for (int level = ms->level - 1; level >= 0; --level)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

const char* classEnd(MatchState* ms, const char* p) {
    switch (*p++) {
    case kEscape:
        if (p == ms->patEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^') p++;
        do {  // up to the closing ']'
            if (p == ms->patEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && p < ms->patEnd) p++;  // an escape such as '%]'
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

bool matchClass(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'g': res = std::isgraph(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = c == 0; break;  // kept by Lua for old scripts
    default: return cl == c;
    }
    if (std::isupper(cl)) res = !res;
    return res;
}

// p points at the '[' of a set, ec at its ']'.
bool matchBracketClass(int c, const char* p, const char* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (matchClass(c, uchar(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
        } else if (uchar(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool singleMatch(MatchState* ms, const char* s, const char* p, const char* ep) {
    if (s >= ms->srcEnd) return false;
    const int c = uchar(*s);
    switch (*p) {
    case '.': return true;
    case kEscape: return matchClass(c, uchar(*(p + 1)));
    case '[': return matchBracketClass(c, p, ep - 1);
    default: return uchar(*p) == c;
    }
}

const char* matchBalance(MatchState* ms, const char* s, const char* p) {
    if (p >= ms->patEnd - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    // Lua strings end with a '\0' past their length, so *s is readable at the end too.
    if (*s != *p) return nullptr;
    const char b = *p, e = *(p + 1);
    int open = 1;
    while (++s < ms->srcEnd) {
        step(ms);
        if (*s == e) {
            if (--open == 0) return s + 1;
        } else if (*s == b) {
            open++;
        }
    }
    return nullptr;
}

const char* maxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (singleMatch(ms, s + i, p, ep)) {
        step(ms);
        i++;
    }
    // Tries the longest run first, one shorter each time.
    for (; i >= 0; --i)
        if (const char* res = match(ms, s + i, ep + 1)) return res;
    return nullptr;
}

const char* minExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* res = match(ms, s, ep + 1)) return res;
        if (!singleMatch(ms, s, p, ep)) return nullptr;
        s++;
    }
}

const char* startCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    const int level = ms->level;
    if (level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = match(ms, s, p);
    if (!res) ms->level--;
    return res;
}

const char* endCapture(MatchState* ms, const char* s, const char* p) {
    const int l = captureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = match(ms, s, p);
    if (!res) ms->capture[l].len = kCapUnfinished;
    return res;
}

const char* matchCapture(MatchState* ms, const char* s, int l) {
    l = checkCapture(ms, l);
    const size_t len = static_cast<size_t>(ms->capture[l].len);
    if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// The end of the match of p at s, or null. Tail calls of the reference matcher are the loop.
const char* match(MatchState* ms, const char* s, const char* p) {
    if (ms->depth-- == 0) luaL_error(ms->L, "pattern too complex");
    step(ms);
    while (p != ms->patEnd) {
        bool single = false;
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                s = startCapture(ms, s, p + 2, kCapPosition);
            else
                s = startCapture(ms, s, p + 1, kCapUnfinished);
            break;
        case ')':
            s = endCapture(ms, s, p + 1);
            break;
        case '$':
            if (p + 1 != ms->patEnd) {
                single = true;
                break;
            }
            s = s == ms->srcEnd ? s : nullptr;
            break;
        case kEscape:
            switch (*(p + 1)) {
            case 'b':
                s = matchBalance(ms, s, p + 2);
                if (s) {
                    p += 4;
                    continue;
                }
                break;
            case 'f': {
                p += 2;
                if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = classEnd(ms, p);
                const char previous = s == ms->srcInit ? '\0' : *(s - 1);
                if (!matchBracketClass(uchar(previous), p, ep - 1) && matchBracketClass(uchar(*s), p, ep - 1)) {
                    p = ep;
                    continue;
                }
                s = nullptr;
                break;
            }
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                s = matchCapture(ms, s, uchar(*(p + 1)));
                if (s) {
                    p += 2;
                    continue;
                }
                break;
            default:
                single = true;
                break;
            }
            break;
        default:
            single = true;
            break;
        }
        if (single) {
            const char* ep = classEnd(ms, p);
            if (!singleMatch(ms, s, p, ep)) {
                if (*ep == '*' || *ep == '?' || *ep == '-') {  // the item may be absent
                    p = ep + 1;
                    continue;
                }
                s = nullptr;
            } else {
                switch (*ep) {
                case '?':
                    if (const char* res = match(ms, s + 1, ep + 1)) {
                        s = res;
                    } else {
                        p = ep + 1;
                        continue;
                    }
                    break;
                case '+':
                    s = maxExpand(ms, s + 1, p, ep);
                    break;
                case '*':
                    s = maxExpand(ms, s, p, ep);
                    break;
                case '-':
                    s = minExpand(ms, s, p, ep);
                    break;
                default:
                    s++;
                    p = ep;
                    continue;
                }
            }
        }
        break;  // every case that did not continue has its answer in s
    }
    ms->depth++;
    return s;
}

// --- captures -------------------------------------------------------------------

// Capture i of the match s..e (the whole match when the pattern has none); a position
// capture is pushed and kCapPosition answered.
ptrdiff_t getOneCapture(MatchState* ms, int i, const char* s, const char* e, const char** cap) {
    if (i >= ms->level) {
        if (i != 0) luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        *cap = s;
        return e - s;
    }
    const ptrdiff_t len = ms->capture[i].len;
    *cap = ms->capture[i].init;
    if (len == kCapUnfinished)
        luaL_error(ms->L, "unfinished capture");
    else if (len == kCapPosition)
        lua_pushinteger(ms->L, (ms->capture[i].init - ms->srcInit) + 1);
    return len;
}

void pushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    const char* cap;
    const ptrdiff_t len = getOneCapture(ms, i, s, e, &cap);
    if (len != kCapPosition) lua_pushlstring(ms->L, cap, static_cast<size_t>(len));
}

int pushCaptures(MatchState* ms, const char* s, const char* e) {
    const int levels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, levels, "too many captures");
    for (int i = 0; i < levels; i++) pushOneCapture(ms, i, s, e);
    return levels;
}

// --- the library functions -------------------------------------------------------

// A pattern without special characters is searched for as plain text.
bool noSpecials(const char* p, size_t l) {
    size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, kSpecials)) return false;
        upto += std::strlen(p + upto) + 1;  // past the '\0' a pattern may hold
    } while (upto <= l);
    return true;
}

// A start position given by the script, counted from 1 (or from the end when negative).
size_t startPosition(lua_Integer pos, size_t len) {
    if (pos > 0) return static_cast<size_t>(pos);
    if (pos == 0) return 1;
    if (pos < -static_cast<lua_Integer>(len)) return 1;
    return len + static_cast<size_t>(pos) + 1;
}

// Plain search; a long needle costs steps in proportion to what it compares.
const char* findPlain(MatchState* ms, const char* s, size_t ls, const char* p, size_t lp) {
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    const size_t costPerTry = lp / 64 + 1;
    const char* const last = s + (ls - lp);
    while (s <= last) {
        const char* init = static_cast<const char*>(std::memchr(s, *p, static_cast<size_t>(last - s) + 1));
        if (!init) return nullptr;
        ms->steps += static_cast<unsigned>(costPerTry < kCheckSteps ? costPerTry : kCheckSteps);
        step(ms);
        if (std::memcmp(init + 1, p + 1, lp - 1) == 0) return init;
        s = init + 1;
    }
    return nullptr;
}

void prepareState(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
    ms->L = L;
    ms->depth = kMaxRecursion;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patEnd = p + lp;
    ms->level = 0;
    ms->steps = 0;
}

// Before each attempt; a stop or error inside an earlier one may have left its depth behind.
void restartState(MatchState* ms) {
    ms->level = 0;
    ms->depth = kMaxRecursion;
}

int findAux(lua_State* L, bool find) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const size_t init = startPosition(luaL_optinteger(L, 3, 1), ls) - 1;
    if (init > ls) {
        luaL_pushfail(L);
        return 1;
    }
    MatchState ms;
    if (find && (lua_toboolean(L, 4) || noSpecials(p, lp))) {
        prepareState(&ms, L, s, ls, p, lp);
        if (const char* found = findPlain(&ms, s + init, ls - init, p, lp)) {
            lua_pushinteger(L, (found - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>((found - s) + lp));
            return 2;
        }
    } else {
        const char* s1 = s + init;
        const bool anchor = *p == '^';
        if (anchor) {
            p++;
            lp--;
        }
        prepareState(&ms, L, s, ls, p, lp);
        do {
            restartState(&ms);
            if (const char* res = match(&ms, s1, p)) {
                if (find) {
                    lua_pushinteger(L, (s1 - s) + 1);
                    lua_pushinteger(L, res - s);
                    return pushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return pushCaptures(&ms, s1, res);
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    luaL_pushfail(L);
    return 1;
}

int strFind(lua_State* L) { return findAux(L, true); }
int strMatch(lua_State* L) { return findAux(L, false); }

struct GMatchState {
    const char* src;
    const char* p;
    const char* lastMatch;
    MatchState ms;
};

int gmatchNext(lua_State* L) {
    auto* gm = static_cast<GMatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    gm->ms.L = L;
    for (const char* src = gm->src; src <= gm->ms.srcEnd; src++) {
        restartState(&gm->ms);
        const char* e = match(&gm->ms, src, gm->p);
        if (e && e != gm->lastMatch) {
            gm->src = gm->lastMatch = e;
            return pushCaptures(&gm->ms, src, e);
        }
    }
    return 0;
}

int strGmatch(lua_State* L) {
    size_t ls, lp;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    size_t init = startPosition(luaL_optinteger(L, 3, 1), ls) - 1;
    lua_settop(L, 2);  // the closure keeps both strings alive
    auto* gm = static_cast<GMatchState*>(lua_newuserdatauv(L, sizeof(GMatchState), 0));
    if (init > ls) init = ls + 1;  // past the end: nothing is found
    prepareState(&gm->ms, L, s, ls, p, lp);
    gm->src = s + init;
    gm->p = p;
    gm->lastMatch = nullptr;
    lua_pushcclosure(L, gmatchNext, 3);
    return 1;
}

// A replacement string with its %0 to %9 and %%.
void addString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    size_t l;
    const char* news = lua_tolstring(L, 3, &l);
    const char* p;
    while ((p = static_cast<const char*>(std::memchr(news, kEscape, l))) != nullptr) {
        luaL_addlstring(b, news, static_cast<size_t>(p - news));
        p++;
        if (*p == kEscape) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else if (std::isdigit(uchar(*p))) {
            const char* cap;
            const ptrdiff_t len = getOneCapture(ms, *p - '1', s, e, &cap);
            if (len == kCapPosition)
                luaL_addvalue(b);
            else
                luaL_addlstring(b, cap, static_cast<size_t>(len));
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
        }
        l -= static_cast<size_t>(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

// Adds the replacement of the match s..e; false when the original text was kept.
bool addValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
    lua_State* L = ms->L;
    switch (tr) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int n = pushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        pushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:  // a number or a string
        addString(ms, b, s, e);
        return true;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(b, s, static_cast<size_t>(e - s));
        return false;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
    return true;
}

int strGsub(lua_State* L) {
    size_t srcl, lp;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* lastMatch = nullptr;
    const int tr = lua_type(L, 3);
    const lua_Integer maxS = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    const bool anchor = *p == '^';
    lua_Integer n = 0;
    bool changed = false;
    luaL_argexpected(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                     "string/function/table");
    MatchState ms;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    prepareState(&ms, L, src, srcl, p, lp);
    while (n < maxS) {
        restartState(&ms);
        const char* e = match(&ms, src, p);
        if (e && e != lastMatch) {
            n++;
            changed = addValue(&ms, &b, src, e, tr) || changed;
            src = lastMatch = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    if (!changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

// string.rep (s, n [, sep]) as Lua has it, its limits and messages included, built by
// doubling what is already written: a few large copies with a checkpoint between them,
// where Lua's own copies s once for each of the n times, whatever their number.
int strRep(lua_State* L) {
    constexpr size_t kMaxSize = INT_MAX;  // Lua's limit on a string this function makes
    size_t l, lsep;
    const char* s = luaL_checklstring(L, 1, &l);
    const lua_Integer n = luaL_checkinteger(L, 2);
    const char* sep = luaL_optlstring(L, 3, "", &lsep);
    if (n <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (l + lsep < l || l + lsep > kMaxSize / static_cast<size_t>(n))
        return luaL_error(L, "resulting string too large");
    const size_t copies = static_cast<size_t>(n);
    const size_t total = copies * l + (copies - 1) * lsep;
    luaL_Buffer b;
    char* p = luaL_buffinitsize(L, &b, total);
    // The n - 1 pieces "s sep", then the last s.
    const size_t unit = l + lsep;
    const size_t repeated = (copies - 1) * unit;
    if (repeated > 0) {
        std::memcpy(p, s, l);
        std::memcpy(p + l, sep, lsep);
        size_t filled = unit;
        while (filled < repeated) {
            VeskEngine::checkpoint(L);
            const size_t more = filled < repeated - filled ? filled : repeated - filled;
            std::memcpy(p + filled, p, more);
            filled += more;
        }
    }
    std::memcpy(p + repeated, s, l);
    luaL_pushresultsize(&b, total);
    return 1;
}

}  // namespace

namespace stringpatterns {

void install(lua_State* L) {
    lua_getglobal(L, "string");
    const luaL_Reg functions[] = {
        {"find", strFind}, {"match", strMatch}, {"gmatch", strGmatch}, {"gsub", strGsub}, {"rep", strRep}, {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);
}

}  // namespace stringpatterns
