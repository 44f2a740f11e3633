// The built tool run as a process, with small networks that turn every dark block of a test
// page into one text area.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "end_to_end_fixture.h"
#include "registry_probe.h"
#include "test_networks.h"

namespace {

// Every area fits the default 640 x 480 page and is wider than it is tall, which the crop-mode
// test relies on.
const cv::Rect kOneArea(100, 200, 300, 40);
const std::vector<cv::Rect> kThreeAreas = {{80, 60, 480, 30}, {120, 210, 300, 30}, {60, 360, 200, 40}};

std::size_t countLinesEqualTo(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = splitLines(text);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Builds the label format that buildAreaPoint writes, from the decoded coordinates.
std::string labelOf(const StoredRecord& r) {
    return "[" + std::to_string(r.startX) + "," + std::to_string(r.startY) + "]-[" + std::to_string(r.endX) +
           "," + std::to_string(r.endY) + "]";
}

// The single value that the runs of a test stored, checked for its place and type.
std::string storedAreaValue(const std::string& layerRoot) {
    // Expects exactly one value over all runs of the test, and returns an empty string when there
    // is none so that callers decode zero records.
    const std::vector<StoredValue> values = readStoredValues(layerRoot);
    EXPECT_EQ(values.size(), 1u);
    if (values.empty()) return "";
    EXPECT_EQ(values[0].keyPath, kDriverDataKey);
    EXPECT_EQ(values[0].name, kValueName);
    EXPECT_EQ(values[0].type, 3) << "REG_BINARY";
    return values[0].data;
}

TEST_F(EndToEndTest, WrongArgumentCountsDoNothing) {
    const std::string page = writePage("page.png", {kOneArea});
    // Export takes three arguments and crop mode four, so counts of 0, 1, 2 and 5 must end quietly
    // with status 0, writing nothing.
    const std::vector<std::vector<std::string>> argumentLists = {
        {}, {page}, {page, kPrinterName}, {page, kPrinterName, kValueName, "x", "y"}};
    for (const std::vector<std::string>& arguments : argumentLists) {
        SCOPED_TRACE(std::to_string(arguments.size()) + " arguments");
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(listFiles(workFile("")), std::vector<std::string>{"page.png"});
    EXPECT_TRUE(readStoredValues(layerRoot()).empty());
}

TEST_F(EndToEndTest, ExportStoresOneRecordPerArea) {
    // A path outside ASCII reaches the file system unchanged.
    const std::string page = writePage(u8"seite 页.png", {kOneArea});
    const ToolRun run = runExport(page);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::vector<StoredRecord> records = decodeRecords(storedAreaValue(layerRoot()));
    ASSERT_EQ(records.size(), 1u);
    // The detector decides the exact coordinates, so the expected output is built from the decoded
    // records, and covers checks that they enclose the black block.
    EXPECT_EQ(run.out, expectedExportOutput(cv::Size(640, 480), records));
    EXPECT_TRUE(covers(records[0], kOneArea));
    EXPECT_EQ(records[0].label, labelOf(records[0]));
    // A successful run leaves no error log.
    EXPECT_FALSE(fileExists(workFile("LastError.txt")));
}

TEST_F(EndToEndTest, EachWriteHoldsTheRecordsBuiltSoFar) {
    ASSERT_EQ(runExport(writePage("one.png", {kOneArea})).exitStatus, 0);
    // Recording starts after the first run, so only the writes of the second run are captured.
    recordValueWrites(layerRoot());

    const ToolRun run = runExport(writePage("three.png", kThreeAreas));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::string finalValue = storedAreaValue(layerRoot());
    const std::vector<StoredRecord> records = decodeRecords(finalValue);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(run.out, expectedExportOutput(cv::Size(640, 480), records));
    for (const cv::Rect& area : kThreeAreas) {
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const StoredRecord& r) { return covers(r, area); }),
                  1);
    }

    // The k-th write stores records 0 to k-1 as built and the rest all zero.
    const std::vector<std::string> writes = recordedValueWrites(layerRoot());
    // One write per record: three records give three writes.
    ASSERT_EQ(writes.size(), 3u);
    for (std::size_t k = 1; k <= writes.size(); ++k) {
        SCOPED_TRACE("write " + std::to_string(k));
        // Every write has the full size of three records, 240 bytes.
        ASSERT_EQ(writes[k - 1].size(), 240u);
        EXPECT_EQ(writes[k - 1].compare(0, 80 * k, finalValue, 0, 80 * k), 0);
        // Example: write 2 matches the final value in bytes 0 to 159 and is zero from byte 160 to
        // 239.
        EXPECT_EQ(writes[k - 1].find_first_not_of('\0', 80 * k), std::string::npos);
    }
}

