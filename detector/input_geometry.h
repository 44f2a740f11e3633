#pragma once

// How an image is scaled and padded into the network input: the longer side
// becomes 1280 pixels, both sides are then padded to a multiple of 32.
struct InputGeometry {
    int imageWidth;
    int imageHeight;
    float factor;  // image pixels -> scaled pixels, the same for both axes
    int scaledWidth;
    int scaledHeight;
    int left;
    int right;
    int top;
    int bottom;

    int paddedWidth() const { return scaledWidth + left + right; }
    int paddedHeight() const { return scaledHeight + top + bottom; }
};

// Fills `geometry` for an image of the given size. Returns false when there is
// nothing to feed the network: an empty image, or a shorter side that scales
// to less than one pixel.
bool computeInputGeometry(int imageWidth, int imageHeight, InputGeometry& geometry);
