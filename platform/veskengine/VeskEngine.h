#pragma once

#include "veskengine.h"

#include <lua.hpp>
#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The engine's one global state: the loaded script's Lua state, the host's
// images, masks and regions, the images the host pushed, the callbacks and the
// last error. The C functions of veskengine.h delegate here.
class VeskEngine {
public:
    // A borrowed host image (bottom-up rows padded to 4 bytes).
    struct HostImage {
        unsigned char* pixels = nullptr;
        unsigned char* alpha = nullptr;
        int width = 0;
        int height = 0;
        bool present() const { return pixels != nullptr && width > 0 && height > 0; }
    };

    struct Callbacks {
        TVeskCbProgress progress = nullptr;
        TVeskCbMessage message = nullptr;
        TVeskCbRequireParams requireParams = nullptr;
        TVeskCbLoadImage loadImage = nullptr;
        TVeskCbExportImage exportImage = nullptr;
        TVeskCbHostDialog hostDialog = nullptr;
        TVeskCbCommand command = nullptr;
        TVeskCbExportRawData exportRawData = nullptr;
    };

    enum Result {
        Ok = 0,
        NoScript = 1,
        SyntaxError = 2,
        RuntimeError = 3,
        BadParameters = 4,
        Busy = 5,
        Stopped = 6,
    };

    static VeskEngine& instance();

    void init(const std::string& programFolder);
    void close();

    int load(const std::string& path);
    // parameters null: a silent run with the silent parameters.
    int execute(const std::string* parameters);
    const char* lastError() const { return lastError_.c_str(); }
    void setSilentParams(const std::string& text);
    // Any thread: the load or run in progress ends at the next instruction hook.
    void stop() { stopRequested_.store(true); }
    // A stop is asked for, or on its way out of the script.
    bool stopPending() const { return stopping_ || stopRequested_.load(std::memory_order_relaxed); }
    // A script's state is being closed (its finalizers are called).
    bool closing() const { return closing_; }
    // For C functions of scripts that may work long without running a Lua instruction (the
    // pattern matcher): gives the idle callback its turn and raises a requested stop, as
    // the instruction hook does. May not return.
    static void checkpoint(lua_State* L);
    void setIdle(TVeskCbIdle callback);

    // Setters are ignored while another thread runs a script.
    bool mayChangeState() const;
    void setImage(HostImage& slot, void* pixels, void* alpha, int width, int height);
    void setMask(HostImage& slot, void* pixels, int width, int height);
    // False refuses (and clears) a region that is empty or leaves the image.
    bool setRoi(std::optional<cv::Rect>& slot, const HostImage& image, const TVeskRect* roi);
    void pushImage(const std::string& type, void* pixels, int width, int height);
    void pushTableImage(const std::string& name, const std::string& type, void* pixels, int width, int height);

    // Read by the script functions.
    HostImage source, target, custom;
    HostImage sourceMask, targetMask, customMask;
    std::optional<cv::Rect> sourceRoi, targetRoi;
    Callbacks callbacks;
    std::string programFolder;
    cv::Mat pushedImage;  // top-down copy of the last veskPushImage
    std::map<std::string, cv::Mat> tableImages;

    // Row stride of a host buffer: width x bytes per pixel, rounded up to 4.
    static size_t stride(int width, int bytesPerPixel) {
        return (static_cast<size_t>(width) * bytesPerPixel + 3) & ~static_cast<size_t>(3);
    }
    // Copies a bottom-up host buffer into a top-down matrix.
    static cv::Mat copyHostImage(void* pixels, int width, int height, int channels);

private:
    VeskEngine() = default;
    void closeState();
    void closeLua(lua_State* L);
    void closeCurrent();
    void restoreStashed();
    void fail(const std::string& message) { lastError_ = message; }
    lua_State* newState();
    int runMain(const std::string* parameters);
    // Every kHookInstructions instructions of any script: a requested stop raises an error
    // (and the hook then runs at every instruction, so a script cannot catch its way on),
    // and the idle callback gets its turn.
    static void instructionHook(lua_State* L, lua_Debug* ar);
    static void armHook(lua_State* L);
    // The stop and idle state of a load or run that starts, and what a stopped one answers.
    void beginRun();
    int endRun(int result);

    lua_State* L_ = nullptr;
    bool panelScript_ = false;       // L_ was loaded by the script panel
    lua_State* stashed_ = nullptr;   // the panel's script while a silent one is loaded
    std::string scriptFolder_;
    std::string silentParams_;
    std::string lastError_;
    std::mutex runLock_;
    std::atomic<std::thread::id> runner_{};
    size_t luaBytes_ = 0;
    std::atomic<bool> stopRequested_{false};
    bool stopping_ = false;  // the hook raised the stop in this load or run
    bool closing_ = false;
    TVeskCbIdle idle_ = nullptr;
    std::thread::id idleThread_{};
    std::chrono::steady_clock::time_point lastIdle_{};
    static void* allocate(void* ud, void* block, size_t oldSize, size_t newSize);
};
