#include "area_point.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>

namespace {

// Formats "[%d,%d]-[%d,%d]" into `label`, zero-filling every unit after the text.
void writeLabel(char16_t (&label)[kAreaPointLabelUnits], const AreaPointCorner& start,
                const AreaPointCorner& end) {
    // Room for four numbers of up to 11 characters each plus the 7 fixed characters, so
    // the formatting itself never truncates; the cut to the field's size happens below.
    wchar_t text[64];
    std::memset(text, 0, sizeof(text));
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"[%d,%d]-[%d,%d]", start.x, start.y, end.x, end.y);

    // The text is ASCII, so each wide character is exactly one UTF-16 unit whatever the
    // width of wchar_t. At most 31 units are copied so that a zero unit always ends the label.
    std::size_t length = 0;
    while (length < kAreaPointLabelUnits - 1 && text[length] != L'\0') {
        label[length] = static_cast<char16_t>(text[length]);
        ++length;
    }
    std::fill(label + length, label + kAreaPointLabelUnits, u'\0');
}

}  // namespace

void buildAreaPoint(const TextBox& box, AreaPoint& record) {
    std::array<std::int32_t, 4> xs{};
    std::array<std::int32_t, 4> ys{};
    for (std::size_t i = 0; i < xs.size(); ++i) {
        xs[i] = box.corners.at(i).x;
        ys[i] = box.corners.at(i).y;
    }
    record.StartPoint.x = *std::min_element(xs.begin(), xs.end());
    record.StartPoint.y = *std::min_element(ys.begin(), ys.end());
    record.EndPoint.x = *std::max_element(xs.begin(), xs.end());
    record.EndPoint.y = *std::max_element(ys.begin(), ys.end());
    writeLabel(record.Label, record.StartPoint, record.EndPoint);
}
