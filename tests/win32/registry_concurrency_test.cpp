// The registry store under killed writers and under many processes writing at once. Every value written
// checks itself (its length, its seed and bytes that follow from the seed), so a value that mixes two
// writes or is cut short is caught.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "printer_registry_export.h"
#include "test_support.h"
#include "win32_api.h"

namespace {

using win32test::LayerTest;

const wchar_t kKeyPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Stress\\PrinterDriverData";

class RegistryStress : public LayerTest {
protected:
    std::string integrityCheck() {
        sqlite3* db = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2((root_ + "/registry.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return result;
    }
};

// Writes `count` self-checking values (or forever when count is 0) under its own seeds; returns false
// as soon as a write fails. After each stored value one byte goes to `progress` when that is given.
bool writeValues(const wchar_t* valueName, std::uint32_t firstSeed, int count, std::uint32_t maxLength,
                 int progress = -1) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    std::mt19937 random(firstSeed);
    bool ok = true;
    for (int i = 0; ok && (count == 0 || i < count); ++i) {
        const std::uint32_t length = 8 + random() % maxLength;
        const std::vector<unsigned char> value =
            win32test::patternValue(firstSeed + static_cast<std::uint32_t>(i), length);
        ok = RegSetValueExW(key, valueName, 0, REG_BINARY, value.data(), length) == ERROR_SUCCESS;
        if (ok && progress >= 0) {
            ok = write(progress, "+", 1) == 1;
        }
    }
    RegCloseKey(key);
    return ok;
}

TEST_F(RegistryStress, KilledWriterLeavesTheOldOrTheNewValue) {
    ASSERT_TRUE(writeValues(L"Areas", 1, 1, 1000));
    std::mt19937 random(20261214);
    std::uint32_t lastSeed = 1;
    int changes = 0;
    int midTransaction = 0;
    const int kKills = 40;
    for (int round = 0; round < kKills; ++round) {
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        std::fflush(nullptr);
        const pid_t writer = fork();
        if (writer == 0) {
            close(progress[0]);
            writeValues(L"Areas", 1000000u * static_cast<std::uint32_t>(round + 1), 0, 100000, progress[1]);
            _exit(0);
        }
        close(progress[1]);
        // Once the writer has stored its first value, it is killed at a random moment of the writes
        // that follow.
        char done = 0;
        ASSERT_EQ(read(progress[0], &done, 1), 1);
        usleep(random() % 20000);
        kill(writer, SIGKILL);
        close(progress[0]);
        int status = 0;
        waitpid(writer, &status, 0);
        // The journal is kept between writes with a cleared header; a header that is not clear means
        // the kill came in the middle of a write.
        const std::vector<unsigned char> journal = win32test::readBytes(root_ + "/registry.sqlite3-journal");
        midTransaction +=
            std::any_of(journal.begin(), journal.begin() + std::min<std::size_t>(journal.size(), 28),
                        [](unsigned char byte) { return byte != 0; });

        std::vector<unsigned char> value;
        ASSERT_EQ(win32test::readRegistryValue(kKeyPath, L"Areas", value), ERROR_SUCCESS)
            << "round " << round;
        std::uint32_t seed = 0;
        ASSERT_TRUE(win32test::isPatternValue(value, &seed))
            << "round " << round << ", " << value.size() << " bytes";
        changes += seed != lastSeed;
        lastSeed = seed;
    }
    EXPECT_EQ(integrityCheck(), "ok");
    std::printf(
        "killed %d writers, %d of them in the middle of a write; the value changed between %d kills\n",
        kKills, midTransaction, changes);
    EXPECT_EQ(changes, kKills);  // each writer got at least one value in before it was killed
}

TEST_F(RegistryStress, ManyProcessesWritingAtOnceLeaveWellFormedValues) {
    const int kWriters = 8;
    const std::uint32_t kWritesEach = 20;
    const int kReaders = 2;
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            const std::wstring own = L"Writer" + std::to_wstring(w);
            const std::uint32_t seed = 1000u * static_cast<std::uint32_t>(w + 1);
            // Each write as the tool makes it: a process of its own storing a whole value.
            std::mt19937 random(seed);
            bool ok = true;
            for (std::uint32_t i = 0; ok && i < kWritesEach; ++i) {
                const std::vector<unsigned char> shared =
                    win32test::patternValue(seed + 500u + i, 8 + random() % 20000);
                const std::vector<unsigned char> mine =
                    win32test::patternValue(seed + i, 8 + random() % 20000);
                ok = writePrinterDriverData(L"Stress", L"Shared", shared.data(),
                                            static_cast<DWORD>(shared.size())) &&
                     writePrinterDriverData(L"Stress", own.c_str(), mine.data(),
                                            static_cast<DWORD>(mine.size()));
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (int r = 0; r < kReaders; ++r) {
        const pid_t child = fork();
        if (child == 0) {
            int bad = 0;
            for (int i = 0; i < 100; ++i) {
                std::vector<unsigned char> value;
                const LONG status = win32test::readRegistryValue(kKeyPath, L"Shared", value);
                bad += status == ERROR_SUCCESS ? !win32test::isPatternValue(value)
                                               : (status != ERROR_FILE_NOT_FOUND);  // not written yet
            }
            _exit(bad == 0 ? 0 : 2);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }

    std::vector<unsigned char> value;
    ASSERT_EQ(win32test::readRegistryValue(kKeyPath, L"Shared", value), ERROR_SUCCESS);
    EXPECT_TRUE(win32test::isPatternValue(value));
    for (int w = 0; w < kWriters; ++w) {
        std::uint32_t seed = 0;
        ASSERT_EQ(win32test::readRegistryValue(kKeyPath, L"Writer" + std::to_wstring(w), value),
                  ERROR_SUCCESS);
        ASSERT_TRUE(win32test::isPatternValue(value, &seed));
        EXPECT_EQ(seed,
                  1000u * static_cast<std::uint32_t>(w + 1) + kWritesEach - 1);  // each writer's last value
    }
    EXPECT_EQ(integrityCheck(), "ok");
    std::printf("%d writers x %u x 2 values and %d readers x 100 reads: all well-formed\n", kWriters,
                kWritesEach, kReaders);
}

}  // namespace
