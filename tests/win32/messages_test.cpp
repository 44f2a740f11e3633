// FormatMessageA's system texts and LocalFree.
#include <gtest/gtest.h>

#include <string>

#include "win32_api.h"

namespace {

// With ALLOCATE_BUFFER, FormatMessageA stores a pointer to a new buffer through &buffer, hence the
// cast. It returns the character count without the terminator, optionally passed back through
// length. A null buffer gives an empty string, and LocalFree must return nullptr either way.
std::string systemMessage(DWORD code, DWORD* length = nullptr) {
    LPSTR buffer = nullptr;
    const DWORD result = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (length != nullptr) {
        *length = result;
    }
    const std::string text = buffer == nullptr ? std::string() : std::string(buffer);
    EXPECT_EQ(LocalFree(buffer), nullptr);
    return text;
}

TEST(FormatMessage, SystemTextsEndInCarriageReturnLineFeed) {
    struct Case {
        DWORD code;
        const char* text;
    };
    const Case cases[] = {
        {0, "The operation completed successfully.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {3, "The system cannot find the path specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {6, "The handle is invalid.\r\n"},
        {8, "Not enough memory resources are available to process this command.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
        {1300, "Not all privileges or groups referenced are assigned to the caller.\r\n"},
        {1313, "A specified privilege does not exist.\r\n"},
        {1314, "A required privilege is not held by the client.\r\n"},
    };
    for (const Case& c : cases) {
        DWORD length = 0;
        EXPECT_EQ(systemMessage(c.code, &length), c.text) << c.code;
        // The count includes the trailing CR LF; for example, "Access is denied.\r\n" is 19.
        EXPECT_EQ(length, std::string(c.text).size()) << c.code;
    }
}

TEST(FormatMessage, EveryCodeTheLayerSetsHasAText) {
    // Each of these codes needs some text before its CR LF, so at least 3 characters in all.
    const DWORD codes[] = {4,   14,  19,  32,  80,   112,  122,  161,  170, 183,
                           206, 234, 259, 317, 1009, 1016, 1018, 1117, 1815};
    for (DWORD code : codes) {
        const std::string text = systemMessage(code);
        ASSERT_GE(text.size(), 3u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
    }
}

TEST(FormatMessage, UnknownCodeGivesNothingAndSetsLastError) {
    SetLastError(0);
    // length starts at 1 so the check shows it was overwritten with 0.
    DWORD length = 1;
    EXPECT_EQ(systemMessage(0xE0000001u, &length), "");
    EXPECT_EQ(length, 0u);
    // An unknown code yields an empty string, a count of 0 and ERROR_MR_MID_NOT_FOUND.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(FormatMessage, CallerBufferTooSmallIsRefused) {
    // Without ALLOCATE_BUFFER the caller's size is enforced. Code 5's text needs 19 characters
    // plus a terminator, which is more than 8, so the call returns 0; in 64 bytes it fits and 19
    // is returned.
    char buffer[8];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, 0,
                             buffer, sizeof(buffer), nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char large[64];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, 0, large,
                             sizeof(large), nullptr),
              19u);
    EXPECT_STREQ(large, "Access is denied.\r\n");
}

}  // namespace
