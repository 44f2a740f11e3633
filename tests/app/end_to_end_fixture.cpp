/*
 * Helpers for the end-to-end tests. decodeRecords splits the tool's stored value into 80-byte
 * records. expectedExportOutput builds the exact standard output an export run should print.
 * covers checks rectangle containment. The fixture methods write page images, run the built tool
 * in the working folder against the test's layer root, and run the export mode with the fixed
 * printer and value names. SetUp writes fresh networks before each test, so runTool depends on it
 * having run.
 */
#include "end_to_end_fixture.h"

#include <cstring>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "test_networks.h"

const char kPrinterName[] = "Label Printer 7";
const char kValueName[] = "TextAreas";
// The key repeats the printer name, so the two constants must change together.
const char kDriverDataKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Label Printer 7\\PrinterDriverData";

namespace {

// Assembles the value as unsigned and then copies its bits into an int32, so bytes FF FF FF FF
// give -1 whatever the host's byte order, with no out-of-range signed conversion.
std::int32_t readInt32(const unsigned char* bytes) {
    const std::uint32_t value =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    std::int32_t result;
    std::memcpy(&result, &value, sizeof(result));
    return result;
}

}  // namespace

std::vector<StoredRecord> decodeRecords(const std::string& data) {
    std::vector<StoredRecord> records;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // A tail shorter than 80 bytes is ignored, and an empty value yields no records.
    for (std::size_t offset = 0; offset + 80 <= data.size(); offset += 80) {
        const unsigned char* record = bytes + offset;
        StoredRecord decoded{};
        for (int unit = 0; unit < 32; ++unit) {
            const unsigned value = record[2 * unit] | record[2 * unit + 1] << 8;
            if (value == 0) break;
            // Units outside ASCII become '?', so the label string stays plain ASCII.
            decoded.label.push_back(value < 128 ? static_cast<char>(value) : '?');
        }
        decoded.startX = readInt32(record + 64);
        decoded.startY = readInt32(record + 68);
        decoded.endX = readInt32(record + 72);
        decoded.endY = readInt32(record + 76);
        decoded.allZero = true;
        for (int i = 0; i < 80; ++i) {
            decoded.allZero = decoded.allZero && record[i] == 0;
        }
        records.push_back(decoded);
    }
    return records;
}

std::string expectedExportOutput(cv::Size size, const std::vector<StoredRecord>& records) {
    std::ostringstream out;
    // Must match the tool byte for byte. For 640 x 480 it starts "width: 640height:480", followed
    // by the four progress lines.
    out << "width: " << size.width << "height:" << size.height << "\n11111\n2222\n3333\n4444\n";
    for (const StoredRecord& record : records) {
        out << "pAreaPoint[i].StartPoint.x: " << record.startX << "\n"
            << "pAreaPoint[i].StartPoint.y: " << record.startY << "\n"
            << "pAreaPoint[i].EndPoint.x: " << record.endX << "\n"
            << "pAreaPoint[i].EndPoint.y: " << record.endY << "\n";
    }
    return out.str();
}

// End coordinates are inclusive: kOneArea at x 100 with width 300 needs endX of at least 399.
bool covers(const StoredRecord& record, const cv::Rect& area) {
    return record.startX <= area.x && record.startY <= area.y && record.endX >= area.x + area.width - 1 &&
           record.endY >= area.y + area.height - 1;
}

void EndToEndTest::SetUp() { writeDarkPixelNetworks(root_.path()); }

std::string EndToEndTest::writePage(const std::string& name, const std::vector<cv::Rect>& areas,
                                    cv::Size size) {
    cv::Mat page(size, CV_8UC3, cv::Scalar::all(255));
    for (const cv::Rect& area : areas) {
        cv::rectangle(page, area, cv::Scalar::all(0), cv::FILLED);
    }
    const std::string path = workFile(name);
    EXPECT_TRUE(cv::imwrite(path, page));
    return path;
}

ToolRun EndToEndTest::runTool(const std::vector<std::string>& arguments, ErrorStream errorStream) {
    ToolRun run = runProgram(TEXTAREAS_PATH, arguments, work_.path(), root_.path(), errorStream);
    // A signal fails the test but the run is still returned, so callers can report its output.
    EXPECT_EQ(run.signal, 0) << "the tool was killed by a signal\n" << run.err;
    return run;
}

ToolRun EndToEndTest::runExport(const std::string& image, ErrorStream errorStream) {
    return runTool({image, kPrinterName, kValueName}, errorStream);
}
