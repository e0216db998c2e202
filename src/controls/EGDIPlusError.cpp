/*
 * Turns a numeric drawing status into an exception whose message comes from a fixed table indexed
 * by that status. GDPCheck lets 0 pass and throws for every other value; the constructor fetches
 * the text through StatusText and keeps the number beside it, so statuses that share an empty
 * message can still be told apart.
 */
#include "EGDIPlusError.h"

namespace {
// The texts of 13 and 14 carry two blanks each; they are the library's own.
const char* const kStatusTexts[] = {
    "The method call was successful",
    "There was a generic error on the method call",
    "One of the arguments passed to the method was not valid",
    "The operating system is out of memory and could not allocate memory to process the method call",
    "One of the arguments specified in the API call is already in use in another thread",
    "A buffer specified as an argument in the API call is not large enough to hold the data to be received",
    "The method is not implemented",
    "The method generated a Win32Error",
    "The object is in an invalid state to satisfy the API call",
    "The method was aborted",
    "The specified image file or metafile cannot be found",
    "The method performed an arithmetic operation that produced a numeric overflow",
    "A write operation is not allowed on the specified file",
    "The specified image file format is  not known",
    "The specified font family cannot be  found",
    "The specified style is not available for the specified font family",
    "The font retrieved from an HDC or LOGFONT is not a TrueType font and cannot be used with GDI+",
    "The version of GDI+ that is installed on the system is incompatible with the version with which the application was compiled",
    "The GDI+ API is not in an initialized state",
    "The specified property does not exist in the image",
    "The specified property is not supported by the format of the image and therefore cannot be set",
};
// Derived from the array, so the bound follows when a text is added: 21 entries make 0 to 20
// valid.
constexpr int kStatusCount = int(sizeof(kStatusTexts) / sizeof(kStatusTexts[0]));
}  // namespace

const char* EGDIPlusError::StatusText(int status) {
    // The status is signed, so both ends are checked: -1 and 21 both give "". A null pointer would
    // not do here, because the constructor builds a std::runtime_error from the result.
    if (status < 0 || status >= kStatusCount) return "";
    return kStatusTexts[status];
}

EGDIPlusError::EGDIPlusError(int status) : std::runtime_error(StatusText(status)), m_status(status) {}

void GDPCheck(int status) {
    if (status != 0) throw EGDIPlusError(status);
}
