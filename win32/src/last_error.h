// The thread's last-error value and the translation of POSIX failures into Win32 codes.
#pragma once

#include "win32_api.h"

namespace win32layer {

// The Win32 code that Windows gives in the situation that errno describes. For a missing entry
// (ENOENT) Windows tells a missing file (2) from a missing folder on the way (3), so the path is needed.
DWORD errorFromErrno(int error, const char* path = nullptr);

// Sets the last error from errno and returns the code.
DWORD setLastErrorFromErrno(const char* path = nullptr);

}  // namespace win32layer
