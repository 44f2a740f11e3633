/*
 * Derives one scale factor from the longer image side and truncates the scaled shorter side to an
 * integer. It then splits each side's padding up to the next multiple of 32 between the two
 * opposite edges.
 */
#include "input_geometry.h"

namespace {

constexpr float kLongerSide = 1280.0f;
constexpr int kSideMultiple = 32;

// Rounds up to the multiple and subtracts. For example, side 900 gives 928 - 900 = 28, and a side
// that is already a multiple gives 0.
int paddingTo(int side) { return (side + kSideMultiple - 1) / kSideMultiple * kSideMultiple - side; }

}  // namespace

bool computeInputGeometry(int imageWidth, int imageHeight, InputGeometry& geometry) {
    if (imageWidth <= 0 || imageHeight <= 0) return false;

    // Single precision on purpose: a 133 x 133 image becomes 1279 x 1280.
    const bool wide = imageWidth > imageHeight;
    const float longer = static_cast<float>(wide ? imageWidth : imageHeight);
    const float shorter = static_cast<float>(wide ? imageHeight : imageWidth);
    const float factor = kLongerSide / longer;
    const float scaledShorter = shorter * factor;
    // The negated comparison also rejects NaN. For example, a 1 x 2000 image scales its shorter
    // side to 0.64 and is refused.
    if (!(scaledShorter >= 1.0f)) return false;

    geometry.imageWidth = imageWidth;
    geometry.imageHeight = imageHeight;
    geometry.factor = factor;
    geometry.scaledWidth = wide ? static_cast<int>(kLongerSide) : static_cast<int>(scaledShorter);
    geometry.scaledHeight = wide ? static_cast<int>(scaledShorter) : static_cast<int>(kLongerSide);

    // An odd padding pixel goes to the right and to the bottom.
    const int padWidth = paddingTo(geometry.scaledWidth);
    const int padHeight = paddingTo(geometry.scaledHeight);
    geometry.left = padWidth / 2;
    geometry.right = padWidth - geometry.left;
    geometry.top = padHeight / 2;
    geometry.bottom = padHeight - geometry.top;
    return true;
}
