#include "VeskEngine.h"

#include "LuaCv.h"
#include "LuaVesk.h"
#include "ParamText.h"
#include "ScriptGuards.h"
#include "StringPatterns.h"
#include "TableLoops.h"
#include "VeskMat.h"

#include <opencv2/core.hpp>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A script that allocates without end fails with "not enough memory" instead
// of taking the machine's memory; images live outside this budget.
constexpr size_t kLuaMemoryLimit = size_t(1) << 30;

// Scripts are text a person wrote: 64 MB is far beyond any.
constexpr off_t kMaxScriptBytes = off_t(64) << 20;

enum class ScriptRead { Ok, Missing, NotRegular, TooLarge };

// The whole script file, when it is a regular file of at most kMaxScriptBytes. It is opened
// without blocking and its kind checked on the open descriptor: a pipe would wait for a
// writer, a device never end.
ScriptRead readScript(const std::string& path, std::string& code) {
    code.clear();
    if (path.empty()) return ScriptRead::Missing;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ScriptRead::Missing;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return ScriptRead::Missing;
    if (!S_ISREG(st.st_mode)) return ScriptRead::NotRegular;
    if (st.st_size > kMaxScriptBytes) return ScriptRead::TooLarge;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ScriptRead::Missing;
        if (n == 0) return ScriptRead::Ok;
        code.append(buffer, size_t(n));
        if (code.size() > size_t(kMaxScriptBytes)) return ScriptRead::TooLarge;
    }
}

// How often a script's instructions give way to a stop and to the idle callback.
constexpr int kHookInstructions = 1000;
constexpr auto kIdleInterval = std::chrono::milliseconds(30);
const char* const kStoppedText = "The script was stopped.";

// Refuses a load or run while another one is inside the engine, also one that the idle
// callback of a run would start on the same thread.
class RunGuard {
public:
    RunGuard(std::mutex& lock, std::atomic<std::thread::id>& runner) : lock_(lock), runner_(runner) {
        if (runner_.load() == std::this_thread::get_id()) return;
        owned_ = lock_.try_lock();
        if (owned_) runner_ = std::this_thread::get_id();
    }
    ~RunGuard() {
        if (!owned_) return;
        runner_ = std::thread::id();
        lock_.unlock();
    }
    bool owned() const { return owned_; }

private:
    std::mutex& lock_;
    std::atomic<std::thread::id>& runner_;
    bool owned_ = false;
};

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string errorText(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    if (text) return text;
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

void pushParam(lua_State* L, const ParamText::Param& p) {
    switch (p.kind) {
    case ParamText::Kind::Int: lua_pushinteger(L, static_cast<lua_Integer>(p.intValue)); break;
    case ParamText::Kind::Float: lua_pushnumber(L, p.floatValue); break;
    case ParamText::Kind::Bool: lua_pushboolean(L, p.boolValue); break;
    case ParamText::Kind::String: lua_pushlstring(L, p.text.data(), p.text.size()); break;
    }
}

// Pushes the parameter table; runs under lua_pcall because pushing may fail.
// A script ends its run, never the program it runs in.
int refuseExit(lua_State* L) { return luaL_error(L, "os.exit is not available to image scripts"); }
// Nor may it take away the hook that stops it.
int refuseSetHook(lua_State* L) { return luaL_error(L, "debug.sethook is not available to image scripts"); }

int buildParams(lua_State* L) {
    const auto* params = static_cast<const std::vector<ParamText::Param>*>(lua_touserdata(L, 1));
    lua_createtable(L, 0, static_cast<int>(params->size()));
    lua_Integer index = 0;
    for (const ParamText::Param& p : *params) {
        pushParam(L, p);
        if (p.key.empty())
            lua_rawseti(L, -2, ++index);
        else
            lua_setfield(L, -2, p.key.c_str());
    }
    return 1;
}

}  // namespace

VeskEngine& VeskEngine::instance() {
    static VeskEngine engine;
    return engine;
}

