// Win32 file calls and the runtime's _wfopen over POSIX descriptors and streams.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "last_error.h"
#include "paths.h"
#include "win32_api.h"

namespace {

// Windows opens no folder as a file: such an open fails with "access denied".
bool isFolder(int descriptor) {
    struct stat info;
    // fstat examines the object actually opened rather than looking the path up again.
    return fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
}

bool openFlags(DWORD access, DWORD disposition, int& flags) {
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    // Access with neither read nor write still opens read-only. O_CLOEXEC keeps the descriptor out
    // of programs started with exec. For example, GENERIC_READ|GENERIC_WRITE with OPEN_ALWAYS
    // gives O_RDWR|O_CREAT plus these two flags.
    flags = O_CLOEXEC | O_NOCTTY | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            return true;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            return true;
        case OPEN_EXISTING:
            return true;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            return true;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            // Truncation needs write access, so without GENERIC_WRITE the call is refused and
            // CreateFileW reports ERROR_INVALID_PARAMETER. Any unknown disposition is refused the
            // same way.
            return write;
        default:
            return false;
    }
}

}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    // POSIX has no share modes or security descriptors; attributes beyond "normal" have no meaning here.
    (void)dwShareMode;
    (void)lpSecurityAttributes;
    (void)dwFlagsAndAttributes;
    (void)hTemplateFile;
    std::string path;
    const DWORD pathError = win32layer::nativePathFromWide(lpFileName, path);
    // A conversion error becomes the last error as it is.
    if (pathError != ERROR_SUCCESS) {
        SetLastError(pathError);
        return INVALID_HANDLE_VALUE;
    }
    int flags = 0;
    if (!openFlags(dwDesiredAccess, dwCreationDisposition, flags)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool reportsExisting =
        dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
    // Existence is tested before the open, because after a creating open it could no longer be
    // told apart. Only CREATE_ALWAYS and OPEN_ALWAYS report it.
    const bool existed = reportsExisting && access(path.c_str(), F_OK) == 0;
    int descriptor;
    do {
        // The mode 0666 is reduced by the process umask; an open interrupted by a signal is
        // retried.
        descriptor = open(path.c_str(), flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        win32layer::setLastErrorFromErrno(path.c_str());
        return INVALID_HANDLE_VALUE;
    }
    // A read-only POSIX open of a folder succeeds, so the check has to follow the open.
    if (isFolder(descriptor)) {
        close(descriptor);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The last error is set even on success, so callers of the ALWAYS dispositions can read
    // ERROR_ALREADY_EXISTS.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    // The requested access is stored with the descriptor, so ReadFile can refuse a handle opened
    // without GENERIC_READ.
    return win32layer::addFileHandle({descriptor, dwDesiredAccess});
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    win32layer::FileObject file;
    if (!win32layer::findFile(hFile, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is checked first, so an unknown handle reports ERROR_INVALID_HANDLE even when the
    // pointer is also null.
    if (lpFileSize == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat info;
    if (fstat(file.descriptor, &info) != 0) {
        win32layer::setLastErrorFromErrno();
        return FALSE;
    }
    lpFileSize->QuadPart = static_cast<LONGLONG>(info.st_size);
    return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
    win32layer::FileObject file;
    if (!win32layer::findFile(hFile, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only synchronous reads with a count are supported here; the tool asks for nothing else.
    if (lpNumberOfBytesRead == nullptr || lpOverlapped != nullptr ||
        (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpNumberOfBytesRead = 0;
    // The count is already zero here, so this refusal reports no bytes read.
    if ((file.access & GENERIC_READ) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    unsigned char* target = static_cast<unsigned char*>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        // One read(2) moves at most about 2 GiB, so a large request takes several.
        const std::size_t chunk = std::min<std::size_t>(nNumberOfBytesToRead - done, 1u << 30);
        const ssize_t got = read(file.descriptor, target + done, chunk);
        if (got < 0) {
            if (errno == EINTR) {
                // An interrupted read is retried without changing the count.
                continue;
            }
            *lpNumberOfBytesRead = done;
            win32layer::setLastErrorFromErrno();
            return FALSE;
        }
        if (got == 0) {
            break;  // end of file: success with fewer bytes, as on Windows
        }
        // got never exceeds chunk, which is at most the bytes still missing, so the sum stays
        // within the requested DWORD count.
        done += static_cast<DWORD>(got);
    }
    *lpNumberOfBytesRead = done;
    return TRUE;
}

FILE* _wfopen(const wchar_t* filename, const wchar_t* mode) {
    std::string path;
    const DWORD pathError = win32layer::nativePathFromWide(filename, path);
    std::string narrowMode;
    // A null mode, or one with any character above 0x7F, leaves narrowMode empty, and the check
    // below rejects it.
    for (const wchar_t* c = mode; c != nullptr && *c != L'\0'; ++c) {
        if (*c > 0x7F) {
            narrowMode.clear();
            break;
        }
        narrowMode += static_cast<char>(*c);
    }
    if (pathError != ERROR_SUCCESS || narrowMode.empty()) {
        SetLastError(pathError != ERROR_SUCCESS ? pathError : ERROR_INVALID_PARAMETER);
        // errno becomes ENOENT only for ERROR_PATH_NOT_FOUND; any other path error, and any
        // rejected mode, give EINVAL.
        errno = pathError == ERROR_PATH_NOT_FOUND ? ENOENT : EINVAL;
        return nullptr;
    }
    FILE* stream = std::fopen(path.c_str(), narrowMode.c_str());
    if (stream == nullptr) {
        win32layer::setLastErrorFromErrno(path.c_str());
        return nullptr;
    }
    // fopen in read mode can open a folder here, so the stream is closed again and "access denied"
    // is reported as in CreateFileW.
    if (isFolder(fileno(stream))) {
        std::fclose(stream);
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return stream;
}
