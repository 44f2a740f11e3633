/*
 * Tests buildAreaPoint, which fills an AreaPoint record from a detected TextBox. StartPoint and
 * EndPoint get the smallest and largest corner coordinates. Label gets them as UTF-16 text of the
 * form "[x0,y0]-[x1,y1]", cut to fit and zero-terminated within its 32 units. Records are zeroed
 * before building so that the byte-level checks see no leftover memory. One test places the record
 * between two filled neighbours to show that every write stays inside it.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "area_point.h"

namespace {

// The score is fixed because these tests vary only the corners.
TextBox makeBox(std::vector<cv::Point> corners) {
    TextBox box;
    box.corners = std::move(corners);
    box.score = 0.9f;
    return box;
}

AreaPoint buildZeroedRecord(const TextBox& box) {
    AreaPoint record;
    // Zeroing first makes padding and the unused label units known, so the byte comparisons below
    // can expect zeros there.
    std::memset(&record, 0, sizeof(record));
    buildAreaPoint(box, record);
    return record;
}

std::u16string labelText(const AreaPoint& record) {
    std::u16string text;
    // Stops at the first zero unit, or after all 32 units if there is none.
    for (char16_t unit : record.Label) {
        if (unit == u'\0') break;
        text.push_back(unit);
    }
    return text;
}

// The stored bytes are the contract with the driver: check them one by one.
TEST(AreaPoint, StoresTheBoundingRectangleAsLittleEndianBytes) {
    const AreaPoint record = buildZeroedRecord(makeBox({{120, 40}, {300, 44}, {298, 90}, {118, 86}}));

    unsigned char bytes[sizeof(AreaPoint)];
    std::memcpy(bytes, &record, sizeof(bytes));

    // The smallest x and y come from different corners, (118,86) and (120,40), and the largest
    // from (300,44) and (298,90), giving this 17-character label.
    const std::string label = "[118,40]-[300,90]";
    ASSERT_EQ(label.size(), 17u);
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Each UTF-16 unit is checked low byte first, then a zero high byte, so an ASCII label
        // must be stored little-endian.
        EXPECT_EQ(bytes[2 * i], static_cast<unsigned char>(label[i])) << "unit " << i;
        EXPECT_EQ(bytes[2 * i + 1], 0) << "unit " << i;
    }
    // The rest of the 64-byte label field, from the terminator on, must stay zero.
    for (std::size_t i = 34; i < 64; ++i) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
    // Bytes 64 to 79 hold the start and end points as four little-endian 32-bit integers.
    const unsigned char points[16] = {0x76, 0, 0, 0, 0x28, 0, 0, 0, 0x2C, 0x01, 0, 0, 0x5A, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 64, points, sizeof(points)), 0);
}

struct BoundsCase {
    const char* name;
    std::vector<cv::Point> corners;
    AreaPointCorner start;
    AreaPointCorner end;
    const char16_t* label;
};

TEST(AreaPoint, TakesSmallestAndLargestCornerCoordinates) {
    // In the tilted case, x 30 comes from (30,50) and y 10 from (50,10), so the start point
    // belongs to no single corner.
    const BoundsCase cases[] = {
        {"axis-aligned",
         {{10, 20}, {110, 20}, {110, 70}, {10, 70}},
         {10, 20},
         {110, 70},
         u"[10,20]-[110,70]"},
        {"tilted", {{50, 10}, {90, 30}, {70, 70}, {30, 50}}, {30, 10}, {90, 70}, u"[30,10]-[90,70]"},
        {"touching the far edges of a 640x480 image",
         {{600, 440}, {639, 440}, {639, 479}, {600, 479}},
         {600, 440},
         {639, 479},
         u"[600,440]-[639,479]"},
        {"at the origin", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {0, 0}, {4, 4}, u"[0,0]-[4,4]"},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AreaPoint record = buildZeroedRecord(makeBox(c.corners));
        EXPECT_EQ(record.StartPoint.x, c.start.x);
        EXPECT_EQ(record.StartPoint.y, c.start.y);
        EXPECT_EQ(record.EndPoint.x, c.end.x);
        EXPECT_EQ(record.EndPoint.y, c.end.y);
        EXPECT_EQ(labelText(record), std::u16string(c.label));
    }
}

TEST(AreaPoint, LongestLabelFillsThirtyOneUnits) {
    // Six-digit coordinates make the longest label that fits: 31 units, leaving Label[31] for the
    // terminator.
    const AreaPoint record =
        buildZeroedRecord(makeBox({{100000, 200000}, {999999, 200000}, {999999, 888888}, {100000, 888888}}));
    EXPECT_EQ(labelText(record), u"[100000,200000]-[999999,888888]");
    EXPECT_EQ(labelText(record).size(), 31u);
    EXPECT_EQ(record.Label[31], u'\0');
}

// Coordinates of seven or more digits cannot occur for real images; the label is then cut
// and still zero-terminated, and nothing outside the record is touched.
TEST(AreaPoint, OverlongLabelIsCutInsideItsField) {
    AreaPoint records[3];
    // The neighbours are filled with 0xAB so that any stray write outside records[1] shows up as a
    // changed byte.
    std::memset(records, 0xAB, sizeof(records));
    buildAreaPoint(makeBox({{-2147483647 - 1, 1234567},
                            {2147483647, 1234567},
                            {2147483647, 7654321},
                            {-2147483647 - 1, 7654321}}),
                   records[1]);

    const std::u16string expected = u"[-2147483648,1234567]-[2147483647,7654321]";
    // The full label is longer than 31 units, so only its first 31 are kept.
    EXPECT_EQ(labelText(records[1]), expected.substr(0, 31));
    EXPECT_EQ(records[1].Label[31], u'\0');
    // Only the label is cut; the points keep their full values.
    EXPECT_EQ(records[1].StartPoint.x, -2147483647 - 1);
    EXPECT_EQ(records[1].EndPoint.y, 7654321);

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(records);
    for (std::size_t i = 0; i < sizeof(AreaPoint); ++i) {
        ASSERT_EQ(bytes[i], 0xAB) << "record before, byte " << i;
        ASSERT_EQ(bytes[2 * sizeof(AreaPoint) + i], 0xAB) << "record after, byte " << i;
    }
}

}  // namespace
