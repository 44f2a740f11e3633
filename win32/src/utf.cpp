/*
 * Converts text between UTF-8 and wide strings in which each wchar_t holds one whole code point.
 * Wide to UTF-8 comes in a strict form, which fails on any surrogate or out-of-range unit, and a
 * lenient form, which writes U+FFFD in its place. UTF-8 to wide is always lenient: each malformed
 * sequence becomes one U+FFFD, and decoding resumes after the bytes that sequence consumed.
 */
#include "utf.h"

#include <string>

#include "win32_api.h"

namespace win32layer {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

bool isScalarValue(char32_t codePoint) {
    // Scalar values run from 0 to 0x10FFFF but leave out the surrogate range, which UTF-8 may not
    // encode.
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

// For example, U+00E9 is below 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) =
// 0xA9.
void appendUtf8(char32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool utf8FromWideStrict(const wchar_t* text, std::size_t length, std::string& out) {
    out.clear();
    // Reserving length bytes is exact for ASCII input; longer encodings make the string grow.
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t unit = static_cast<char32_t>(text[i]);
        if (!isScalarValue(unit)) {
            // On failure, out keeps the bytes converted before the bad unit.
            return false;
        }
        appendUtf8(unit, out);
    }
    return true;
}

std::string utf8FromWideLenient(const wchar_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t unit = static_cast<char32_t>(text[i]);
        appendUtf8(isScalarValue(unit) ? unit : kReplacement, out);
    }
    return out;
}

std::wstring wideFromUtf8(const char* text, std::size_t length) {
    std::wstring out;
    out.reserve(length);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        std::size_t count = 0;
        char32_t codePoint = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            count = 1, codePoint = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 2, codePoint = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 3, codePoint = lead & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte, or a lead from F8 to FF, gives one replacement and skips
            // one byte.
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        // taken counts the lead byte plus the continuation bytes accepted. For E2 82 followed by
        // 'A', taken stops at 2, so 'A' is decoded on the next pass.
        while (taken <= count && i + taken < length && (bytes[i + taken] & 0xC0) == 0x80) {
            codePoint = (codePoint << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        // minimum rejects overlong forms, such as C0 80, which would decode to 0. isScalarValue
        // rejects surrogates and values above 0x10FFFF, such as those from leads F5 to F7.
        if (taken != count + 1 || codePoint < minimum || !isScalarValue(codePoint)) {
            out += static_cast<wchar_t>(kReplacement);
            i += taken;
            continue;
        }
        out += static_cast<wchar_t>(codePoint);
        i += taken;
    }
    return out;
}

}  // namespace win32layer

std::wstring win32WideFromUtf8(const std::string& text) {
    return win32layer::wideFromUtf8(text.data(), text.size());
}

std::string win32Utf8FromWide(const std::wstring& text) {
    return win32layer::utf8FromWideLenient(text.data(), text.size());
}
