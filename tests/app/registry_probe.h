// Looks into the Win32 layer's registry store (an SQLite file) from the outside, the way a
// second process would: the values stored, every write as it happened, and a store that refuses.
#pragma once

#include <string>
#include <vector>

struct StoredValue {
    std::string keyPath;  // from below HKEY_LOCAL_MACHINE, parts joined by backslashes
    std::string name;
    int type = 0;
    std::string data;
};

// Every value in the store under <layerRoot>/registry.sqlite3; empty when there is no store.
std::vector<StoredValue> readStoredValues(const std::string& layerRoot);

// From now on each value write is also appended, in order, to a history table inside the same
// store (an SQLite trigger, so it happens in the write's own transaction). The store must exist.
void recordValueWrites(const std::string& layerRoot);
std::vector<std::string> recordedValueWrites(const std::string& layerRoot);

// From now on the store refuses every value write. The store must exist.
void refuseValueWrites(const std::string& layerRoot);
