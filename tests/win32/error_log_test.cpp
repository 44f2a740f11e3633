// logLastError: "LastError.txt" byte for byte (GBK labels, CR LF line ends, the message's own CR LF
// stored as CR CR LF), appending, and silence when the log cannot be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "error_log.h"
#include "test_support.h"
#include "win32_api.h"

namespace {

using win32test::LayerTest;

// These labels are compared as raw bytes, exactly as logLastError must write them.
const std::string kCodeLabel = "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB: ";
const std::string kDescriptionLabel = "\xB4\xED\xCE\xF3\xC3\xE8\xCA\xF6: ";
const std::string kNoDescription = "\xCE\xDE\xB7\xA8\xBB\xF1\xC8\xA1\xB4\xED\xCE\xF3\xC3\xE8\xCA\xF6\r\n";
const std::string kSeparator = "------------------------\r\n";

// Builds the expected bytes of one entry. Take "Access is denied.", whose system text ends in CR
// LF: its LF becomes CR LF, giving CR CR LF, and the blank line that follows is written as CR LF.
std::string entry(const std::string& code, const std::string& message) {
    return kCodeLabel + code + "\r\n" + kDescriptionLabel + message + "\r\r\n\r\n" + kSeparator;
}

class ErrorLog : public LayerTest {
protected:
    // The log is looked for under work_, where the relative name LastError.txt ends up during
    // these tests.
    std::string logBytes() {
        const std::vector<unsigned char> bytes = win32test::readBytes(work_ + "/LastError.txt");
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(ErrorLog, EntriesAreStoredByteForByte) {
    struct Case {
        DWORD code;
        std::string bytes;
    };
    const Case cases[] = {
        {0, entry("0", "The operation completed successfully.")},
        {2, entry("2", "The system cannot find the file specified.")},
        {1300, entry("1300", "Not all privileges or groups referenced are assigned to the caller.")},
        {0xE0000001u,
         kCodeLabel + "3758096385\r\n" + kNoDescription + kSeparator},  // no text; never negative
    };
    for (const Case& c : cases) {
        // Each case starts without a log, so the file holds exactly that one entry.
        std::remove((work_ + "/LastError.txt").c_str());
        SetLastError(c.code);
        logLastError();
        EXPECT_EQ(logBytes(), c.bytes) << c.code;
    }
}

TEST_F(ErrorLog, AppendsAfterWhatIsThere) {
    // The earlier bytes include a bare LF, which must stay as it is: appending adds entries
    // without rewriting what is already there.
    win32test::writeBytes(work_ + "/LastError.txt", std::string("earlier\r\nlines\n"));
    SetLastError(5);
    logLastError();
    SetLastError(123);
    logLastError();
    EXPECT_EQ(logBytes(),
              "earlier\r\nlines\n" + entry("5", "Access is denied.") +
                  entry("123", "The filename, directory name, or volume label syntax is incorrect."));
}

TEST_F(ErrorLog, LogThatCannotBeOpenedChangesNothingAndSaysNothing) {
    // With a directory at the log's path, the open fails.
    ASSERT_EQ(mkdir((work_ + "/LastError.txt").c_str(), 0755), 0);  // a folder in the file's place
    // wcerr, stdout and stderr are captured separately, so any message on any of them is caught.
    win32test::WcerrCapture wideErrors;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SetLastError(5);
    logLastError();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(wideErrors.text(), L"");
    // The last error must still be 5 afterwards, even though logLastError's own open failed.
    EXPECT_EQ(GetLastError(), 5u);

    // A working folder that the user may not write: no file appears.
    const std::string result = win32test::runUnprivileged([this] {
        if (chdir((base_ + "/root").c_str()) != 0) {
            return std::string("no chdir");
        }
        SetLastError(2);
        logLastError();
        // The lambda reports through its returned string: "0" means no log file appeared, while
        // "1" or "no chdir" fail the check below.
        return std::to_string(win32test::exists(base_ + "/root/LastError.txt"));
    });
    EXPECT_EQ(result, "0");
}

TEST(TextModeFile, LineFeedsBecomeCarriageReturnLineFeed) {
    char pattern[] = "/tmp/text-mode-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/t.txt";
    {
        // Every LF written becomes CR LF, whether it comes from operator<<, std::endl or write();
        // a CR already present is kept.
        TextModeOutputFile file(path.c_str(), std::ios_base::app);
        ASSERT_TRUE(file.is_open());
        file << "a\nb\r\n" << 12u << std::endl;
        file.write("\n\n", 2);
        file.close();
        // fail() stays false after close, so the final flush succeeded.
        EXPECT_FALSE(file.fail());
    }
    {
        TextModeOutputFile again(path.c_str(), std::ios_base::app);
        again << "c\n";
    }
    const std::vector<unsigned char> bytes = win32test::readBytes(path);
    // Trace: "a\n" gives "a\r\n", "b\r\n" gives "b\r\r\n", 12 plus endl gives "12\r\n", the two
    // written LFs give "\r\n\r\n", and the reopened append adds "c\r\n".
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a\r\nb\r\r\n12\r\n\r\n\r\nc\r\n");
    std::remove(path.c_str());
    rmdir(pattern);
}

}  // namespace
