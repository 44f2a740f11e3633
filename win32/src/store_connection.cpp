#include "store_connection.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "paths.h"

namespace win32layer {

namespace {

// Long enough for many processes writing at once to take their turns.
constexpr int kBusyTimeoutMs = 20000;

// Every commit is synced to disk before it returns (FULL). The journal file is kept between
// transactions and only its header is cleared at commit (PERSIST): creating and deleting it on
// every write costs a folder sync and two metadata changes each time. A header that is not clear
// marks a write that did not finish, and the next opener rolls it back as before.
const char* const kConnectionSettings = "PRAGMA journal_mode = PERSIST; PRAGMA synchronous = FULL;";

// Connections inherited from the parent process: a forked child must neither use nor close them
// (closing would disturb the parent's locks), so they are kept here, untouched, until the child ends.
void abandon(sqlite3* db) {
    static std::mutex lock;
    static std::vector<sqlite3*>* abandoned = new std::vector<sqlite3*>;  // lives until the process ends
    std::lock_guard<std::mutex> guard(lock);
    abandoned->push_back(db);
}

}  // namespace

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

bool StoreConnection::FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && mode == other.mode && owner == other.owner &&
           group == other.group && process == other.process && user == other.user;
}

StoreConnection::~StoreConnection() { close(); }

bool StoreConnection::currentIdentity(FileIdentity& identity) const {
    struct stat info;
    if (stat(file_.c_str(), &info) != 0) {
        return false;
    }
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.mode = info.st_mode;
    identity.owner = info.st_uid;
    identity.group = info.st_gid;
    identity.process = getpid();
    identity.user = geteuid();
    return true;
}

void StoreConnection::close() {
    if (db_ == nullptr) {
        return;
    }
    if (opened_.process != getpid()) {
        abandon(db_);
    } else {
        for (auto& entry : statements_) {
            sqlite3_finalize(entry.second);
        }
        sqlite3_close_v2(db_);
    }
    statements_.clear();
    db_ = nullptr;
    readOnly_ = false;
    tablesExist = false;
    opened_ = FileIdentity();
}

LONG StoreConnection::open(int flags) {
    const int status = sqlite3_open_v2(file_.c_str(), &db_, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (status != SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return statusFromSqlite(status);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    readOnly_ = (flags & SQLITE_OPEN_READONLY) != 0;
    opened_.process = getpid();  // so that close() knows the connection is this process's own
    if (!readOnly_) {
        const int settings = sqlite3_exec(db_, kConnectionSettings, nullptr, nullptr, nullptr);
        if (settings != SQLITE_OK) {
            close();
            return statusFromSqlite(settings);
        }
    }
    return ERROR_SUCCESS;
}

LONG StoreConnection::openForReading(bool& missing) {
    missing = false;
    FileIdentity now;
    if (!currentIdentity(now)) {
        close();
        missing = true;  // no store yet: no key below the root exists
        return ERROR_SUCCESS;
    }
    if (db_ != nullptr && now == opened_) {
        return ERROR_SUCCESS;
    }
    close();
    // The identity is taken before the open: if the file is replaced in between, the next call sees
    // a different file and opens again, never the other way round.
    LONG status = open(SQLITE_OPEN_READWRITE);
    if (status != ERROR_SUCCESS) {
        status = open(SQLITE_OPEN_READONLY);
    }
    if (status == ERROR_SUCCESS) {
        opened_ = now;
    }
    return status;
}

LONG StoreConnection::openForWriting() {
    FileIdentity now;
    const bool exists = currentIdentity(now);
    if (db_ != nullptr && !readOnly_ && exists && now == opened_) {
        return ERROR_SUCCESS;
    }
    close();
    const std::size_t slash = file_.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !createFolders(file_.substr(0, slash))) {
        return ERROR_ACCESS_DENIED;
    }
    const LONG status = open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // A store created just now is known by its identity after the open; should that fail, the
    // identity stays unknown and the next call simply opens again.
    if (exists || currentIdentity(now)) {
        opened_ = now;
    }
    return ERROR_SUCCESS;
}

int StoreConnection::statement(const char* sql, sqlite3_stmt*& prepared) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        prepared = found->second;
        return SQLITE_OK;
    }
    prepared = nullptr;
    const int status = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    if (status != SQLITE_OK) {
        sqlite3_finalize(prepared);
        prepared = nullptr;
        return status;
    }
    statements_.emplace(sql, prepared);
    return SQLITE_OK;
}

}  // namespace win32layer
