// readImageFile: the failure lines and codes, files that open but do not decode, the colour formats
// that come back as 8-bit BGR, and EXIF orientation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_file_reader.h"
#include "test_support.h"
#include "win32_api.h"

namespace {

using win32test::LayerTest;

class ImageFileReader : public LayerTest {
protected:
    // Reads through readImageFile and returns what it wrote on std::wcerr.
    std::wstring read(const std::wstring& path, cv::Mat& image) {
        win32test::WcerrCapture errors;
        image = readImageFile(path.c_str());
        return errors.text();
    }
    void writeImage(const std::string& name, const cv::Mat& image) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(cv::imencode(name.substr(name.rfind('.')), image, bytes));
        win32test::writeBytes(work_ + "/" + name, bytes);
    }
};

// A BMP header that claims 100000 x 100000 pixels: beyond the decoder's limit, which it enforces by
// raising an error rather than returning.
std::string hugeBmpHeader() {
    std::string bmp = "BM";
    auto put32 = [&bmp](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i));
    };
    auto put16 = [&bmp](std::uint16_t v) {
        bmp += static_cast<char>(v);
        bmp += static_cast<char>(v >> 8);
    };
    put32(54 + 16);  // file size
    put32(0);        // reserved
    put32(54);       // pixel data offset
    put32(40);       // info header size
    put32(100000);   // width
    put32(100000);   // height
    put16(1);        // planes
    put16(24);       // bits per pixel
    for (int i = 0; i < 6; ++i) put32(0);
    return bmp + std::string(16, '\0');
}

TEST_F(ImageFileReader, FailuresGiveAnEmptyImageAndTheirLine) {
    ASSERT_EQ(mkdir((work_ + "/folder.png").c_str(), 0755), 0);
    win32test::writeBytes(work_ + "/empty.png", std::string());
    win32test::writeBytes(work_ + "/text.png", std::string("This is not an image.\n"));
    std::vector<unsigned char> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(32, 32, CV_8UC3, cv::Scalar(1, 2, 3)), png));
    win32test::writeBytes(work_ + "/cut.png", std::vector<unsigned char>(png.begin(), png.begin() + 30));
    win32test::writeBytes(work_ + "/huge.bmp", hugeBmpHeader());
    // 4 GiB exactly, as a sparse file: refused by its size before any byte is read.
    const int sparse = open((work_ + "/large.png").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(sparse, 0);
    ASSERT_EQ(ftruncate(sparse, 4294967296LL), 0);
    close(sparse);

    struct Case {
        std::wstring path;
        std::wstring line;
    };
    const Case cases[] = {
        {L"missing.png", L"Failed to open file: missing.png, error: 2\n"},
        {L"no-folder/x.png", L"Failed to open file: no-folder/x.png, error: 3\n"},
        {L"C://NV-K31//x.png", L"Failed to open file: C://NV-K31//x.png, error: 3\n"},
        {L"folder.png", L"Failed to open file: folder.png, error: 5\n"},
        {L"C:\\bad<name.png", L"Failed to open file: C:\\bad<name.png, error: 123\n"},
        {L"large.png", L"File too large\n"},
        {L"empty.png", L""},
        {L"text.png", L""},
        {L"cut.png", L""},
        {L"huge.bmp", L""},
    };
    for (const Case& c : cases) {
        cv::Mat image(2, 2, CV_8UC3);
        EXPECT_EQ(read(c.path, image), c.line) << win32Utf8FromWide(c.path);
        EXPECT_TRUE(image.empty()) << win32Utf8FromWide(c.path);
    }
}

TEST_F(ImageFileReader, UnreadableFileIsAccessDenied) {
    writeImage("locked.png", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(0)));
    ASSERT_EQ(chmod((work_ + "/locked.png").c_str(), 0), 0);
    const std::string result = win32test::runUnprivileged([] {
        win32test::WcerrCapture errors;
        const cv::Mat image = readImageFile(L"locked.png");
        return std::to_string(image.empty()) + " " + win32Utf8FromWide(errors.text());
    });
    EXPECT_EQ(result, "1 Failed to open file: locked.png, error: 5\n");
}

