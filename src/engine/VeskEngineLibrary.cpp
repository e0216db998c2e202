/*
 * Forwards the program's vesk* calls to the same-named functions of a library loaded at run time.
 * A wrapper asks fns() for its pointer; the first such call loads the library and fills a table of
 * pointers under a mutex, and later calls reuse it. The outcome, good or bad, stays in one shared
 * Binding until setPath drops it, so setPath belongs at a moment when no engine call is running.
 * With nothing bound the pointers are null, and the wrappers do nothing or give a fallback answer.
 */
#include "VeskEngineLibrary.h"

#include "vcl/TRect.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

// The program hands its own rectangles to the region calls.
static_assert(sizeof(TRect) == sizeof(TVeskRect) && offsetof(TRect, Left) == offsetof(TVeskRect, Left) &&
                  offsetof(TRect, Top) == offsetof(TVeskRect, Top) &&
                  offsetof(TRect, Right) == offsetof(TVeskRect, Right) &&
                  offsetof(TRect, Bottom) == offsetof(TVeskRect, Bottom),
              "TRect and the engine's rectangle share one layout");

namespace {

// The library's functions, resolved by name.
struct Functions {
    // The types are taken from the declarations in veskengine.h, so a changed signature there
    // changes the pointer here too. A new function needs a member here, a line in the chain of
    // bindLocked and a wrapper; a member left out of the chain stays null, and its wrapper acts as
    // if no library were bound.
    decltype(&::veskOcvInstalled) OcvInstalled = nullptr;
    decltype(&::veskOcvInitialized) OcvInitialized = nullptr;
    decltype(&::veskInit) Init = nullptr;
    decltype(&::veskClose) Close = nullptr;
    decltype(&::veskLoadScript) LoadScript = nullptr;
    decltype(&::veskExecuteScript) ExecuteScript = nullptr;
    decltype(&::veskGetLastErrorMessage) GetLastErrorMessage = nullptr;
    decltype(&::veskStop) Stop = nullptr;
    decltype(&::veskSetCbIdle) SetCbIdle = nullptr;
    decltype(&::veskSetSilentParams) SetSilentParams = nullptr;
    decltype(&::veskSetSourceImage) SetSourceImage = nullptr;
    decltype(&::veskSetTargetImage) SetTargetImage = nullptr;
    decltype(&::veskSetCustomImage) SetCustomImage = nullptr;
    decltype(&::veskSetSourceMask) SetSourceMask = nullptr;
    decltype(&::veskSetTargetMask) SetTargetMask = nullptr;
    decltype(&::veskSetCustomMask) SetCustomMask = nullptr;
    decltype(&::veskSetSourceRoi) SetSourceRoi = nullptr;
    decltype(&::veskSetTargetRoi) SetTargetRoi = nullptr;
    decltype(&::veskPushImage) PushImage = nullptr;
    decltype(&::veskPushTableImage) PushTableImage = nullptr;
    decltype(&::veskSetCbProgress) SetCbProgress = nullptr;
    decltype(&::veskSetCbMessage) SetCbMessage = nullptr;
    decltype(&::veskSetCbRequireParams) SetCbRequireParams = nullptr;
    decltype(&::veskSetCbLoadImage) SetCbLoadImage = nullptr;
    decltype(&::veskSetCbExportImage) SetCbExportImage = nullptr;
    decltype(&::veskSetCbHostDialog) SetCbHostDialog = nullptr;
    decltype(&::veskSetCbCommand) SetCbCommand = nullptr;
    decltype(&::veskSetCbExportRawData) SetCbExportRawData = nullptr;
    decltype(&::veskGetCallbacks) GetCallbacks = nullptr;
    decltype(&::veskSetCallbacks) SetCallbacks = nullptr;
};

// A null handle with tried set means a failed attempt that is not repeated; tried unset means the
// next call attempts a load. pathSet tells a path given by setPath from the default one.
struct Binding {
    std::mutex lock;
    std::string path;
    bool pathSet = false;
    bool tried = false;
    void* handle = nullptr;
    Functions f;
    std::string failure;
    std::string unavailableMessage;
};

// The static is built at its first use, so an engine call made while other static objects are
// still being constructed finds a ready record. The handle is a plain pointer, and nothing here
// closes the library at program exit.
Binding& binding() {
    static Binding b;
    return b;
}

// dlsym on a handle searches that library and its dependencies, not the program, which defines
// functions of the same names. The handle must not be null: glibc takes null as a search of the
// whole program, where the wrappers themselves could be found.
template <class T>
bool resolve(void* handle, const char* name, T& slot, std::string& missing) {
    slot = reinterpret_cast<T>(dlsym(handle, name));
    if (!slot) missing = name;
    return slot != nullptr;
}

// Needs the lock held. The table is emptied along with the dlclose because its addresses point
// into the library, and clearing tried lets the next call load again.
void release(Binding& b) {
    if (b.handle) dlclose(b.handle);
    b.handle = nullptr;
    b.f = Functions();
    b.tried = false;
    b.failure.clear();
}

bool bindLocked(Binding& b) {
    if (b.tried) return b.handle != nullptr;
    // Set before the attempt, so a missing library costs one dlopen and not one for each engine
    // call.
    b.tried = true;
    if (!b.pathSet) b.path = VeskEngineLibrary::defaultPath();
    // RTLD_NOW makes a library with unresolved symbols fail here, where the reason can be kept,
    // and not in the middle of a later call. RTLD_LOCAL keeps its names out of the lookup for
    // libraries loaded afterwards.
    void* handle = dlopen(b.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message once read, so it is called once and the pointer tested for
        // null.
        const char* reason = dlerror();
        b.failure = reason ? reason : "cannot load " + b.path;
    } else {
        // Filled locally first, so the shared table never holds part of a library.
        Functions f;
        std::string missing;
        // The chain stops at the first name not found, which leaves exactly that name in missing:
        // without veskPushImage the failure ends in "lacks veskPushImage" and the later names are
        // not looked up.
        const bool all =
            resolve(handle, "veskOcvInstalled", f.OcvInstalled, missing) &&
            resolve(handle, "veskOcvInitialized", f.OcvInitialized, missing) &&
            resolve(handle, "veskInit", f.Init, missing) && resolve(handle, "veskClose", f.Close, missing) &&
            resolve(handle, "veskLoadScript", f.LoadScript, missing) &&
            resolve(handle, "veskExecuteScript", f.ExecuteScript, missing) &&
            resolve(handle, "veskGetLastErrorMessage", f.GetLastErrorMessage, missing) &&
            resolve(handle, "veskStop", f.Stop, missing) && resolve(handle, "veskSetCbIdle", f.SetCbIdle, missing) &&
            resolve(handle, "veskSetSilentParams", f.SetSilentParams, missing) &&
            resolve(handle, "veskSetSourceImage", f.SetSourceImage, missing) &&
            resolve(handle, "veskSetTargetImage", f.SetTargetImage, missing) &&
            resolve(handle, "veskSetCustomImage", f.SetCustomImage, missing) &&
            resolve(handle, "veskSetSourceMask", f.SetSourceMask, missing) &&
            resolve(handle, "veskSetTargetMask", f.SetTargetMask, missing) &&
            resolve(handle, "veskSetCustomMask", f.SetCustomMask, missing) &&
            resolve(handle, "veskSetSourceRoi", f.SetSourceRoi, missing) &&
            resolve(handle, "veskSetTargetRoi", f.SetTargetRoi, missing) &&
            resolve(handle, "veskPushImage", f.PushImage, missing) &&
            resolve(handle, "veskPushTableImage", f.PushTableImage, missing) &&
            resolve(handle, "veskSetCbProgress", f.SetCbProgress, missing) &&
            resolve(handle, "veskSetCbMessage", f.SetCbMessage, missing) &&
            resolve(handle, "veskSetCbRequireParams", f.SetCbRequireParams, missing) &&
            resolve(handle, "veskSetCbLoadImage", f.SetCbLoadImage, missing) &&
            resolve(handle, "veskSetCbExportImage", f.SetCbExportImage, missing) &&
            resolve(handle, "veskSetCbHostDialog", f.SetCbHostDialog, missing) &&
            resolve(handle, "veskSetCbCommand", f.SetCbCommand, missing) &&
            resolve(handle, "veskSetCbExportRawData", f.SetCbExportRawData, missing) &&
            resolve(handle, "veskGetCallbacks", f.GetCallbacks, missing) &&
            resolve(handle, "veskSetCallbacks", f.SetCallbacks, missing);
        if (all) {
            b.handle = handle;
            b.f = f;
        } else {
            // A library from another build: using half of it is worse than none.
            b.failure = b.path + " lacks " + missing;
            dlclose(handle);
        }
    }
    // Built on success as well, but then not read, since veskGetLastErrorMessage has a function to
    // call.
    b.unavailableMessage = "The scripting engine is not available: " + b.failure;
    return b.handle != nullptr;
}

// The bound functions, binding at the first call; null members when unbound.
const Functions& fns() {
    Binding& b = binding();
    std::lock_guard guard(b.lock);
    bindLocked(b);
    return b.f;
}

// Result of veskLoadScript and veskExecuteScript when no library is bound; the reason is then in
// veskGetLastErrorMessage.
constexpr int kUnavailable = 1;

}  // namespace

