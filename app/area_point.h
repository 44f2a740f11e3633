// AreaPoint: the fixed-size record through which the printer's driver receives one text area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "text_detector.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "AreaPoint records are stored as little-endian bytes; this build targets a big-endian machine"
#endif

// A corner of the area's bounding rectangle, laid out like a Win32 POINT.
struct AreaPointCorner {
    std::int32_t x;
    std::int32_t y;
};

// One text area as stored in the registry value: a zero-terminated UTF-16 label
// "[left,top]-[right,bottom]" and the bounding rectangle's two corners. The driver
// reads the records back to back, 80 bytes each, so the layout must never change.
struct AreaPoint {
    char16_t Label[32];
    AreaPointCorner StartPoint;  // smallest x and y of the four corners
    AreaPointCorner EndPoint;    // largest x and y of the four corners
};

static_assert(sizeof(char16_t) == 2, "Label holds 16-bit UTF-16 units");
static_assert(sizeof(AreaPoint) == 80, "AreaPoint must be exactly 80 bytes");
static_assert(offsetof(AreaPoint, StartPoint) == 64 && offsetof(AreaPoint, EndPoint) == 72,
              "AreaPoint fields must follow each other without gaps");
static_assert(std::is_standard_layout<AreaPoint>::value && std::is_trivially_copyable<AreaPoint>::value,
              "AreaPoint is stored as raw bytes");

// Number of UTF-16 units in AreaPoint::Label, the terminating zero included.
constexpr std::size_t kAreaPointLabelUnits = sizeof(AreaPoint::Label) / sizeof(char16_t);

// Fills `record` from the four corners of `box` (its score is not used). A label text that
// would not fit (only possible for coordinates of seven or more digits) is cut after 31 units,
// so the label always ends with a zero unit.
void buildAreaPoint(const TextBox& box, AreaPoint& record);
