/*
 * Binds OpenCV operations as Lua functions and builds the table that holds them. Filters with one
 * input go through unary, which picks a buffer, runs the operation in the source's own row order
 * and hands the result to land. Operations on two images use oriented to bring them into one row
 * order, that of the first image or, when cloning, of the destination. A matrix may be stored
 * bottom-up, so points and rectangles pass through memoryRow or memoryRect between the script's
 * picture coordinates and the pixels. No state is kept from one call to the next.
 */
#include "LuaCv.h"

#include "InpaintMethods.h"
#include "VeskMat.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <vector>

// Every function checks its arguments first (Lua errors unwind with longjmp,
// so no C++ object may be alive then), then prepares its destination, then
// does the OpenCV work inside veskmat::guarded.

namespace luacv {

namespace {

using veskmat::Dest;
using veskmat::guarded;
using veskmat::land;
using veskmat::oriented;
using veskmat::workBuffer;

// A float with a whole value is accepted too: 3.0 passes, 3.5 raises a Lua error.
int checkInt(lua_State* L, int index) { return static_cast<int>(luaL_checkinteger(L, index)); }
// The fallback stands in only for an absent or nil argument; a value of the wrong type still
// raises.
int optInt(lua_State* L, int index, int fallback) { return static_cast<int>(luaL_optinteger(L, index, fallback)); }

// One-input operations: src, dst, then the operation's own arguments.
template <class Op>
int unary(lua_State* L, const char* name, VeskMat* src, const Dest& dest, bool inPlaceOk, Op op) {
    // op sees the source as it lies in memory and writes its rows in that same order, so the
    // source isn't turned before a filter runs. land is told that order along with the result. The
    // returned 1 tells Lua that one result is on top of the stack.
    return guarded(L, name, [&] {
        cv::Mat out = workBuffer(dest, src->bottomUp);
        // When dst shares the source's buffer, an operation that needs a separate output gets an
        // empty matrix, and OpenCV allocates a new one for it. Otherwise it could read neighbours
        // it had already replaced.
        if (!inPlaceOk && out.data == src->mat.data) out = cv::Mat();
        op(src->mat, out);
        land(dest, out, src->bottomUp);
        return 1;
    });
}

int l_new(lua_State* L) {
    const int w = checkInt(L, 1);
    const int h = checkInt(L, 2);
    const int cn = optInt(L, 3, 3);
    if (w < 1 || h < 1 || w > veskmat::kMaxSide || h > veskmat::kMaxSide)
        return luaL_error(L, "cv.new: size %dx%d is out of range (1 to %d)", w, h, veskmat::kMaxSide);
    if (cn != 1 && cn != 3 && cn != 4) return luaL_error(L, "cv.new: channels must be 1, 3 or 4, not %d", cn);
    // An absent colour gives 0 in every channel, so a new 4-channel matrix starts with alpha 0 as
    // well.
    const cv::Scalar colour = lua_isnoneornil(L, 4) ? cv::Scalar::all(0) : veskmat::checkColor(L, 4);
    VeskMat* m = veskmat::pushNew(L);
    return guarded(L, "cv.new", [&] {
        // OpenCV takes rows before columns: cv.new(640, 480, 1) makes 480 rows of 640 one-byte
        // pixels. The allocation can throw, so it happens inside guarded and not next to pushNew.
        m->mat.create(h, w, CV_8UC(cn));
        m->mat.setTo(colour);
        return 1;
    });
}

// k is both the width and the height of the kernel and has to be odd, or 0 to let OpenCV derive it
// from the sigmas. sy defaults to 0, which OpenCV reads as equal to sx. The kernel is symmetric,
// so the row order of the source doesn't change the picture.
int l_GaussianBlur(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const int k = checkInt(L, 3);
    const double sx = luaL_checknumber(L, 4);
    const double sy = luaL_optnumber(L, 5, 0.0);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, "cv.GaussianBlur", src, dest, true,
                 [&](const cv::Mat& in, cv::Mat& out) { cv::GaussianBlur(in, out, cv::Size(k, k), sx, sy); });
}

int l_blur(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const int k = checkInt(L, 3);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, "cv.blur", src, dest, true,
                 [&](const cv::Mat& in, cv::Mat& out) { cv::blur(in, out, cv::Size(k, k)); });
}

