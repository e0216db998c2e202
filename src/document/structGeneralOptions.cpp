/*
 * Derives the default undo budget, in megabytes, from physical memory, measured once per process.
 */
#include "structGeneralOptions.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

int structGeneralOptions::DefaultUndoBufferSize() {
    static const int megabytes = [] {
        constexpr std::int64_t most = 1024;
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || size <= 0) return int(most);
        // A quarter of memory, bytes shifted to megabytes: 2 GiB gives 512, while 8 GiB gives 2048
        // and is clamped to 1024.
        const std::int64_t quarter = (std::int64_t(pages) * size / 4) >> 20;
        return int(std::clamp<std::int64_t>(quarter, 1, most));
    }();
    return megabytes;
}
