// The process token and its privileges. Here a process can hold a privilege exactly when it runs as
// root (effective user id 0): such a process may do what the privileged Windows operations stand for.
#include <algorithm>
#include <cstdint>
#include <unistd.h>

#include "handles.h"
#include "win32_api.h"

namespace {

// Windows' own privilege names with their well-known LUIDs (SE_*_PRIVILEGE).
struct PrivilegeName {
    const wchar_t* name;
    DWORD luid;
};

const PrivilegeName kPrivileges[] = {
    {L"SeCreateTokenPrivilege", 2},
    {L"SeAssignPrimaryTokenPrivilege", 3},
    {L"SeLockMemoryPrivilege", 4},
    {L"SeIncreaseQuotaPrivilege", 5},
    {L"SeMachineAccountPrivilege", 6},
    {L"SeTcbPrivilege", 7},
    {L"SeSecurityPrivilege", 8},
    {L"SeTakeOwnershipPrivilege", 9},
    {L"SeLoadDriverPrivilege", 10},
    {L"SeSystemProfilePrivilege", 11},
    {L"SeSystemtimePrivilege", 12},
    {L"SeProfileSingleProcessPrivilege", 13},
    {L"SeIncreaseBasePriorityPrivilege", 14},
    {L"SeCreatePagefilePrivilege", 15},
    {L"SeCreatePermanentPrivilege", 16},
    {L"SeBackupPrivilege", 17},
    {L"SeRestorePrivilege", 18},
    {L"SeShutdownPrivilege", 19},
    {L"SeDebugPrivilege", 20},
    {L"SeAuditPrivilege", 21},
    {L"SeSystemEnvironmentPrivilege", 22},
    {L"SeChangeNotifyPrivilege", 23},
    {L"SeRemoteShutdownPrivilege", 24},
    {L"SeUndockPrivilege", 25},
    {L"SeSyncAgentPrivilege", 26},
    {L"SeEnableDelegationPrivilege", 27},
    {L"SeManageVolumePrivilege", 28},
    {L"SeImpersonatePrivilege", 29},
    {L"SeCreateGlobalPrivilege", 30},
    {L"SeTrustedCredManAccessPrivilege", 31},
    {L"SeRelabelPrivilege", 32},
    {L"SeIncreaseWorkingSetPrivilege", 33},
    {L"SeTimeZonePrivilege", 34},
    {L"SeCreateSymbolicLinkPrivilege", 35},
    {L"SeDelegateSessionUserImpersonatePrivilege", 36},
};

// Privilege names compare without regard to ASCII case, as on Windows.
bool sameName(const wchar_t* a, const wchar_t* b) {
    auto upper = [](wchar_t c) { return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c; };
    for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
        if (upper(*a) != upper(*b)) {
            return false;
        }
    }
    return *a == *b;
}

bool isKnownLuid(const LUID& luid) {
    return luid.HighPart == 0 && std::any_of(std::begin(kPrivileges), std::end(kPrivileges),
                                             [&](const PrivilegeName& p) { return p.luid == luid.LowPart; });
}

std::uint64_t luidKey(const LUID& luid) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(luid.HighPart)) << 32) | luid.LowPart;
}

bool processCanHoldPrivileges() { return geteuid() == 0; }

}  // namespace

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));  // Windows' pseudo handle
}

BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    if (ProcessHandle != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);  // only the own process is reachable here
        return FALSE;
    }
    if (TokenHandle == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *TokenHandle = win32layer::addTokenHandle({DesiredAccess, {}});
    return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid) {
    // Only the local system is known here.
    if ((lpSystemName != nullptr && lpSystemName[0] != L'\0') || lpName == nullptr || lpLuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const PrivilegeName& privilege : kPrivileges) {
        if (sameName(privilege.name, lpName)) {
            lpLuid->LowPart = privilege.luid;
            lpLuid->HighPart = 0;
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                           DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, DWORD* ReturnLength) {
    (void)BufferLength;
    (void)ReturnLength;
    // Reporting the previous state is not supported; the tool never asks for it.
    if (PreviousState != nullptr || (!DisableAllPrivileges && NewState == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool allAssigned = true;
    bool accessDenied = false;
    const bool found = win32layer::changeToken(TokenHandle, [&](win32layer::TokenObject& token) {
        if ((token.access & TOKEN_ADJUST_PRIVILEGES) == 0) {
            accessDenied = true;
            return;
        }
        if (DisableAllPrivileges) {
            token.enabled.clear();
            return;
        }
        // The list runs past the one entry that the structure declares, as on Windows.
        const LUID_AND_ATTRIBUTES* entries = NewState->Privileges;
        for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& entry = entries[i];
            const std::uint64_t key = luidKey(entry.Luid);
            auto position = std::find(token.enabled.begin(), token.enabled.end(), key);
            if ((entry.Attributes & SE_PRIVILEGE_ENABLED) == 0) {
                if (position != token.enabled.end()) {
                    token.enabled.erase(position);
                }
            } else if (isKnownLuid(entry.Luid) && processCanHoldPrivileges()) {
                if (position == token.enabled.end()) {
                    token.enabled.push_back(key);
                }
            } else {
                allAssigned = false;  // the token does not hold it: Windows skips it and says so
            }
        }
    });
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (accessDenied) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}
