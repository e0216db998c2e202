/*
 * Turns zero-terminated UTF-16 into UTF-8 in one forward pass: toUtf8 joins surrogate pairs into
 * code points, and append writes each as one to four bytes.
 */
#include "TextCodec.h"

namespace textcodec {

namespace {

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string toUtf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        const char16_t u = *p;
        // Looking ahead to p[1] stays within the text: u is not the terminator, so p[1] is at
        // worst the terminator, which fails the range test.
        if (u >= 0xD800 && u <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (p[1] - 0xDC00));
            ++p;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append(out, 0xFFFD);
        } else {
            append(out, u);
        }
    }
    return out;
}

}  // namespace textcodec
