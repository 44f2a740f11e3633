// The built tool with the trained networks from models/ on a bundled page made by the project.
// Left out of sanitizer builds (TESTS_SKIP_SLOW): a full-size pass takes a while there.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "end_to_end_fixture.h"
#include "registry_probe.h"
#include "test_networks.h"

namespace {

class TrainedNetworkTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (!copyTrainedNetworks(std::string(SOURCE_DIR) + "/models", layerRoot())) {
            GTEST_SKIP() << "the trained network files are not in models/ yet";
        }
    }
};

// Share of the page's dark pixels that lie inside at least one stored rectangle.
double inkCoverage(const cv::Mat& grey, const std::vector<StoredRecord>& records) {
    cv::Mat covered(grey.size(), CV_8UC1, cv::Scalar(0));
    for (const StoredRecord& r : records) {
        covered(cv::Rect(r.startX, r.startY, r.endX - r.startX + 1, r.endY - r.startY + 1)).setTo(255);
    }
    const cv::Mat ink = grey < 128;
    const double inkPixels = cv::countNonZero(ink);
    return inkPixels == 0 ? 0.0 : cv::countNonZero(ink & covered) / inkPixels;
}

TEST_F(TrainedNetworkTest, FindsTheTextLinesOfTheSampleLetter) {
    const std::string page = std::string(SOURCE_DIR) + "/samples/pages/letter-150.png";
    const cv::Mat grey = cv::imread(page, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(grey.empty());

    const ToolRun exportRun = runExport(page);
    ASSERT_EQ(exportRun.exitStatus, 0) << exportRun.err;
    const std::vector<StoredValue> values = readStoredValues(layerRoot());
    ASSERT_EQ(values.size(), 1u);
    const std::vector<StoredRecord> records = decodeRecords(values[0].data);
    EXPECT_EQ(exportRun.out, expectedExportOutput(grey.size(), records));

    // The letter has 17 lines of text; a line may be split into a few areas, but not many.
    EXPECT_GE(records.size(), 14u);
    EXPECT_LE(records.size(), 60u);
    for (const StoredRecord& r : records) {
        EXPECT_LE(0, r.startX);
        EXPECT_LT(r.startX, r.endX);
        EXPECT_LT(r.endX, grey.cols);
        EXPECT_LE(0, r.startY);
        EXPECT_LT(r.startY, r.endY);
        EXPECT_LT(r.endY, grey.rows);
    }
    EXPECT_GE(inkCoverage(grey, records), 0.95);

    // The crop mode finds the same areas.
    const ToolRun cropRun = runTool({page, "a", "b", "c"});
    ASSERT_EQ(cropRun.exitStatus, 0) << cropRun.err;
    std::string expected;
    for (std::size_t i = 0; i < records.size(); ++i) {
        expected += "Saved: output_part_" + std::to_string(i) + ".jpg\n";
    }
    EXPECT_EQ(cropRun.out, expected);
}

}  // namespace
