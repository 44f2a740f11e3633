#include "export_mode.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "win32_api.h"
#include "area_point.h"
#include "image_file_reader.h"
#include "network_loading.h"
#include "printer_registry_export.h"
#include "second_model.h"
#include "text_detector.h"

namespace {

void printAreaPoint(const AreaPoint& record) {
    std::cout << "pAreaPoint[i].StartPoint.x: " << record.StartPoint.x << std::endl;
    std::cout << "pAreaPoint[i].StartPoint.y: " << record.StartPoint.y << std::endl;
    std::cout << "pAreaPoint[i].EndPoint.x: " << record.EndPoint.x << std::endl;
    std::cout << "pAreaPoint[i].EndPoint.y: " << record.EndPoint.y << std::endl;
}

}  // namespace

int runExportMode(const wchar_t* imagePath, const wchar_t* printerName, const wchar_t* valueName) {
    cv::Mat image = readImageFile(imagePath);
    if (image.empty()) {
        throw std::runtime_error("Cannot open image");
    }
    std::cout << "width: " << image.cols << "height:" << image.rows << std::endl;

    SecondModel secondModel;
    loadSecondModel(secondModel, ProgressLines::Print);
    TextDetector textDetector;
    loadTextDetector(textDetector, ProgressLines::Print);

    std::vector<TextBox> boxes;
    textDetector.detect(image, boxes);

    // The driver reads the value as one array, so every write stores the whole block:
    // the records built so far, followed by the still zero-filled rest.
    const std::size_t count = boxes.size();
    const std::size_t blockSize = count * sizeof(AreaPoint);
    std::unique_ptr<AreaPoint, void (*)(void*)> pAreaPoint(static_cast<AreaPoint*>(std::malloc(blockSize)),
                                                           &std::free);
    if (!pAreaPoint) {
        return -1;
    }
    std::memset(pAreaPoint.get(), 0, blockSize);

    for (std::size_t i = 0; i < count; ++i) {
        AreaPoint& record = pAreaPoint.get()[i];
        buildAreaPoint(boxes[i], record);
        printAreaPoint(record);
        // A failed write is reported by the writer; the next record's write tries again.
        writePrinterDriverData(printerName, valueName, reinterpret_cast<const BYTE*>(pAreaPoint.get()),
                               static_cast<DWORD>(blockSize));
    }
    return 0;
}