std::string VeskEngineLibrary::defaultPath() {
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure gives -1 and leaves the folder at ".".
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = ".";
    if (n > 0) {
        const std::string path(exe, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        // "/opt/app/prog" gives "/opt/app"; a program directly under the root gives an empty
        // folder and so "/libveskengine.so". The slash in the result makes dlopen take it as a
        // path and not search the library folders.
        if (slash != std::string::npos) folder = path.substr(0, slash);
    }
    return folder + "/libveskengine.so";
}

// Loads nothing itself: the next engine call or bind() does, and it tries again even if the
// earlier path had failed.
void VeskEngineLibrary::setPath(const std::string& path) {
    Binding& b = binding();
    std::lock_guard guard(b.lock);
    release(b);
    b.path = path;
    b.pathSet = true;
}

bool VeskEngineLibrary::bind() {
    Binding& b = binding();
    std::lock_guard guard(b.lock);
    return bindLocked(b);
}

// Does not trigger a binding, so it answers false before the first engine call even when the
// library is there.
bool VeskEngineLibrary::isBound() {
    Binding& b = binding();
    std::lock_guard guard(b.lock);
    return b.handle != nullptr;
}

std::string VeskEngineLibrary::failure() {
    Binding& b = binding();
    std::lock_guard guard(b.lock);
    return b.failure;
}

extern "C" {

// The lock is already released when the engine function runs, here and in the other wrappers. A
// callback can therefore call a vesk* function again without blocking on the mutex, and veskStop
// can be forwarded while veskExecuteScript runs on another thread.
bool veskOcvInstalled(void) {
    const auto f = fns().OcvInstalled;
    return f ? f() : false;
}

bool veskOcvInitialized(void) {
    const auto f = fns().OcvInitialized;
    return f ? f() : false;
}

void veskInit(const char16_t* programFolder, bool runtimeLoadable) {
    if (const auto f = fns().Init) f(programFolder, runtimeLoadable);
}

// Closes the engine but does not unload the library; the binding stays for later calls.
void veskClose(void) {
    if (const auto f = fns().Close) f();
}

int veskLoadScript(const char16_t* path) {
    const auto f = fns().LoadScript;
    return f ? f(path) : kUnavailable;
}

int veskExecuteScript(const char16_t* parameters) {
    const auto f = fns().ExecuteScript;
    return f ? f(parameters) : kUnavailable;
}

void veskStop(void) {
    if (const auto f = fns().Stop) f();
}

// A callback set while nothing is bound is dropped, not remembered. After setPath the callbacks
// have to be set again, because the wrappers keep no copy to hand to the next library.
void veskSetCbIdle(TVeskCbIdle callback) {
    if (const auto f = fns().SetCbIdle) f(callback);
}

// The fallback text belongs to the binding record, so the pointer holds only until another binding
// attempt rewrites it.
const char* veskGetLastErrorMessage(void) {
    if (const auto f = fns().GetLastErrorMessage) return f();
    return binding().unavailableMessage.c_str();
}

void veskSetSilentParams(const char16_t* text) {
    if (const auto f = fns().SetSilentParams) f(text);
}

// The buffers are passed on by address; the wrapper neither copies nor frees them.
void veskSetSourceImage(void* pixels, void* alpha, int width, int height, int alignment) {
    if (const auto f = fns().SetSourceImage) f(pixels, alpha, width, height, alignment);
}

void veskSetTargetImage(void* pixels, void* alpha, int width, int height, int alignment) {
    if (const auto f = fns().SetTargetImage) f(pixels, alpha, width, height, alignment);
}

void veskSetCustomImage(void* pixels, void* alpha, int width, int height, int alignment) {
    if (const auto f = fns().SetCustomImage) f(pixels, alpha, width, height, alignment);
}

void veskSetSourceMask(void* pixels, int width, int height, int alignment) {
    if (const auto f = fns().SetSourceMask) f(pixels, width, height, alignment);
}

void veskSetTargetMask(void* pixels, int width, int height, int alignment) {
    if (const auto f = fns().SetTargetMask) f(pixels, width, height, alignment);
}

void veskSetCustomMask(void* pixels, int width, int height, int alignment) {
    if (const auto f = fns().SetCustomMask) f(pixels, width, height, alignment);
}

// The rectangle goes over without conversion, which rests on the layout assertion at the top.
bool veskSetSourceRoi(const TRect* roi, int reserved) {
    const auto f = fns().SetSourceRoi;
    return f ? f(roi, reserved) : false;
}

bool veskSetTargetRoi(const TRect* roi, int reserved) {
    const auto f = fns().SetTargetRoi;
    return f ? f(roi, reserved) : false;
}

void veskPushImage(const char16_t* type, void* pixels, void* alpha, int width, int height, int alignment) {
    if (const auto f = fns().PushImage) f(type, pixels, alpha, width, height, alignment);
}

void veskPushTableImage(const char16_t* name, const char16_t* type, void* pixels, void* alpha, int width, int height,
                        int alignment) {
    if (const auto f = fns().PushTableImage) f(name, type, pixels, alpha, width, height, alignment);
}

void veskSetCbProgress(TVeskCbProgress callback) {
    if (const auto f = fns().SetCbProgress) f(callback);
}

void veskSetCbMessage(TVeskCbMessage callback) {
    if (const auto f = fns().SetCbMessage) f(callback);
}

void veskSetCbRequireParams(TVeskCbRequireParams callback) {
    if (const auto f = fns().SetCbRequireParams) f(callback);
}

void veskSetCbLoadImage(TVeskCbLoadImage callback) {
    if (const auto f = fns().SetCbLoadImage) f(callback);
}

void veskSetCbExportImage(TVeskCbExportImage callback) {
    if (const auto f = fns().SetCbExportImage) f(callback);
}

void veskSetCbHostDialog(TVeskCbHostDialog callback) {
    if (const auto f = fns().SetCbHostDialog) f(callback);
}

void veskSetCbCommand(TVeskCbCommand callback) {
    if (const auto f = fns().SetCbCommand) f(callback);
}

void veskSetCbExportRawData(TVeskCbExportRawData callback) {
    if (const auto f = fns().SetCbExportRawData) f(callback);
}

void veskGetCallbacks(TVeskCallbackSet* set) {
    if (!set) return;
    // An empty set is written when nothing is bound, so a caller that saves the callbacks and
    // restores them later does not pass on uninitialised pointers.
    if (const auto f = fns().GetCallbacks) f(set);
    else *set = TVeskCallbackSet{};
}

void veskSetCallbacks(const TVeskCallbackSet* set) {
    if (const auto f = fns().SetCallbacks) f(set);
}

}  // extern "C"
