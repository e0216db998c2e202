/*
 * Gives Lua scripts a userdata type around cv::Mat, plus the helpers with which image operations
 * read arguments and deliver results. Operations on whole images check their arguments first, then
 * pick or push the result matrix, and do the OpenCV work inside guarded, so that exceptions become
 * Lua errors. Views of host memory carry the generation they were made in, and check refuses them
 * once the shared counter has moved on. registerMatType must run on a Lua state before matrices
 * are pushed there.
 */
#include "VeskMat.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdio>
#include <new>

namespace veskmat {

namespace {

// Starts at 1, so the default generation 0 of a VeskMat never equals the first current one.
std::atomic<uint64_t> generationCounter{1};

int channelsOf(const VeskMat& m) { return m.mat.channels(); }

void checkPoint(lua_State* L, const VeskMat& m, int x, int y) {
    if (x < 0 || y < 0 || x >= m.mat.cols || y >= m.mat.rows)
        luaL_error(L, "pixel (%d, %d) lies outside the %dx%d image", x, y, m.mat.cols, m.mat.rows);
}

int l_width(lua_State* L) {
    lua_pushinteger(L, check(L, 1)->mat.cols);
    return 1;
}

int l_height(lua_State* L) {
    lua_pushinteger(L, check(L, 1)->mat.rows);
    return 1;
}

int l_channels(lua_State* L) {
    lua_pushinteger(L, channelsOf(*check(L, 1)));
    return 1;
}

int l_size(lua_State* L) {
    VeskMat* m = check(L, 1);
    lua_pushinteger(L, m->mat.cols);
    lua_pushinteger(L, m->mat.rows);
    return 2;
}

int l_empty(lua_State* L) {
    lua_pushboolean(L, check(L, 1)->mat.empty());
    return 1;
}

// m:get(x, y) -> the channel values of one pixel (b, g, r for colour images).
int l_get(lua_State* L) {
    VeskMat* m = check(L, 1);
    const int x = static_cast<int>(luaL_checkinteger(L, 2));
    const int y = static_cast<int>(luaL_checkinteger(L, 3));
    checkPoint(L, *m, x, y);
    const int cn = channelsOf(*m);
    // In a bottom-up image of 100 rows, y = 0 is memory row 99; with 3 channels, x = 5 starts at
    // byte 15 of that row.
    const uint8_t* p = m->mat.ptr<uint8_t>(m->memoryRow(y)) + static_cast<size_t>(x) * cn;
    for (int c = 0; c < cn; ++c) lua_pushinteger(L, p[c]);
    return cn;
}

// m:set(x, y, v1[, v2, v3, v4]); values are clamped to 0..255.
int l_set(lua_State* L) {
    VeskMat* m = check(L, 1);
    const int x = static_cast<int>(luaL_checkinteger(L, 2));
    const int y = static_cast<int>(luaL_checkinteger(L, 3));
    checkPoint(L, *m, x, y);
    const int cn = channelsOf(*m);
    uint8_t* p = m->mat.ptr<uint8_t>(m->memoryRow(y)) + static_cast<size_t>(x) * cn;
    for (int c = 0; c < cn; ++c) {
        // A missing value repeats the first one: m:set(3, 4, 128) writes 128 to every channel. The
        // first value itself is required.
        const lua_Number v = lua_isnoneornil(L, 4 + c) ? luaL_checknumber(L, 4) : luaL_checknumber(L, 4 + c);
        p[c] = cv::saturate_cast<uint8_t>(v);
    }
    return 0;
}

int l_clone(lua_State* L) {
    VeskMat* m = check(L, 1);
    VeskMat* copy = pushNew(L);
    // The copy keeps the row order but not hostBound: it owns its pixels and outlives the host's
    // image.
    return guarded(L, "clone", [&] {
        copy->mat = m->mat.clone();
        copy->bottomUp = m->bottomUp;
        return 1;
    });
}

// m:roi(x, y, w, h) -> a view sharing m's pixels; refused when it leaves m.
int l_roi(lua_State* L) {
    VeskMat* m = check(L, 1);
    const cv::Rect r(static_cast<int>(luaL_checkinteger(L, 2)), static_cast<int>(luaL_checkinteger(L, 3)),
                     static_cast<int>(luaL_checkinteger(L, 4)), static_cast<int>(luaL_checkinteger(L, 5)));
    // Subtracting the size instead of adding it to x or y avoids integer overflow. With 100
    // columns and a width of 30, x may be at most 70.
    if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.x > m->mat.cols - r.width ||
        r.y > m->mat.rows - r.height)
        return luaL_error(L, "region (%d, %d, %d x %d) does not lie inside the %dx%d image", r.x, r.y, r.width,
                          r.height, m->mat.cols, m->mat.rows);
    VeskMat* view = pushNew(L);
    // The view expires together with the host image behind m, so it inherits the binding and the
    // generation.
    view->bottomUp = m->bottomUp;
    view->hostBound = m->hostBound;
    view->generation = m->generation;
    return guarded(L, "roi", [&] {
        // In a bottom-up image of 100 rows, a region with y = 10 and height 20 starts at memory
        // row 70.
        view->mat = m->mat(m->memoryRect(r));
        return 1;
    });
}

// m:copy_to(dst[, mask]) -> dst; copies the pixels (where the mask is set).
int l_copy_to(lua_State* L) {
    VeskMat* m = check(L, 1);
    // Read before prepareDest pushes: after m:copy_to(nil) the new matrix lands in stack slot 3
    // and would be taken for the mask.
    VeskMat* mask = optional(L, 3);
    Dest dest = prepareDest(L, 2);
    return guarded(L, "copy_to", [&] {
        if (!mask) {
            // Without the clone, a new destination would share m's pixels, and later writes to one
            // would show in the other.
            land(dest, dest.fresh ? m->mat.clone() : m->mat, m->bottomUp);
            return 1;
        }
        // Working in the destination's own buffer keeps its pixels outside the mask; in a new
        // destination they are 0.
        cv::Mat out = workBuffer(dest, m->bottomUp);
        if (out.empty()) out = cv::Mat::zeros(m->mat.size(), m->mat.type());
        m->mat.copyTo(out, oriented(*mask, m->bottomUp));
        land(dest, out, m->bottomUp);
        return 1;
    });
}

// m:fill(colour[, mask]) -> m
int l_fill(lua_State* L) {
    VeskMat* m = check(L, 1);
    const cv::Scalar colour = checkColor(L, 2);
    VeskMat* mask = optional(L, 3);
    // Drops the colour and mask, leaving m on top as the return value.
    lua_settop(L, 1);
    return guarded(L, "fill", [&] {
        if (mask)
            m->mat.setTo(colour, oriented(*mask, m->bottomUp));
        else
            m->mat.setTo(colour);
        return 1;
    });
}

// Uses luaL_checkudata rather than check, because an expired host view must still be destroyed.
// Lua frees the block itself, so only the destructor is called.
int l_gc(lua_State* L) {
    auto* m = static_cast<VeskMat*>(luaL_checkudata(L, 1, kMetaName));
    m->~VeskMat();
    return 0;
}

int l_tostring(lua_State* L) {
    auto* m = static_cast<VeskMat*>(luaL_checkudata(L, 1, kMetaName));
    lua_pushfstring(L, "image %dx%d, %d channel(s)", m->mat.cols, m->mat.rows, m->mat.channels());
    return 1;
}

const luaL_Reg kMethods[] = {
    {"width", l_width},   {"height", l_height}, {"channels", l_channels}, {"size", l_size},
    {"empty", l_empty},   {"get", l_get},       {"set", l_set},           {"clone", l_clone},
    {"roi", l_roi},       {"copy_to", l_copy_to}, {"fill", l_fill},       {nullptr, nullptr}};

}  // namespace

