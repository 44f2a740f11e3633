/*
 * Implements the registry store on one kept SQLite connection. Each public call takes the store's
 * mutex, runs its private work, and passes the status through settle(). Reads go through
 * openForReading, which reports a missing file or missing tables as an empty store and creates
 * nothing. Writes go through beginWrite, which takes the write lock and creates the tables, and
 * then through finish(), which commits or rolls back. Every statement runs through a Query, which
 * borrows the connection's cached prepared statement and resets it when the Query goes out of
 * scope. A path is resolved one name at a time, by parent id and folded name.
 */
#include "registry_store.h"

#include <sqlite3.h>

#include <map>
#include <memory>

namespace win32layer {

namespace {

// Keys are unique by folded name under one parent, so two spellings that fold alike name the same
// key. Values are keyed by (key, folded) for the same reason, and that pair is the conflict target
// of kUpsertValue. No statement here inserts a row for the root id; keyExists answers for it
// without a query.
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

// IMMEDIATE takes the reserved lock at BEGIN itself, while plain BEGIN takes no lock until its
// first read.
const char* const kBeginWrite = "BEGIN IMMEDIATE";
const char* const kBeginRead = "BEGIN";
const char* const kCommit = "COMMIT";
// Only the values table is checked. kSchema creates both tables in one exec inside a write
// transaction that commits whole or not at all, so finding this one is taken to mean both are
// there.
const char* const kTablesExist = "SELECT count(*) FROM sqlite_master WHERE name = 'registry_values'";
const char* const kKeyById = "SELECT 1 FROM registry_keys WHERE id = ?1";
const char* const kChildKey = "SELECT id FROM registry_keys WHERE parent = ?1 AND folded = ?2";
const char* const kInsertKey = "INSERT INTO registry_keys(parent, name, folded) VALUES(?1, ?2, ?3)";
// An existing value keeps the spelling of its name and is replaced whole.
const char* const kUpsertValue =
    "INSERT INTO registry_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data";
const char* const kValueByName =
    "SELECT name, type, data FROM registry_values WHERE key = ?1 AND folded = ?2";
// Each index is a separate query: index 2 skips the first two subkeys in folded order and returns
// the third.
const char* const kSubkeyByIndex =
    "SELECT name FROM registry_keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2";
// In the order the values were first set, as Windows lists them.
const char* const kValueByIndex =
    "SELECT name, type, data FROM registry_values WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2";

// One use of a connection's prepared statement. Resetting it at the end of the use ends the read
// that it holds, so a kept connection does not keep other processes' writers waiting.
class Query {
public:
    // On failure statement_ stays null, so callers check status() before binding or stepping.
    Query(StoreConnection& connection, const char* sql) { status_ = connection.statement(sql, statement_); }
    // Runs on every exit path, including early returns, so no caller has to reset statements by
    // hand.
    ~Query() {
        if (statement_ != nullptr) {
            sqlite3_reset(statement_);
            // Cleared bindings keep the next use of this cached statement from seeing this use's
            // parameters.
            sqlite3_clear_bindings(statement_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    int status() const { return status_; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, and the explicit length keeps any embedded
        // zero bytes.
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
        // A NULL column gives an empty string. column_text is called before column_bytes, so the
        // byte count is that of the UTF-8 text just fetched.
        return text == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(text),
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    std::vector<unsigned char> blob(int column) {
        const unsigned char* data =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        // SQLite returns a null pointer for a zero-length blob, which gives an empty vector here.
        return data == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(data, data + size);
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    int status_;
};

// A value row's columns: name, type, data.
void readValueRow(Query& row, RegistryValue& value) {
    value.name = row.text(0);
    value.type = static_cast<DWORD>(row.integer(1));
    value.data = row.blob(2);
}

// Runs a statement that returns no rows.
int execute(StoreConnection& connection, const char* sql) {
    Query query(connection, sql);
    if (query.status() != SQLITE_OK) {
        return query.status();
    }
    const int step = query.step();
    // A step that yields a row returns SQLITE_ROW unchanged, and statusFromSqlite also maps that
    // to success.
    return step == SQLITE_DONE ? SQLITE_OK : step;
}

// The result is ignored, because the caller already holds the status it will report.
void rollback(sqlite3* db) { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }

}  // namespace

RegistryStore& RegistryStore::forFile(const std::string& file) {
    // Function-local statics: the mutex guards the map. Map entries are never erased and map nodes
    // do not move, so every returned reference stays valid.
    static std::mutex lock;
    // Lives until the process ends: a registry call may come from any static destructor.
    static auto* stores = new std::map<std::string, std::unique_ptr<RegistryStore>>;
    std::lock_guard<std::mutex> guard(lock);
    // operator[] adds an empty pointer for a file not seen before, and the store is then made
    // below.
    std::unique_ptr<RegistryStore>& store = (*stores)[file];
    if (!store) {
        store.reset(new RegistryStore(file));
    }
    return *store;
}

// Answers about the store's contents leave the connection as it is; any other failure closes it, so
// that the next call starts from a fresh open and reports what that finds.
LONG RegistryStore::settle(LONG status) {
    // For example, ERROR_BUSY after the busy timeout closes the connection, while
    // ERROR_FILE_NOT_FOUND for a missing value keeps it.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_KEY_DELETED &&
        status != ERROR_NO_MORE_ITEMS) {
        connection_.close();
    }
    return status;
}

// Extends StoreConnection's check: a file that exists but has no values table is also reported as
// empty. The count runs at most once per connection, because a positive answer is cached in
// tablesExist.
LONG RegistryStore::openForReading(bool& empty) {
    LONG status = connection_.openForReading(empty);
    if (status != ERROR_SUCCESS || empty || connection_.tablesExist) {
        return status;
    }
    Query schema(connection_, kTablesExist);
    if (schema.status() != SQLITE_OK) {
        return statusFromSqlite(schema.status());
    }
    const int step = schema.step();
    if (step != SQLITE_ROW) {
        return statusFromSqlite(step);
    }
    // A count of 0 means the file holds no tables yet, for example one whose first write never
    // committed.
    empty = schema.integer(0) == 0;
    connection_.tablesExist = !empty;
    return ERROR_SUCCESS;
}

// Takes the write lock at once (no later upgrade that could deadlock with another writer) and, on a
// connection that has not seen them yet, makes sure the tables exist.
LONG RegistryStore::beginWrite() {
    LONG status = connection_.openForWriting();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    int code = execute(connection_, kBeginWrite);
    if (code != SQLITE_OK) {
        return statusFromSqlite(code);
    }
    // Set as soon as BEGIN succeeds, so that finish() rolls back even if the schema exec below
    // fails.
    inTransaction_ = true;
    if (!connection_.tablesExist) {
        code = sqlite3_exec(connection_.db(), kSchema, nullptr, nullptr, nullptr);
    }
    // code is still SQLITE_OK when the tables were already known. tablesExist is set only in
    // finish(), after the commit, because a rolled-back schema leaves no tables.
    return statusFromSqlite(code);
}

// Commits on success, rolls back otherwise; a failed commit is the call's failure.
LONG RegistryStore::finish(LONG status) {
    // If beginWrite failed before BEGIN, no transaction was opened, and the status passes through
    // unchanged.
    if (!inTransaction_) {
        return status;
    }
    inTransaction_ = false;
    if (status != ERROR_SUCCESS) {
        rollback(connection_.db());
        return status;
    }
    const int code = execute(connection_, kCommit);
    if (code != SQLITE_OK) {
        rollback(connection_.db());
        return statusFromSqlite(code);
    }
    // Reached after a write that committed its schema, or after a read transaction that
    // openForReading allowed only when the tables were found.
    connection_.tablesExist = true;
    return ERROR_SUCCESS;
}

LONG RegistryStore::keyExists(std::int64_t key) {
    // The root has no row of its own and always exists.
    if (key == kRootKeyId) {
        return ERROR_SUCCESS;
    }
    Query query(connection_, kKeyById);
    if (query.status() != SQLITE_OK) {
        return statusFromSqlite(query.status());
    }
    query.bind(1, key);
    const int step = query.step();
    if (step == SQLITE_DONE) {
        // An id with no row is reported as deleted; ERROR_FILE_NOT_FOUND is kept for names that
        // are not found.
        return ERROR_KEY_DELETED;
    }
    return step == SQLITE_ROW ? ERROR_SUCCESS : statusFromSqlite(step);
}

LONG RegistryStore::lookupChild(std::int64_t parent, const RegistryName& name, std::int64_t& child) {
    Query query(connection_, kChildKey);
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
    // child is written only here, so on failure the caller's current id is left as it was.
    child = query.integer(0);
    return ERROR_SUCCESS;
}

LONG RegistryStore::lookUpKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key) {
    bool empty = false;
    LONG status = openForReading(empty);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (empty) {
        key = parent;
        // An empty store holds only the root. Parent 0 with an empty path succeeds, while parent 0
        // with the path {"Software"}, or any other parent id, is not found.
        return (parent == kRootKeyId && path.empty()) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }
    // One read transaction for the whole path: one lock instead of one per key name.
    const int code = execute(connection_, kBeginRead);
    if (code != SQLITE_OK) {
        return statusFromSqlite(code);
    }
    inTransaction_ = true;
    std::int64_t current = parent;
    status = keyExists(parent);
    for (std::size_t i = 0; status == ERROR_SUCCESS && i < path.size(); ++i) {
        // The loop stops at the first failure. For A\B\C with no B, it ends after B with
        // ERROR_FILE_NOT_FOUND.
        status = lookupChild(current, path[i], current);
    }
    // A status of success commits the read transaction, which ends its shared lock; any other
    // status rolls it back.
    status = finish(status);
    if (status == ERROR_SUCCESS) {
        key = current;
    }
    return status;
}

// Runs in one write transaction and inserts each missing name under the last key that was found or
// made. When only A exists, asking for A\B\C inserts B under A and then C under B, and all the
// inserts commit together or none do.
LONG RegistryStore::makeKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key,
                            bool& created) {
    created = false;
    LONG status = beginWrite();
    if (status == ERROR_SUCCESS) {
        status = keyExists(parent);
    }
    std::int64_t current = parent;
    for (std::size_t i = 0; status == ERROR_SUCCESS && i < path.size(); ++i) {
        // When the name is not found, current still holds the parent, which is the parent the
        // insert below needs.
        status = lookupChild(current, path[i], current);
        if (status == ERROR_FILE_NOT_FOUND) {
            Query insert(connection_, kInsertKey);
            if (insert.status() != SQLITE_OK) {
                status = statusFromSqlite(insert.status());
                break;
            }
            insert.bind(1, current);
            // The spelling is stored for listing; only the folded form is compared.
            insert.bind(2, path[i].spelling);
            insert.bind(3, path[i].folded);
            status = statusFromSqlite(insert.step());
            // The new row's id becomes the parent for the next name in the path.
            current = sqlite3_last_insert_rowid(connection_.db());
            created = true;
        }
    }
    status = finish(status);
    if (status != ERROR_SUCCESS) {
        // After a rollback no key was made, so created must not stay true.
        created = false;
        return status;
    }
    key = current;
    return ERROR_SUCCESS;
}

LONG RegistryStore::storeValue(std::int64_t key, const RegistryName& name, DWORD type, const BYTE* data,
                               DWORD size) {
    LONG status = beginWrite();
    if (status == ERROR_SUCCESS) {
        // The existence check runs inside the write transaction, so it and the upsert see the same
        // rows.
        status = keyExists(key);
    }
    if (status == ERROR_SUCCESS) {
        Query upsert(connection_, kUpsertValue);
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

LONG RegistryStore::fetchValue(std::int64_t key, const RegistryName& name, RegistryValue& value) {
    bool empty = false;
    LONG status = openForReading(empty);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (empty) {
        // An empty store has no values: at the root a value is missing, and any other key id
        // cannot exist, which matches what keyExists would report.
        return key == kRootKeyId ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    }
    Query query(connection_, kValueByName);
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
    readValueRow(query, value);
    return ERROR_SUCCESS;
}

// Reads the row at `index` of a key's subkeys or values (sql orders them and takes ?1 = key,
// ?2 = index); read() takes the row's columns.
template <typename Read>
LONG RegistryStore::readRowAt(const char* sql, std::int64_t key, DWORD index, Read read) {
    bool empty = false;
    LONG status = openForReading(empty);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (empty) {
        // With no store there is nothing to list, at any index.
        return ERROR_NO_MORE_ITEMS;
    }
    Query query(connection_, sql);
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
    // read copies the columns while the row is current, before the Query's destructor resets the
    // statement.
    read(query);
    return ERROR_SUCCESS;
}

LONG RegistryStore::fetchSubkeyName(std::int64_t key, DWORD index, std::string& name) {
    return readRowAt(kSubkeyByIndex, key, index, [&name](Query& row) { name = row.text(0); });
}

LONG RegistryStore::fetchValueAt(std::int64_t key, DWORD index, RegistryValue& value) {
    return readRowAt(kValueByIndex, key, index, [&value](Query& row) { readValueRow(row, value); });
}

LONG RegistryStore::findKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key) {
    // lock_ serialises threads, because connection_ and inTransaction_ are shared by all calls on
    // this store.
    std::lock_guard<std::mutex> guard(lock_);
    return settle(lookUpKey(parent, path, key));
}

LONG RegistryStore::createKey(std::int64_t parent, const std::vector<RegistryName>& path, std::int64_t& key,
                              bool& created) {
    std::lock_guard<std::mutex> guard(lock_);
    return settle(makeKey(parent, path, key, created));
}

LONG RegistryStore::setValue(std::int64_t key, const RegistryName& name, DWORD type, const BYTE* data,
                             DWORD size) {
    std::lock_guard<std::mutex> guard(lock_);
    return settle(storeValue(key, name, type, data, size));
}

LONG RegistryStore::queryValue(std::int64_t key, const RegistryName& name, RegistryValue& value) {
    std::lock_guard<std::mutex> guard(lock_);
    return settle(fetchValue(key, name, value));
}

LONG RegistryStore::enumKey(std::int64_t key, DWORD index, std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return settle(fetchSubkeyName(key, index, name));
}

LONG RegistryStore::enumValue(std::int64_t key, DWORD index, RegistryValue& value) {
    std::lock_guard<std::mutex> guard(lock_);
    return settle(fetchValueAt(key, index, value));
}

}  // namespace win32layer
