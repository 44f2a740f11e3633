// win32reg: reads the layer's registry back, for tests and users.
//   win32reg get <key> <value> [--raw]   the value's bytes as hex (16 per line), or raw with --raw
//   win32reg list <key>                  the key's subkeys and values
// <key> is a path below HKEY_LOCAL_MACHINE; a leading "HKLM\" or "HKEY_LOCAL_MACHINE\" is allowed.
// WIN32_LAYER_ROOT chooses the store as it does for the tool.
#include <cstdio>
#include <string>
#include <vector>

#include "win32_api.h"

namespace {

// Exit status 2 marks a usage error, which keeps it apart from the status 1 that fail returns when
// a registry call goes wrong.
int usage() {
    std::fputs("usage: win32reg get <key> <value> [--raw]\n       win32reg list <key>\n", stderr);
    return 2;
}

// Only one prefix is removed, and the match is case-sensitive. For example, "HKLM\Software\X"
// becomes "Software\X". A path without either prefix is returned unchanged.
std::wstring keyBelowLocalMachine(const std::string& argument) {
    std::wstring path = win32WideFromUtf8(argument);
    for (const std::wstring prefix : {L"HKLM\\", L"HKEY_LOCAL_MACHINE\\"}) {
        if (path.compare(0, prefix.size(), prefix) == 0) {
            return path.substr(prefix.size());
        }
    }
    return path;
}

int fail(const char* what, LONG status) {
    std::fprintf(stderr, "win32reg: %s failed, error %ld\n", what, static_cast<long>(status));
    return 1;
}

// Any type outside the seven listed here prints as REG_UNKNOWN.
const char* typeName(DWORD type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        case REG_QWORD:
            return "REG_QWORD";
        default:
            return "REG_UNKNOWN";
    }
}

int getValue(HKEY key, const std::string& valueName, bool raw) {
    const std::wstring name = win32WideFromUtf8(valueName);
    DWORD type = 0;
    DWORD size = 0;
    // With a null data buffer, this first call only reports the type and the size. Any status
    // other than success or ERROR_MORE_DATA skips the loop and ends in fail.
    LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    // The value may grow between the two calls; ask again with the size it reports.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.resize(size);
        // On ERROR_MORE_DATA, size now holds the larger need, so the loop resizes and tries again.
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_SUCCESS) {
            break;
        }
    }
    if (status != ERROR_SUCCESS) {
        return fail("reading the value", status);
    }
    // The second read may return fewer bytes than the first call reported, so the buffer is
    // trimmed to the size actually written.
    data.resize(size);
    if (raw) {
        return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A newline follows every 16th byte and the last byte, and a space follows the others. For
        // example, 18 bytes print as one line of 16 and a line of 2.
        std::printf("%02x%c", data[i], (i % 16 == 15 || i + 1 == data.size()) ? '\n' : ' ');
    }
    return 0;
}

// Subkeys are printed first, then values. Each loop runs until ERROR_NO_MORE_ITEMS, and any other
// error stops the listing through fail.
int listKey(HKEY key) {
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        const LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            return fail("listing the subkeys", status);
        }
        std::printf("key %s\n", win32Utf8FromWide(std::wstring(name, length)).c_str());
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];  // Windows' limit for value names
        DWORD length = 16384;
        DWORD type = 0;
        DWORD size = 0;
        // The data pointer is null, so only the value's name, type and byte size are fetched.
        const LONG status = RegEnumValueW(key, index, name, &length, nullptr, &type, nullptr, &size);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            return fail("listing the values", status);
        }
        std::printf("value %s %s %lu\n", win32Utf8FromWide(std::wstring(name, length)).c_str(),
                    typeName(type), static_cast<unsigned long>(size));
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    win32ConsoleInit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // get takes exactly a key and a value, plus an optional fourth argument that must be "--raw".
    const bool get = args.size() >= 3 && args[0] == "get" &&
                     (args.size() == 3 || (args.size() == 4 && args[3] == "--raw"));
    const bool list = args.size() == 2 && args[0] == "list";
    if (!get && !list) {
        return usage();
    }
    HKEY key = nullptr;
    const std::wstring path = keyBelowLocalMachine(args[1]);
    // KEY_WOW64_64KEY asks for the 64-bit registry view.
    const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS) {
        return fail("opening the key", status);
    }
    // Because of the check above, four arguments can only mean that --raw was given.
    const int result = get ? getValue(key, args[2], args.size() == 4) : listKey(key);
    // The key is closed after either action, whatever its result.
    RegCloseKey(key);
    return result;
}
