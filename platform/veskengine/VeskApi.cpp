// The C interface: each function checks what it is given and delegates to the
// one engine object.

#include "veskengine.h"

#include "TextCodec.h"
#include "VeskEngine.h"

#include <opencv2/core.hpp>

namespace {

VeskEngine& engine() { return VeskEngine::instance(); }

// Reinterprets the pointer without copying, so both rectangle types must keep the same layout.
// Null stays null, which setRoi takes as a request to clear the region.
const TVeskRect* asRect(const TRect* roi) { return reinterpret_cast<const TVeskRect*>(roi); }

}  // namespace

extern "C" {

VESK_API bool veskOcvInstalled(void) { return true; }

VESK_API bool veskOcvInitialized(void) {
    try {
        // Sixteen pixels of 7 add up to 112, so a true answer means that OpenCV really allocated
        // and computed. An exception becomes false rather than crossing the C interface.
        cv::Mat probe(4, 4, CV_8UC1, cv::Scalar(7));
        return cv::sum(probe)[0] == 112.0;
    } catch (...) {
        return false;
    }
}

VESK_API void veskInit(const char16_t* programFolder, bool /*runtimeLoadable*/) {
    engine().init(textcodec::toUtf8(programFolder));
}

VESK_API void veskClose(void) { engine().close(); }

// Also runs the script's top level. Whether a require-parameters callback is set at this moment
// decides between a panel load and a silent one, so set or clear it first.
VESK_API int veskLoadScript(const char16_t* path) { return engine().load(textcodec::toUtf8(path)); }

VESK_API int veskExecuteScript(const char16_t* parameters) {
    // Null and empty text differ: null is a silent run using the text from veskSetSilentParams,
    // while empty text is still a panel run and first brings back a panel script set aside by a
    // silent load.
    if (!parameters) return engine().execute(nullptr);
    const std::string text = textcodec::toUtf8(parameters);
    return engine().execute(&text);
}

VESK_API void veskStop(void) { engine().stop(); }

// The engine calls back only on the thread that registered the callback, so register it from the
// thread that will run the scripts.
VESK_API void veskSetCbIdle(TVeskCbIdle callback) { engine().setIdle(callback); }

VESK_API const char* veskGetLastErrorMessage(void) { return engine().lastError(); }

VESK_API void veskSetSilentParams(const char16_t* text) { engine().setSilentParams(textcodec::toUtf8(text)); }

// Only the pointers are stored, so the host must keep both buffers alive while the slot refers to
// them. Null pixels or an unusable size empties the slot.
VESK_API void veskSetSourceImage(void* pixels, void* alpha, int width, int height, int) {
    engine().setImage(engine().source, pixels, alpha, width, height);
}

VESK_API void veskSetTargetImage(void* pixels, void* alpha, int width, int height, int) {
    engine().setImage(engine().target, pixels, alpha, width, height);
}

VESK_API void veskSetCustomImage(void* pixels, void* alpha, int width, int height, int) {
    engine().setImage(engine().custom, pixels, alpha, width, height);
}

VESK_API void veskSetSourceMask(void* pixels, int width, int height, int) {
    engine().setMask(engine().sourceMask, pixels, width, height);
}

VESK_API void veskSetTargetMask(void* pixels, int width, int height, int) {
    engine().setMask(engine().targetMask, pixels, width, height);
}

VESK_API void veskSetCustomMask(void* pixels, int width, int height, int) {
    engine().setMask(engine().customMask, pixels, width, height);
}

// The region is checked against the image set at this time, so set the image first. Right and
// Bottom are exclusive: Left 10 and Right 30 give a width of 20. Null clears the region and
// returns true; a rejected rectangle returns false with the previous region already cleared.
VESK_API bool veskSetSourceRoi(const TRect* roi, int) {
    return engine().setRoi(engine().sourceRoi, engine().source, asRect(roi));
}

VESK_API bool veskSetTargetRoi(const TRect* roi, int) {
    return engine().setRoi(engine().targetRoi, engine().target, asRect(roi));
}

// Unlike the image slots, this copies the pixels, flipping the rows, so the host's buffer is not
// needed after the return. An unknown type leaves no pushed image.
VESK_API void veskPushImage(const char16_t* type, void* pixels, void*, int width, int height, int) {
    engine().pushImage(textcodec::toUtf8(type), pixels, width, height);
}

// A name already present gets the new picture; null pixels, an unknown type or an unusable size
// removes its entry.
VESK_API void veskPushTableImage(const char16_t* name, const char16_t* type, void* pixels, void*, int width,
                                 int height, int) {
    engine().pushTableImage(textcodec::toUtf8(name), textcodec::toUtf8(type), pixels, width, height);
}

// While a script runs, a change from another thread is silently ignored; one from the running
// thread, as inside a callback, is accepted.
VESK_API void veskSetCbProgress(TVeskCbProgress callback) {
    if (engine().mayChangeState()) engine().callbacks.progress = callback;
}

VESK_API void veskSetCbMessage(TVeskCbMessage callback) {
    if (engine().mayChangeState()) engine().callbacks.message = callback;
}

VESK_API void veskSetCbRequireParams(TVeskCbRequireParams callback) {
    if (engine().mayChangeState()) engine().callbacks.requireParams = callback;
}

VESK_API void veskSetCbLoadImage(TVeskCbLoadImage callback) {
    if (engine().mayChangeState()) engine().callbacks.loadImage = callback;
}

VESK_API void veskSetCbExportImage(TVeskCbExportImage callback) {
    if (engine().mayChangeState()) engine().callbacks.exportImage = callback;
}

VESK_API void veskSetCbHostDialog(TVeskCbHostDialog callback) {
    if (engine().mayChangeState()) engine().callbacks.hostDialog = callback;
}

VESK_API void veskSetCbCommand(TVeskCbCommand callback) {
    if (engine().mayChangeState()) engine().callbacks.command = callback;
}

VESK_API void veskSetCbExportRawData(TVeskCbExportRawData callback) {
    if (engine().mayChangeState()) engine().callbacks.exportRawData = callback;
}

VESK_API void veskGetCallbacks(TVeskCallbackSet* set) {
    if (!set) return;
    const VeskEngine::Callbacks& c = engine().callbacks;
    *set = TVeskCallbackSet{c.progress, c.message, c.requireParams, c.loadImage,
                            c.exportImage, c.hostDialog, c.command, c.exportRawData};
}

// Replaces the whole set at once, so a null member clears that callback. The idle callback is not
// part of the set and stays as it was.
VESK_API void veskSetCallbacks(const TVeskCallbackSet* set) {
    if (!set || !engine().mayChangeState()) return;
    engine().callbacks = VeskEngine::Callbacks{set->progress, set->message, set->requireParams, set->loadImage,
                                               set->exportImage, set->hostDialog, set->command,
                                               set->exportRawData};
}

}  // extern "C"
