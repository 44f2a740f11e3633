/*
 * Translates errno values into Win32 error codes and keeps each thread's last error, which
 * SetLastError and GetLastError write and read directly. setLastErrorFromErrno reads errno itself,
 * so it must run right after the failing POSIX call, before anything else can change errno. For
 * ENOENT with a path, it checks whether the parent folder exists to choose between file-not-found
 * and path-not-found.
 */
#include "last_error.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace win32layer {

namespace {

// Each new thread starts at ERROR_SUCCESS, and one thread never sees another thread's errors.
thread_local DWORD threadLastError = ERROR_SUCCESS;

// Whether the folder that would hold `path` exists.
bool parentFolderExists(const char* path) {
    std::string parent(path);
    // Trailing slashes go first, so "/a/b/" looks at "/a" rather than "/a/b".
    while (!parent.empty() && parent.back() == '/') {
        parent.pop_back();
    }
    const std::size_t slash = parent.find_last_of('/');
    if (slash == std::string::npos) {
        return true;  // relative name in the working folder
    }
    // "/x" keeps only the root "/"; "/a/b" is cut to "/a".
    parent.resize(slash == 0 ? 1 : slash);
    struct stat info;
    // A parent that exists but is not a folder counts as missing.
    return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

DWORD errorFromErrno(int error, const char* path) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            // With /tmp/none absent, "/tmp/none/f" gives 3 and "/tmp/f" gives 2; a null path
            // always gives 2.
            return (path != nullptr && !parentFolderExists(path)) ? ERROR_PATH_NOT_FOUND
                                                                  : ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:  // Windows refuses to open a folder as a file with "access denied"
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case ETXTBSY:
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EILSEQ:
            return ERROR_INVALID_NAME;
        case EIO:
            return ERROR_IO_DEVICE;
        default:
            // Every errno not listed above becomes ERROR_INVALID_PARAMETER.
            return ERROR_INVALID_PARAMETER;
    }
}

DWORD setLastErrorFromErrno(const char* path) {
    // errno is read before the stat in parentFolderExists can overwrite it.
    const DWORD code = errorFromErrno(errno, path);
    threadLastError = code;
    return code;
}

}  // namespace win32layer

DWORD GetLastError() { return win32layer::threadLastError; }

void SetLastError(DWORD dwErrCode) { win32layer::threadLastError = dwErrCode; }
