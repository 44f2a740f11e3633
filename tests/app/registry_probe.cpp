/*
 * Reads and alters the registry store, an SQLite file under the layer root, by opening it
 * directly. Each public function opens its own connection through Database and closes it on
 * return, so tables and triggers it creates stay in the file for later calls. readStoredValues
 * rebuilds each value's key path by walking parent links. recordValueWrites and refuseValueWrites
 * install triggers on registry_values. recordedValueWrites reads the table that recordValueWrites
 * creates, so it must be called after it.
 */
#include "registry_probe.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace {

// Owns one connection for its lifetime; copying is deleted so only one destructor closes the
// handle.
class Database {
public:
    explicit Database(const std::string& layerRoot) {
        // The open flags carry no create flag, so a missing file is reported here with its own
        // message rather than being created.
        const std::string file = layerRoot + "/registry.sqlite3";
        if (!std::filesystem::exists(file)) {
            throw std::runtime_error("no registry store at " + file);
        }
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // sqlite3_open_v2 may hand back a handle even when it fails, so the handle is closed
            // before throwing.
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + file);
        }
        // A lock held by another process is waited on for up to 20000 ms instead of failing at
        // once with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 20000);
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs every semicolon-separated statement in `sql`; on the first failure the message is
    // copied, freed, and thrown together with the SQL text.
    void execute(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "unknown error";
            sqlite3_free(message);
            throw std::runtime_error(std::string(sql) + ": " + text);
        }
    }

    // Runs a query and hands each row's columns to `onRow`.
    template <typename OnRow>
    void query(const char* sql, OnRow onRow) {
        // Length -1 means the SQL is read up to its terminating NUL; the loop ends at the first
        // step result that is not a row.
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db_));
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            onRow(statement);
        }
        sqlite3_finalize(statement);
    }

private:
    sqlite3* db_ = nullptr;
};

// A NULL column gives an empty string.
std::string textColumn(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Copies exactly `size` bytes, so embedded zero bytes survive; a NULL or zero-length blob gives an
// empty string.
std::string blobColumn(sqlite3_stmt* statement, int column) {
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : "";
}

}  // namespace

std::vector<StoredValue> readStoredValues(const std::string& layerRoot) {
    // Checked here so a missing store gives an empty list, where the Database constructor would
    // throw.
    if (!std::filesystem::exists(layerRoot + "/registry.sqlite3")) {
        return {};
    }
    Database db(layerRoot);
    std::vector<StoredValue> values;
    // The key path is built by walking from the value's key up to the root key (id 0).
    db.query(
        "WITH RECURSIVE chain(value_rowid, id, path) AS ("
        "  SELECT v.rowid, k.parent, k.name FROM registry_values v JOIN registry_keys k ON k.id = v.key"
        "  UNION ALL"
        "  SELECT c.value_rowid, k.parent, k.name || '\\' || c.path FROM chain c JOIN registry_keys k ON "
        "k.id = c.id)"
        " SELECT c.path, v.name, v.type, v.data FROM chain c JOIN registry_values v ON v.rowid = "
        "c.value_rowid"
        " WHERE c.id = 0 ORDER BY c.path, v.name",
        [&](sqlite3_stmt* row) {
            // Only the chain row that reached id 0 is joined. For a value under key Sub, whose
            // parent Soft has parent 0, the rows are Sub then Soft\Sub, so the path is Soft\Sub. A
            // value whose chain never reaches 0 gives no row. Columns arrive as path, name, type,
            // data, sorted by path and then name.
            values.push_back(
                {textColumn(row, 0), textColumn(row, 1), sqlite3_column_int(row, 2), blobColumn(row, 3)});
        });
    return values;
}

// IF NOT EXISTS makes repeated calls harmless; each insert or update on registry_values appends
// NEW.data, and AUTOINCREMENT seq keeps the order of those writes.
void recordValueWrites(const std::string& layerRoot) {
    Database db(layerRoot);
    db.execute(
        "CREATE TABLE IF NOT EXISTS test_value_writes(seq INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB);"
        "CREATE TRIGGER IF NOT EXISTS test_record_insert AFTER INSERT ON registry_values"
        " BEGIN INSERT INTO test_value_writes(data) VALUES(NEW.data); END;"
        "CREATE TRIGGER IF NOT EXISTS test_record_update AFTER UPDATE ON registry_values"
        " BEGIN INSERT INTO test_value_writes(data) VALUES(NEW.data); END;");
}

// Throws if recordValueWrites was never called, because preparing the query fails without the
// table.
std::vector<std::string> recordedValueWrites(const std::string& layerRoot) {
    Database db(layerRoot);
    std::vector<std::string> writes;
    db.query("SELECT data FROM test_value_writes ORDER BY seq",
             [&](sqlite3_stmt* row) { writes.push_back(blobColumn(row, 0)); });
    return writes;
}

// BEFORE triggers that RAISE(ABORT) make each insert or update statement fail and roll back that
// statement's changes; no function removes them.
void refuseValueWrites(const std::string& layerRoot) {
    Database db(layerRoot);
    db.execute(
        "CREATE TRIGGER IF NOT EXISTS test_refuse_insert BEFORE INSERT ON registry_values"
        " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
        "CREATE TRIGGER IF NOT EXISTS test_refuse_update BEFORE UPDATE ON registry_values"
        " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
}
