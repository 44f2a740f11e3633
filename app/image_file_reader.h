// Reading the image file named on the command line.
#pragma once

#include <opencv2/core.hpp>

// Reads the whole file with the Win32 file API and decodes the bytes in memory into an 8-bit BGR image,
// with a JPEG's EXIF orientation applied. Every failure gives an empty image; a failed file step also
// writes one line on std::wcerr.
cv::Mat readImageFile(const wchar_t* path);
