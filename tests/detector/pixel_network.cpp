/*
 * Builds a tiny ncnn network for tests. It writes the text param file and the binary weight file
 * into the test temporary folder under a randomised name, loads both through stdio handles, and
 * deletes the files whatever the outcome. The weight data repeats the same three input weights for
 * every output plane, followed by one bias per plane.
 */
#include "pixel_network.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Closes each handle right after its load. It returns true only if both files open and both loads
// give 0; a missing weight file returns false after the param has already been read.
bool loadFromFiles(ncnn::Net& net, const std::string& paramPath, const std::string& binPath) {
    FILE* param = std::fopen(paramPath.c_str(), "rb");
    if (!param) return false;
    const int paramStatus = net.load_param(param);
    std::fclose(param);
    FILE* bin = std::fopen(binPath.c_str(), "rb");
    if (!bin) return false;
    const int binStatus = net.load_model(bin);
    std::fclose(bin);
    return paramStatus == 0 && binStatus == 0;
}

}  // namespace

bool loadPixelNetwork(ncnn::Net& net, const PixelNetwork& network, const std::string& name) {
    // A random part keeps test runs of several builds at once apart.
    const std::string base =
        testing::TempDir() + "pixel_network_" + name + "_" + std::to_string(std::random_device{}());
    // With a sigmoid, the convolution writes an intermediate blob that the sigmoid turns into
    // out0; without one, it writes out0 directly.
    const std::string convOutput = network.sigmoid ? "conv0" : "out0";
    {
        std::ofstream param(base + ".param");
        // The second line gives the layer and blob counts: three each with the sigmoid, two
        // without.
        param << "7767517\n" << (network.sigmoid ? 3 : 2) << ' ' << (network.sigmoid ? 3 : 2) << '\n';
        param << "Input in0 0 1 in0\n";
        // Convolution keys: 0 is the output count, 1 the kernel size of 1, 3 the stride, 5 turns
        // the bias on, and 6 the weight count, 3 per output for three input planes.
        param << "Convolution conv0 1 1 in0 " << convOutput << " 0=" << network.outputs
              << " 1=1 3=" << network.stride << " 5=1 6=" << 3 * network.outputs << '\n';
        if (network.sigmoid) param << "Sigmoid sigmoid0 1 1 conv0 out0\n";
    }
    {
        // Weights behind a zero tag word (plain float32), then the raw biases.
        std::vector<float> data;
        // Every output plane gets the same weights, so all planes come out identical.
        for (int o = 0; o < network.outputs; ++o)
            data.insert(data.end(), network.weights.begin(), network.weights.end());
        for (int o = 0; o < network.outputs; ++o) data.push_back(network.bias);
        const std::uint32_t tag = 0;
        std::ofstream bin(base + ".bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(&tag), sizeof tag);
        bin.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size() * sizeof(float)));
    }
    net.opt.lightmode = true;
    net.opt.use_vulkan_compute = false;
    const bool loaded = loadFromFiles(net, base + ".param", base + ".bin");
    std::remove((base + ".param").c_str());
    std::remove((base + ".bin").c_str());
    return loaded;
}
