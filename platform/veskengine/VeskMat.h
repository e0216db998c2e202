#pragma once

#include <lua.hpp>
#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

// The matrix a script holds. Host images arrive bottom-up (memory row 0 is the
// bottom of the picture) and are wrapped without copying, so every coordinate a
// script passes or receives is a picture coordinate (y from the top) and is
// turned into a memory row here. Matrices the script makes itself are top-down.
struct VeskMat {
    cv::Mat mat;
    bool bottomUp = false;
    // Views of host memory are valid only while the host keeps that memory:
    // until the next image call or the end of the run that handed them out.
    bool hostBound = false;
    uint64_t generation = 0;

    int memoryRow(int pictureY) const { return bottomUp ? mat.rows - 1 - pictureY : pictureY; }
    // The same rule turns memory rectangles back into picture rectangles.
    cv::Rect memoryRect(const cv::Rect& r) const {
        return bottomUp ? cv::Rect(r.x, mat.rows - r.y - r.height, r.width, r.height) : r;
    }
};

// A failure inside an operation, reported to the script as a Lua error.
struct VeskError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace veskmat {

inline constexpr const char* kMetaName = "vesk.Mat";
// Matrices wider or higher than this are refused before anything is allocated.
inline constexpr int kMaxSide = 1 << 16;

// Current generation of host memory; views of an older one are refused.
uint64_t currentGeneration();
void nextGeneration();

void registerMatType(lua_State* L);

// Argument checks; they raise Lua errors and must run before any C++ object
// with a destructor is alive in the calling function.
VeskMat* check(lua_State* L, int index);
VeskMat* optional(lua_State* L, int index);
// Pushes a new empty matrix.
VeskMat* pushNew(lua_State* L);
// Pushes a view of host memory.
VeskMat* pushHostView(lua_State* L, const cv::Mat& view, bool bottomUp);

// The destination of an operation: the matrix at index, or a new one when
// that argument is nil. Either way it is left on top of the stack.
struct Dest {
    VeskMat* mat = nullptr;
    bool fresh = false;
};
Dest prepareDest(lua_State* L, int index);
// The buffer an operation with a result in the given orientation writes into:
// the destination's own memory when the orientation matches, else a new one.
cv::Mat workBuffer(const Dest& dest, bool resultBottomUp);
// Puts the result into the destination: a new destination takes it as it is;
// an existing one must have its size and channels and receives the pixels.
void land(const Dest& dest, const cv::Mat& result, bool resultBottomUp);
// The matrix in the wanted orientation (flipped copy when it differs).
cv::Mat oriented(const VeskMat& m, bool bottomUp);

// Runs body; a C++ exception becomes a Lua error naming the operation, raised
// after the C++ frames are gone (Lua unwinds with longjmp).
template <class Body>
int guarded(lua_State* L, const char* operation, Body&& body) {
    char message[600];
    message[0] = '\0';
    int results = 0;
    try {
        results = body();
    } catch (const cv::Exception& e) {
        snprintf(message, sizeof message, "%s: %s", operation, e.err.c_str());
    } catch (const std::bad_alloc&) {
        snprintf(message, sizeof message, "%s: not enough memory", operation);
    } catch (const std::exception& e) {
        snprintf(message, sizeof message, "%s: %s", operation, e.what());
    } catch (...) {
        snprintf(message, sizeof message, "%s: unexpected failure", operation);
    }
    if (message[0] != '\0') return luaL_error(L, "%s", message);
    return results;
}

// A colour argument: a number (all channels) or a table {b, g, r[, a]}.
cv::Scalar checkColor(lua_State* L, int index);

}  // namespace veskmat
