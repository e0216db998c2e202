// A small 8bf library of our own, with the six-function table the 8bf panel expects.
// Its filters exist to exercise the panel: "Invert" inverts R, G and B and reports
// progress; "Paint red" paints every pixel R=255 G=0 B=0; "Silent" inverts without
// reporting progress; "Failing" reports progress and answers false; "Wrong size" hands
// back a result one row short; "Null result" hands back no pixels; "One third"
// reports 1 of 3 and answers false; "Zero total" reports 0 of 0 and inverts; "Slow"
// inverts row by row with a report per row. test8bfSetMode switches the whole library
// into a broken state: 1 no table, 2 a table with an empty slot, 3 no categories.
#include "plugins/struct8bf.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define TEST8BF_API extern "C" __attribute__((visibility("default")))

namespace {

int mode = 0;
struct8bfProgress progress{};
std::vector<std::uint8_t> source, result;
int rows = 0, columns = 0, resultRows = 0;
int sourceVersion = -1, sourceFlags = -1;
std::uint8_t sourceReserved[8] = {};
std::string lastCategory, lastFilter;

char** makeList(const std::vector<const char*>& names) {
    auto** out = static_cast<char**>(std::calloc(names.size() + 1, sizeof(char*)));
    for (std::size_t i = 0; i < names.size(); ++i) out[i] = strdup(names[i]);
    return out;
}

char** list(const char* category) {
    if (!category) {
        if (mode == 3) return makeList({});
        return makeList({"Adjust", "Colour \xc3\xa9tude"});
    }
    if (std::strcmp(category, "Adjust") == 0)
        return makeList({"Invert", "Paint red", "Silent", "Failing", "Wrong size", "Null result", "One third",
                         "Zero total", "Slow"});
    if (std::strcmp(category, "Colour \xc3\xa9tude") == 0) return makeList({"Invert"});
    return makeList({});
}

void freeList(char** names) {
    if (!names) return;
    for (char** n = names; *n; ++n) std::free(*n);
    std::free(names);
}

void setProgress(struct8bfProgress* p) { progress = p ? *p : struct8bfProgress{}; }

void report(int done, int total) {
    if (progress.Progress) progress.Progress(done, total);
}

void setSource(struct8bfImage* image) {
    rows = image->Rows;
    columns = image->Columns;
    sourceVersion = image->Version;
    sourceFlags = image->Flags;
    std::memcpy(sourceReserved, image->Reserved, 8);
    source.assign(image->Pixels, image->Pixels + std::size_t(rows) * columns * 3);
}

void invertInto() {
    result = source;
    for (auto& v : result) v = std::uint8_t(255 - v);
    resultRows = rows;
}

bool execute(const char* category, const char* filter) {
    lastCategory = category ? category : "";
    lastFilter = filter ? filter : "";
    const std::string f = lastFilter;
    if (f == "Invert") {
        invertInto();
        report(1, 1);
        return true;
    }
    if (f == "Paint red") {
        result.assign(source.size(), 0);
        for (std::size_t i = 0; i < result.size(); i += 3) result[i] = 255;
        resultRows = rows;
        report(1, 1);
        return true;
    }
    if (f == "Silent") {
        invertInto();
        return true;
    }
    if (f == "Failing") {
        report(1, 2);
        return false;
    }
    if (f == "Wrong size") {
        invertInto();
        resultRows = rows - 1;
        report(1, 1);
        return true;
    }
    if (f == "Null result") {
        result.clear();
        resultRows = rows;
        report(1, 1);
        return true;
    }
    if (f == "One third") {
        report(1, 3);
        return false;
    }
    if (f == "Zero total") {
        invertInto();
        report(0, 0);
        return true;
    }
    if (f == "Slow") {
        invertInto();
        for (int y = 0; y < rows; ++y) report(y + 1, rows);
        return true;
    }
    return false;
}

std::uint8_t* getResult(struct8bfImage* image) {
    std::memset(image, 0, sizeof(*image));
    image->Version = 1;
    image->Rows = resultRows;
    image->Columns = columns;
    image->Pixels = result.empty() ? nullptr : result.data();
    return image->Pixels;
}

// Built without its entry, the library still has the tables it would hand out.
[[maybe_unused]] struct8bfFunctions table{&list, &freeList, &setProgress, &execute, &setSource, &getResult};
[[maybe_unused]] struct8bfFunctions holed{&list, &freeList, nullptr, &execute, &setSource, &getResult};

} // namespace

#ifndef TEST8BF_NO_ENTRY
TEST8BF_API struct8bfFunctions* vsrPpInitSDK() {
    if (mode == 1) return nullptr;
    if (mode == 2) return &holed;
    return &table;
}
#endif

TEST8BF_API void test8bfSetMode(int m) { mode = m; }
TEST8BF_API int test8bfSourceRows() { return rows; }
TEST8BF_API int test8bfSourceColumns() { return columns; }
TEST8BF_API const std::uint8_t* test8bfSource() { return source.data(); }
TEST8BF_API void* test8bfWindow() { return progress.Window; }
TEST8BF_API int test8bfHeaderOk() {
    static const std::uint8_t zero[8] = {};
    return sourceVersion == 1 && sourceFlags == 0 && std::memcmp(sourceReserved, zero, 8) == 0;
}
TEST8BF_API const char* test8bfLastCategory() { return lastCategory.c_str(); }
