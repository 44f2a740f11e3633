#include "network_loading.h"

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <memory>

#include "win32_api.h"

const wchar_t kSecondModelParamPath[] = L"C://NV-K31//wL6uP8aH.param";
const wchar_t kSecondModelBinPath[] = L"C://NV-K31//vK5zS3tE.bin";
const wchar_t kTextDetectorParamPath[] = L"C://NV-K31//yX3wK7eQ.param";
const wchar_t kTextDetectorBinPath[] = L"C://NV-K31//mK6tI4yN.bin";

namespace {

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

// The fixed paths are ASCII, so each wide character maps to one byte.
std::string asciiText(const wchar_t* text) {
    std::string result;
    for (; *text != L'\0'; ++text) {
        result.push_back(static_cast<char>(*text));
    }
    return result;
}

// Opens a network file for reading; a file that cannot be opened ends the run.
FileHandle openNetworkFile(const wchar_t* path) {
    FILE* file = _wfopen(path, L"rb");
    if (file == nullptr) {
        wprintf(L"打开文件失败\n");
        throw NetworkFileError("Cannot open network file " + asciiText(path));
    }
    return FileHandle(file, &fclose);
}

// The loaders' statuses are not examined: a file that opens but does not parse leaves an
// incomplete network, which ncnn reports itself.
void loadParamFile(ncnn::Net& net, const wchar_t* path) {
    FileHandle file = openNetworkFile(path);
    net.load_param(file.get());
}

void loadModelFile(ncnn::Net& net, const wchar_t* path) {
    FileHandle file = openNetworkFile(path);
    net.load_model(file.get());
}

void setNetworkOptions(ncnn::Net& net) {
    net.opt.lightmode = true;
    net.opt.use_vulkan_compute = false;
}

void printProgress(ProgressLines progress, const char* marker) {
    if (progress == ProgressLines::Print) {
        std::cout << marker << std::endl;
    }
}

}  // namespace

void loadSecondModel(SecondModel& model, ProgressLines progress) {
    setNetworkOptions(model.net);
    printProgress(progress, "11111");
    loadParamFile(model.net, kSecondModelParamPath);
    printProgress(progress, "2222");
    loadModelFile(model.net, kSecondModelBinPath);
}

void loadTextDetector(TextDetector& detector, ProgressLines progress) {
    setNetworkOptions(detector.net);
    loadParamFile(detector.net, kTextDetectorParamPath);
    printProgress(progress, "3333");
    loadModelFile(detector.net, kTextDetectorBinPath);
    printProgress(progress, "4444");
}