TEST_F(EndToEndTest, PageWithoutTextLeavesTheValueAsItWas) {
    ASSERT_EQ(runExport(writePage("one.png", {kOneArea})).exitStatus, 0);
    const std::string before = storedAreaValue(layerRoot());
    recordValueWrites(layerRoot());

    const ToolRun run = runExport(writePage("blank.png", {}));
    EXPECT_EQ(run.exitStatus, 0);
    // Without text the size and progress lines are still printed, but no value is written.
    EXPECT_EQ(run.out, expectedExportOutput(cv::Size(640, 480), {}));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(recordedValueWrites(layerRoot()).empty());
    EXPECT_EQ(storedAreaValue(layerRoot()), before);
}

TEST_F(EndToEndTest, RefusedWritesAreReportedOncePerRecord) {
    ASSERT_EQ(runExport(writePage("one.png", {kOneArea})).exitStatus, 0);
    const std::string before = storedAreaValue(layerRoot());
    refuseValueWrites(layerRoot());

    // Merging the streams keeps each failure report in order between the record lines.
    const ToolRun run = runExport(writePage("three.png", kThreeAreas), ErrorStream::MergedIntoOutput);
    EXPECT_EQ(run.exitStatus, 0);

    // Each group of four record lines is followed by its write's failure report.
    const std::vector<std::string> lines = splitLines(run.out);
    // Five header lines (the size and four progress lines), then five per record: four coordinate
    // lines and one failure line.
    ASSERT_EQ(lines.size(), 5u + 3u * 5u) << run.out;
    for (int record = 0; record < 3; ++record) {
        const std::size_t first = 5 + 5 * record;
        SCOPED_TRACE("record " + std::to_string(record));
        EXPECT_EQ(lines[first].rfind("pAreaPoint[i].StartPoint.x: ", 0), 0u);
        EXPECT_EQ(lines[first + 3].rfind("pAreaPoint[i].EndPoint.y: ", 0), 0u);
        EXPECT_EQ(lines[first + 4].rfind("Failed to write registry value. Error: ", 0), 0u)
            << lines[first + 4];
    }
    // One separator per failed write; the expected line keeps its trailing carriage return.
    EXPECT_EQ(countLinesEqualTo(readFile(workFile("LastError.txt")), "------------------------\r"), 3u);
    // The refused writes leave the value from the first run in place.
    EXPECT_EQ(storedAreaValue(layerRoot()), before);
}

struct UnreadableImageCase {
    const char* name;
    bool exportMode;
    bool fileExists;  // a file that is there but does not decode
};

TEST_F(EndToEndTest, UnreadableImageEndsTheRunBeforeAnythingElse) {
    const UnreadableImageCase cases[] = {
        {"export, missing file", true, false},
        {"crop, missing file", false, false},
        {"export, not an image", true, true},
        {"crop, not an image", false, true},
    };
    for (const UnreadableImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = workFile(c.fileExists ? "notes.png" : "missing.png");
        if (c.fileExists) {
            std::ofstream(image) << "not an image\n";
        }
        const ToolRun run = c.exportMode ? runExport(image) : runTool({image, "a", "b", "c"});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        const std::string expectedErr =
            c.fileExists ? "Cannot open image\n"
                         : "Failed to open file: " + image + ", error: 2\nCannot open image\n";
        EXPECT_EQ(run.err, expectedErr);
        // Removing the file gives the next case an empty folder, and the check below shows that
        // the tool created nothing.
        std::filesystem::remove(image);
        EXPECT_TRUE(listFiles(workFile("")).empty());
        EXPECT_TRUE(readStoredValues(layerRoot()).empty());
    }
}

TEST_F(EndToEndTest, MissingNetworkFileEndsTheRunWhereItIsOpened) {
    const std::string page = writePage("page.png", {kOneArea});
    // The progress lines that come before the failure, for each missing file in loading order.
    const char* const linesBefore[4] = {"11111\n", "11111\n2222\n", "11111\n2222\n", "11111\n2222\n3333\n"};
    const std::string failureLine = u8"打开文件失败\n";
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(kNetworkFileNames[missing]);
        // All networks are rewritten on each pass, so exactly one file is missing at a time.
        writeDarkPixelNetworks(layerRoot());
        std::filesystem::remove(layerRoot() + "/C/NV-K31/" + kNetworkFileNames[missing]);

        const ToolRun exportRun = runExport(page);
        EXPECT_EQ(exportRun.exitStatus, 1);
        // The second and third files are opened between the same two progress lines, so they share
        // the same prefix.
        EXPECT_EQ(exportRun.out, "width: 640height:480\n" + std::string(linesBefore[missing]) + failureLine);
        // The message gives the path in the tool's own form, not the layer-root path that was
        // removed.
        EXPECT_EQ(exportRun.err,
                  std::string("Cannot open network file C://NV-K31//") + kNetworkFileNames[missing] + "\n");

        const ToolRun cropRun = runTool({page, "a", "b", "c"});
        EXPECT_EQ(cropRun.exitStatus, 1);
        // In crop mode the failure line is the only output.
        EXPECT_EQ(cropRun.out, failureLine);
        EXPECT_EQ(listFiles(workFile("")), std::vector<std::string>{"page.png"});
        EXPECT_TRUE(readStoredValues(layerRoot()).empty());
    }
}

