// Shared pieces of the end-to-end tests: a working folder and a layer root per test, test
// pages, running the built tool and decoding the records it stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "tool_runner.h"

extern const char kPrinterName[];
extern const char kValueName[];
extern const char kDriverDataKey[];  // the key path that the tool writes for kPrinterName

// One AreaPoint record as read back from the stored bytes.
struct StoredRecord {
    std::string label;  // the UTF-16 label's units up to the first zero, as ASCII
    std::int32_t startX, startY, endX, endY;
    bool allZero;  // every one of the record's 80 bytes is zero
};

// Splits a stored value into its 80-byte records, reading every field as little-endian.
std::vector<StoredRecord> decodeRecords(const std::string& data);

// The standard output of an export run that stored `records` for an image of `size`.
std::string expectedExportOutput(cv::Size size, const std::vector<StoredRecord>& records);

// True when the record's rectangle contains `area`.
bool covers(const StoredRecord& record, const cv::Rect& area);

class EndToEndTest : public ::testing::Test {
protected:
    // Each test starts with the small dark-pixel networks in its own layer root.
    void SetUp() override;

    // Writes a white page with a black block for each area into the working folder.
    std::string writePage(const std::string& name, const std::vector<cv::Rect>& areas,
                          cv::Size size = cv::Size(640, 480));
    ToolRun runTool(const std::vector<std::string>& arguments,
                    ErrorStream errorStream = ErrorStream::Separate);
    ToolRun runExport(const std::string& image, ErrorStream errorStream = ErrorStream::Separate);
    std::string workFile(const std::string& name) const { return work_.path() + "/" + name; }
    const std::string& layerRoot() const { return root_.path(); }

private:
    TemporaryFolder work_;
    TemporaryFolder root_;
};
