// Win32 file calls on POSIX: drive paths below the layer root, and the error codes Windows gives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>

#include "test_support.h"
#include "win32_api.h"

namespace {

using win32test::LayerTest;

class Files : public LayerTest {};

// Reads the whole file with one ReadFile of the size GetFileSizeEx reports. EXPECT failures are
// recorded but the bytes are still returned, so the caller's comparison shows what was read.
std::string readAllThroughHandle(HANDLE file) {
    LARGE_INTEGER size;
    size.QuadPart = -1;
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr));
    EXPECT_EQ(read, bytes.size());
    return bytes;
}

TEST_F(Files, DrivePathsMapBelowTheLayerRoot) {
    // Drive C: paths resolve below root_/C, so the drive folder and a subfolder are created there.
    ASSERT_EQ(mkdir((root_ + "/C").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/C/NV-K31").c_str(), 0755), 0);
    win32test::writeBytes(root_ + "/C/NV-K31/x.param", std::string("7767517\n"));
    // Spellings covered: doubled slashes, backslashes, a lower-case drive letter, doubled
    // backslashes, and no separator after the colon. All must reach the same file.
    const wchar_t* spellings[] = {L"C://NV-K31//x.param", L"C:\\NV-K31\\x.param", L"c:/NV-K31/x.param",
                                  L"C:\\\\NV-K31\\\\x.param", L"C:NV-K31/x.param"};
    for (const wchar_t* path : spellings) {
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // The message shows the path in UTF-8 and the error code, naming the spelling that failed.
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << win32Utf8FromWide(path) << " error " << GetLastError();
        EXPECT_EQ(readAllThroughHandle(file), "7767517\n");
        EXPECT_TRUE(CloseHandle(file));

        // _wfopen must resolve each spelling the same way as CreateFileW.
        FILE* stream = _wfopen(path, L"rb");
        ASSERT_NE(stream, nullptr) << win32Utf8FromWide(path);
        char first[8] = {};
        // Reading 7 bytes into a zeroed 8-byte buffer leaves a terminator for EXPECT_STREQ.
        EXPECT_EQ(std::fread(first, 1, 7, stream), 7u);
        EXPECT_STREQ(first, "7767517");
        std::fclose(stream);
    }
}

TEST_F(Files, OtherPathsAreNativeAndMayHoldAnyCharacter) {
    // The file is created under its UTF-8 name bytes. The relative wide paths below must convert
    // to those same bytes and resolve against work_.
    win32test::writeBytes(work_ + "/\xE5\x9B\xBE\xE5\x83\x8F \xC3\xA9.bin", std::string("abc"));
    const wchar_t* paths[] = {L"\u56fe\u50cf \u00e9.bin", L"./\u56fe\u50cf \u00e9.bin"};
    for (const wchar_t* path : paths) {
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_EQ(readAllThroughHandle(file), "abc");
        CloseHandle(file);
    }
    // An absolute POSIX path with no drive letter is used unchanged.
    const std::wstring absolute = win32WideFromUtf8(work_ + "/\xE5\x9B\xBE\xE5\x83\x8F \xC3\xA9.bin");
    FILE* stream = _wfopen(absolute.c_str(), L"rb");
    EXPECT_NE(stream, nullptr);
    if (stream != nullptr) {
        std::fclose(stream);
    }
}

TEST_F(Files, FailuresGiveWindowsErrorCodes) {
    ASSERT_EQ(mkdir((work_ + "/folder").c_str(), 0755), 0);
    win32test::writeBytes(work_ + "/plain.txt", std::string("x"));
    struct Case {
        const char* what;
        std::wstring path;
        DWORD code;
    };
    // A missing file inside an existing folder gives code 2, while a missing or non-folder parent
    // gives 3. Opening a folder gives 5, a < or * in the name gives 123, and the empty path is
    // treated as a missing path.
    const Case cases[] = {
        {"missing file", L"missing.png", ERROR_FILE_NOT_FOUND},
        {"missing file on a drive", L"C:\\missing.png", ERROR_PATH_NOT_FOUND},  // no C folder in a fresh root
        {"missing folder", L"no-such-folder/x.png", ERROR_PATH_NOT_FOUND},
        {"file used as a folder", L"plain.txt/x.png", ERROR_PATH_NOT_FOUND},
        {"folder", L"folder", ERROR_ACCESS_DENIED},
        {"invalid character", L"C:\\a<b.png", ERROR_INVALID_NAME},
        {"wildcard", L"C:\\*.png", ERROR_INVALID_NAME},
        {"empty path", L"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Clearing the last error before each call keeps a code left by an earlier case from
        // passing the check.
        SetLastError(0);
        HANDLE file = CreateFileW(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.code) << c.what;

        SetLastError(0);
        // _wfopen must fail the same way and leave the same code in the last error.
        EXPECT_EQ(_wfopen(c.path.c_str(), L"rb"), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.code) << c.what;
    }
}

TEST_F(Files, UnreadableFileIsAccessDenied) {
    win32test::writeBytes(work_ + "/secret.png", std::string("x"));
    // Mode 0 removes every permission bit. The lambda's result "1 5" means an invalid handle and
    // ERROR_ACCESS_DENIED.
    ASSERT_EQ(chmod((work_ + "/secret.png").c_str(), 0), 0);
    const std::string result = win32test::runUnprivileged([] {
        HANDLE file = CreateFileW(L"secret.png", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        return std::to_string(file == INVALID_HANDLE_VALUE) + " " + std::to_string(GetLastError());
    });
    EXPECT_EQ(result, "1 5");
}

TEST_F(Files, HandlesAreCheckedAndClosedOnce) {
    win32test::writeBytes(work_ + "/data.bin", std::string("0123456789"));
    HANDLE file = CreateFileW(L"data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A successful open sets the last error to ERROR_SUCCESS rather than leaving it unchanged.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    // A read asking for more than the file holds returns what there is.
    char buffer[32];
    // The count starts at 99 so the check shows that ReadFile actually wrote it.
    DWORD read = 99;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(read, 10u);
    // At end of file ReadFile still succeeds and reports 0 bytes.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(read, 0u);

    EXPECT_TRUE(CloseHandle(file));
    // Once a handle is closed, a second close fails, as do ReadFile and GetFileSizeEx, each with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    LARGE_INTEGER size;
    EXPECT_FALSE(GetFileSizeEx(file, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A new thread starts with its own last error of 0, and the main thread's 1234 survives the other
// thread's call.
TEST(LastError, IsKeptPerThread) {
    SetLastError(1234);
    DWORD seenByOtherThread = 1;
    std::thread other([&] { seenByOtherThread = GetLastError(); });
    other.join();
    EXPECT_EQ(seenByOtherThread, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
