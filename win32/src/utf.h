// UTF-8 <-> wide (UTF-32 wchar_t) conversion, written out so that no locale is involved.
#pragma once

#include <cstddef>
#include <string>

namespace win32layer {

// True for a Unicode scalar value: at most U+10FFFF and no surrogate.
bool isScalarValue(char32_t codePoint);

// Appends the UTF-8 form of a scalar value.
void appendUtf8(char32_t codePoint, std::string& out);

// For names handed to the file system or the registry: false when a unit is no scalar value.
bool utf8FromWideStrict(const wchar_t* text, std::size_t length, std::string& out);

// For console text: units that are no scalar value become U+FFFD.
std::string utf8FromWideLenient(const wchar_t* text, std::size_t length);

// Each ill-formed UTF-8 sequence (overlong, surrogate, above U+10FFFF, cut off) becomes one U+FFFD.
std::wstring wideFromUtf8(const char* text, std::size_t length);

}  // namespace win32layer