// k must be odd; OpenCV answers an even one with an exception, which is thrown inside guarded. The
// false gives the result a buffer of its own when dst is src.
int l_medianBlur(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const int k = checkInt(L, 3);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, "cv.medianBlur", src, dest, false,
                 [&](const cv::Mat& in, cv::Mat& out) { cv::medianBlur(in, out, k); });
}

// d is the diameter of the neighbourhood, and at 0 or below OpenCV derives it from ss, the spatial
// sigma. sc sets how different two values may be and still mix. OpenCV's bilateral filter doesn't
// work in place, hence the false.
int l_bilateralFilter(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const int d = checkInt(L, 3);
    const double sc = luaL_checknumber(L, 4);
    const double ss = luaL_checknumber(L, 5);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, "cv.bilateralFilter", src, dest, false,
                 [&](const cv::Mat& in, cv::Mat& out) { cv::bilateralFilter(in, out, d, sc, ss); });
}

// The thresholds may come in either order: OpenCV uses the larger to start an edge and the smaller
// to continue it. The result has one 8-bit channel holding 0 or 255, whatever the source's channel
// count.
int l_Canny(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const double t1 = luaL_checknumber(L, 3);
    const double t2 = luaL_checknumber(L, 4);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, "cv.Canny", src, dest, false,
                 [&](const cv::Mat& in, cv::Mat& out) { cv::Canny(in, out, t1, t2); });
}

int l_Sobel(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const int dx = checkInt(L, 3);
    const int dy = checkInt(L, 4);
    const int k = optInt(L, 5, 3);
    const Dest dest = veskmat::prepareDest(L, 2);
    // The derivative's sign follows the memory order; its magnitude does not.
    return unary(L, "cv.Sobel", src, dest, true, [&](const cv::Mat& in, cv::Mat& out) {
        // The signed 16-bit step keeps falling edges, which an 8-bit result would cut to 0. With
        // dx = 1 and a 3 by 3 kernel, going from 120 on the left to 100 on the right gives 4 *
        // (100 - 120) = -80, stored as 80; a drop from 200 to 50 gives -600, stored as 255.
        cv::Mat derivative;
        cv::Sobel(in, derivative, CV_16S, dx, dy, k);
        cv::convertScaleAbs(derivative, out);
    });
}

int l_threshold(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const double t = luaL_checknumber(L, 3);
    const double maxValue = luaL_checknumber(L, 4);
    const int type = checkInt(L, 5);
    const Dest dest = veskmat::prepareDest(L, 2);
    // Lives outside the lambda because the value is pushed only after unary has finished. With
    // THRESH_OTSU in type it is the level OpenCV computed, not the t passed in.
    double used = 0;
    const int results = unary(L, "cv.threshold", src, dest, true, [&](const cv::Mat& in, cv::Mat& out) {
        used = cv::threshold(in, out, t, maxValue, type);
    });
    // The script receives two values, the image first and then the threshold.
    lua_pushnumber(L, used);
    return results + 1;
}

// Shared body of dilate and erode, which differ only in the final call; name is used in the error
// messages.
int morphology(lua_State* L, const char* name, bool dilate) {
    VeskMat* src = veskmat::check(L, 1);
    const int k = checkInt(L, 3);
    const int iterations = optInt(L, 4, 1);
    // Raised before the destination is prepared, so a bad size leaves dst as it was.
    if (k < 1) return luaL_error(L, "%s: kernel size must be at least 1", name);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, name, src, dest, true, [&](const cv::Mat& in, cv::Mat& out) {
        // A full square with its anchor at the centre, which is what Point(-1, -1) means.
        // Repeating it widens the reach: k = 3 with 2 iterations reaches 2 pixels to each side,
        // like one pass with k = 5.
        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
        if (dilate)
            cv::dilate(in, out, kernel, cv::Point(-1, -1), iterations);
        else
            cv::erode(in, out, kernel, cv::Point(-1, -1), iterations);
    });
}

