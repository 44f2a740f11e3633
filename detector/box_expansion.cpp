/*
 * Enlarges a text box polygon by a distance taken from its area, the ratio and the perimeter. The
 * corners are copied into Clipper integer paths and offset with round joins, then every output
 * vertex is flattened back into a single point list.
 */
#include "box_expansion.h"

#include <polyclipping/clipper.hpp>

namespace {

constexpr double kMiterLimit = 2.0;
constexpr double kArcTolerance = 0.25;

}  // namespace

std::vector<cv::Point> expandBox(const std::vector<cv::Point>& box, float ratio, float perimeter) {
    // The distance divides by the perimeter; without a positive one there is
    // no sensible enlargement.
    if (!(perimeter > 0.0f)) return {};

    ClipperLib::Path path;
    path.reserve(box.size());
    for (const cv::Point& p : box) path.emplace_back(ClipperLib::cInt{p.x}, ClipperLib::cInt{p.y});

    // The area is signed. For example, area 100, ratio 2 and perimeter 40 give an offset distance
    // of 100 * 2 / 40 = 5.
    const double area = ClipperLib::Area(path);
    const double distance = area * static_cast<double>(ratio) / static_cast<double>(perimeter);

    ClipperLib::ClipperOffset offset(kMiterLimit, kArcTolerance);
    offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths solution;
    offset.Execute(solution, distance);

    std::vector<cv::Point> enlarged;
    for (const ClipperLib::Path& outline : solution) {
        for (const ClipperLib::IntPoint& p : outline) {
            enlarged.emplace_back(static_cast<int>(p.X), static_cast<int>(p.Y));
        }
    }
    return enlarged;
}
