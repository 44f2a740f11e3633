// One SQLite connection to a registry store file, kept open from its first use to the end of the
// process so that each registry call does not pay for opening the file, reading its schema and
// preparing its statements again. Before each use it makes sure that it still stands for what a
// fresh open would give: the same process (a forked child opens its own), the same effective user,
// and the same file at the path with the same owner and permissions. Otherwise it opens the file
// anew, so a kept connection never writes to a removed or replaced store, nor keeps rights that the
// file or the process no longer has.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "win32_api.h"

struct sqlite3;
struct sqlite3_stmt;

namespace win32layer {

// The Win32 status for an SQLite result code: 5 for a store that cannot be opened or written, 170 for
// one that stayed locked, 1016 for other failures of the store.
LONG statusFromSqlite(int code);

class StoreConnection {
public:
    explicit StoreConnection(std::string file) : file_(std::move(file)) {}
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // Makes the connection ready for reading. Creates nothing: with no store file it returns
    // ERROR_SUCCESS and sets `missing`, and no connection is open.
    LONG openForReading(bool& missing);
    // Makes the connection ready for writing, creating the store's folder and file when absent.
    LONG openForWriting();
    // Closes the connection, so that the next call opens the file anew. Used after any failure.
    void close();

    sqlite3* db() const { return db_; }
    // The connection's prepared statement for `sql`, prepared on first use. `sql` must be a string
    // literal: its address is the statement's key.
    int statement(const char* sql, sqlite3_stmt*& prepared);

    // Whether the store's tables are known to exist on this connection (found, or created by a write
    // that committed); forgotten whenever the connection is closed.
    bool tablesExist = false;

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        pid_t process = 0;
        uid_t user = 0;
        bool operator==(const FileIdentity& other) const;
    };

    // false when no file is at the path.
    bool currentIdentity(FileIdentity& identity) const;
    LONG open(int flags);

    std::string file_;
    sqlite3* db_ = nullptr;
    bool readOnly_ = false;  // opened with SQLITE_OPEN_READONLY, so a write needs a new connection
    FileIdentity opened_;
    std::map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace win32layer