int l_dilate(lua_State* L) { return morphology(L, "cv.dilate", true); }
int l_erode(lua_State* L) { return morphology(L, "cv.erode", false); }

// The code decides the channel count of the result, for example 3 to 1 for COLOR_BGR2GRAY, so the
// output may not fit the source's buffer and is kept apart from it.
int l_cvtColor(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const int code = checkInt(L, 3);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, "cv.cvtColor", src, dest, false,
                 [&](const cv::Mat& in, cv::Mat& out) { cv::cvtColor(in, out, code); });
}

// A code of 0 swaps top and bottom, a positive one left and right, a negative one both. Mirroring
// the rows in memory mirrors them in the picture too, so a bottom-up source needs no other code.
int l_flip(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const int code = checkInt(L, 3);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, "cv.flip", src, dest, true,
                 [&](const cv::Mat& in, cv::Mat& out) { cv::flip(in, out, code); });
}

// cv.resize(src, dst, width, height[, interpolation])
int l_resize(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    const int w = checkInt(L, 3);
    const int h = checkInt(L, 4);
    const int interpolation = optInt(L, 5, cv::INTER_LINEAR);
    if (w < 1 || h < 1 || w > veskmat::kMaxSide || h > veskmat::kMaxSide)
        return luaL_error(L, "cv.resize: size %dx%d is out of range", w, h);
    const Dest dest = veskmat::prepareDest(L, 2);
    return unary(L, "cv.resize", src, dest, false, [&](const cv::Mat& in, cv::Mat& out) {
        // The zeros are OpenCV's scale factors, which it works out itself when a target size is
        // given.
        cv::resize(in, out, cv::Size(w, h), 0, 0, interpolation);
    });
}

// cv.addWeighted(a, alpha, b, beta, gamma, dst)
int l_addWeighted(lua_State* L) {
    VeskMat* a = veskmat::check(L, 1);
    const double alpha = luaL_checknumber(L, 2);
    VeskMat* b = veskmat::check(L, 3);
    const double beta = luaL_checknumber(L, 4);
    const double gamma = luaL_checknumber(L, 5);
    const Dest dest = veskmat::prepareDest(L, 6);
    return guarded(L, "cv.addWeighted", [&] {
        // The result takes the row order of a. Each value is a * alpha + b * beta + gamma, rounded
        // and saturated: 200 and 100 with weights 0.5 and gamma 10 give 160.
        cv::Mat out = workBuffer(dest, a->bottomUp);
        cv::addWeighted(a->mat, alpha, oriented(*b, a->bottomUp), beta, gamma, out);
        land(dest, out, a->bottomUp);
        return 1;
    });
}

// cv.inpaint(src, mask, dst, radius, method): fills where the mask is set.
int l_inpaint(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    VeskMat* mask = veskmat::check(L, 2);
    const int radius = checkInt(L, 4);
    const int method = checkInt(L, 5);
    const Dest dest = veskmat::prepareDest(L, 3);
    return guarded(L, "cv.inpaint", [&] {
        // The mask is brought into the source's row order, or the hole would be filled mirrored.
        // The result is always a new matrix, so dst may be src without a check like the one in
        // unary.
        const cv::Mat out = inpaintmethods::inpaint(src->mat, oriented(*mask, src->bottomUp), radius, method);
        land(dest, out, src->bottomUp);
        return 1;
    });
}