uint64_t currentGeneration() { return generationCounter.load(); }
// Expires every host view handed out so far: one stamped 4 is refused once the counter is 5.
void nextGeneration() { ++generationCounter; }

void registerMatType(lua_State* L) {
    luaL_newmetatable(L, kMetaName);
    luaL_newlib(L, kMethods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, l_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, l_tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
}

VeskMat* check(lua_State* L, int index) {
    auto* m = static_cast<VeskMat*>(luaL_checkudata(L, index, kMetaName));
    if (m->hostBound && m->generation != currentGeneration())
        luaL_error(L, "bad argument #%d: the host image is no longer valid; ask for it again in this run", index);
    return m;
}

VeskMat* optional(lua_State* L, int index) { return lua_isnoneornil(L, index) ? nullptr : check(L, index); }

VeskMat* pushNew(lua_State* L) {
    void* block = lua_newuserdatauv(L, sizeof(VeskMat), 0);
    // Constructed before the metatable is attached, since __gc would otherwise run the destructor
    // on raw memory.
    auto* m = new (block) VeskMat();
    luaL_setmetatable(L, kMetaName);
    return m;
}

VeskMat* pushHostView(lua_State* L, const cv::Mat& view, bool bottomUp) {
    VeskMat* m = pushNew(L);
    m->mat = view;
    m->bottomUp = bottomUp;
    m->hostBound = true;
    m->generation = currentGeneration();
    return m;
}

Dest prepareDest(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return {pushNew(L), true};
    VeskMat* m = check(L, index);
    lua_pushvalue(L, index);
    return {m, false};
}

cv::Mat workBuffer(const Dest& dest, bool resultBottomUp) {
    // The returned header shares the destination's pixels, so an operation whose output has the
    // same size and type writes straight into them.
    if (!dest.fresh && dest.mat->bottomUp == resultBottomUp) return dest.mat->mat;
    return cv::Mat();
}

void land(const Dest& dest, const cv::Mat& result, bool resultBottomUp) {
    VeskMat& target = *dest.mat;
    if (dest.fresh) {
        // A new matrix owns its pixels: a result that still points into host
        // memory (which has no reference count) is copied out of it.
        target.mat = result.u ? result : result.clone();
        target.bottomUp = resultBottomUp;
        return;
    }
    if (result.size() != target.mat.size() || result.type() != target.mat.type()) {
        char text[200];
        snprintf(text, sizeof text, "the result (%dx%d, %d channel(s)) does not fit the destination (%dx%d, %d channel(s))",
                 result.cols, result.rows, result.channels(), target.mat.cols, target.mat.rows,
                 target.mat.channels());
        // Needs a caller inside guarded, which turns the exception into a Lua error.
        throw VeskError(text);
    }
    // Size and type already match, so flip and copyTo write into the existing memory, which may be
    // the host's. Equal data pointers mean that the operation already worked in place.
    if (resultBottomUp != target.bottomUp)
        cv::flip(result, target.mat, 0);
    else if (result.data != target.mat.data)
        result.copyTo(target.mat);
}

cv::Mat oriented(const VeskMat& m, bool bottomUp) {
    // The same orientation returns a header sharing m's pixels; a flipped result is a separate
    // copy, and writes to it do not reach m.
    if (m.bottomUp == bottomUp) return m.mat;
    cv::Mat flipped;
    cv::flip(m.mat, flipped, 0);
    return flipped;
}

cv::Scalar checkColor(lua_State* L, int index) {
    if (lua_istable(L, index)) {
        cv::Scalar s(0, 0, 0, 0);
        for (int c = 0; c < 4; ++c) {
            lua_geti(L, index, c + 1);
            // A missing entry repeats the one before it: {10, 20} gives 10, 20, 20, 20, and an
            // empty table gives zeros.
            s[c] = lua_isnil(L, -1) ? (c == 0 ? 0 : s[c - 1]) : luaL_checknumber(L, -1);
            lua_pop(L, 1);
        }
        return s;
    }
    const double v = luaL_checknumber(L, index);
    return cv::Scalar(v, v, v, v);
}

}  // namespace veskmat
