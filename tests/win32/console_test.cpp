// Console routing: wide and narrow writes to one stream all arrive, in order, as UTF-8.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "test_support.h"
#include "win32_api.h"

namespace {

using win32test::LayerTest;

class Console : public LayerTest {};

TEST_F(Console, WideAndNarrowWritesKeepTheirOrder) {
    const std::string outPath = work_ + "/out.txt";
    const std::string errPath = work_ + "/err.txt";
    // Flushes every C stream before forking so that nothing still buffered is written by both
    // parent and child.
    std::fflush(nullptr);
    // The redirection and win32ConsoleInit happen only in the child, leaving the test runner's own
    // streams untouched.
    const pid_t child = fork();
    if (child == 0) {
        // A fresh process whose standard streams go to files, as when the tool's output is redirected.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            // The child exits with 1 when redirection fails, so the parent's exit-status check
            // fails instead of comparing empty files.
            _exit(1);
        }
        win32ConsoleInit();
        // Narrow and wide writes are mixed on one stream, several on a single line, so any
        // reordering between them shows up in the file.
        std::cout << "width: 640height:480" << std::endl;
        wprintf(L"\u6253\u5f00\u6587\u4ef6\u5931\u8d25\n");
        std::cout << "narrow ";
        std::wcout << L"wide \u00fc" << std::endl;
        // A code point above U+FFFF must come out as one 4-byte UTF-8 sequence.
        wprintf(L"%d-%ls\n", 42, L"\U0001F600");
        std::cout << "last" << std::endl;
        std::wcerr << L"Failed to open file: C://\u56fe.png, error: " << 2ul << std::endl;
        std::cerr << "Failed to save output_part_0.jpg" << std::endl;
        std::wcerr << L"File too large" << std::endl;
        // _exit does not flush stdio buffers, so everything is flushed explicitly first.
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must end through _exit(0); a crash or failed redirection fails here before the
    // file contents are checked.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<unsigned char> out = win32test::readBytes(outPath);
    const std::vector<unsigned char> err = win32test::readBytes(errPath);
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "width: 640height:480\n"
              "\xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB1\xE8\xB4\xA5\n"
              "narrow wide \xC3\xBC\n"
              "42-\xF0\x9F\x98\x80\n"
              "last\n");
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "Failed to open file: C://\xE5\x9B\xBE.png, error: 2\n"
              "Failed to save output_part_0.jpg\n"
              "File too large\n");
}

}  // namespace
