#include "registry_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "paths.h"

namespace win32layer {

namespace {

// Long enough for many processes writing at once to take their turns.
constexpr int kBusyTimeoutMs = 20000;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS registry_keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS registry_values("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, folded));";

LONG statusFromSqlite(int code) {
    switch (code & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        status_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int status() const { return status_; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, const std::string& text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const void* data, DWORD size) {
        // A zero-length blob must still be a blob, not NULL.
        sqlite3_bind_blob64(statement_, index, size > 0 ? data : "", size, SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(statement_); }
    std::int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) {
        const unsigned char* text = sqlite3_column_text(statement_, column);
        return text == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    std::vector<unsigned char> blob(int column) {
        const unsigned char* data =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(data, data + size);
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    int status_;
};

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

RegistryStore::~RegistryStore() {
    if (inTransaction_) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db_);
}

LONG RegistryStore::openForReading(bool& empty) {
    empty = false;
    if (!fileExists(file_)) {
        empty = true;  // no store yet: no key below the root exists
        return ERROR_SUCCESS;
    }
    int status = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (status != SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        status = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        if (status != SQLITE_OK) {
            return statusFromSqlite(status);
        }
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    Statement schema(db_, "SELECT count(*) FROM sqlite_master WHERE name = 'registry_values'");
    if (schema.status() != SQLITE_OK) {
        return statusFromSqlite(schema.status());
    }
    const int step = schema.step();
    if (step != SQLITE_ROW) {
        return statusFromSqlite(step);
    }
    empty = schema.integer(0) == 0;
    return ERROR_SUCCESS;
}

LONG RegistryStore::openForWriting() {
    const std::size_t slash = file_.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !createFolders(file_.substr(0, slash))) {
        return ERROR_ACCESS_DENIED;
    }
    const int status =
        sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (status != SQLITE_OK) {
        return statusFromSqlite(status);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return ERROR_SUCCESS;
}

// Takes the write lock at once (no later upgrade that could deadlock with another writer) and makes
// sure the tables exist.
LONG RegistryStore::beginWrite() {
    LONG status = openForWriting();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return statusFromSqlite(code);
    }
    inTransaction_ = true;
    code = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    return statusFromSqlite(code);
}

// Commits on success, rolls back otherwise; a failed commit is the call's failure.
LONG RegistryStore::finish(LONG status) {
    if (!inTransaction_) {
        return status;
    }
    inTransaction_ = false;
    if (status != ERROR_SUCCESS) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }
    const int code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return statusFromSqlite(code);
}

LONG RegistryStore::keyExists(std::int64_t key) {
    if (key == kRootKeyId) {
        return ERROR_SUCCESS;
    }
    Statement query(db_, "SELECT 1 FROM registry_keys WHERE id = ?1");
    if (query.status() != SQLITE_OK) {
        return statusFromSqlite(query.status());
    }
    query.bind(1, key);
    const int step = query.step();
    if (step == SQLITE_DONE) {
        return ERROR_KEY_DELETED;
    }
    return step == SQLITE_ROW ? ERROR_SUCCESS : statusFromSqlite(step);
}

LONG RegistryStore::lookupChild(std::int64_t parent, const RegistryName& name, std::int64_t& child) {
    Statement query(db_, "SELECT id FROM registry_keys WHERE parent = ?1 AND folded = ?2");
    if (query.status() != SQLITE_OK) {
        return statusFromSqlite(query.status());
    }
    query.bind(1, parent);
    query.bind(2, name.folded);
    const int step = query.step();
    if (step == SQLITE_DONE) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (step != SQLITE_ROW) {
        return statusFromSqlite(step);
    }
    child = query.integer(0);
    return ERROR_SUCCESS;
}

LONG RegistryStore::findKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key) {
    bool empty = false;
    LONG status = openForReading(empty);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (empty) {
        key = parent;
        return (parent == kRootKeyId && path.empty()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }
    if ((status = keyExists(parent)) != ERROR_SUCCESS) {
        return status;
    }
    std::int64_t current = parent;
    for (const RegistryName& name : path) {
        if ((status = lookupChild(current, name, current)) != ERROR_SUCCESS) {
            return status;
        }
    }
    key = current;
    return ERROR_SUCCESS;
}

LONG RegistryStore::createKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key,
                              bool& created) {
    created = false;
    LONG status = beginWrite();
    if (status == ERROR_SUCCESS) {
        status = keyExists(parent);
    }
    std::int64_t current = parent;
    for (std::size_t i = 0; status == ERROR_SUCCESS && i < path.size(); ++i) {
        status = lookupChild(current, path[i], current);
        if (status == ERROR_FILE_NOT_FOUND) {
            Statement insert(db_, "INSERT INTO registry_keys(parent, name, folded) VALUES(?1, ?2, ?3)");
            if (insert.status() != SQLITE_OK) {
                status = statusFromSqlite(insert.status());
                break;
            }
            insert.bind(1, current);
            insert.bind(2, path[i].spelling);
            insert.bind(3, path[i].folded);
            status = statusFromSqlite(insert.step());
            current = sqlite3_last_insert_rowid(db_);
            created = true;
        }
    }
    status = finish(status);
    if (status != ERROR_SUCCESS) {
        created = false;
        return status;
    }
    key = current;
    return ERROR_SUCCESS;
}

LONG RegistryStore::setValue(std::int64_t key, const RegistryName& name, DWORD type, const BYTE* data,
                             DWORD size) {
    LONG status = beginWrite();
    if (status == ERROR_SUCCESS) {
        status = keyExists(key);
    }
    if (status == ERROR_SUCCESS) {
        // An existing value keeps the spelling of its name and is replaced whole.
        Statement upsert(
            db_,
            "INSERT INTO registry_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        if (upsert.status() != SQLITE_OK) {
            status = statusFromSqlite(upsert.status());
        } else {
            upsert.bind(1, key);
            upsert.bind(2, name.spelling);
            upsert.bind(3, name.folded);
            upsert.bind(4, static_cast<std::int64_t>(type));
            upsert.bindBlob(5, data, size);
            status = statusFromSqlite(upsert.step());
        }
    }
    return finish(status);
}

LONG RegistryStore::queryValue(std::int64_t key, const RegistryName& name, RegistryValue& value) {
    bool empty = false;
    LONG status = openForReading(empty);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (empty) {
        return key == kRootKeyId ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    }
    Statement query(db_, "SELECT name, type, data FROM registry_values WHERE key = ?1 AND folded = ?2");
    if (query.status() != SQLITE_OK) {
        return statusFromSqlite(query.status());
    }
    query.bind(1, key);
    query.bind(2, name.folded);
    const int step = query.step();
    if (step == SQLITE_DONE) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (step != SQLITE_ROW) {
        return statusFromSqlite(step);
    }
    value.name = query.text(0);
    value.type = static_cast<DWORD>(query.integer(1));
    value.data = query.blob(2);
    return ERROR_SUCCESS;
}

LONG RegistryStore::enumKey(std::int64_t key, DWORD index, std::string& name) {
    bool empty = false;
    LONG status = openForReading(empty);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (empty) {
        return ERROR_NO_MORE_ITEMS;
    }
    Statement query(db_,
                    "SELECT name FROM registry_keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
    if (query.status() != SQLITE_OK) {
        return statusFromSqlite(query.status());
    }
    query.bind(1, key);
    query.bind(2, static_cast<std::int64_t>(index));
    const int step = query.step();
    if (step == SQLITE_DONE) {
        return ERROR_NO_MORE_ITEMS;
    }
    if (step != SQLITE_ROW) {
        return statusFromSqlite(step);
    }
    name = query.text(0);
    return ERROR_SUCCESS;
}

LONG RegistryStore::enumValue(std::int64_t key, DWORD index, RegistryValue& value) {
    bool empty = false;
    LONG status = openForReading(empty);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (empty) {
        return ERROR_NO_MORE_ITEMS;
    }
    // In the order the values were first set, as Windows lists them.
    Statement query(
        db_, "SELECT name, type, data FROM registry_values WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
    if (query.status() != SQLITE_OK) {
        return statusFromSqlite(query.status());
    }
    query.bind(1, key);
    query.bind(2, static_cast<std::int64_t>(index));
    const int step = query.step();
    if (step == SQLITE_DONE) {
        return ERROR_NO_MORE_ITEMS;
    }
    if (step != SQLITE_ROW) {
        return statusFromSqlite(step);
    }
    value.name = query.text(0);
    value.type = static_cast<DWORD>(query.integer(1));
    value.data = query.blob(2);
    return ERROR_SUCCESS;
}

}  // namespace win32layer
