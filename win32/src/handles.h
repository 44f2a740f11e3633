// The process's table of kernel-object handles: open files and process tokens. A handle is a small
// number, never null and never INVALID_HANDLE_VALUE.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "win32_api.h"

namespace win32layer {

struct FileObject {
    int descriptor;
    DWORD access;  // GENERIC_READ and/or GENERIC_WRITE as asked for at the open
};

struct TokenObject {
    DWORD access;                        // TOKEN_* rights asked for at the open
    std::vector<std::uint64_t> enabled;  // LUIDs of the privileges enabled through this token
};

HANDLE addFileHandle(const FileObject& file);
HANDLE addTokenHandle(const TokenObject& token);

// Copies out the file behind a handle; false when the handle names no open file.
bool findFile(HANDLE handle, FileObject& file);

// Runs `change` on the token behind a handle under the table's lock; false when it names no token.
bool changeToken(HANDLE handle, const std::function<void(TokenObject&)>& change);

}  // namespace win32layer
