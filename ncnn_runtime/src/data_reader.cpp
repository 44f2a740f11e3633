/*
 * Byte sources for the loaders: FileReader tracks the bytes left when the stream can seek,
 * MemoryReader walks a pointer over a fixed block, and read_all_text reads a stream under a size
 * cap.
 */
#include "data_reader.h"

#include <string.h>

namespace ncnn {

FileReader::FileReader(FILE* _fp) : fp(_fp), left(SIZE_MAX), consumed(0) {
    // A seekable file tells its size up front, so short files fail before any large allocation.
    long pos = ftell(fp);
    if (pos >= 0 && fseek(fp, 0, SEEK_END) == 0) {
        long end = ftell(fp);
        if (end >= pos) left = (size_t)(end - pos);
        // If seeking back fails the position is unknown, so no size is reported.
        if (fseek(fp, pos, SEEK_SET) != 0) left = SIZE_MAX;
    }
}

size_t FileReader::read(void* buf, size_t size) {
    size_t n = fread(buf, 1, size, fp);
    consumed += n;
    // Clamped at zero so a file that grew after sizing cannot wrap the count.
    if (left != SIZE_MAX) left = left >= n ? left - n : 0;
    return n;
}

size_t FileReader::remaining() const { return left; }

size_t MemoryReader::read(void* buf, size_t size) {
    size_t n = size < left ? size : left;
    if (n) memcpy(buf, p, n);
    p += n;
    left -= n;
    return n;
}

bool read_all_text(FILE* fp, size_t max_bytes, std::string& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        size_t n = fread(buf, 1, sizeof(buf), fp);
        out.append(buf, n);
        if (out.size() > max_bytes) return false;
        // A short chunk means end of file or an error; ferror tells which.
        if (n < sizeof(buf)) return !ferror(fp);
    }
}

}  // namespace ncnn
