// Case-insensitive names, as the registry compares them.
#pragma once

#include <string>

namespace win32layer {

// The simple upper-case form of a character for Basic Latin, Latin-1, Latin Extended-A, Greek and
// Cyrillic; every other character is its own upper case (no special casing such as "ß" -> "SS").
char32_t upperCase(char32_t c);

// The UTF-8 upper-case form of a name given in UTF-8, used as the comparison key.
std::string foldedName(const std::string& utf8Name);

}  // namespace win32layer
