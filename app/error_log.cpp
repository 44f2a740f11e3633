#include "error_log.h"

#include <ostream>

#include "win32_api.h"

namespace {

// The labels are GBK (code page 936) bytes, written as escapes so that the source encoding cannot
// change them: "错误代码: ", "错误描述: " and "无法获取错误描述".
const char kCodeLabel[] = "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB: ";
const char kDescriptionLabel[] = "\xB4\xED\xCE\xF3\xC3\xE8\xCA\xF6: ";
const char kNoDescription[] = "\xCE\xDE\xB7\xA8\xBB\xF1\xC8\xA1\xB4\xED\xCE\xF3\xC3\xE8\xCA\xF6";
const char kSeparator[] = "------------------------";

}  // namespace

void logLastError() {
    // Taken first, so that opening the log cannot change the code that is recorded.
    const DWORD errorCode = GetLastError();

    TextModeOutputFile log("LastError.txt", std::ios_base::app);
    if (!log.is_open()) {
        return;
    }
    log << kCodeLabel << static_cast<unsigned long>(errorCode) << std::endl;

    LPSTR message = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        errorCode, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    if (length != 0) {
        // The text keeps its own CR LF; text mode stores it as CR CR LF.
        log << kDescriptionLabel << message << std::endl;
    } else {
        log << kNoDescription << std::endl;
    }
    LocalFree(message);

    log << kSeparator << std::endl;
    log.close();
}
