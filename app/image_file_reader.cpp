#include "image_file_reader.h"

#include <exception>
#include <iostream>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "win32_api.h"

namespace {

// ReadFile takes a 32-bit count: a file longer than this cannot be read in one call.
constexpr LONGLONG kLargestReadableFile = 0xFFFFFFFFLL;

}  // namespace

cv::Mat readImageFile(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        std::wcerr << L"Failed to open file: " << path << L", error: " << static_cast<unsigned long>(error)
                   << std::endl;
        return cv::Mat();
    }

    LARGE_INTEGER fileSize;
    fileSize.QuadPart = 0;
    if (!GetFileSizeEx(file, &fileSize)) {
        const DWORD error = GetLastError();
        std::wcerr << L"Failed to get file size, error: " << static_cast<unsigned long>(error) << std::endl;
        CloseHandle(file);
        return cv::Mat();
    }
    if (fileSize.QuadPart > kLargestReadableFile) {
        std::wcerr << L"File too large" << std::endl;
        CloseHandle(file);
        return cv::Mat();
    }
    const DWORD length = static_cast<DWORD>(fileSize.QuadPart);
    if (length == 0) {
        // Nothing to read or decode; an empty buffer is never handed to the decoder.
        CloseHandle(file);
        return cv::Mat();
    }

    std::vector<unsigned char> buffer;
    try {
        buffer.resize(length);
    } catch (const std::exception&) {  // no memory for a buffer of the file's length
        CloseHandle(file);
        return cv::Mat();
    }

    DWORD bytesRead = 0;
    const BOOL readSucceeded = ReadFile(file, buffer.data(), length, &bytesRead, nullptr);
    CloseHandle(file);
    if (!readSucceeded || bytesRead != length) {
        const DWORD error = GetLastError();
        std::wcerr << L"Failed to read file data, error: " << static_cast<unsigned long>(error) << std::endl;
        return cv::Mat();
    }

    try {
        cv::Mat image = cv::imdecode(buffer, cv::IMREAD_COLOR);
        return image;
    } catch (const std::exception&) {  // beyond the decoder's size limits, or out of memory while decoding
        return cv::Mat();
    }
}
