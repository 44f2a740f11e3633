// The built tool with the trained networks from models/ on bundled pages made by the project.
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

struct PageRun {
    cv::Mat grey;
    std::vector<StoredRecord> records;
    ToolRun run;
};

// Share of the page's dark pixels that lie inside at least one stored rectangle, and share of
// the page that the rectangles cover.
void coverage(const PageRun& page, double& inkCovered, double& pageCovered) {
    cv::Mat covered(page.grey.size(), CV_8UC1, cv::Scalar(0));
    for (const StoredRecord& r : page.records) {
        covered(cv::Rect(r.startX, r.startY, r.endX - r.startX + 1, r.endY - r.startY + 1)).setTo(255);
    }
    const cv::Mat ink = page.grey < 128;
    inkCovered = cv::countNonZero(ink & covered) / static_cast<double>(cv::countNonZero(ink));
    pageCovered = cv::countNonZero(covered) / static_cast<double>(covered.total());
}

struct SamplePage {
    const char* file;
    std::size_t textLines;
};

TEST_F(TrainedNetworkTest, FindsTheTextLinesOfBundledPages) {
    const SamplePage pages[] = {{"letter-150.png", 17}, {"report-300.png", 50}};
    for (const SamplePage& sample : pages) {
        SCOPED_TRACE(sample.file);
        const std::string path = std::string(SOURCE_DIR) + "/samples/pages/" + sample.file;
        PageRun page;
        page.grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(page.grey.empty());

        page.run = runExport(path);
        ASSERT_EQ(page.run.exitStatus, 0) << page.run.err;
        const std::vector<StoredValue> values = readStoredValues(layerRoot());
        ASSERT_EQ(values.size(), 1u);
        page.records = decodeRecords(values[0].data);
        EXPECT_EQ(page.run.out, expectedExportOutput(page.grey.size(), page.records));

        // A line may be split into a few areas or two close lines joined, but not many.
        EXPECT_GE(page.records.size(), sample.textLines * 4 / 5);
        EXPECT_LE(page.records.size(), sample.textLines * 3);
        for (const StoredRecord& r : page.records) {
            EXPECT_LE(0, r.startX);
            EXPECT_LT(r.startX, r.endX);
            EXPECT_LT(r.endX, page.grey.cols);
            EXPECT_LE(0, r.startY);
            EXPECT_LT(r.startY, r.endY);
            EXPECT_LT(r.endY, page.grey.rows);
        }
        double inkCovered = 0.0;
        double pageCovered = 0.0;
        coverage(page, inkCovered, pageCovered);
        EXPECT_GE(inkCovered, 0.95);
        EXPECT_LE(pageCovered, 0.4) << "the areas should hug the text, not the page";
    }
}

TEST_F(TrainedNetworkTest, CropModeSavesOneCropPerArea) {
    const std::string path = std::string(SOURCE_DIR) + "/samples/pages/letter-150.png";
    const ToolRun exportRun = runExport(path);
    ASSERT_EQ(exportRun.exitStatus, 0) << exportRun.err;
    const std::vector<StoredValue> values = readStoredValues(layerRoot());
    ASSERT_EQ(values.size(), 1u);
    const std::size_t areas = decodeRecords(values[0].data).size();
    ASSERT_GT(areas, 0u);

    const ToolRun cropRun = runTool({path, "a", "b", "c"});
    ASSERT_EQ(cropRun.exitStatus, 0) << cropRun.err;
    std::string expected;
    for (std::size_t i = 0; i < areas; ++i) {
        expected += "Saved: output_part_" + std::to_string(i) + ".jpg\n";
    }
    EXPECT_EQ(cropRun.out, expected);
    EXPECT_FALSE(cv::imread(workFile("output_part_0.jpg")).empty());
}

}  // namespace