void* VeskEngine::allocate(void* ud, void* block, size_t oldSize, size_t newSize) {
    auto* self = static_cast<VeskEngine*>(ud);
    const size_t old = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        self->luaBytes_ -= old;
        return nullptr;
    }
    if (newSize > old && self->luaBytes_ - old + newSize > kLuaMemoryLimit) return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown) self->luaBytes_ = self->luaBytes_ - old + newSize;
    return grown;
}

cv::Mat VeskEngine::copyHostImage(void* pixels, int width, int height, int channels) {
    const cv::Mat view(height, width, CV_8UC(channels), pixels, stride(width, channels));
    cv::Mat picture;
    cv::flip(view, picture, 0);
    return picture;
}

bool VeskEngine::mayChangeState() const {
    const std::thread::id running = runner_.load();
    return running == std::thread::id() || running == std::this_thread::get_id();
}

void VeskEngine::init(const std::string& folder) {
    programFolder = folder;
    RunGuard guard(runLock_, runner_);
    if (guard.owned()) closeState();
}

void VeskEngine::close() {
    RunGuard guard(runLock_, runner_);
    if (!guard.owned()) return;
    closeState();
    source = target = custom = HostImage();
    sourceMask = targetMask = customMask = HostImage();
    sourceRoi.reset();
    targetRoi.reset();
    callbacks = Callbacks();
    pushedImage.release();
    tableImages.clear();
    silentParams_.clear();
    lastError_.clear();
    veskmat::nextGeneration();
}

void VeskEngine::closeLua(lua_State* L) {
    closing_ = true;
    lua_close(L);
    closing_ = false;
}

void VeskEngine::closeState() {
    if (L_) closeLua(L_);
    L_ = nullptr;
    panelScript_ = false;
    if (stashed_) closeLua(stashed_);
    stashed_ = nullptr;
    luaBytes_ = 0;
}

void VeskEngine::closeCurrent() {
    if (L_) closeLua(L_);
    L_ = nullptr;
    panelScript_ = false;
}

void VeskEngine::restoreStashed() {
    if (!stashed_) return;
    closeCurrent();
    L_ = stashed_;
    stashed_ = nullptr;
    panelScript_ = true;
}

lua_State* VeskEngine::newState() {
    lua_State* L = lua_newstate(&VeskEngine::allocate, this);
    if (!L) return nullptr;
    luaL_openlibs(L);
    stringpatterns::install(L);
    tableloops::install(L);
    lua_getglobal(L, "os");
    lua_pushcfunction(L, refuseExit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    lua_getglobal(L, "debug");
    lua_pushcfunction(L, refuseSetHook);
    lua_setfield(L, -2, "sethook");
    lua_pop(L, 1);
    armHook(L);
    veskmat::registerMatType(L);
    scriptguards::install(L);
    luacv::push(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "cv");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_insert(L, -2);
    lua_setfield(L, -2, "cv");
    luavesk::push(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "vesk");
    lua_setfield(L, -2, "vesk");
    lua_pop(L, 1);
    // Scripts find helper modules beside themselves with require.
    lua_getglobal(L, "package");
    const std::string path = scriptFolder_ + "/?.lua;";
    lua_getfield(L, -1, "path");
    lua_pushfstring(L, "%s%s", path.c_str(), lua_tostring(L, -1));
    lua_setfield(L, -3, "path");
    lua_pop(L, 2);
    return L;
}

int VeskEngine::load(const std::string& path) {
    RunGuard guard(runLock_, runner_);
    if (!guard.owned()) {
        fail("The scripting engine is busy with another script.");
        return Busy;
    }
    // The panel loads with its require-parameters callback registered; silent
    // runs clear it first. A silent load keeps the panel's script aside, and
    // the panel gets it back afterwards instead of running the silent one.
    const bool panelLoad = callbacks.requireParams != nullptr;
    if (!panelLoad && panelScript_) {
        if (stashed_) closeLua(stashed_);
        stashed_ = L_;
        L_ = nullptr;
        panelScript_ = false;
    } else {
        closeCurrent();
        if (panelLoad && stashed_) {
            closeLua(stashed_);
            stashed_ = nullptr;
        }
    }
    veskmat::nextGeneration();
    beginRun();

    std::string code;
    switch (readScript(path, code)) {
    case ScriptRead::Ok: break;
    case ScriptRead::NotRegular:
        fail("The script \"" + path + "\" is not a regular file.");
        return NoScript;
    case ScriptRead::TooLarge:
        fail("The script \"" + path + "\" is too large.");
        return NoScript;
    default:
        fail("Cannot read the script \"" + path + "\".");
        return NoScript;
    }

    scriptFolder_ = folderOf(path);
    lua_State* L = newState();
    if (!L) {
        fail("Not enough memory to start a script.");
        return NoScript;
    }
    L_ = L;
    panelScript_ = panelLoad;
    std::string chunkName("@");
    chunkName += fileNameOf(path);
    if (luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
        fail(errorText(L, -1));
        closeCurrent();
        return SyntaxError;
    }
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        fail(errorText(L, -1));
        closeCurrent();
        return endRun(RuntimeError);
    }
    if (endRun(Ok) != Ok) {
        closeCurrent();
        return Stopped;
    }
    lua_settop(L, 0);
    veskmat::nextGeneration();
    return Ok;
}

