/*
 * Builds the table through which a script reaches the host: the images, masks and regions held by
 * the single VeskEngine instance, and the host's callbacks. Getters read the engine at the moment
 * of the call, so they reflect its present state and not that of when the table was made. Host
 * images are handed out as views over the host's own pixels, while table images and loaded images
 * are copied. A callback may be unset; each function checks for that and then answers nil or
 * false, or does nothing.
 */
#include "LuaVesk.h"

#include "VeskEngine.h"
#include "VeskMat.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace luavesk {

namespace {

VeskEngine& engine() { return VeskEngine::instance(); }

// Every getter answers one value: the matrix, or nil when there is none.
int pushNil(lua_State* L) {
    lua_pushnil(L);
    return 1;
}

int pushImage(lua_State* L, const VeskEngine::HostImage& image, bool alphaChannel) {
    if (!image.present()) return pushNil(L);
    // An image can be present without an alpha plane, so the chosen pointer is tested separately
    // below.
    unsigned char* data = alphaChannel ? image.alpha : image.pixels;
    if (!data) return pushNil(L);
    const int channels = alphaChannel ? 1 : 3;
    // Only a header over the host's memory; no pixel is copied. The row step is given explicitly
    // because OpenCV would otherwise assume packed rows, 15 bytes for 5 pixels of 3 channels.
    const cv::Mat view(image.height, image.width, CV_8UC(channels), data, VeskEngine::stride(image.width, channels));
    veskmat::pushHostView(L, view, true);
    return 1;
}

int pushMask(lua_State* L, const VeskEngine::HostImage& mask) {
    if (!mask.present()) return pushNil(L);
    const cv::Mat view(mask.height, mask.width, CV_8UC1, mask.pixels, VeskEngine::stride(mask.width, 1));
    veskmat::pushHostView(L, view, true);
    return 1;
}

int pushRoi(lua_State* L, const std::optional<cv::Rect>& roi) {
    // A missing region gives one nil instead of four numbers, so a script can test the first value
    // alone.
    if (!roi) return pushNil(L);
    lua_pushinteger(L, roi->x);
    lua_pushinteger(L, roi->y);
    lua_pushinteger(L, roi->width);
    lua_pushinteger(L, roi->height);
    return 4;
}

int l_source(lua_State* L) { return pushImage(L, engine().source, false); }
int l_target(lua_State* L) { return pushImage(L, engine().target, false); }
int l_custom(lua_State* L) { return pushImage(L, engine().custom, false); }
int l_source_alpha(lua_State* L) { return pushImage(L, engine().source, true); }
int l_target_alpha(lua_State* L) { return pushImage(L, engine().target, true); }
int l_custom_alpha(lua_State* L) { return pushImage(L, engine().custom, true); }
int l_source_mask(lua_State* L) { return pushMask(L, engine().sourceMask); }
int l_target_mask(lua_State* L) { return pushMask(L, engine().targetMask); }
int l_custom_mask(lua_State* L) { return pushMask(L, engine().customMask); }
int l_source_roi(lua_State* L) { return pushRoi(L, engine().sourceRoi); }
int l_target_roi(lua_State* L) { return pushRoi(L, engine().targetRoi); }

// A copy of an engine-owned image as a new matrix (nil when there is none).
int pushCopy(lua_State* L, const cv::Mat& image) {
    if (image.empty()) return pushNil(L);
    VeskMat* m = veskmat::pushNew(L);
    return veskmat::guarded(L, "image copy", [&] {
        // clone is needed because assigning a cv::Mat shares its pixels, and a script drawing on
        // the result would then change the engine's image.
        m->mat = image.clone();
        return 1;
    });
}

int l_table_image(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // find, unlike operator[], doesn't add an empty entry for an unknown name.
    const auto it = engine().tableImages.find(name);
    if (it == engine().tableImages.end()) return pushNil(L);
    return pushCopy(L, it->second);
}

// vesk.load_image(path, type) -> the image the host pushed, or nil.
int l_load_image(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const char* type = luaL_optstring(L, 2, "rgb24");
    TVeskCbLoadImage callback = engine().callbacks.loadImage;
    if (!callback) return pushNil(L);
    // The host delivers the image through pushedImage while the callback runs. Emptying it first
    // means that a callback which reports success without delivering anything yields nil, not the
    // image of an earlier call.
    engine().pushedImage.release();
    if (!callback(path, type)) return pushNil(L);
    return pushCopy(L, engine().pushedImage);
}

int l_parameters(lua_State* L) {
    const char* description = luaL_checkstring(L, 1);
    TVeskCbRequireParams callback = engine().callbacks.requireParams;
    if (callback) callback(description);
    // Tells the script whether a host was there to ask, not what it answered; the callback's
    // outcome isn't looked at.
    lua_pushboolean(L, callback != nullptr);
    return 1;
}

int l_progress(lua_State* L) {
    const lua_Integer done = luaL_checkinteger(L, 1);
    const lua_Integer total = luaL_checkinteger(L, 2);
    if (TVeskCbProgress callback = engine().callbacks.progress)
        callback(static_cast<int>(done), static_cast<int>(total));
    return 0;
}

int l_message(lua_State* L) {
    // Takes any value, not just strings: nil becomes \"nil\", and a __tostring metamethod is
    // honoured. The converted string stays on the stack, which keeps text valid during the
    // callback.
    const char* text = luaL_tolstring(L, 1, nullptr);
    if (TVeskCbMessage callback = engine().callbacks.message) callback(text);
    return 0;
}

int l_dialog(lua_State* L) {
    const char* text = luaL_checkstring(L, 1);
    const int type = static_cast<int>(luaL_optinteger(L, 2, 0));
    TVeskCbHostDialog callback = engine().callbacks.hostDialog;
    // With no callback the answer is false, which a script can't tell apart from a refusal by the
    // host.
    lua_pushboolean(L, callback ? callback(text, type) : false);
    return 1;
}

int l_command(lua_State* L) {
    const char* command = luaL_checkstring(L, 1);
    const char* arguments = luaL_optstring(L, 2, "");
    TVeskCbCommand callback = engine().callbacks.command;
    lua_pushboolean(L, callback ? callback(command, arguments) : false);
    return 1;
}

// vesk.export_image(name, image[, flip]) -> true when the host took it.
int l_export_image(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    VeskMat* m = veskmat::check(L, 2);
    // The flag goes to the host as it is; the pixels are not flipped here.
    const bool flip = lua_toboolean(L, 3);
    TVeskCbExportImage callback = engine().callbacks.exportImage;
    if (!callback) {
        lua_pushboolean(L, false);
        return 1;
    }
    bool taken = false;
    veskmat::guarded(L, "vesk.export_image", [&] {
        // Asks for the rows in top-down order, however the matrix is stored.
        cv::Mat picture = veskmat::oriented(*m, false);
        // A view into a larger image has gaps between its rows. Cloning packs them, so 100 pixels
        // of 3 bytes give a Stride of 300.
        if (!picture.isContinuous()) picture = picture.clone();
        TExportImage record{};
        record.Name = name;
        record.Width = picture.cols;
        record.Height = picture.rows;
        record.Channels = picture.channels();
        // The record points into picture, which is gone once the lambda returns, so the host has
        // to read or copy the pixels during the call.
        record.Pixels = picture.data;
        record.Stride = static_cast<int32_t>(picture.step[0]);
        taken = callback(&record, flip);
        return 0;
    });
    lua_pushboolean(L, taken);
    return 1;
}

// vesk.export_points(points) -> true when the host took them; points are
// {x=, y=} (or {x, y}) tables in picture coordinates.
int l_export_points(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const lua_Integer n = luaL_len(L, 1);
    // Bounds the buffer before its size is worked out: 1 << 26 points of 8 bytes are 512 MiB, and
    // the count still fits the 32-bit Count field.
    if (n > (1 << 26)) return luaL_error(L, "vesk.export_points: too many points");
    // Owned by Lua, so the errors raised below for a bad point leave nothing to free. The spare
    // pair avoids a size of 0 for an empty list.
    auto* coords = static_cast<int32_t*>(lua_newuserdatauv(L, sizeof(int32_t) * 2 * (n + 1), 0));
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_geti(L, 1, i);
        if (!lua_istable(L, -1)) return luaL_error(L, "vesk.export_points: point %d is not a table", static_cast<int>(i));
        // The named field comes first, then the list position, decided separately for x and y.
        if (lua_getfield(L, -1, "x") == LUA_TNIL) {
            lua_pop(L, 1);
            lua_geti(L, -1, 1);
        }
        // Lua counts from 1 and the buffer from 0: point 3 goes to elements 4 and 5.
        coords[2 * (i - 1)] = static_cast<int32_t>(luaL_checkinteger(L, -1));
        lua_pop(L, 1);
        if (lua_getfield(L, -1, "y") == LUA_TNIL) {
            lua_pop(L, 1);
            lua_geti(L, -1, 2);
        }
        coords[2 * (i - 1) + 1] = static_cast<int32_t>(luaL_checkinteger(L, -1));
        lua_pop(L, 2);
    }
    TVeskCbExportRawData callback = engine().callbacks.exportRawData;
    bool taken = false;
    if (callback) {
        TExportPoints record{};
        record.Kind = 0;
        record.Count = static_cast<int32_t>(n);
        // Valid only during the callback, because Lua may collect the buffer once this function
        // has returned.
        record.Points = coords;
        taken = callback(&record, 0);
    }
    lua_pushboolean(L, taken);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"source", l_source},
    {"target", l_target},
    {"custom", l_custom},
    {"source_alpha", l_source_alpha},
    {"target_alpha", l_target_alpha},
    {"custom_alpha", l_custom_alpha},
    {"source_mask", l_source_mask},
    {"target_mask", l_target_mask},
    {"custom_mask", l_custom_mask},
    {"source_roi", l_source_roi},
    {"target_roi", l_target_roi},
    {"table_image", l_table_image},
    {"load_image", l_load_image},
    {"parameters", l_parameters},
    {"progress", l_progress},
    {"message", l_message},
    {"dialog", l_dialog},
    {"command", l_command},
    {"export_image", l_export_image},
    {"export_points", l_export_points},
    {nullptr, nullptr},
};

}  // namespace

void push(lua_State* L) {
    luaL_newlib(L, kFunctions);
    // The folder is read once, when the table is built, and Lua keeps its own copy of the string.
    // The engine's programFolder therefore has to be set before this runs.
    lua_pushstring(L, engine().programFolder.c_str());
    lua_setfield(L, -2, "folder");
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "silent");
    lua_pushstring(L, "1.0");
    lua_setfield(L, -2, "version");
}

}  // namespace luavesk
