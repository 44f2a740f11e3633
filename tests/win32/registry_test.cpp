// The registry over its SQLite store: keys and values, case-insensitive names, access rights, a store
// that cannot be written, and reading back with win32reg.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "win32_api.h"

namespace {

using win32test::LayerTest;

// Helpers that open keys under HKEY_LOCAL_MACHINE in the store that LayerTest places under root_.
class Registry : public LayerTest {
protected:
    // A failure is only a non-fatal expectation, so the test carries on with whatever handle the
    // call left, nullptr if it set none.
    HKEY create(const std::wstring& path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  access, nullptr, &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }
    // Returns the status unchecked, so tests can compare it against the expected error codes.
    LONG open(const std::wstring& path, REGSAM access, HKEY& key) {
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key);
    }
    // Always stores REG_BINARY with the vector's length; an empty vector gives a zero-length
    // value.
    LONG set(HKEY key, const wchar_t* name, const std::vector<unsigned char>& data) {
        return RegSetValueExW(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    }
    // Enumerates by index from 0 until a status other than success, which must be
    // ERROR_NO_MORE_ITEMS. length goes in as the 256-character buffer size and comes back as the
    // name's length, so each string is built without relying on a terminator.
    std::vector<std::wstring> subkeys(HKEY key) {
        std::vector<std::wstring> names;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD length = 256;
            const LONG status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) {
                EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.emplace_back(name, length);
        }
    }
    // Enumerates value names the same way as subkeys, stopping at ERROR_NO_MORE_ITEMS.
    std::vector<std::wstring> valueNames(HKEY key) {
        std::vector<std::wstring> names;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD length = 256;
            const LONG status = RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) {
                EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.emplace_back(name, length);
        }
    }
    // Runs the tool through the shell with WIN32_LAYER_ROOT set to root_, so it reads this test's
    // store. The arguments are shell text, which lets quotes and redirections pass through.
    std::string win32reg(const std::string& arguments, int& exitCode) {
        return win32test::runCommand("WIN32_LAYER_ROOT='" + root_ + "' " WIN32REG_PATH " " + arguments,
                                     exitCode);
    }
};

