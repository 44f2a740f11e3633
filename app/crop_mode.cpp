#include "crop_mode.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "crop_quadrilateral.h"
#include "image_file_reader.h"
#include "network_loading.h"
#include "second_model.h"
#include "text_detector.h"

void runCropMode(const wchar_t* imagePath) {
    cv::Mat image = readImageFile(imagePath);
    if (image.empty()) {
        throw std::runtime_error("Cannot open image");
    }

    SecondModel secondModel;
    loadSecondModel(secondModel, ProgressLines::Silent);
    TextDetector textDetector;
    loadTextDetector(textDetector, ProgressLines::Silent);

    // What the detector was given; whether it could be saved is not reported.
    cv::imwrite("yuanitu.jpg", image, std::vector<int>());

    std::vector<TextBox> boxes;
    textDetector.detect(image, boxes);

    for (int index = 0; static_cast<std::size_t>(index) < boxes.size(); ++index) {
        const cv::Mat crop = cropQuadrilateral(boxes[index].corners, image);
        const std::string fileName = "output_part_" + std::to_string(index) + ".jpg";
        // The encoder refuses an empty image; report it like any other failed save.
        const bool saved = !crop.empty() && cv::imwrite(fileName, crop, std::vector<int>());
        if (saved) {
            std::cout << "Saved: " << fileName << std::endl;
        } else {
            std::cerr << "Failed to save " << fileName << std::endl;
        }
    }
}
