#pragma once
// The records exchanged with the 8bf filter library. The library exports one entry,
// "vsrPpInitSDK", taking nothing and answering a pointer to its function table (owned
// by the library). Names are zero-terminated UTF-8. Pixels go both ways as rows from
// the top of the picture, three bytes R, G, B a pixel, no row padding.
#include <cstddef>
#include <cstdint>

extern "C" {

#pragma pack(push, 8)

// An image handed to setSource (filled by the host) or getResult (filled by the library).
struct struct8bfImage {
    std::int32_t Version;     // 1 from the host
    std::int32_t Flags;       // 0 from the host
    std::int32_t Rows;        // height of the region
    std::int32_t Columns;     // width of the region
    std::uint8_t Reserved[8]; // zero from the host
    std::uint8_t* Pixels;
};

typedef void (*T8bfProgressFunc)(int done, int total);

// Handed to setProgress: the function the library reports progress through while a
// filter runs, and the host window the filter may parent its own windows to.
struct struct8bfProgress {
    T8bfProgressFunc Progress;
    void* Window;
};

// The library's function table, six slots in this order.
struct struct8bfFunctions {
    // Names of the categories (category null) or of the filters of one category: an array
    // of pointers to names ended by a null pointer, owned by the library until freeList.
    char** (*list)(const char* category);
    void (*freeList)(char** names);
    void (*setProgress)(struct8bfProgress* progress);
    // True when the filter ran.
    bool (*execute)(const char* category, const char* filter);
    // The library copies what it needs during the call.
    void (*setSource)(struct8bfImage* image);
    // Fills the record and answers its pixel pointer.
    std::uint8_t* (*getResult)(struct8bfImage* image);
};

typedef struct8bfFunctions* (*T8bfInitSDK)(void);

#pragma pack(pop)

} // extern "C"

static_assert(offsetof(struct8bfImage, Version) == 0 && offsetof(struct8bfImage, Flags) == 4 &&
                  offsetof(struct8bfImage, Rows) == 8 && offsetof(struct8bfImage, Columns) == 12 &&
                  offsetof(struct8bfImage, Reserved) == 16 && offsetof(struct8bfImage, Pixels) == 24 &&
                  sizeof(struct8bfImage) == 32,
              "8bf image record layout");
static_assert(offsetof(struct8bfProgress, Progress) == 0 && offsetof(struct8bfProgress, Window) == 8 &&
                  sizeof(struct8bfProgress) == 16,
              "8bf progress record layout");
static_assert(offsetof(struct8bfFunctions, list) == 0 && offsetof(struct8bfFunctions, freeList) == 8 &&
                  offsetof(struct8bfFunctions, setProgress) == 16 && offsetof(struct8bfFunctions, execute) == 24 &&
                  offsetof(struct8bfFunctions, setSource) == 32 && offsetof(struct8bfFunctions, getResult) == 40 &&
                  sizeof(struct8bfFunctions) == 48,
              "8bf function table layout");
