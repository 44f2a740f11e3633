// The store's connection is kept between registry calls. It must never stand for a store that is no
// longer there, nor keep rights that the file no longer grants, and threads of one process share it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "win32_api.h"

namespace {

using win32test::LayerTest;

const wchar_t kKeyPath[] = L"SYSTEM\\Kept";

LONG setValue(const wchar_t* name, const std::vector<unsigned char>& data) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                  nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
    }
    return status;
}

// The value as another process (win32reg) reads it.
std::string readInOtherProcess(const std::string& root) {
    int exitCode = -1;
    return win32test::runCommand(
        "WIN32_LAYER_ROOT='" + root + "' " WIN32REG_PATH " get 'SYSTEM\\Kept' V 2>&1", exitCode);
}

using RegistryConnection = LayerTest;

TEST_F(RegistryConnection, RemovedOrReplacedStoreIsOpenedAnew) {
    const std::string store = root_ + "/registry.sqlite3";
    ASSERT_EQ(setValue(L"V", {1}), ERROR_SUCCESS);

    // Removed: the key is gone for this process too, and the next write makes a store that others see.
    ASSERT_EQ(std::remove(store.c_str()), 0);
    std::remove((store + "-journal").c_str());
    std::vector<unsigned char> data;
    EXPECT_EQ(win32test::readRegistryValue(kKeyPath, L"V", data), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(win32test::exists(store));
    ASSERT_EQ(setValue(L"V", {2}), ERROR_SUCCESS);
    EXPECT_EQ(readInOtherProcess(root_), "02\n");

    // Replaced by an older copy: this process reads the copy and writes into it.
    const std::vector<unsigned char> copy = win32test::readBytes(store);
    ASSERT_EQ(setValue(L"V", {3}), ERROR_SUCCESS);
    win32test::writeBytes(store + ".new", copy);
    ASSERT_EQ(std::rename((store + ".new").c_str(), store.c_str()), 0);
    ASSERT_EQ(win32test::readRegistryValue(kKeyPath, L"V", data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::vector<unsigned char>{2});
    ASSERT_EQ(setValue(L"V", {4}), ERROR_SUCCESS);
    EXPECT_EQ(readInOtherProcess(root_), "04\n");
}

TEST_F(RegistryConnection, StoreThatTurnsReadOnlyRefusesWritesUntilItIsWritableAgain) {
    // The file's permissions only bind an ordinary user, so the writes run as one, on a store of its own.
    const std::string ownRoot = base_ + "/own-root";
    ASSERT_EQ(mkdir(ownRoot.c_str(), 0777), 0);
    ASSERT_EQ(chmod(ownRoot.c_str(), 0777), 0);
    const std::string result = win32test::runUnprivileged([ownRoot] {
        setenv("WIN32_LAYER_ROOT", ownRoot.c_str(), 1);
        const std::string store = ownRoot + "/registry.sqlite3";
        std::string outcome = std::to_string(setValue(L"V", {1}));
        chmod(store.c_str(), 0444);
        outcome += " " + std::to_string(setValue(L"V", {2}));
        chmod(store.c_str(), 0644);
        outcome += " " + std::to_string(setValue(L"V", {3}));
        std::vector<unsigned char> data;
        outcome += " " + std::to_string(win32test::readRegistryValue(kKeyPath, L"V", data));
        return outcome + " " +
               (data.size() == 1 ? std::to_string(data[0]) : "size " + std::to_string(data.size()));
    });
    EXPECT_EQ(result, "0 5 0 0 3");
}

TEST_F(RegistryConnection, ThreadsOfOneProcessTakeTurns) {
    const int kThreads = 4;
    const std::uint32_t kWritesEach = 25;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::wstring own = L"Thread" + std::to_wstring(t);
            const std::uint32_t seed = 1000u * static_cast<std::uint32_t>(t + 1);
            for (std::uint32_t i = 0; i < kWritesEach; ++i) {
                failures[t] += setValue(L"Shared", win32test::patternValue(seed + 500u + i, 100 + 37 * i)) !=
                               ERROR_SUCCESS;
                failures[t] +=
                    setValue(own.c_str(), win32test::patternValue(seed + i, 50 + 11 * i)) != ERROR_SUCCESS;
                std::vector<unsigned char> shared;
                failures[t] += win32test::readRegistryValue(kKeyPath, L"Shared", shared) != ERROR_SUCCESS ||
                               !win32test::isPatternValue(shared);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        std::vector<unsigned char> value;
        std::uint32_t seed = 0;
        ASSERT_EQ(win32test::readRegistryValue(kKeyPath, L"Thread" + std::to_wstring(t), value),
                  ERROR_SUCCESS);
        ASSERT_TRUE(win32test::isPatternValue(value, &seed));
        EXPECT_EQ(seed, 1000u * static_cast<std::uint32_t>(t + 1) + kWritesEach - 1);
    }
}

}  // namespace
