/*
 * Keeps one process-wide table that maps handle numbers to file or token objects, all guarded by a
 * single mutex. addObject hands out numbers from a counter that starts at 4 and grows by 4, so the
 * first handle is 4 and the next is 8. The counter is never moved back, so closing a handle frees
 * no number for reuse. findFile copies a file object out, while changeToken edits the stored token
 * in place under the lock. CloseHandle drops the entry and, for a file, closes its descriptor only
 * after the lock is released.
 */
#include "handles.h"

#include <map>
#include <mutex>
#include <unistd.h>
#include <variant>

namespace win32layer {

namespace {

using KernelObject = std::variant<FileObject, TokenObject>;

struct HandleTable {
    std::mutex lock;
    std::map<std::uintptr_t, KernelObject> objects;
    std::uintptr_t next = 4;  // multiples of four, as Windows hands them out
};

// The table is never destroyed, so handle calls made from other static destructors at exit still
// find it valid.
HandleTable& handleTable() {
    static HandleTable* table = new HandleTable;  // lives until the process ends
    return *table;
}

HANDLE addObject(KernelObject object) {
    HandleTable& table = handleTable();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

HANDLE addFileHandle(const FileObject& file) { return addObject(file); }

HANDLE addTokenHandle(const TokenObject& token) { return addObject(token); }

bool findFile(HANDLE handle, FileObject& file) {
    HandleTable& table = handleTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    // A handle that exists but holds a token counts as not found here, just like an unknown
    // number.
    if (found == table.objects.end() || !std::holds_alternative<FileObject>(found->second)) {
        return false;
    }
    // The caller gets a copy, so the descriptor in it is no longer usable once the handle is
    // closed.
    file = std::get<FileObject>(found->second);
    return true;
}

bool changeToken(HANDLE handle, const std::function<void(TokenObject&)>& change) {
    HandleTable& table = handleTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == table.objects.end() || !std::holds_alternative<TokenObject>(found->second)) {
        return false;
    }
    // `change` runs while the table's lock is held, so it must not call any other function of this
    // table.
    change(std::get<TokenObject>(found->second));
    return true;
}

}  // namespace win32layer

BOOL CloseHandle(HANDLE hObject) {
    // GetCurrentProcess returns -1 as a handle; it is not in the table and always closes with
    // success.
    if (hObject == GetCurrentProcess()) {
        return TRUE;  // the pseudo handle of the own process needs no closing
    }
    win32layer::HandleTable& table = win32layer::handleTable();
    int descriptor = -1;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(hObject));
        if (found == table.objects.end()) {
            // Closing the same handle twice ends here the second time.
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (std::holds_alternative<win32layer::FileObject>(found->second)) {
            descriptor = std::get<win32layer::FileObject>(found->second).descriptor;
        }
        table.objects.erase(found);
    }
    // Token entries leave the descriptor at -1. The close runs outside the lock, so a slow close
    // does not block other handle calls, and its result does not change the TRUE returned.
    if (descriptor >= 0) {
        close(descriptor);  // on Linux the descriptor is released even when close reports an error
    }
    return TRUE;
}