// cv.seamlessClone(src, dst, mask, x, y, blend, flags): the masked part of src
// is cloned into dst centred on the picture point (x, y), as OpenCV places it;
// with x and y nil it lands where it lies in src (src and dst of one size).
int l_seamlessClone(lua_State* L) {
    VeskMat* src = veskmat::check(L, 1);
    VeskMat* dst = veskmat::check(L, 2);
    VeskMat* mask = veskmat::optional(L, 3);
    // One coordinate is enough to count as placed, so giving x without y raises an error at the
    // missing one instead of quietly ignoring the point.
    const bool placed = !lua_isnoneornil(L, 4) || !lua_isnoneornil(L, 5);
    const int x = placed ? checkInt(L, 4) : 0;
    const int y = placed ? checkInt(L, 5) : 0;
    const int flags = checkInt(L, 7);
    if (flags < cv::NORMAL_CLONE || flags > cv::MONOCHROME_TRANSFER)
        return luaL_error(L, "cv.seamlessClone: unknown clone mode %d", flags);
    if (mask && mask->mat.size() != src->mat.size())
        return luaL_error(L, "cv.seamlessClone: the mask must have the source's size");
    if (!placed && src->mat.size() != dst->mat.size())
        return luaL_error(L, "cv.seamlessClone: without a point the source must have the destination's size");
    const Dest dest = veskmat::prepareDest(L, 6);
    return guarded(L, "cv.seamlessClone", [&] {
        // From here on the destination's row order rules: source and mask are turned to match it,
        // and the result lands in that order.
        const bool up = dst->bottomUp;
        const cv::Mat source = oriented(*src, up);
        // Without a mask the whole source is cloned, apart from the outer ring removed below.
        cv::Mat region = mask ? oriented(*mask, up) : cv::Mat(source.size(), CV_8UC1, cv::Scalar(255));
        // C++ matrices are alive at this point, so the error is thrown; luaL_error would jump past
        // their destructors.
        if (region.channels() != 1) throw VeskError("the mask must have 1 channel");
        // OpenCV ignores the outermost ring of the mask; the bounding box that
        // it places is taken the same way here.
        cv::Mat inner = cv::Mat::zeros(region.size(), CV_8UC1);
        // A mask with at most 2 rows or 2 columns is all ring. inner then stays empty and the
        // clone has nothing to place.
        if (region.cols > 2 && region.rows > 2) {
            const cv::Rect core(1, 1, region.cols - 2, region.rows - 2);
            region(core).copyTo(inner(core));
        }
        const cv::Rect box = cv::boundingRect(inner);
        cv::Mat out = workBuffer(dest, up);
        // With nothing to clone, the result is the unchanged destination, not an error.
        if (box.empty()) {
            land(dest, dst->mat, up);
            return 1;
        }
        // Picture rectangle the box lands on, then the memory centre that makes
        // OpenCV land it there exactly.
        VeskMat boxFrame;
        // A temporary holder that lends the mask's size and row order to memoryRect. Mirroring
        // rows is its own inverse, so the call that maps picture to memory also maps this memory
        // box back to the picture.
        boxFrame.mat = region;
        boxFrame.bottomUp = up;
        const cv::Rect pictureBox = boxFrame.memoryRect(box);
        // The integer halves put the point at the box's centre: x = 100 with a width of 31 starts
        // at 85 and ends at 115, with a width of 30 it ends at 114.
        const cv::Rect pictureTarget =
            placed ? cv::Rect(x - box.width / 2, y - box.height / 2, box.width, box.height) : pictureBox;
        // The intersection equals the target only when no part is cut off. A box 31 wide starting
        // at 180 in a destination 200 wide shrinks to 20, so it is refused.
        if ((pictureTarget & cv::Rect(0, 0, dst->mat.cols, dst->mat.rows)) != pictureTarget)
            throw VeskError("the cloned part does not fit inside the destination");
        const cv::Rect memoryTarget = dst->memoryRect(pictureTarget);
        // The centre is taken from the mirrored rectangle, not by mirroring y, because even
        // heights would slip by a row. In a bottom-up destination of 100 rows, y = 50 and a height
        // of 20 cover picture rows 40 to 59, which are memory rows 40 to 59 with centre 50;
        // mirroring y itself gives 49.
        const cv::Point centre(memoryTarget.x + box.width / 2, memoryTarget.y + box.height / 2);
        cv::seamlessClone(source, dst->mat, inner, centre, out, flags);
        land(dest, out, up);
        return 1;
    });
}

