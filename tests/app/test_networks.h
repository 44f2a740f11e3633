// Network files that the end-to-end tests place in the tool's fixed model folder.
#pragma once

#include <string>

// The four fixed file names, in the order in which the tool loads them.
extern const char* const kNetworkFileNames[4];

// Writes all four files into <layerRoot>/C/NV-K31/. Both networks are one 1x1 convolution with
// a sigmoid that turns dark pixels into a text probability near 1 and light pixels near 0, so
// every dark blob of a test image becomes one text area.
void writeDarkPixelNetworks(const std::string& layerRoot);

// Copies the trained network files from `modelsFolder` into <layerRoot>/C/NV-K31/.
// Returns false when any of them is missing.
bool copyTrainedNetworks(const std::string& modelsFolder, const std::string& layerRoot);