// Before any store exists, an open fails and creates no file. After another key is made, both a
// sibling and a child of an existing key still report ERROR_FILE_NOT_FOUND.
TEST_F(Registry, MissingKeyIsFileNotFound) {
    HKEY key = nullptr;
    EXPECT_EQ(open(L"SYSTEM\\Nothing", KEY_READ, key), ERROR_FILE_NOT_FOUND);  // no store yet
    EXPECT_FALSE(win32test::exists(root_ + "/registry.sqlite3"));              // reading creates nothing
    RegCloseKey(create(L"SYSTEM\\Other"));
    EXPECT_EQ(open(L"SYSTEM\\Nothing", KEY_READ, key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open(L"SYSTEM\\Other\\Deeper", KEY_READ, key), ERROR_FILE_NOT_FOUND);
}

// Creating a three-level path reports REG_CREATED_NEW_KEY, and creating it again reports
// REG_OPENED_EXISTING_KEY. Listing SYSTEM\A shows only B, which proves the intermediate keys were
// made.
TEST_F(Registry, CreateMakesEveryMissingKeyOnThePath) {
    DWORD disposition = 0;
    HKEY key = create(L"SYSTEM\\A\\B\\C", KEY_WRITE | KEY_WOW64_64KEY, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    RegCloseKey(create(L"SYSTEM\\A\\B\\C", KEY_WRITE, &disposition));
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    HKEY a = nullptr;
    ASSERT_EQ(open(L"SYSTEM\\A", KEY_READ, a), ERROR_SUCCESS);
    EXPECT_EQ(subkeys(a), std::vector<std::wstring>{L"B"});
    RegCloseKey(a);
}

// Setting AREAS after Areas replaces the value rather than adding one: the list shows the first
// spelling, Areas, with the latest data {4, 5}. Key lookup also ignores the case of the non-ASCII
// letter.
TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirSpelling) {
    HKEY key = create(L"SYSTEM\\Printers\\Drucker-\u00dcbersicht");
    ASSERT_EQ(set(key, L"Areas", {1, 2, 3}), ERROR_SUCCESS);
    ASSERT_EQ(set(key, L"AREAS", {4, 5}), ERROR_SUCCESS);
    EXPECT_EQ(valueNames(key), std::vector<std::wstring>{L"Areas"});
    RegCloseKey(key);

    std::vector<unsigned char> data;
    EXPECT_EQ(win32test::readRegistryValue(L"system\\PRINTERS\\drucker-\u00fcBERSICHT", L"areas", data),
              ERROR_SUCCESS);
    EXPECT_EQ(data, (std::vector<unsigned char>{4, 5}));
    HKEY printers = nullptr;
    ASSERT_EQ(open(L"SYSTEM\\Printers", KEY_READ, printers), ERROR_SUCCESS);
    EXPECT_EQ(subkeys(printers), std::vector<std::wstring>{L"Drucker-\u00dcbersicht"});
    RegCloseKey(printers);
}

TEST_F(Registry, SetReplacesTheWholeValue) {
    HKEY key = create(L"SYSTEM\\Values");
    // The lengths run 160, 80, 0 and 4000, so both shrinking and growing are checked. The empty
    // value must also read back empty.
    const std::vector<std::vector<unsigned char>> contents = {std::vector<unsigned char>(160, 0xAB),
                                                              std::vector<unsigned char>(80, 0x01),
                                                              {},
                                                              std::vector<unsigned char>(4000, 7)};
    for (const std::vector<unsigned char>& content : contents) {
        ASSERT_EQ(set(key, L"Data", content), ERROR_SUCCESS);
        std::vector<unsigned char> data;
        DWORD type = 0;
        ASSERT_EQ(win32test::readRegistryValue(L"SYSTEM\\Values", L"Data", data, &type), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(data, content);
    }
    RegCloseKey(key);
}

// A null buffer reports the size, 100. A 10-byte buffer gets ERROR_MORE_DATA and has size raised
// to the 100 bytes needed.
TEST_F(Registry, QueryTellsTheSizeAndRefusesASmallBuffer) {
    HKEY key = create(L"SYSTEM\\Values");
    ASSERT_EQ(set(key, L"Data", std::vector<unsigned char>(100, 9)), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Data", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 100u);
    std::vector<unsigned char> small(10);
    size = 10;
    EXPECT_EQ(RegQueryValueExW(key, L"Data", nullptr, nullptr, small.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Rights belong to each handle: a KEY_READ handle cannot set and a KEY_WRITE handle cannot query.
// Closing twice, and using a handle after closing it, both give ERROR_INVALID_HANDLE.
TEST_F(Registry, AccessRightsAndHandlesAreChecked) {
    RegCloseKey(create(L"SYSTEM\\Rights"));
    HKEY readOnly = nullptr;
    ASSERT_EQ(open(L"SYSTEM\\Rights", KEY_READ, readOnly), ERROR_SUCCESS);
    EXPECT_EQ(set(readOnly, L"V", {1}), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
    HKEY writeOnly = nullptr;
    ASSERT_EQ(open(L"SYSTEM\\Rights", KEY_WRITE | KEY_WOW64_64KEY, writeOnly), ERROR_SUCCESS);
    ASSERT_EQ(set(writeOnly, L"V", {1}), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(writeOnly, L"V", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(writeOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(writeOnly), ERROR_INVALID_HANDLE);
    EXPECT_EQ(set(writeOnly, L"V", {1}), ERROR_INVALID_HANDLE);

    HKEY key = nullptr;
    // Asking for both WOW64 views at once is an invalid parameter. A leading backslash or an empty
    // path segment is a bad path name.
    EXPECT_EQ(open(L"SYSTEM\\Rights", KEY_WRITE | KEY_WOW64_64KEY | KEY_WOW64_32KEY, key),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(open(L"\\SYSTEM", KEY_READ, key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(open(L"SYSTEM\\\\Rights", KEY_READ, key), ERROR_BAD_PATHNAME);
}

// A folder at the store path and a root beneath a plain file both stop the store from opening for
// writing. Each case is reported as ERROR_ACCESS_DENIED.
TEST_F(Registry, StoreThatCannotBeOpenedForWritingIsAccessDenied) {
    ASSERT_EQ(mkdir((root_ + "/registry.sqlite3").c_str(), 0755), 0);  // a folder where the file should be
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\X", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_ACCESS_DENIED);

    win32test::writeBytes(base_ + "/plain-file", std::string("x"));
    setenv("WIN32_LAYER_ROOT", (base_ + "/plain-file/root").c_str(), 1);  // a root that cannot be made
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\X", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_ACCESS_DENIED);
}

// In the unprivileged child, opening for write and read succeeds (0) but setting and creating both
// fail with 5. The read still returns the 3 stored bytes, giving "0 5 5 0 3".
TEST_F(Registry, ReadOnlyStoreRefusesWritesAndKeepsItsValues) {
    HKEY key = create(L"SYSTEM\\Kept");
    ASSERT_EQ(set(key, L"V", {1, 2, 3}), ERROR_SUCCESS);
    RegCloseKey(key);
    // The store and its folder belong to root; an ordinary user may read but not write them.
    const std::string result = win32test::runUnprivileged([] {
        HKEY key = nullptr;
        std::string outcome =
            std::to_string(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Kept", 0, KEY_WRITE | KEY_READ, &key));
        // The set is tried only when the open returned a handle.
        if (key != nullptr) {
            const BYTE data[] = {9, 9};
            outcome += " " + std::to_string(RegSetValueExW(key, L"V", 0, REG_BINARY, data, 2));
            RegCloseKey(key);
        }
        outcome += " " + std::to_string(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\New", 0, nullptr, 0,
                                                        KEY_WRITE, nullptr, &key, nullptr));
        std::vector<unsigned char> data;
        outcome += " " + std::to_string(win32test::readRegistryValue(L"SYSTEM\\Kept", L"V", data));
        return outcome + " " + std::to_string(data.size());
    });
    EXPECT_EQ(result, "0 5 5 0 3");
    std::vector<unsigned char> data;
    ASSERT_EQ(win32test::readRegistryValue(L"SYSTEM\\Kept", L"V", data), ERROR_SUCCESS);
    EXPECT_EQ(data, (std::vector<unsigned char>{1, 2, 3}));
}

// The 20 bytes are i * 13, from 0 up to 247 (f7). The hex output puts 16 bytes on a line, so the
// last 4 bytes take a second line. The get lookup accepts the lowercase bytes and works with or
// without the HKLM prefix.
TEST_F(Registry, Win32regReadsValuesAndListsKeys) {
    HKEY key = create(L"SYSTEM\\Tool\\Sub");
    std::vector<unsigned char> bytes(20);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 13);
    }
    ASSERT_EQ(set(key, L"Bytes", bytes), ERROR_SUCCESS);
    RegCloseKey(key);

    int exitCode = -1;
    EXPECT_EQ(win32reg("get 'HKLM\\SYSTEM\\Tool\\Sub' bytes", exitCode),
              "00 0d 1a 27 34 41 4e 5b 68 75 82 8f 9c a9 b6 c3\nd0 dd ea f7\n");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(win32reg("get 'SYSTEM\\Tool\\Sub' Bytes --raw", exitCode),
              std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(win32reg("list 'SYSTEM\\Tool'", exitCode), "key Sub\n");
    EXPECT_EQ(win32reg("list 'SYSTEM\\Tool\\Sub'", exitCode), "value Bytes REG_BINARY 20\n");
    // A missing key prints nothing on stdout and exits with 1; stderr is discarded so only stdout
    // is compared.
    EXPECT_EQ(win32reg("get 'SYSTEM\\Tool\\Missing' Bytes 2>/dev/null", exitCode), "");
    EXPECT_EQ(exitCode, 1);
}

}  // namespace