// cv.findContours(image, mode, method) -> { {{x=,y=}, ...}, ... }
int l_findContours(lua_State* L) {
    VeskMat* img = veskmat::check(L, 1);
    const int mode = checkInt(L, 2);
    const int method = checkInt(L, 3);
    if (img->mat.channels() != 1) return luaL_error(L, "cv.findContours: the image must have 1 channel");
    if (mode < cv::RETR_EXTERNAL || mode > cv::RETR_TREE)
        return luaL_error(L, "cv.findContours: unknown retrieval mode %d", mode);
    if (method < cv::CHAIN_APPROX_NONE || method > cv::CHAIN_APPROX_TC89_KCOS)
        return luaL_error(L, "cv.findContours: unknown approximation method %d", method);
    // The outer list; contours are added to it below, and it stays empty when nothing is found.
    lua_newtable(L);
    return guarded(L, "cv.findContours", [&] {
        std::vector<std::vector<cv::Point>> contours;
        // Only the outlines are requested. The nesting that RETR_CCOMP and RETR_TREE work out is
        // not returned to the script.
        cv::findContours(img->mat, contours, mode, method);
        lua_Integer index = 0;
        for (const auto& contour : contours) {
            lua_createtable(L, static_cast<int>(contour.size()), 0);
            lua_Integer k = 0;
            for (const cv::Point& p : contour) {
                lua_createtable(L, 0, 2);
                lua_pushinteger(L, p.x);
                lua_setfield(L, -2, "x");
                // The row found in memory becomes a picture row, so the points can go straight
                // into cv.drawContours or cv.boundingRect.
                lua_pushinteger(L, img->memoryRow(p.y));
                lua_setfield(L, -2, "y");
                // Stores the point and pops it, leaving the contour's table on top for the next
                // one. The index is raised first, as Lua lists start at 1.
                lua_rawseti(L, -2, ++k);
            }
            lua_rawseti(L, -2, ++index);
        }
        return 1;
    });
}

// Reads a point list {{x=,y=}, ...} (or {{x, y}, ...}) in memory rows of m.
// Raises Lua errors, so it runs before any C++ object is made.
int pointCount(lua_State* L, int index) {
    luaL_checktype(L, index, LUA_TTABLE);
    // Gives the length of the list alone; the entries are checked one by one in readPoint.
    return static_cast<int>(luaL_len(L, index));
}

// Reads entry i of the list at listIndex and leaves the stack as it found it. The coordinates come
// out as the script wrote them, and turning y into a memory row is left to the caller. listIndex
// has to be an absolute or otherwise fixed index, since values are pushed while it runs.
void readPoint(lua_State* L, int listIndex, int i, int& x, int& y) {
    lua_geti(L, listIndex, i);
    if (!lua_istable(L, -1)) luaL_error(L, "point %d is not a table", i);
    // Named fields win, and each coordinate falls back to its list position on its own: {x = 5, 9,
    // 12} reads as x = 5, y = 12.
    if (lua_getfield(L, -1, "x") == LUA_TNIL) {
        lua_pop(L, 1);
        lua_geti(L, -1, 1);
    }
    x = static_cast<int>(luaL_checkinteger(L, -1));
    lua_pop(L, 1);
    if (lua_getfield(L, -1, "y") == LUA_TNIL) {
        lua_pop(L, 1);
        lua_geti(L, -1, 2);
    }
    y = static_cast<int>(luaL_checkinteger(L, -1));
    // Removes the y value and the point's table together.
    lua_pop(L, 2);
}

