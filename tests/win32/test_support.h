// Shared pieces of the Win32 layer tests: a temporary layer root and working folder, capture of the
// wide error stream, running a check in a child process without root's rights, and self-checking
// registry values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "win32_api.h"

namespace win32test {

std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool exists(const std::string& path);

// Each test gets a fresh layer root (WIN32_LAYER_ROOT) and a fresh working folder, which is also the
// current folder while the test runs. Both may be entered (not written) by an unprivileged user.
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string base_;  // the temporary folder holding both
    std::string root_;  // the layer root
    std::string work_;  // the working folder

private:
    std::string previousFolder_;
};

// Collects what is written to std::wcerr while it lives.
class WcerrCapture {
public:
    WcerrCapture() : previous_(std::wcerr.rdbuf(text_.rdbuf())) {}
    ~WcerrCapture() { std::wcerr.rdbuf(previous_); }
    std::wstring text() const { return text_.str(); }

private:
    std::wostringstream text_;
    std::wstreambuf* previous_;
};

// Runs `body` in a child process that has dropped root's rights (user and group "nobody"), so that
// file permissions apply as they do to ordinary users; when the tests do not run as root the body runs
// in a child just the same. Returns the text that the body returned.
std::string runUnprivileged(const std::function<std::string()>& body);

// A registry value that checks itself: its own length and seed at the front, then bytes that follow
// from the seed. A value mixed from two writes, or cut short, fails the check.
std::vector<unsigned char> patternValue(std::uint32_t seed, std::uint32_t length);
bool isPatternValue(const std::vector<unsigned char>& value, std::uint32_t* seed = nullptr);

// Reads a value of HKEY_LOCAL_MACHINE\<keyPath>; the status is the open's or the query's.
LONG readRegistryValue(const std::wstring& keyPath, const std::wstring& valueName,
                       std::vector<unsigned char>& data, DWORD* type = nullptr);

// Runs a command and returns its standard output; `exitCode` receives its exit status.
std::string runCommand(const std::string& command, int& exitCode);

}  // namespace win32test
