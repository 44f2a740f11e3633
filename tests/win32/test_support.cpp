/*
 * Gives the Win32 layer tests raw file reading and writing, a per-test fixture, a way to run a
 * check without root's rights, self-checking registry values, and shell command capture.
 * LayerTest::SetUp builds a temporary base with "root" and "work" folders, points WIN32_LAYER_ROOT
 * at the root and enters the working folder. TearDown undoes these steps in reverse order.
 * runUnprivileged forks, and the child's returned text reaches the parent through a pipe.
 * patternValue and isPatternValue share one layout: length and seed, each little-endian, in the
 * first eight bytes.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace win32test {

namespace {

// The user and group id the forked child takes in runUnprivileged when the tests run as root.
constexpr uid_t kNobody = 65534;

}  // namespace

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A path that cannot be opened yields an empty vector, because the iterator over a failed
    // stream already equals the end iterator.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // Truncating keeps a shorter new content from leaving the old file's tail behind.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    writeBytes(path, std::string(bytes.begin(), bytes.end()));
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void LayerTest::SetUp() {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/win32-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ + "/root";
    work_ = base_ + "/work";
    // mkdtemp creates the folder with mode 0700; 0755 lets the child of runUnprivileged enter it.
    ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
    setenv("WIN32_LAYER_ROOT", root_.c_str(), 1);
    // Saved before the chdir so TearDown can go back; if an ASSERT above ends SetUp early, this
    // stays empty and TearDown skips the chdir.
    previousFolder_ = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(work_.c_str()), 0);
}

void LayerTest::TearDown() {
    if (!previousFolder_.empty()) {
        EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
    }
    unsetenv("WIN32_LAYER_ROOT");
    std::error_code ignored;
    // The error_code overload does not throw, and by now the process has left the folder being
    // removed.
    std::filesystem::remove_all(base_, ignored);
}

std::string runUnprivileged(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) {
        return "pipe failed";
    }
    // Flushing every stdio stream before fork keeps buffered output from being written by both
    // processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Groups and gid are changed while still root, since once setuid succeeds the process may
        // no longer change them; exit code 3 makes the parent return "child failed".
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(3);
        }
        const std::string result = body();
        std::size_t written = 0;
        while (written < result.size()) {
            // write may take only part of the text, so the loop resumes at the first byte not yet
            // written.
            const ssize_t n = write(channel[1], result.data() + written, result.size() - written);
            if (n <= 0) {
                _exit(4);
            }
            written += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    // Closing the parent's write end lets read see end of file once the child exits; otherwise the
    // loop below would never end.
    close(channel[1]);
    std::string result;
    char chunk[4096];
    ssize_t n;
    // The pipe is drained before waitpid, so a child whose text exceeds the pipe's capacity is not
    // left blocked in write.
    while ((n = read(channel[0], chunk, sizeof(chunk))) > 0) {
        result.append(chunk, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    return result;
}

std::vector<unsigned char> patternValue(std::uint32_t seed, std::uint32_t length) {
    std::vector<unsigned char> value(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        if (i < 4) {
            // Bytes 0 to 3 hold the length, bytes 4 to 7 the seed. For seed 1 and length 10 the
            // value starts 10,0,0,0,1,0,0,0, and bytes 8 and 9 come from the formula below. A
            // length under 8 keeps only part of this header.
            value[i] = static_cast<unsigned char>(length >> (8 * i));
        } else if (i < 8) {
            value[i] = static_cast<unsigned char>(seed >> (8 * (i - 4)));
        } else {
            value[i] = static_cast<unsigned char>((seed * 2654435761u + i * 40503u) >> 13);
        }
    }
    return value;
}

bool isPatternValue(const std::vector<unsigned char>& value, std::uint32_t* seed) {
    if (value.size() < 8) {
        return false;
    }
    std::uint32_t length = 0;
    std::uint32_t valueSeed = 0;
    for (int i = 0; i < 4; ++i) {
        length |= static_cast<std::uint32_t>(value[i]) << (8 * i);
        valueSeed |= static_cast<std::uint32_t>(value[4 + i]) << (8 * i);
    }
    // Rebuilding the whole value from its header detects a changed byte anywhere, as well as a
    // stored length that differs from the real size.
    if (length != value.size() || patternValue(valueSeed, length) != value) {
        return false;
    }
    if (seed != nullptr) {
        *seed = valueSeed;
    }
    return true;
}

LONG readRegistryValue(const std::wstring& keyPath, const std::wstring& valueName,
                       std::vector<unsigned char>& data, DWORD* type) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    DWORD size = 0;
    // The first query passes no buffer and only learns the size.
    status = RegQueryValueExW(key, valueName.c_str(), nullptr, type, nullptr, &size);
    // If the value grew after the size was read, ERROR_MORE_DATA updates size and the read is
    // tried again. Any other failure leaves the loop and is returned as it stands.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.resize(size);
        status = RegQueryValueExW(key, valueName.c_str(), nullptr, type, data.data(), &size);
        if (status == ERROR_SUCCESS) {
            // Shrinks the vector to the size actually returned, for a value that became shorter.
            data.resize(size);
            break;
        }
    }
    RegCloseKey(key);
    return status;
}

std::string runCommand(const std::string& command, int& exitCode) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        exitCode = -1;
        return output;
    }
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        output.append(chunk, n);
    }
    const int status = pclose(pipe);
    // pclose returns a wait status; a command ended by a signal, or a failing pclose, gives -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

}  // namespace win32test