// cv.boundingRect(mask or points) -> x, y, w, h (nil for an empty mask)
int l_boundingRect(lua_State* L) {
    if (lua_istable(L, 1)) {
        const int n = pointCount(L, 1);
        if (n == 0) {
            lua_pushnil(L);
            return 1;
        }
        // The first point sets all four limits, so these zeros never take part: points at 7 and 9
        // give x0 = 7.
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (int i = 1; i <= n; ++i) {
            int x, y;
            readPoint(L, 1, i, x, y);
            if (i == 1 || x < x0) x0 = x;
            if (i == 1 || y < y0) y0 = y;
            if (i == 1 || x > x1) x1 = x;
            if (i == 1 || y > y1) y1 = y;
        }
        lua_pushinteger(L, x0);
        lua_pushinteger(L, y0);
        // The limits are themselves covered pixels, hence the + 1: x from 2 to 5 is 4 wide, and a
        // single point gives a 1 by 1 box.
        lua_pushinteger(L, x1 - x0 + 1);
        lua_pushinteger(L, y1 - y0 + 1);
        return 4;
    }
    VeskMat* m = veskmat::check(L, 1);
    if (m->mat.channels() != 1) return luaL_error(L, "cv.boundingRect: the image must have 1 channel");
    cv::Rect box;
    const int results = guarded(L, "cv.boundingRect", [&] {
        // The lambda pushes nothing and returns 0; the box leaves through the captured variable
        // and is pushed afterwards.
        box = m->memoryRect(cv::boundingRect(m->mat));
        return 0;
    });
    if (box.empty()) {
        lua_pushnil(L);
        return results + 1;
    }
    lua_pushinteger(L, box.x);
    lua_pushinteger(L, box.y);
    lua_pushinteger(L, box.width);
    lua_pushinteger(L, box.height);
    return 4;
}

// The count doesn't depend on row order, so the matrix is used as it lies.
int l_countNonZero(lua_State* L) {
    VeskMat* m = veskmat::check(L, 1);
    if (m->mat.channels() != 1) return luaL_error(L, "cv.countNonZero: the image must have 1 channel");
    int count = 0;
    guarded(L, "cv.countNonZero", [&] {
        count = cv::countNonZero(m->mat);
        return 0;
    });
    lua_pushinteger(L, count);
    return 1;
}

// cv.mean(image[, mask]) -> one value per channel
int l_mean(lua_State* L) {
    VeskMat* m = veskmat::check(L, 1);
    VeskMat* mask = veskmat::optional(L, 2);
    cv::Scalar value;
    guarded(L, "cv.mean", [&] {
        // The mask must follow the image's row order, or it would select mirrored rows. A mask
        // with no pixel set makes OpenCV return 0 for each channel.
        value = mask ? cv::mean(m->mat, oriented(*mask, m->bottomUp)) : cv::mean(m->mat);
        return 0;
    });
    const int cn = m->mat.channels();
    // The values come in the order the channels are stored, so a BGR image gives blue first.
    for (int c = 0; c < cn; ++c) lua_pushnumber(L, value[c]);
    return cn;
}

// Drawing: coordinates are picture coordinates; thickness -1 fills.
int l_rectangle(lua_State* L) {
    VeskMat* m = veskmat::check(L, 1);
    const cv::Rect r(checkInt(L, 2), checkInt(L, 3), checkInt(L, 4), checkInt(L, 5));
    const cv::Scalar colour = veskmat::checkColor(L, 6);
    const int thickness = optInt(L, 7, 1);
    // Drops all arguments but the image, which makes the image itself the one returned value. The
    // other drawing functions do the same.
    lua_settop(L, 1);
    return guarded(L, "cv.rectangle", [&] {
        cv::rectangle(m->mat, m->memoryRect(r), colour, thickness);
        return 1;
    });
}

int l_circle(lua_State* L) {
    VeskMat* m = veskmat::check(L, 1);
    const int x = checkInt(L, 2);
    const int y = checkInt(L, 3);
    const int radius = checkInt(L, 4);
    const cv::Scalar colour = veskmat::checkColor(L, 5);
    const int thickness = optInt(L, 6, 1);
    lua_settop(L, 1);
    return guarded(L, "cv.circle", [&] {
        // Mirroring the centre is enough, because a circle looks the same upside down.
        cv::circle(m->mat, cv::Point(x, m->memoryRow(y)), radius, colour, thickness);
        return 1;
    });
}

