// The engine has its own string.find, match, gmatch, gsub and rep, and table.insert, remove
// and move, so that a stop reaches them however long they work. Scripts must see no
// difference: every answer and every error message is compared with Lua's own library.

#include "VeskTestSupport.h"

#include <lua.hpp>

#include <cstring>
#include <sstream>

namespace {

// Runs the cases and answers one line per case: what pcall gave, strings quoted.
const char* const kBattery = R"LUA(
local function show(...)
    local t = {}
    for i = 1, select('#', ...) do
        local v = select(i, ...)
        t[#t + 1] = type(v) == 'string' and string.format('%q', v) or type(v) == 'table' and 'table' or tostring(v)
    end
    return table.concat(t, ',')
end
local function all(s, p, init)
    local out = {}
    for a, b in string.gmatch(s, p, init) do out[#out + 1] = show(a, b) end
    return table.concat(out, ';')
end
-- A table function's answer, after the table's slots -1 to 8 as it left them.
local function T(f, t, ...)
    local r = table.pack(pcall(f, t, ...))
    local slots = {}
    for i = -1, 8 do slots[#slots + 1] = tostring(rawget(t, i)) end
    return table.concat(slots, ' '), table.unpack(r, 1, r.n)
end
local I, X, V = table.insert, table.remove, table.move
local length3 = function() return 3 end
local F, M, G, R = string.find, string.match, string.gsub, string.rep
local upperButB = function(c) if c == 'b' then return false end return c:upper() end
local cases = {
    {F, 'hello world', 'o w'}, {F, 'hello world', 'l+'}, {F, 'hello', '^h'}, {F, 'hello', '^e'},
    {F, 'hello', 'o$'}, {F, 'hello', 'l$'}, {F, 'hello', 'l', 1, true}, {F, 'a.b', '.', 1, true},
    {F, 'a.b', '%.'}, {F, 'a+b', '+', 1, true}, {F, 'abc', 'b', -1}, {F, 'abc', 'b', -10},
    {F, 'abc', '', 10}, {F, 'abc', '', 4}, {F, 'abc', '', 3}, {F, '', ''}, {F, 'x\0y', '\0'},
    {F, 'aXbXXc', 'XX', 1, true}, {F, 'aab', 'ab', 1, true}, {F, 'ab', 'abc', 1, true},
    {F, '[[x]] y', '%b[]'}, {F, 'f(a(b)c', '%b()'}, {F, 'f(a(b)c)', '%b()'}, {F, 'THE (quick) fox', '%f[%a]%a+'},
    {F, 'THE (quick) fox', '%f[%l]%a+'}, {F, 'end', '%f[%z]'}, {F, 'end', 'd%f[\0]'},
    {F, 'key = value', '(%w+)%s*=%s*(%w+)'}, {F, 'hello', '()ll()'},
    {F, 'aaa', 'a-b'}, {F, 'aaab', 'a-b'}, {F, 'aaab', 'a*b'}, {F, 'aaab', 'a+b'}, {F, 'b', 'a?b'},
    {F, 'ab', 'a?b'}, {F, 'xab', 'x?a?b'}, {F, 'x-z', '[%a-]+'}, {F, 'a]b', '[]]'}, {F, 'a-b', '[a-]+'},
    {F, 'abc', '[^a]+'}, {F, 'az09_', '[a-z0-9_]+'}, {F, 'ABC def', '[%u]+'}, {F, 'ABC def', '[^%U]+'},
    {F, 'A1 b2', '%W'}, {F, '\t x', '%s+'}, {F, 'x\0y', '%z'}, {F, 'x.y', '[.]'}, {F, 'a%b', '[%%]'},
    {F, 'a1!B', '%p'}, {F, 'a1!B', '%x+'}, {F, 'a\1b', '%c'}, {F, 'ab c', '%g+'}, {F, 'aa', '(a)%1'},
    {F, 'ab', '(a)%1'}, {F, 'abab', '(ab)%1'}, {F, 'a', '%'}, {F, 'a', '[a'}, {F, 'a', '[a%'},
    {F, 'a', '(a'}, {F, 'a', 'a)'}, {F, 'a', '%b'}, {F, 'a', '%ba'}, {F, 'a', '%f'}, {F, 'a', '%fa'},
    {F, 'a', '%1'}, {F, 'a', '(a%1)'}, {F, 'a', '%0'}, {F, 'a', R('(', 33) .. 'a' .. R(')', 33)},
    {F, 'a', R('(', 32) .. 'a' .. R(')', 32)}, {F, R('x', 300), R('x?', 300)}, {F, R('x', 100), R('x?', 100)},
    {F, {}, 'a'}, {F, 'a', {}}, {F, 12345, 3},
    {M, '2024-01-02', '(%d+)-(%d+)-(%d+)'}, {M, '  x y  ', '^%s*(.-)%s*$'}, {M, 'abc', '()', 2},
    {M, 'abc', '()', 10}, {M, 'hello', '(h)(e)(l)'}, {M, 'hello', 'xyz'}, {M, '[a]', '%[(.)%]'},
    {M, 12345, '%d%d'}, {M, 'abc', '((a)(b))'}, {M, 'abc', '(a()b)'}, {M, 'abc', '.-$'},
    {all, 'one two  three', '%a+'}, {all, 'k=v, a=b', '(%w+)=(%w+)'}, {all, 'abc', ''}, {all, 'abc', '()'},
    {all, 'abcabc', 'a', 3}, {all, 'abc', 'a', 10}, {all, 'abc', 'x*'}, {all, 'hello', '^h'}, {all, 'aaa', 'a-'},
    {all, 'abc', '%'},
    {G, 'hello world', 'o', '0'}, {G, 'hello', '', '-'}, {G, 'hello world', '(%w+)', '<%1>'},
    {G, 'hello', 'l', '%%'}, {G, 'hello', 'l', '%0%0'}, {G, 'abc', '%w', {a = '1', b = false}},
    {G, 'abc', '%w', {a = 1}}, {G, 'abc', '%w', {a = {}}}, {G, 'abc', '%w', upperButB},
    {G, 'abc', '%w', 'x', 2}, {G, 'abc', '%w', 'x', 0}, {G, 'abc', '%w', 'x', -1}, {G, 'abc', '^a', 'x'},
    {G, 'abc', '^b', 'x'}, {G, 'abc', 'b', '%2'}, {G, 'abc', 'b', '%x'}, {G, 'abc', '()b', '%1'},
    {G, 'abc', '(b)', '%1%1'}, {G, 'abc', 'b', 5}, {G, 'abc', 'b', true}, {G, 'a,b,,c', ',', ';'},
    {G, 'hello world', '%w+', '%0 %0', 1}, {G, 'abc', '', '%0'}, {G, 'abc', '.-', '<%0>'}, {G, 'abc', 'b', '%'},
    {R, 'ab', 3, ','}, {R, '', 5}, {R, 'x', 0}, {R, 'x', -1}, {R, '', 1, ','}, {R, '', 3, ','}, {R, 'ab', 1, ','},
    {R, 'ab', 2}, {R, 'x', 'y'}, {R, 'x', 2 ^ 53}, {R, 'ab', 2 ^ 30}, {R, 'abc', 7, ''}, {R, 'a', 5, 'bc'},
    {R, 'x', 1.5}, {R, 1, 3, 2},
    {T, I, {1, 2, 3}, 'x'}, {T, I, {1, 2, 3}, 1, 'x'}, {T, I, {1, 2, 3}, 4, 'x'}, {T, I, {1, 2, 3}, 5, 'x'},
    {T, I, {1, 2, 3}, 0, 'x'}, {T, I, {1, 2, 3}}, {T, I, {1, 2, 3}, 1, 2, 3}, {T, I, {}, 'a'}, {T, I, 'text', 1},
    {T, I, {1, 2, 3}, 1.5, 'x'}, {T, I, setmetatable({}, {__len = length3}), 'x'},
    {T, I, setmetatable({}, {__len = length3}), 2, 'x'},
    {T, X, {1, 2, 3}}, {T, X, {1, 2, 3}, 1}, {T, X, {1, 2, 3}, 4}, {T, X, {1, 2, 3}, 5}, {T, X, {}}, {T, X, {}, 0},
    {T, X, {}, 1}, {T, X, {}, -1}, {T, X, {[0] = 'z'}, 0},
    {T, X, setmetatable({}, {__index = function(_, k) return k * 10 end, __len = length3}), 1},
    {T, V, {1, 2, 3, 4}, 1, 3, 2}, {T, V, {1, 2, 3, 4}, 2, 4, 1}, {T, V, {1, 2, 3}, 1, 0, 5}, {T, V, {1, 2, 3}, 1, 3, 3, {}},
    {T, V, {1, 2, 3}, -1, math.maxinteger, 1}, {T, V, {1}, 1, 1, math.maxinteger}, {T, V, {1, 2}, 1, 2, math.maxinteger},
    {T, V, {1, 2, 3}, 1, 3, -1}, {T, V, {1, 2}, 1, 2, 1, 'no table'}, {T, V, 'no table', 1, 2, 1},
}
local out = {}
for i, c in ipairs(cases) do
    out[i] = show(pcall(c[1], table.unpack(c, 2)))
end
out[#out + 1] = show(('method'):find('th')) .. ' ' .. show(('method'):gsub('t', 'T'))
return table.concat(out, '\n')
)LUA";

// Splits at newlines, so each answer in the battery's joined result becomes one element. A last
// line without a newline still counts, which matters because table.concat puts none at the end. An
// empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Gives the reference answers: the battery runs in a fresh state that holds nothing but Lua's
// standard libraries. A failure to compile or run comes back as one "error: ..." line instead of
// failing here, and the caller's size check turns that into a test failure showing the reason.
std::string withLuasLibrary() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // A std::string of its own, because the text lua_tostring points to belongs to the state and
    // is gone after lua_close.
    std::string result;
    // Named as the engine names a script's chunk, so that messages with a place agree.
    if (luaL_loadbuffer(L, kBattery, std::strlen(kBattery), "@battery.lua") == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
        result = lua_tostring(L, -1);
    else
        result = std::string("error: ") + lua_tostring(L, -1);
    lua_close(L);
    return result;
}

// The message callback is a plain function pointer, so its lambda cannot capture a local variable.
// This static carries the text from the callback to the test; each message replaces the one
// before, which suits a battery that sends a single message.
std::string& received() {
    static std::string text;
    return text;
}

// Runs the same Lua source twice, once inside the engine and once in a plain Lua state, and
// compares the answers line by line. No expected values are written down, so a new case needs just
// an entry in the cases table.
TEST(OwnLibraryFunctions, AnswerAsLuasOwnLibraryDoes) {
    resetEngine();
    ScriptFolder folder;
    // The battery ends in a return, so it is wrapped in a function of its own whose value becomes
    // the message. The prefix has no newline and the battery starts with one, so line numbers
    // agree in both runs. That matters for cases such as the malformed pattern given to gmatch,
    // where the error is raised from Lua code and its text carries the place.
    std::string code = "function main() vesk.message((function() ";
    code.append(kBattery).append(" end)()) end");
    const std::string path = folder.write("battery.lua", code);
    // Loading defines main without running the battery; the cases run in veskExecuteScript below.
    ASSERT_EQ(loadScript(path), 0) << veskGetLastErrorMessage();
    // The static outlives the test body. Emptied here, a run that sends no message leaves no lines
    // and fails the size comparison instead of passing on an old text.
    received().clear();
    veskSetCbMessage([](const char* text) { received() = text; });
    ASSERT_EQ(veskExecuteScript(u""), 0) << veskGetLastErrorMessage();
    veskClose();

    const std::vector<std::string> expected = lines(withLuasLibrary());
    const std::vector<std::string> engine = lines(received());
    // If the reference run failed, there is one error line in place of the answers. The check
    // stops here and prints that line, as comparing against it would say nothing about the engine.
    ASSERT_GT(expected.size(), 100u) << expected[0];
    // This has to be an assertion: the loop below indexes both vectors up to the expected size.
    ASSERT_EQ(engine.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(engine[i], expected[i]) << "case " << i + 1;
}

}  // namespace
