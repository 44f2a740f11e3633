/*
 * Maps Windows paths onto the native file system under one root folder, which comes from the
 * environment on each call or else from the build. nativePathFromWide rewrites drive paths to fall
 * below that root and passes any other path through as UTF-8. createFolders then makes the folders
 * that such a path needs.
 */
#include "paths.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <sys/stat.h>

#include "utf.h"

#ifndef WIN32_LAYER_DEFAULT_ROOT
#error "the build passes the layer's default root folder as WIN32_LAYER_DEFAULT_ROOT"
#endif

namespace win32layer {

namespace {

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// Characters that Windows refuses in a file name (after the drive's colon).
bool isForbiddenInWindowsName(wchar_t c) {
    return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' ||
           c == L'*';
}

}  // namespace

std::string layerRoot() {
    const char* fromEnvironment = std::getenv("WIN32_LAYER_ROOT");
    // An empty variable counts as unset. Because the variable is read on every call, changing it
    // affects later translations.
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        return fromEnvironment;
    }
    return WIN32_LAYER_DEFAULT_ROOT;
}

DWORD nativePathFromWide(const wchar_t* path, std::string& nativePath) {
    if (path == nullptr || path[0] == L'\0') {
        return ERROR_PATH_NOT_FOUND;
    }
    const std::size_t length = std::wcslen(path);
    // The drive letter may be in either case. "x:" alone gives an empty rest and maps to <root>/X.
    if (length >= 2 && isAsciiLetter(path[0]) && path[1] == L':') {
        std::wstring folded;
        for (std::size_t i = 2; i < length; ++i) {
            // Back slashes become slashes before the check, so any colon after the drive's colon
            // is refused.
            const wchar_t c = path[i] == L'\\' ? L'/' : path[i];
            if (isForbiddenInWindowsName(c)) {
                return ERROR_INVALID_NAME;
            }
            if (c == L'/' && (folded.empty() || folded.back() == L'/')) {
                continue;  // "C:\" and "C:" both name the drive's top folder; "//" is one separator
            }
            // A trailing separator survives: "C:\a\" gives the rest "a/".
            folded += c;
        }
        std::string rest;
        if (!utf8FromWideStrict(folded.data(), folded.size(), rest)) {
            return ERROR_INVALID_NAME;
        }
        // Lower-case drive letters are raised, so "c:\a" and "C:\a" share <root>/C/a.
        const char drive = static_cast<char>(path[0] >= L'a' ? path[0] - L'a' + L'A' : path[0]);
        nativePath = layerRoot() + "/" + drive;
        if (!rest.empty()) {
            nativePath += "/" + rest;
        }
        return ERROR_SUCCESS;
    }
    if (!utf8FromWideStrict(path, length, nativePath)) {
        return ERROR_INVALID_NAME;
    }
    return ERROR_SUCCESS;
}

bool createFolders(const std::string& folder) {
    struct stat info;
    // An existing entry that is not a folder makes the call fail.
    if (stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const std::size_t slash = folder.find_last_of('/');
    // Parents are made first. Stopping at index 0 keeps "/" itself from being passed to mkdir.
    if (slash != std::string::npos && slash > 0 && !createFolders(folder.substr(0, slash))) {
        return false;
    }
    // EEXIST counts as success in case the folder appeared between the stat and the mkdir.
    return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace win32layer