int VeskEngine::execute(const std::string* parameters) {
    RunGuard guard(runLock_, runner_);
    if (!guard.owned()) {
        fail("The scripting engine is busy with another script.");
        return Busy;
    }
    // A run with a parameter text comes from the panel: its own script, even
    // when a silent load came in between and was never run.
    if (parameters) restoreStashed();
    if (!L_) {
        fail("No script is loaded.");
        return NoScript;
    }
    veskmat::nextGeneration();
    beginRun();
    armHook(L_);
    const int ran = runMain(parameters);
    armHook(L_);
    lua_settop(L_, 0);
    // A stop stays in force through this collection: the finalizers of a stopped run are
    // passed over, and a finalizer that loops here is stopped like the run itself.
    lua_gc(L_, LUA_GCCOLLECT);
    const int result = endRun(ran);
    if (!parameters) restoreStashed();
    // Views handed out during the run must not outlive it.
    veskmat::nextGeneration();
    return result;
}

int VeskEngine::runMain(const std::string* parameters) {
    lua_State* L = L_;
    std::vector<ParamText::Param> params;
    if (parameters) {
        std::string error;
        if (!ParamText::parseStatements(*parameters, params, error)) {
            fail(error);
            return BadParameters;
        }
    } else {
        params = ParamText::parseSilent(silentParams_);
    }

    lua_settop(L, 0);
    if (lua_getglobal(L, "main") != LUA_TFUNCTION) {
        fail("The script has no main function.");
        return RuntimeError;
    }
    if (lua_getglobal(L, "vesk") == LUA_TTABLE) {
        lua_pushboolean(L, parameters == nullptr);
        lua_setfield(L, -2, "silent");
    }
    lua_pop(L, 1);
    lua_pushcfunction(L, buildParams);
    lua_pushlightuserdata(L, &params);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        fail(errorText(L, -1));
        return RuntimeError;
    }
    if (lua_pcall(L, 1, 2, 0) != LUA_OK) {
        fail(errorText(L, -1));
        return RuntimeError;
    }
    // A script may also answer false, "reason" instead of raising an error.
    if (lua_isboolean(L, -2) && !lua_toboolean(L, -2)) {
        fail(lua_isstring(L, -1) ? lua_tostring(L, -1) : "The script reported a failure.");
        return RuntimeError;
    }
    return Ok;
}

void VeskEngine::armHook(lua_State* L) {
    lua_sethook(L, &VeskEngine::instructionHook, LUA_MASKCOUNT, kHookInstructions);
}

void VeskEngine::instructionHook(lua_State* L, lua_Debug*) { checkpoint(L); }

