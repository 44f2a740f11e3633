#include "case_fold.h"

#include "utf.h"

namespace win32layer {

char32_t upperCase(char32_t c) {
    if (c >= U'a' && c <= U'z') {
        return c - 0x20;
    }
    if (c < 0xB5) {
        return c;
    }
    if (c == 0xB5) {
        return 0x39C;  // micro sign -> Greek capital mu
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) {
            return U'I';  // dotless i
        }
        if (c == 0x17F) {
            return U'S';  // long s
        }
        // Pairs: capital on the even code point up to U+0137 and from U+014A to U+0177, on the odd
        // one from U+0139 to U+0148 and from U+0179 to U+017E.
        const bool evenCapital = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        if (evenCapital) {
            return (c & 1) ? c - 1 : c;
        }
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
            return (c & 1) ? c : c - 1;
        }
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) {
        return c - 0x20;  // Greek small letters
    }
    if (c == 0x3C2) {
        return 0x3A3;  // final sigma
    }
    if (c >= 0x430 && c <= 0x44F) {
        return c - 0x20;  // Cyrillic small letters
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    return c;
}

std::string foldedName(const std::string& utf8Name) {
    const std::wstring wide = wideFromUtf8(utf8Name.data(), utf8Name.size());
    std::string folded;
    folded.reserve(utf8Name.size());
    for (wchar_t c : wide) {
        appendUtf8(upperCase(static_cast<char32_t>(c)), folded);
    }
    return folded;
}

}  // namespace win32layer
