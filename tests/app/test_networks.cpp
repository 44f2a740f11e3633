/*
 * Puts the four network files into <layerRoot>/C/NV-K31, creating the folder when needed.
 * writeDarkPixelNetworks writes the same small text description and weights file for both pairs.
 * copyTrainedNetworks copies the files only when every one of them is present.
 */
#include "test_networks.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Even entries are description files and the next odd entry is the weights file of the same
// network; the loop in writeDarkPixelNetworks depends on this pairing.
const char* const kNetworkFileNames[4] = {"wL6uP8aH.param", "vK5zS3tE.bin", "yX3wK7eQ.param", "mK6tI4yN.bin"};

namespace {

// in0 -> 1x1 convolution (3 inputs, 1 output, bias) -> sigmoid -> out0.
const char kDarkPixelParam[] =
    "7767517\n"
    "3 3\n"
    "Input            in0      0 1 in0\n"
    "Convolution      conv0    1 1 in0 conv0 0=1 1=1 5=1 6=3\n"
    "Sigmoid          sigmoid0 1 1 conv0 out0\n";

// Writes 16 bytes in host byte order: a zero tag word, then the three weights, then the bias.
void writeDarkPixelWeights(const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    // The input planes are normalised to about +2.2 for white and -2.1 for black; weights of
    // -1 make black sum to about +6.4 (probability 0.998) and white to -6.7 (0.001).
    const std::uint32_t rawFloatTag = 0;
    const float weights[3] = {-1.0f, -1.0f, -1.0f};
    const float bias = 0.0f;
    file.write(reinterpret_cast<const char*>(&rawFloatTag), sizeof(rawFloatTag));
    file.write(reinterpret_cast<const char*>(weights), sizeof(weights));
    file.write(reinterpret_cast<const char*>(&bias), sizeof(bias));
}

// create_directories does nothing when the folder already exists.
std::string modelFolder(const std::string& layerRoot) {
    const std::string folder = layerRoot + "/C/NV-K31";
    fs::create_directories(folder);
    return folder;
}

}  // namespace

void writeDarkPixelNetworks(const std::string& layerRoot) {
    const std::string folder = modelFolder(layerRoot);
    // Takes i = 0 and then i = 2, writing files 0 and 1 and then files 2 and 3.
    for (int i = 0; i < 4; i += 2) {
        std::ofstream(folder + "/" + kNetworkFileNames[i], std::ios::binary) << kDarkPixelParam;
        writeDarkPixelWeights(folder + "/" + kNetworkFileNames[i + 1]);
    }
}

bool copyTrainedNetworks(const std::string& modelsFolder, const std::string& layerRoot) {
    // Every file is checked before any copy, so a partial set is never copied; a failed copy
    // throws filesystem_error.
    for (const char* name : kNetworkFileNames) {
        if (!fs::exists(modelsFolder + "/" + name)) {
            return false;
        }
    }
    const std::string folder = modelFolder(layerRoot);
    for (const char* name : kNetworkFileNames) {
        fs::copy_file(modelsFolder + "/" + name, folder + "/" + name, fs::copy_options::overwrite_existing);
    }
    return true;
}