int l_line(lua_State* L) {
    VeskMat* m = veskmat::check(L, 1);
    const int x1 = checkInt(L, 2), y1 = checkInt(L, 3), x2 = checkInt(L, 4), y2 = checkInt(L, 5);
    const cv::Scalar colour = veskmat::checkColor(L, 6);
    const int thickness = optInt(L, 7, 1);
    lua_settop(L, 1);
    return guarded(L, "cv.line", [&] {
        // Each end is mirrored by itself, which keeps the slope right in the picture.
        cv::line(m->mat, cv::Point(x1, m->memoryRow(y1)), cv::Point(x2, m->memoryRow(y2)), colour, thickness);
        return 1;
    });
}

// cv.drawContours(image, contours, index, colour[, thickness]); index 0 or
// below draws every contour.
int l_drawContours(lua_State* L) {
    VeskMat* m = veskmat::check(L, 1);
    const int n = pointCount(L, 2);
    const int which = checkInt(L, 3);
    const cv::Scalar colour = veskmat::checkColor(L, 4);
    const int thickness = optInt(L, 5, 1);
    if (which > n) return luaL_error(L, "cv.drawContours: there is no contour %d", which);
    // Gather the points into a Lua-owned buffer first: reading them may raise.
    int total = 0;
    // First pass: adds up the points so that one buffer can hold them all. pointCount raises if an
    // entry isn't a table.
    for (int i = 1; i <= n; ++i) {
        if (which > 0 && i != which) continue;
        lua_geti(L, 2, i);
        total += pointCount(L, -1);
        lua_pop(L, 1);
    }
    const int contourCount = which > 0 ? 1 : n;
    // Lua owns both buffers, so an error raised while points are read leaks nothing, as a
    // std::vector would. The extra element keeps the size above 0 when there are no contours or
    // points.
    auto* lengths = static_cast<int*>(lua_newuserdatauv(L, sizeof(int) * (contourCount + 1), 0));
    auto* coords = static_cast<int*>(lua_newuserdatauv(L, sizeof(int) * 2 * (total + 1), 0));
    int c = 0, p = 0;
    for (int i = 1; i <= n; ++i) {
        if (which > 0 && i != which) continue;
        lua_geti(L, 2, i);
        // An absolute index, because readPoint pushes values and -1 would soon mean something
        // else.
        const int list = lua_gettop(L);
        const int count = pointCount(L, list);
        for (int k = 1; k <= count; ++k) {
            readPoint(L, list, k, coords[2 * p], coords[2 * p + 1]);
            ++p;
        }
        lengths[c++] = count;
        lua_pop(L, 1);
    }
    lua_settop(L, 1);
    return guarded(L, "cv.drawContours", [&] {
        std::vector<std::vector<cv::Point>> contours(contourCount);
        // q runs on across contours: with lengths 3 and 2 the first takes points 0 to 2 and the
        // second points 3 and 4.
        int q = 0;
        for (int i = 0; i < contourCount; ++i) {
            for (int k = 0; k < lengths[i]; ++k, ++q)
                contours[i].emplace_back(coords[2 * q], m->memoryRow(coords[2 * q + 1]));
        }
        // The list already holds just the chosen contours, so -1 draws all of it, even when the
        // script asked for one.
        cv::drawContours(m->mat, contours, -1, colour, thickness);
        return 1;
    });
}

// The null pair marks the end for Lua. luaL_newlib also sizes the table from this array, so it has
// to stay an array and not become a pointer.
const luaL_Reg kFunctions[] = {
    {"new", l_new},
    {"GaussianBlur", l_GaussianBlur},
    {"blur", l_blur},
    {"medianBlur", l_medianBlur},
    {"bilateralFilter", l_bilateralFilter},
    {"Canny", l_Canny},
    {"Sobel", l_Sobel},
    {"threshold", l_threshold},
    {"dilate", l_dilate},
    {"erode", l_erode},
    {"cvtColor", l_cvtColor},
    {"flip", l_flip},
    {"resize", l_resize},
    {"addWeighted", l_addWeighted},
    {"inpaint", l_inpaint},
    {"seamlessClone", l_seamlessClone},
    {"findContours", l_findContours},
    {"boundingRect", l_boundingRect},
    {"countNonZero", l_countNonZero},
    {"mean", l_mean},
    {"rectangle", l_rectangle},
    {"circle", l_circle},
    {"line", l_line},
    {"drawContours", l_drawContours},
    {nullptr, nullptr},
};

