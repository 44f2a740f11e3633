// The Win32 registry calls over the SQLite store in the layer's root (<root>/registry.sqlite3).
// Key handles are plain ids into a per-process table. The store keeps its connection between calls;
// every value set is on disk when RegSetValueExW returns.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "case_fold.h"
#include "paths.h"
#include "registry_store.h"
#include "utf.h"
#include "win32_api.h"

namespace {

using win32layer::RegistryName;
using win32layer::RegistryStore;
using win32layer::RegistryValue;

struct OpenKey {
    std::string storeFile;
    std::int64_t id;
    REGSAM access;
};

struct KeyTable {
    std::mutex lock;
    std::map<std::uintptr_t, OpenKey> keys;
    std::uintptr_t next = 0x1000;
};

KeyTable& keyTable() {
    static KeyTable* table = new KeyTable;  // lives until the process ends
    return *table;
}

std::string storeFile() { return win32layer::layerRoot() + "/registry.sqlite3"; }

// The key behind a handle: the predefined HKEY_LOCAL_MACHINE (every right) or one that this process opened.
bool findOpenKey(HKEY handle, OpenKey& key) {
    if (handle == HKEY_LOCAL_MACHINE) {
        key = {storeFile(), win32layer::kRootKeyId, KEY_ALL_ACCESS};
        return true;
    }
    KeyTable& table = keyTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.keys.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == table.keys.end()) {
        return false;
    }
    key = found->second;
    return true;
}

bool hasRights(REGSAM granted, REGSAM wanted) { return (granted & wanted) == wanted; }

// The checks every value and enumeration call makes first, in Windows' order: a known handle, a
// well-formed call, then the access right the call needs.
LONG checkKeyCall(HKEY handle, bool wellFormed, REGSAM right, OpenKey& key) {
    if (!findOpenKey(handle, key)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!wellFormed) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!hasRights(key.access, right)) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

HKEY addOpenKey(const OpenKey& key) {
    KeyTable& table = keyTable();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::uintptr_t value = table.next;
    table.next += 4;
    table.keys.emplace(value, key);
    return reinterpret_cast<HKEY>(value);
}

LONG nameFromWide(const wchar_t* text, std::size_t length, RegistryName& name) {
    if (!win32layer::utf8FromWideStrict(text, length, name.spelling)) {
        return ERROR_INVALID_PARAMETER;
    }
    name.folded = win32layer::foldedName(name.spelling);
    return ERROR_SUCCESS;
}

// Splits "a\b\c" into its key names. A leading backslash or an empty name inside the path is refused;
// one trailing backslash is allowed.
LONG splitKeyPath(LPCWSTR subKey, std::vector<RegistryName>& path) {
    path.clear();
    if (subKey == nullptr || subKey[0] == L'\0') {
        return ERROR_SUCCESS;
    }
    if (subKey[0] == L'\\') {
        return ERROR_BAD_PATHNAME;
    }
    const std::wstring text(subKey);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\\', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        if (end == start) {
            return ERROR_BAD_PATHNAME;
        }
        RegistryName name;
        if (nameFromWide(text.data() + start, end - start, name) != ERROR_SUCCESS) {
            return ERROR_INVALID_PARAMETER;
        }
        path.push_back(std::move(name));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

LONG valueNameFromWide(LPCWSTR valueName, RegistryName& name) {
    if (valueName == nullptr) {
        name = {};  // the key's default value
        return ERROR_SUCCESS;
    }
    return nameFromWide(valueName, std::wcslen(valueName), name);
}

// Both registry views at once is a contradiction that Windows refuses too.
bool validAccess(REGSAM access) {
    return (access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY)) != (KEY_WOW64_64KEY | KEY_WOW64_32KEY);
}

