#pragma once

#include <array>
#include <string>

#include <ncnn/net.h>

// A hand-made network for tests: one 1 x 1 convolution over the normalised
// "in0" planes (red, green, blue), optionally followed by a sigmoid, giving
// "out0". Zero weights give the bias exactly, everywhere.
struct PixelNetwork {
    std::array<float, 3> weights;
    float bias;
    bool sigmoid;
    int outputs = 1;
    int stride = 1;
};

// Writes the network's param and bin files, named after `name`, into the
// test's temporary folder, loads them into `net` and removes them again.
// Returns false if loading fails.
bool loadPixelNetwork(ncnn::Net& net, const PixelNetwork& network, const std::string& name);
