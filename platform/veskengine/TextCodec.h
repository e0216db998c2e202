#pragma once

#include <string>

// Texts arrive from the host as UTF-16 and leave the engine as UTF-8.
namespace textcodec {

// Null gives "". Unpaired surrogates become U+FFFD.
std::string toUtf8(const char16_t* text);

}  // namespace textcodec
