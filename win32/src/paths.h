// Where Windows paths live here: the layer's root folder and the translation of wide paths.
#pragma once

#include <string>

#include "win32_api.h"

namespace win32layer {

// WIN32_LAYER_ROOT when set and not empty, else the folder compiled in by the build.
std::string layerRoot();

// Translates a wide path for the file system. A drive path ("C:\a\b", "C://NV-K31//x.param") maps to
// <root>/C/a/b, with back slashes turned into slashes and runs of slashes folded; any other path is used
// as it is, encoded in UTF-8. Returns 0 or the Win32 code for a name that cannot exist (123, or 3 for an
// empty path).
DWORD nativePathFromWide(const wchar_t* path, std::string& nativePath);

// Creates a folder and its missing parents; true when it exists afterwards.
bool createFolders(const std::string& folder);

}  // namespace win32layer
