// The Windows runtime's bounded string functions. Where Windows' default handler for a bad argument
// would end the process, these leave an empty string and return the runtime's error value instead.
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "win32_api.h"

int vswprintf_s(wchar_t* buffer, std::size_t sizeOfBuffer, const wchar_t* format, va_list args) {
    if (buffer == nullptr || sizeOfBuffer == 0 || format == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const int written = std::vswprintf(buffer, sizeOfBuffer, format, args);
    if (written < 0) {
        buffer[0] = L'\0';
        errno = ERANGE;
        return -1;
    }
    return written;
}

int swprintf_s(wchar_t* buffer, std::size_t sizeOfBuffer, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = vswprintf_s(buffer, sizeOfBuffer, format, args);
    va_end(args);
    return written;
}

errno_t wcscpy_s(wchar_t* dest, std::size_t destSize, const wchar_t* src) {
    if (dest == nullptr || destSize == 0) {
        return EINVAL;
    }
    if (src == nullptr) {
        dest[0] = L'\0';
        return EINVAL;
    }
    const std::size_t length = std::wcslen(src);
    if (length + 1 > destSize) {
        dest[0] = L'\0';
        return ERANGE;
    }
    std::memcpy(dest, src, (length + 1) * sizeof(wchar_t));
    return 0;
}
