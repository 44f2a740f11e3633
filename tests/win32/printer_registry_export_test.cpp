// writePrinterDriverData: where the value goes, the console lines and log entries of each failure,
// and what the store holds afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "printer_registry_export.h"
#include "test_support.h"
#include "win32_api.h"

namespace {

using win32test::LayerTest;

// Registry path under HKEY_LOCAL_MACHINE that each test extends with a printer name. The trailing
// backslash lets a test write kPrinters + name + L"\\PrinterDriverData".
const std::wstring kPrinters = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
// The labels are kept as raw narrow bytes. They are compared byte for byte with the log file, so
// no text conversion happens on either side.
const std::string kCodeLabel = "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB: ";
const std::string kDescriptionLabel = "\xB4\xED\xCE\xF3\xC3\xE8\xCA\xF6: ";
const std::string kSeparator = "------------------------\r\n";

// Builds the exact bytes that one failure adds to LastError.txt: the code label and the decimal
// code, then the description label and the message, then "\r\r\n\r\n" and the separator. For
// example, logEntry(5, "x") yields the code label, "5\r\n", the description label, "x\r\r\n\r\n"
// and then the separator line.
std::string logEntry(DWORD code, const std::string& message) {
    return kCodeLabel + std::to_string(code) + "\r\n" + kDescriptionLabel + message + "\r\r\n\r\n" +
           kSeparator;
}

// Builds count records of 80 bytes each, all set to fill; records(3, 0x5A) is 240 bytes of 0x5A.
// Each count gives a different length, so a leftover tail from a longer earlier value would show.
std::vector<unsigned char> records(std::size_t count, unsigned char fill) {
    return std::vector<unsigned char>(80 * count, fill);
}

// Fixture on LayerTest. Its root_ directory holds registry.sqlite3 and its work_ directory
// receives LastError.txt.
class PrinterRegistryExport : public LayerTest {
protected:
    // Calls the export and returns its std::wcerr text.
    std::wstring write(const std::wstring& printer, const std::wstring& value,
                       const std::vector<unsigned char>& data, bool& stored) {
        // The capture is created before the call and read while it is still alive. This way only
        // this call's wcerr output is returned.
        win32test::WcerrCapture errors;
        stored = writePrinterDriverData(printer.c_str(), value.c_str(), data.data(),
                                        static_cast<DWORD>(data.size()));
        return errors.text();
    }
    // Returns the log file as raw bytes, so that the "\r\r\n" sequences in logEntry are compared
    // exactly.
    std::string logBytes() {
        const std::vector<unsigned char> bytes = win32test::readBytes(work_ + "/LastError.txt");
        return std::string(bytes.begin(), bytes.end());
    }
};

// A printer name with non-ASCII characters must round-trip. The value lands under
// Printers\<name>\PrinterDriverData as REG_BINARY, wcerr stays empty and no log file is created.
TEST_F(PrinterRegistryExport, StoresTheValueUnderThePrintersDriverDataKey) {
    bool stored = false;
    const std::vector<unsigned char> data = records(3, 0x5A);
    EXPECT_EQ(write(L"NV-K31 \u6253\u5370\u673a", L"TextAreas", data, stored), L"");
    EXPECT_TRUE(stored);
    std::vector<unsigned char> back;
    DWORD type = 0;
    ASSERT_EQ(win32test::readRegistryValue(kPrinters + L"NV-K31 \u6253\u5370\u673a\\PrinterDriverData",
                                           L"TextAreas", back, &type),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(back, data);
    EXPECT_FALSE(win32test::exists(work_ + "/LastError.txt"));

    // Users read it back with win32reg.
    int exitCode = -1;
    // A separate win32reg process, run against the same root, must find the key from its narrow
    // spelling; --raw makes it print the stored bytes unformatted.
    const std::string raw =
        win32test::runCommand("WIN32_LAYER_ROOT='" + root_ +
                                  "' " WIN32REG_PATH
                                  " get 'HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"
                                  "NV-K31 \xE6\x89\x93\xE5\x8D\xB0\xE6\x9C\xBA\\PrinterDriverData' "
                                  "TextAreas --raw",
                              exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(std::vector<unsigned char>(raw.begin(), raw.end()), data);
}

// The printer key is created as Office and then written through as office. The value is read back
// under Office, so the export reuses the existing key whatever the case of the name.
TEST_F(PrinterRegistryExport, ExistingPrinterKeyGetsItsDriverDataSubkey) {
    HKEY printer = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kPrinters + L"Office").c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &printer, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(printer);
    bool stored = false;
    EXPECT_EQ(write(L"office", L"Areas", records(1, 1), stored), L"");
    EXPECT_TRUE(stored);
    std::vector<unsigned char> back;
    EXPECT_EQ(win32test::readRegistryValue(kPrinters + L"Office\\PrinterDriverData", L"Areas", back),
              ERROR_SUCCESS);
    EXPECT_EQ(back, records(1, 1));
}

// The writes are 80, 320 and then 160 bytes. After each one only its own bytes may remain, so no
// tail of the longer 320-byte value survives the last write.
TEST_F(PrinterRegistryExport, EachWriteReplacesTheWholeValue) {
    const std::vector<std::vector<unsigned char>> writes = {records(1, 1), records(4, 2), records(2, 3)};
    for (const std::vector<unsigned char>& data : writes) {
        bool stored = false;
        EXPECT_EQ(write(L"P", L"Areas", data, stored), L"");
        EXPECT_TRUE(stored);
        std::vector<unsigned char> back;
        ASSERT_EQ(win32test::readRegistryValue(kPrinters + L"P\\PrinterDriverData", L"Areas", back),
                  ERROR_SUCCESS);
        EXPECT_EQ(back, data);
    }
}

// Each case prepares one failure. The test then checks the wcerr line, that the call returned
// false, and that the log holds exactly one entry.
TEST_F(PrinterRegistryExport, FailuresAreReportedAndLogged) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::wstring printer;
        std::wstring line;
        std::string log;
    };
    // In the first case, prepare sets the last error to 87, and the log shows 87 while the console
    // line shows 123. The console reports the call's status, the log the thread's last error.
    const Case cases[] = {
        {"backslash in the printer name", [] { SetLastError(87); }, L"Office\\..\\Other",
         L"Failed to open printer registry key. Error: 123\n", logEntry(87, "The parameter is incorrect.")},
        // The registry calls report their status; the log records the thread's last error, which the
        // privilege step left at 0 for a process that holds the privilege.
        {"store that cannot be written", [this] { mkdir((root_ + "/registry.sqlite3").c_str(), 0755); }, L"P",
         L"Failed to open printer registry key. Error: 5\n",
         logEntry(0, "The operation completed successfully.")},
    };
    for (const Case& c : cases) {
        // The log file is removed before each case, so the comparison sees only that case's entry.
        std::remove((work_ + "/LastError.txt").c_str());
        c.prepare();
        // stored starts as true, so a false afterwards proves that the call wrote it.
        bool stored = true;
        EXPECT_EQ(write(c.printer, L"Areas", records(1, 9), stored), c.line) << c.what;
        EXPECT_FALSE(stored) << c.what;
        EXPECT_EQ(logBytes(), c.log) << c.what;
        // Only the backslash case checks that no store exists, because the other case made
        // registry.sqlite3 a folder itself.
        if (c.printer.find(L'\\') != std::wstring::npos) {
            // The refused name touched nothing: not even the store was created.
            EXPECT_FALSE(win32test::exists(root_ + "/registry.sqlite3"));
        }
    }
}

