#include "printer_registry_export.h"

#include <cwchar>
#include <iostream>
#include <string>

#include "error_log.h"

namespace {

const wchar_t kPrintersKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
const wchar_t kDriverDataSubkey[] = L"\\PrinterDriverData";
const REGSAM kKeyAccess = KEY_WRITE | KEY_WOW64_64KEY;

// Enables the backup privilege in the process token. Both the backup and the restore privilege must be
// known to the system, but only the backup one is enabled: the least that the step needs. Whether the
// token actually holds it is not examined (the registry calls decide what may be written).
bool enableBackupPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return false;
    }
    LUID backupLuid;
    LUID restoreLuid;
    bool adjusted = false;
    if (LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &backupLuid) &&
        LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &restoreLuid)) {
        TOKEN_PRIVILEGES privileges;
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Luid = backupLuid;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        adjusted =
            AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr) != FALSE;
    }
    CloseHandle(token);
    return adjusted;
}

void reportKeyFailure(LONG status) {
    std::wcerr << L"Failed to open printer registry key. Error: " << static_cast<long>(status) << std::endl;
    logLastError();
}

}  // namespace

bool writePrinterDriverData(const wchar_t* printerName, const wchar_t* valueName, const BYTE* data,
                            DWORD size) {
    // The printer name is one key name: a backslash would reach a different key.
    if (std::wcschr(printerName, L'\\') != nullptr) {
        reportKeyFailure(ERROR_INVALID_NAME);
        return false;
    }
    if (!enableBackupPrivilege()) {
        std::wcerr << L"Failed to enable backup privilege." << std::endl;
        return false;
    }

    std::wstring keyPath = kPrintersKey;
    keyPath += printerName;
    keyPath += kDriverDataSubkey;

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, kKeyAccess, &key) != ERROR_SUCCESS) {
        const LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, kKeyAccess, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) {
            reportKeyFailure(status);
            return false;
        }
    }

    const LONG status = RegSetValueExW(key, valueName, 0, REG_BINARY, data, size);
    if (status != ERROR_SUCCESS) {
        std::wcerr << L"Failed to write registry value. Error: " << static_cast<long>(status) << std::endl;
        logLastError();
        RegCloseKey(key);
        return false;
    }
    RegCloseKey(key);
    return true;
}