void VeskEngine::checkpoint(lua_State* L) {
    VeskEngine& e = instance();
    if (!e.stopRequested_.load(std::memory_order_relaxed) && e.idle_ &&
        std::this_thread::get_id() == e.idleThread_) {
        const auto now = std::chrono::steady_clock::now();
        if (now - e.lastIdle_ >= kIdleInterval) {
            e.lastIdle_ = now;
            e.idle_();
        }
    }
    if (!e.stopRequested_.load(std::memory_order_relaxed)) return;
    e.stopping_ = true;
    lua_sethook(L, &VeskEngine::instructionHook, LUA_MASKCOUNT, 1);
    scriptguards::markStopped(L);
    luaL_error(L, "%s", kStoppedText);
}

void VeskEngine::beginRun() {
    stopRequested_.store(false);
    stopping_ = false;
    lastIdle_ = std::chrono::steady_clock::now();
}

int VeskEngine::endRun(int result) {
    const bool stopped = stopping_ || stopRequested_.load();
    stopRequested_.store(false);
    stopping_ = false;
    if (!stopped) return result;
    fail(kStoppedText);
    return Stopped;
}

void VeskEngine::setIdle(TVeskCbIdle callback) {
    if (!mayChangeState()) return;
    idle_ = callback;
    idleThread_ = std::this_thread::get_id();
}

void VeskEngine::setSilentParams(const std::string& text) {
    if (mayChangeState()) silentParams_ = text;
}

void VeskEngine::setImage(HostImage& slot, void* pixels, void* alpha, int width, int height) {
    if (!mayChangeState()) return;
    veskmat::nextGeneration();
    const bool valid = pixels && width > 0 && height > 0 && width <= veskmat::kMaxSide && height <= veskmat::kMaxSide;
    slot = valid ? HostImage{static_cast<unsigned char*>(pixels), static_cast<unsigned char*>(alpha), width, height}
                 : HostImage();
}

void VeskEngine::setMask(HostImage& slot, void* pixels, int width, int height) {
    setImage(slot, pixels, nullptr, width, height);
}

bool VeskEngine::setRoi(std::optional<cv::Rect>& slot, const HostImage& image, const TVeskRect* roi) {
    if (!mayChangeState()) return false;
    slot.reset();
    if (!roi) return true;
    const long long w = static_cast<long long>(roi->Right) - roi->Left;
    const long long h = static_cast<long long>(roi->Bottom) - roi->Top;
    if (!image.present() || w <= 0 || h <= 0 || roi->Left < 0 || roi->Top < 0 || roi->Right > image.width ||
        roi->Bottom > image.height)
        return false;
    slot = cv::Rect(roi->Left, roi->Top, static_cast<int>(w), static_cast<int>(h));
    return true;
}

namespace {

// Bytes per pixel of a pushed image's type; 0 for a type the engine does not
// know, whose pixels it cannot size and therefore does not read.
int channelsOfType(const std::string& type) {
    if (type == "grayscale") return 1;
    if (type == "rgb24") return 3;
    return 0;
}

bool usableSize(int width, int height) {
    return width > 0 && height > 0 && width <= veskmat::kMaxSide && height <= veskmat::kMaxSide;
}

}  // namespace

void VeskEngine::pushImage(const std::string& type, void* pixels, int width, int height) {
    if (!mayChangeState()) return;
    pushedImage.release();
    const int channels = channelsOfType(type);
    if (!pixels || channels == 0 || !usableSize(width, height)) return;
    pushedImage = copyHostImage(pixels, width, height, channels);
}

void VeskEngine::pushTableImage(const std::string& name, const std::string& type, void* pixels, int width,
                                int height) {
    if (!mayChangeState()) return;
    const int channels = channelsOfType(type);
    if (!pixels || channels == 0 || !usableSize(width, height)) {
        tableImages.erase(name);
        return;
    }
    tableImages[name] = copyHostImage(pixels, width, height, channels);
}
