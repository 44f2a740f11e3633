// Loading of the two network holders from their four fixed files.
#pragma once

#include <stdexcept>
#include <string>

#include "second_model.h"
#include "text_detector.h"

// Whether the loading step prints its progress markers (the export mode does, the crop mode not).
enum class ProgressLines { Print, Silent };

// Raised when a network file cannot be opened; it ends the run.
class NetworkFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The network files, in the order in which they are loaded.
extern const wchar_t kSecondModelParamPath[];
extern const wchar_t kSecondModelBinPath[];
extern const wchar_t kTextDetectorParamPath[];
extern const wchar_t kTextDetectorBinPath[];

// Sets the network options of `model` and loads its param file, then its bin file.
// Prints "11111" before the param file and "2222" before the bin file when asked to.
void loadSecondModel(SecondModel& model, ProgressLines progress);

// Sets the network options of `detector` and loads its param file, then its bin file.
// Prints "3333" before the bin file and "4444" after it when asked to.
void loadTextDetector(TextDetector& detector, ProgressLines progress);
