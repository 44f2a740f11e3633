// runCropMode: the diagnostic mode, one straightened JPEG crop per detected text area.
#pragma once

// Reads the image, saves it as "yuanitu.jpg" and each detected area's crop as
// "output_part_<index>.jpg" in the working directory, reporting each crop's save.
// Throws std::runtime_error("Cannot open image") for an unreadable image and
// NetworkFileError for a missing network file; library errors pass through.
void runCropMode(const wchar_t* imagePath);