// Copies a name into a caller's buffer counted in characters (terminator included on the way in,
// excluded on the way out).
LONG copyName(const std::string& utf8Name, LPWSTR buffer, LPDWORD count) {
    const std::wstring wide = win32layer::wideFromUtf8(utf8Name.data(), utf8Name.size());
    if (buffer == nullptr || count == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (*count < wide.size() + 1) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    *count = static_cast<DWORD>(wide.size());
    return ERROR_SUCCESS;
}

// Hands a value's type and bytes to the caller, Windows-style: with no buffer only the size is told;
// a buffer too small gets ERROR_MORE_DATA and the size needed.
LONG copyData(const RegistryValue& value, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (type != nullptr) {
        *type = value.type;
    }
    if (size == nullptr) {
        return ERROR_SUCCESS;
    }
    const DWORD needed = static_cast<DWORD>(value.data.size());
    if (data != nullptr && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && needed > 0) {
        std::memcpy(data, value.data.data(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    OpenKey parent;
    if (!findOpenKey(hKey, parent)) {
        return ERROR_INVALID_HANDLE;
    }
    if (phkResult == nullptr || ulOptions != 0 || !validAccess(samDesired)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<RegistryName> path;
    LONG status = splitKeyPath(lpSubKey, path);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::int64_t id = 0;
    RegistryStore& store = RegistryStore::forFile(parent.storeFile);
    status = store.findKey(parent.id, path, id);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    *phkResult = addOpenKey({parent.storeFile, id, samDesired});
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    (void)lpClass;               // key classes are not kept
    (void)lpSecurityAttributes;  // the store file's own permissions decide who may write
    OpenKey parent;
    if (!findOpenKey(hKey, parent)) {
        return ERROR_INVALID_HANDLE;
    }
    if (phkResult == nullptr || Reserved != 0 || dwOptions != REG_OPTION_NON_VOLATILE ||
        !validAccess(samDesired)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!hasRights(parent.access, KEY_CREATE_SUB_KEY)) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<RegistryName> path;
    LONG status = splitKeyPath(lpSubKey, path);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::int64_t id = 0;
    bool created = false;
    RegistryStore& store = RegistryStore::forFile(parent.storeFile);
    status = store.createKey(parent.id, path, id, created);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    *phkResult = addOpenKey({parent.storeFile, id, samDesired});
    if (lpdwDisposition != nullptr) {
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    OpenKey key;
    const LONG checked =
        checkKeyCall(hKey, !(Reserved != 0 || (lpData == nullptr && cbData > 0)), KEY_SET_VALUE, key);
    if (checked != ERROR_SUCCESS) {
        return checked;
    }
    RegistryName name;
    if (valueNameFromWide(lpValueName, name) != ERROR_SUCCESS) {
        return ERROR_INVALID_PARAMETER;
    }
    RegistryStore& store = RegistryStore::forFile(key.storeFile);
    return store.setValue(key.id, name, dwType, lpData, cbData);
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
    OpenKey key;
    const LONG checked = checkKeyCall(hKey, !(lpReserved != nullptr), KEY_QUERY_VALUE, key);
    if (checked != ERROR_SUCCESS) {
        return checked;
    }
    RegistryName name;
    if (valueNameFromWide(lpValueName, name) != ERROR_SUCCESS) {
        return ERROR_INVALID_PARAMETER;
    }
    RegistryValue value;
    RegistryStore& store = RegistryStore::forFile(key.storeFile);
    const LONG status = store.queryValue(key.id, name, value);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return copyData(value, lpType, lpData, lpcbData);
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    OpenKey key;
    const LONG checked = checkKeyCall(hKey, !(lpReserved != nullptr), KEY_ENUMERATE_SUB_KEYS, key);
    if (checked != ERROR_SUCCESS) {
        return checked;
    }
    std::string name;
    RegistryStore& store = RegistryStore::forFile(key.storeFile);
    const LONG status = store.enumKey(key.id, dwIndex, name);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Keys carry no class and no write time here.
    if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) {
        lpClass[0] = L'\0';
        *lpcchClass = 0;
    }
    if (lpftLastWriteTime != nullptr) {
        *lpftLastWriteTime = FILETIME{0, 0};
    }
    return copyName(name, lpName, lpcchName);
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    OpenKey key;
    const LONG checked = checkKeyCall(hKey, !(lpReserved != nullptr), KEY_QUERY_VALUE, key);
    if (checked != ERROR_SUCCESS) {
        return checked;
    }
    RegistryValue value;
    RegistryStore& store = RegistryStore::forFile(key.storeFile);
    const LONG status = store.enumValue(key.id, dwIndex, value);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const LONG nameStatus = copyName(value.name, lpValueName, lpcchValueName);
    if (nameStatus != ERROR_SUCCESS) {
        return nameStatus;
    }
    return copyData(value, lpType, lpData, lpcbData);
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE) {
        return ERROR_SUCCESS;  // predefined keys need no closing
    }
    KeyTable& table = keyTable();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.keys.erase(reinterpret_cast<std::uintptr_t>(hKey)) == 1 ? ERROR_SUCCESS
                                                                         : ERROR_INVALID_HANDLE;
}