TEST_F(EndToEndTest, CropModeSavesTheImageAndOneCropPerArea) {
    const std::string page = writePage("page.png", kThreeAreas);
    // A leftover file with a higher index shows that the tool neither clears nor overwrites
    // outputs it does not produce.
    std::ofstream(workFile("output_part_7.jpg")) << "from an earlier run";

    // Four arguments select crop mode; their values are not used.
    const ToolRun run = runTool({page, "unused", "also unused", "x"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "Saved: output_part_0.jpg\nSaved: output_part_1.jpg\nSaved: output_part_2.jpg\n");
    EXPECT_EQ(run.err, "");

    // The whole page is saved at its own size next to the crops.
    const cv::Mat saved = cv::imread(workFile("yuanitu.jpg"));
    EXPECT_EQ(saved.size(), cv::Size(640, 480));
    for (int i = 0; i < 3; ++i) {
        const cv::Mat crop = cv::imread(workFile("output_part_" + std::to_string(i) + ".jpg"));
        EXPECT_FALSE(crop.empty()) << i;
        EXPECT_GT(crop.cols, crop.rows) << i;  // every area of this page is wide
    }
    EXPECT_EQ(readFile(workFile("output_part_7.jpg")), "from an earlier run");
    EXPECT_TRUE(readStoredValues(layerRoot()).empty());
}

TEST_F(EndToEndTest, CropModeReportsACropThatCannotBeSavedAndGoesOn) {
    const std::string page = writePage("page.png", kThreeAreas);
    // Folders in the way of two of the files: the image's save fails silently, a crop's is reported.
    std::filesystem::create_directory(workFile("yuanitu.jpg"));
    std::filesystem::create_directory(workFile("output_part_1.jpg"));

    const ToolRun run = runTool({page, "a", "b", "c"});
    EXPECT_EQ(run.exitStatus, 0);
    // Numbering keeps each area's index, so part 2 keeps its name after part 1 fails.
    EXPECT_EQ(run.out, "Saved: output_part_0.jpg\nSaved: output_part_2.jpg\n");
    EXPECT_EQ(run.err, "Failed to save output_part_1.jpg\n");
}

TEST_F(EndToEndTest, CropModeTurnsATallAreaAQuarterTurn) {
    const cv::Rect tall(300, 100, 24, 240);
    const cv::Rect wide(40, 40, 200, 30);
    const std::string page = writePage("page.png", {tall, wide});

    // The export mode on the same page tells where the detector put the two areas.
    const ToolRun exportRun = runExport(page);
    ASSERT_EQ(exportRun.exitStatus, 0) << exportRun.err;
    const std::vector<StoredRecord> records = decodeRecords(storedAreaValue(layerRoot()));
    // Records and crop files are matched by index, assuming both modes list the areas in the same
    // order.
    ASSERT_EQ(records.size(), 2u);

    const ToolRun run = runTool({page, "a", "b", "c"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("area " + std::to_string(i));
        const StoredRecord& r = records[i];
        const cv::Mat crop = cv::imread(workFile("output_part_" + std::to_string(i) + ".jpg"));
        ASSERT_FALSE(crop.empty());
        const int boxWidth = r.endX - r.startX;
        const int boxHeight = r.endY - r.startY;
        // Both crops come out wide: the tall one with its sides exchanged.
        const bool isTall = covers(r, tall);
        EXPECT_EQ(isTall, boxHeight > boxWidth);
        // A tolerance of two pixels allows for small differences between the box and the crop.
        EXPECT_NEAR(crop.cols, isTall ? boxHeight : boxWidth, 2);
        EXPECT_NEAR(crop.rows, isTall ? boxWidth : boxHeight, 2);
    }
}

TEST_F(EndToEndTest, CropModeWithoutTextSavesOnlyTheImage) {
    const std::string page = writePage("blank.png", {});
    const ToolRun run = runTool({page, "a", "b", "c"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Without text only the page image is saved, and nothing is printed.
    EXPECT_EQ(listFiles(workFile("")), (std::vector<std::string>{"blank.png", "yuanitu.jpg"}));
}

}  // namespace
