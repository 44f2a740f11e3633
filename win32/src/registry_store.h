// The registry's store: one SQLite database file. Keys form a tree of rows (the predefined root key is
// the id 0); values belong to a key. Names keep their spelling and are found by their upper-case form.
// Every change runs in one transaction that is on disk when the call returns, so a reader or a killed
// writer never sees half of it, and writers in several processes wait for each other through SQLite's
// file locks. Each process keeps one store object, and one connection, per file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "store_connection.h"
#include "win32_api.h"

namespace win32layer {

constexpr std::int64_t kRootKeyId = 0;

struct RegistryName {
    std::string spelling;  // UTF-8 as given
    std::string folded;    // upper-case UTF-8 form, the comparison key
};

struct RegistryValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<unsigned char> data;
};

class RegistryStore {
public:
    // This process's store for the file, made on first use; it lives until the process ends.
    static RegistryStore& forFile(const std::string& file);

    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Each call returns ERROR_SUCCESS or the Win32 status: 2 for a missing key or value, 5 for a
    // store that cannot be written, 259 past the last entry of an enumeration. Calls from several
    // threads take their turns.
    LONG findKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key);
    LONG createKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key,
                   bool& created);
    LONG setValue(std::int64_t key, const RegistryName& name, DWORD type, const BYTE* data, DWORD size);
    LONG queryValue(std::int64_t key, const RegistryName& name, RegistryValue& value);
    LONG enumKey(std::int64_t key, DWORD index, std::string& name);
    LONG enumValue(std::int64_t key, DWORD index, RegistryValue& value);

private:
    explicit RegistryStore(std::string file) : connection_(std::move(file)) {}

    // The calls' own work, done with the lock held; the public calls settle its status.
    LONG lookUpKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key);
    LONG makeKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key,
                 bool& created);
    LONG storeValue(std::int64_t key, const RegistryName& name, DWORD type, const BYTE* data, DWORD size);
    LONG fetchValue(std::int64_t key, const RegistryName& name, RegistryValue& value);
    LONG fetchSubkeyName(std::int64_t key, DWORD index, std::string& name);
    LONG fetchValueAt(std::int64_t key, DWORD index, RegistryValue& value);
    template <typename Read>
    LONG readRowAt(const char* sql, std::int64_t key, DWORD index, Read read);

    LONG openForReading(bool& empty);
    LONG beginWrite();
    LONG finish(LONG status);
    LONG settle(LONG status);
    LONG keyExists(std::int64_t key);
    LONG lookupChild(std::int64_t parent, const RegistryName& name, std::int64_t& child);

    std::mutex lock_;
    StoreConnection connection_;
    bool inTransaction_ = false;
};

}  // namespace win32layer
