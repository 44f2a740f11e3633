// Times the registry writes of one export run: for each of N records the tool opens the printer's
// driver-data key (creating it when absent), stores the whole 80*N-byte block (the first k records
// filled, the rest zero) and closes the key. Each run is a process of its own, as each tool run is,
// so the first write pays whatever opening the store costs.
//
//   registry_write_bench [--records 24,50] [--runs 5] [--dir /tmp]
//
// Prints the milliseconds per record of every run and their median.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "win32_api.h"

namespace {

const wchar_t kKeyPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Bench\\PrinterDriverData";
const REGSAM kKeyAccess = KEY_WRITE | KEY_WOW64_64KEY;
constexpr DWORD kRecordSize = 80;

// One write as the export mode makes it; false when any call fails.
bool writeBlock(const std::vector<BYTE>& block) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, kKeyAccess, &key) != ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, kKeyAccess,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG status =
        RegSetValueExW(key, L"Areas", 0, REG_BINARY, block.data(), static_cast<DWORD>(block.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// The N writes of one run; returns the elapsed milliseconds, or a negative number on a failed write.
double exportRun(int records) {
    std::vector<BYTE> block(kRecordSize * static_cast<std::size_t>(records), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < records; ++k) {
        std::memset(block.data() + kRecordSize * k, 0x40 + k % 64, kRecordSize);  // record k is built
        if (!writeBlock(block)) {
            return -1.0;
        }
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs one export run in a child process and returns its elapsed milliseconds (negative on failure).
double exportRunInChild(int records) {
    int channel[2];
    if (pipe(channel) != 0) {
        return -1.0;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const double ms = exportRun(records);
        const bool sent = write(channel[1], &ms, sizeof(ms)) == static_cast<ssize_t>(sizeof(ms));
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    double ms = -1.0;
    if (child < 0 || read(channel[0], &ms, sizeof(ms)) != static_cast<ssize_t>(sizeof(ms))) {
        ms = -1.0;
    }
    close(channel[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    return ms;
}

std::vector<int> parseCounts(const char* text) {
    std::vector<int> counts;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const int count = std::atoi(item.c_str());
        if (count > 0) {
            counts.push_back(count);
        }
    }
    return counts;
}

int usage() {
    std::fputs("usage: registry_write_bench [--records 24,50] [--runs 5] [--dir /tmp]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts = {24, 50};
    int runs = 5;
    std::string folder = "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const char* value = argv[++i];
        if (option == "--records") {
            counts = parseCounts(value);
        } else if (option == "--runs") {
            runs = std::atoi(value);
        } else if (option == "--dir") {
            folder = value;
        } else {
            return usage();
        }
    }
    if (counts.empty() || runs < 1) {
        return usage();
    }

    std::string pattern = folder + "/registry-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("registry_write_bench: cannot make a temporary folder");
        return 1;
    }
    setenv("WIN32_LAYER_ROOT", pattern.c_str(), 1);

    int failures = 0;
    for (int records : counts) {
        // The key and value exist from an earlier run, as on a printer that the tool has served before.
        failures += exportRunInChild(1) < 0;
        std::vector<double> perRecord;
        std::printf("%d records:", records);
        for (int run = 0; run < runs; ++run) {
            const double ms = exportRunInChild(records);
            if (ms < 0) {
                ++failures;
                std::printf(" failed");
                continue;
            }
            perRecord.push_back(ms / records);
            std::printf(" %.3f", ms / records);
        }
        std::sort(perRecord.begin(), perRecord.end());
        if (!perRecord.empty()) {
            std::printf("  -> median %.3f ms per record (%.1f ms per run)\n", perRecord[perRecord.size() / 2],
                        perRecord[perRecord.size() / 2] * records);
        } else {
            std::printf("\n");
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    if (failures > 0) {
        std::fprintf(stderr, "registry_write_bench: %d runs failed\n", failures);
        return 1;
    }
    return 0;
}