TEST_F(PrinterRegistryExport, ValueThatCannotBeStoredIsReportedAndTheOldOneKept) {
    bool stored = false;
    ASSERT_EQ(write(L"P", L"Areas", records(2, 7), stored), L"");
    ASSERT_TRUE(stored);
    // An ordinary user may open the key (the store is readable) but not write the store.
    ASSERT_EQ(chmod(work_.c_str(), 0777), 0);
    // The lambda's string comes back from the child: stored prints as 0 or 1, followed by the
    // wcerr text converted to UTF-8.
    const std::string result = win32test::runUnprivileged([] {
        win32test::WcerrCapture errors;
        const std::vector<unsigned char> data(80, 1);
        const bool stored = writePrinterDriverData(L"P", L"Areas", data.data(), 80);
        return std::to_string(stored) + " " + win32Utf8FromWide(errors.text());
    });
    EXPECT_EQ(result, "0 Failed to write registry value. Error: 5\n");
    // Such a process cannot hold the backup privilege; that is the last error the log records.
    EXPECT_EQ(logBytes(),
              logEntry(1300, "Not all privileges or groups referenced are assigned to the caller."));
    // The 160-byte value from the first write must still be there after the refused write.
    std::vector<unsigned char> back;
    ASSERT_EQ(win32test::readRegistryValue(kPrinters + L"P\\PrinterDriverData", L"Areas", back),
              ERROR_SUCCESS);
    EXPECT_EQ(back, records(2, 7));
}

}  // namespace
