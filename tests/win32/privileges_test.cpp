// The process token: privilege lookups and adjustment. A process can hold a privilege here when it runs
// as root; any other process gets ERROR_NOT_ALL_ASSIGNED, as a Windows token without the privilege does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "test_support.h"
#include "win32_api.h"

namespace {

// Lookup ignores case, so sebackupprivilege gets the same LowPart as SeBackupPrivilege. A name
// with an extra letter fails with ERROR_NO_SUCH_PRIVILEGE.
TEST(Privileges, KnownNamesHaveDistinctLuidsUnknownOnesFail) {
    LUID backup{};
    LUID restore{};
    LUID backupOtherCase{};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &backup));
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &restore));
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"sebackupprivilege", &backupOtherCase));
    EXPECT_NE(backup.LowPart, restore.LowPart);
    EXPECT_EQ(backup.LowPart, backupOtherCase.LowPart);

    LUID unknown{};
    // The last error is cleared first, so the check proves that the failed lookup set it.
    SetLastError(0);
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeBackupPrivilegeX", &unknown));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
}

// Enables the backup privilege and reports "<result> <last error>".
std::string enableBackup(DWORD tokenAccess) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), tokenAccess, &token)) {
        return "no token";
    }
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // 12345 is set before the call, so the reported error shows whether AdjustTokenPrivileges
    // wrote the last error. A call that left it untouched would report 12345.
    SetLastError(12345);
    const BOOL adjusted =
        AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
    // The error is read before CloseHandle, so it reflects only the adjustment.
    const DWORD error = GetLastError();
    const bool closed = CloseHandle(token) != FALSE;
    return std::to_string(adjusted != FALSE) + " " + std::to_string(error) + (closed ? "" : " not closed");
}

TEST(Privileges, AdjustmentSucceedsAndTellsWhetherThePrivilegeIsHeld) {
    // The adjustment returns TRUE either way. The last error is 0 when the test runs as root and
    // 1300 otherwise, and the unprivileged child is expected to get "1 1300".
    const std::string expected = geteuid() == 0 ? "1 0" : "1 1300";
    EXPECT_EQ(enableBackup(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY), expected);
    EXPECT_EQ(win32test::runUnprivileged([] { return enableBackup(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY); }),
              "1 1300");
}

// Without TOKEN_ADJUST_PRIVILEGES the adjustment fails, giving result 0 and last error 5.
TEST(Privileges, TokenOpenedWithoutAdjustRightIsRefused) { EXPECT_EQ(enableBackup(TOKEN_QUERY), "0 5"); }

TEST(Privileges, OnlyTheOwnProcessHasAToken) {
    HANDLE token = nullptr;
    // 12 is not the current-process handle, so opening its token fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(std::uintptr_t{12}), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