TEST_F(ImageFileReader, EveryColourFormatComesBackAsEightBitBgr) {
    cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(77));
    cv::Mat deep(20, 30, CV_16UC3, cv::Scalar(256 * 10, 256 * 20, 256 * 30));
    cv::Mat alpha(20, 30, CV_8UC4, cv::Scalar(40, 50, 60, 128));
    writeImage("grey.png", grey);
    writeImage("deep.png", deep);
    writeImage("alpha.png", alpha);
    writeImage("plain.bmp", cv::Mat(20, 30, CV_8UC3, cv::Scalar(5, 6, 7)));
    writeImage("\xE5\x9B\xBE\xE5\x83\x8F.jpg", cv::Mat(20, 30, CV_8UC3, cv::Scalar(128, 128, 128)));
    struct Case {
        std::wstring path;
        cv::Vec3b pixel;
        int tolerance;
    };
    const Case cases[] = {
        {L"grey.png", {77, 77, 77}, 0},
        {L"deep.png", {10, 20, 30}, 0},
        {L"alpha.png", {40, 50, 60}, 0},
        {L"plain.bmp", {5, 6, 7}, 0},
        {L"\u56fe\u50cf.jpg", {128, 128, 128}, 3},  // a name outside ASCII opens like any other
    };
    for (const Case& c : cases) {
        cv::Mat image;
        EXPECT_EQ(read(c.path, image), L"") << win32Utf8FromWide(c.path);
        ASSERT_EQ(image.type(), CV_8UC3) << win32Utf8FromWide(c.path);
        ASSERT_EQ(image.size(), cv::Size(30, 20)) << win32Utf8FromWide(c.path);
        const cv::Vec3b pixel = image.at<cv::Vec3b>(10, 15);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(pixel[channel], c.pixel[channel], c.tolerance) << win32Utf8FromWide(c.path);
        }
    }
}

// A JPEG with an EXIF APP1 segment carrying only the orientation tag, put right after the start marker.
std::vector<unsigned char> jpegWithOrientation(const cv::Mat& image, std::uint16_t orientation) {
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", image, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
    const unsigned char exif[] = {
        0xFF,
        0xE1,
        0x00,
        0x22,  // APP1, 34 bytes with the length itself
        'E',
        'x',
        'i',
        'f',
        0,
        0,  // EXIF identifier
        'M',
        'M',
        0x00,
        0x2A,
        0x00,
        0x00,
        0x00,
        0x08,  // big-endian TIFF header, first IFD at 8
        0x00,
        0x01,  // one entry
        0x01,
        0x12,
        0x00,
        0x03,
        0x00,
        0x00,
        0x00,
        0x01,  // Orientation, SHORT, count 1
        static_cast<unsigned char>(orientation >> 8),
        static_cast<unsigned char>(orientation),
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,  // no next IFD
    };
    jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
    return jpeg;
}

TEST_F(ImageFileReader, JpegOrientationIsApplied) {
    // 60 x 30, black, with a white block in the stored top-left corner.
    cv::Mat stored(30, 60, CV_8UC3, cv::Scalar::all(0));
    stored(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar::all(255));
    struct Case {
        std::uint16_t orientation;
        cv::Size size;
        cv::Point whiteAt;  // where the block ends up
    };
    const Case cases[] = {
        {1, {60, 30}, {4, 4}},    // as stored
        {3, {60, 30}, {55, 25}},  // half a turn
        {6, {30, 60}, {25, 4}},   // a quarter turn clockwise: top-left goes to top-right
        {8, {30, 60}, {4, 55}},   // a quarter turn counter-clockwise: top-left goes to bottom-left
    };
    for (const Case& c : cases) {
        const std::string name = "oriented" + std::to_string(c.orientation) + ".jpg";
        win32test::writeBytes(work_ + "/" + name, jpegWithOrientation(stored, c.orientation));
        cv::Mat image;
        EXPECT_EQ(read(win32WideFromUtf8(name), image), L"");
        ASSERT_EQ(image.size(), c.size) << c.orientation;
        EXPECT_GT(image.at<cv::Vec3b>(c.whiteAt)[0], 200) << c.orientation;
        EXPECT_LT(cv::mean(image)[0], 60) << c.orientation;  // the rest stays dark
    }
}

}  // namespace
