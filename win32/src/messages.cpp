// FormatMessageA for system codes: Windows' own English message texts, each ending in CR LF as the
// system returns them, for every code that the layer itself sets and the common ones around them.
#include <cstdlib>
#include <cstring>

#include "win32_api.h"

namespace {

// Pairs a system code with its complete text, CR LF included.
struct SystemMessage {
    DWORD code;
    const char* text;
};

// Any code that is not listed here makes FormatMessageA fail with ERROR_MR_MID_NOT_FOUND.
const SystemMessage kSystemMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {19, "The media is write protected.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {161, "The specified path is invalid.\r\n"},
    {170, "The requested resource is in use.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {1009, "The configuration registry database is corrupt.\r\n"},
    {1016,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
     "write out, or flush, one of the files that contain the system's image of the registry.\r\n"},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1117, "The request could not be performed because of an I/O device error.\r\n"},
    {1300, "Not all privileges or groups referenced are assigned to the caller.\r\n"},
    {1313, "A specified privilege does not exist.\r\n"},
    {1314, "A required privilege is not held by the client.\r\n"},
    {1815, "The specified resource language ID cannot be found in the image file.\r\n"},
};

// Searches the table in order and returns nullptr when the code is absent.
const char* findSystemMessage(DWORD code) {
    for (const SystemMessage& message : kSystemMessages) {
        if (message.code == code) {
            return message.text;
        }
    }
    return nullptr;
}

// The texts are English: the neutral and default languages select them, as does English itself.
bool isEnglishOrDefault(DWORD languageId) {
    // The primary-language test accepts any English sublanguage, not only US English.
    return languageId == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) || languageId == LANG_USER_DEFAULT ||
           languageId == LANG_SYSTEM_DEFAULT || PRIMARYLANGID(languageId) == LANG_ENGLISH;
}

}  // namespace

// Returns the number of characters written without the terminator. On failure it returns 0 and
// sets the last error.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                     DWORD nSize, va_list* Arguments) {
    (void)lpSource;
    (void)Arguments;  // the system texts here carry no inserts to fill
    // FROM_STRING or FROM_HMODULE is refused even when FROM_SYSTEM is also set, and a null buffer
    // is refused in both output modes.
    if ((dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
        (dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) != 0 || lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The language is checked before the code, so an unknown code asked for in a non-English
    // language reports ERROR_RESOURCE_LANG_NOT_FOUND.
    if (!isEnglishOrDefault(dwLanguageId)) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    const char* text = findSystemMessage(dwMessageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // For code 5, "Access is denied.\r\n" gives a length of 19, which needs 20 bytes with the
    // terminator.
    const std::size_t length = std::strlen(text);
    if ((dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        // lpBuffer is really the address of the caller's pointer; LocalFree releases the block.
        char* block = static_cast<char*>(std::malloc(length + 1 < nSize ? nSize : length + 1));
        if (block == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // The copy includes the terminator. The block is at least nSize bytes, because in allocate
        // mode nSize is a minimum size.
        std::memcpy(block, text, length + 1);
        *reinterpret_cast<char**>(lpBuffer) = block;
    } else {
        // nSize must leave room for the terminator: for code 5, an nSize of 19 fails and leaves
        // the buffer untouched.
        if (length + 1 > nSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(lpBuffer, text, length + 1);
    }
    // For code 5 this returns 19.
    return static_cast<DWORD>(length);
}

// Releases blocks allocated with malloc above; it returns null, which means success.
HLOCAL LocalFree(HLOCAL hMem) {
    std::free(hMem);
    return nullptr;
}
