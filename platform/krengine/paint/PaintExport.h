#pragma once

// The painting classes are internal to the engine, but the engine's own tests
// compare their fast paths with their scalar references, so they stay visible
// from the shared library.
#define KRE_PAINT_EXPORT __attribute__((visibility("default")))
