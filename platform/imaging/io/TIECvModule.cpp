/*
 * Loads a shared library at most once per process and forwards calls to four functions looked up
 * in it by name. The first Get() does the loading under a lock and keeps the outcome, which later
 * Get(), Error() and Loaded() calls read under the same lock. The forwarding methods take no lock,
 * since their pointers are set before the object is handed out and stay unchanged.
 */
#include "TIECvModule.h"

#include "qlcvio/qlcvio.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

namespace {

struct Binding {
    std::mutex lock;
    bool tried = false;
    bool ok = false;
    QString error;
    TIECvModule* module = nullptr;
};

Binding& binding() {
    static Binding b;
    return b;
}

// Beside the running program first, then wherever the system's loader looks.
void* openModule(QString& error) {
    const char* name = "libqlcvio.so";
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string folder(exe, static_cast<std::size_t>(n));
        // For /opt/app/bin/prog this leaves /opt/app/bin.
        folder = folder.substr(0, folder.find_last_of('/'));
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
        if (void* h = dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
    // Describes the latest failure, so the message is about the search by bare name.
    const char* reason = dlerror();
    error = QString::fromLocal8Bit(reason ? reason : "cannot load libqlcvio.so");
    return nullptr;
}

}  // namespace

TIECvModule* TIECvModule::Get() {
    Binding& b = binding();
    std::lock_guard<std::mutex> guard(b.lock);
    if (b.tried) return b.module;
    // Set before the attempt, so a failure is final: later calls return null without trying again.
    b.tried = true;
    void* handle = openModule(b.error);
    if (!handle) return nullptr;
    auto* m = new TIECvModule();
    m->m_read = dlsym(handle, "qlcvReadImage");
    m->m_video = dlsym(handle, "qlcvReadVideoFrame");
    m->m_free = dlsym(handle, "qlcvFreeImage");
    m->m_write = dlsym(handle, "qlcvWriteTiffPages");
    // All four or nothing, which lets the forwarding methods call without null checks.
    if (!m->m_read || !m->m_video || !m->m_free || !m->m_write) {
        b.error = QStringLiteral("libqlcvio.so lacks a function");
        delete m;
        dlclose(handle);
        return nullptr;
    }
    // Kept open for the rest of the session.
    b.module = m;
    return m;
}

QString TIECvModule::Error() {
    Binding& b = binding();
    std::lock_guard<std::mutex> guard(b.lock);
    return b.error;
}

bool TIECvModule::Loaded() {
    Binding& b = binding();
    std::lock_guard<std::mutex> guard(b.lock);
    return b.module != nullptr;
}

int TIECvModule::ReadImage(const char* path, long long maxPixels, QlCvImage* out) const {
    return reinterpret_cast<QlCvReadImageFn>(m_read)(path, maxPixels, out);
}

int TIECvModule::ReadVideoFrame(const char* path, int frame, long long maxPixels, QlCvImage* out,
                                int* count) const {
    return reinterpret_cast<QlCvReadVideoFrameFn>(m_video)(path, frame, maxPixels, out, count);
}

void TIECvModule::FreeImage(QlCvImage* image) const { reinterpret_cast<QlCvFreeImageFn>(m_free)(image); }

bool TIECvModule::WriteTiffPages(const char* path, int pages, const int* widths, const int* heights,
                                 const int* channels, const unsigned char* const* rows,
                                 const std::ptrdiff_t* strides) const {
    return reinterpret_cast<QlCvWriteTiffPagesFn>(m_write)(path, pages, widths, heights, channels, rows, strides) !=
           0;
}
