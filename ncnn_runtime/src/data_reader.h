// Byte sources for the model loaders: an open FILE* or a memory block.
#ifndef NCNN_RUNTIME_DATA_READER_H
#define NCNN_RUNTIME_DATA_READER_H

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace ncnn {

class DataReader {
public:
    virtual ~DataReader() {}
    // Reads up to size bytes; returns the count read.
    virtual size_t read(void* buf, size_t size) = 0;
    // Bytes left, or SIZE_MAX when the source cannot tell (a pipe).
    virtual size_t remaining() const = 0;
};

class FileReader : public DataReader {
public:
    explicit FileReader(FILE* fp);
    size_t read(void* buf, size_t size) override;
    size_t remaining() const override;

private:
    FILE* fp;
    size_t left;
    size_t consumed;
};

class MemoryReader : public DataReader {
public:
    MemoryReader(const unsigned char* mem, size_t size) : p(mem), left(size) {}
    size_t read(void* buf, size_t size) override;
    size_t remaining() const override { return left; }

private:
    const unsigned char* p;
    size_t left;
};

// Reads a whole text stream (at most max_bytes); false when it is longer or unreadable.
bool read_all_text(FILE* fp, size_t max_bytes, std::string& out);

}  // namespace ncnn

#endif  // NCNN_RUNTIME_DATA_READER_H
