#pragma once

// The program reaches the scripting engine through the vesk* functions of
// veskengine.h, which this file's source defines: each one binds the library
// at its first call (the OpenCV test at start-up) and forwards to it. When the
// library cannot be loaded the program carries on without the OpenCV features:
// veskOcvInstalled answers false, loads and runs fail with a reason, setters
// do nothing and region setters answer false.

#include "veskengine.h"

#include <string>

class VeskEngineLibrary {
public:
    // The library beside the executable: <executable folder>/libveskengine.so.
    static std::string defaultPath();
    // Where the next binding looks; the library bound before is let go.
    static void setPath(const std::string& path);
    // Binds now if no binding was tried yet; true when all 30 functions were found.
    static bool bind();
    static bool isBound();
    // Why the last binding failed ("" when it did not).
    static std::string failure();
};