struct Constant {
    const char* name;
    int value;
};

// The INPAINT names carry the numbers of inpaintmethods::Method, which l_inpaint passes on, while
// the others are OpenCV's own values, handed to it unchanged. No end marker is needed, as push
// walks the array by range.
const Constant kConstants[] = {
    {"INPAINT_NS", inpaintmethods::NavierStokes},
    {"INPAINT_TELEA", inpaintmethods::Telea},
    {"INPAINT_FUZZY_ONE_STEP", inpaintmethods::FuzzyOneStep},
    {"INPAINT_FUZZY_MULTI_STEP", inpaintmethods::FuzzyMultiStep},
    {"INPAINT_FUZZY_ITERATIVE", inpaintmethods::FuzzyIterative},
    {"INPAINT_FSR_BEST", inpaintmethods::FsrBest},
    {"INPAINT_FSR_FAST", inpaintmethods::FsrFast},
    {"INPAINT_SHIFTMAP", inpaintmethods::ShiftMap},
    {"NORMAL_CLONE", cv::NORMAL_CLONE},
    {"MIXED_CLONE", cv::MIXED_CLONE},
    {"MONOCHROME_TRANSFER", cv::MONOCHROME_TRANSFER},
    {"RETR_EXTERNAL", cv::RETR_EXTERNAL},
    {"RETR_LIST", cv::RETR_LIST},
    {"RETR_CCOMP", cv::RETR_CCOMP},
    {"RETR_TREE", cv::RETR_TREE},
    {"CHAIN_APPROX_NONE", cv::CHAIN_APPROX_NONE},
    {"CHAIN_APPROX_SIMPLE", cv::CHAIN_APPROX_SIMPLE},
    {"CHAIN_APPROX_TC89_L1", cv::CHAIN_APPROX_TC89_L1},
    {"CHAIN_APPROX_TC89_KCOS", cv::CHAIN_APPROX_TC89_KCOS},
    {"THRESH_BINARY", cv::THRESH_BINARY},
    {"THRESH_BINARY_INV", cv::THRESH_BINARY_INV},
    {"THRESH_TRUNC", cv::THRESH_TRUNC},
    {"THRESH_TOZERO", cv::THRESH_TOZERO},
    {"THRESH_TOZERO_INV", cv::THRESH_TOZERO_INV},
    {"THRESH_OTSU", cv::THRESH_OTSU},
    {"COLOR_BGR2GRAY", cv::COLOR_BGR2GRAY},
    {"COLOR_GRAY2BGR", cv::COLOR_GRAY2BGR},
    {"COLOR_BGR2RGB", cv::COLOR_BGR2RGB},
    {"COLOR_BGR2HSV", cv::COLOR_BGR2HSV},
    {"COLOR_HSV2BGR", cv::COLOR_HSV2BGR},
    {"COLOR_BGR2Lab", cv::COLOR_BGR2Lab},
    {"COLOR_Lab2BGR", cv::COLOR_Lab2BGR},
    {"COLOR_BGR2YCrCb", cv::COLOR_BGR2YCrCb},
    {"COLOR_YCrCb2BGR", cv::COLOR_YCrCb2BGR},
    {"COLOR_BGR2BGRA", cv::COLOR_BGR2BGRA},
    {"COLOR_BGRA2BGR", cv::COLOR_BGRA2BGR},
    {"INTER_NEAREST", cv::INTER_NEAREST},
    {"INTER_LINEAR", cv::INTER_LINEAR},
    {"INTER_CUBIC", cv::INTER_CUBIC},
    {"INTER_AREA", cv::INTER_AREA},
    {"INTER_LANCZOS4", cv::INTER_LANCZOS4},
};

}  // namespace

// Leaves exactly one new value, the table, on the stack: lua_setfield pops each constant, and -2
// is the table below it.
void push(lua_State* L) {
    luaL_newlib(L, kFunctions);
    for (const Constant& c : kConstants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
}

}  // namespace luacv
