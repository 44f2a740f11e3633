/*
 * Reads layer weight arrays from a DataReader stream and turns them into float Mats. The 2-D and
 * 3-D loads ask the 1-D load for w*h or w*h*c values and then reshape the result.
 * ModelBinFromReader::load reads plain floats directly when type is 1. Otherwise it first reads a
 * 4-byte tag that selects one of four forms: raw fp32, fp16 to convert, a rejected int8 form, or a
 * 256-entry float table followed by byte indices. Each sized read checks the reader's remaining()
 * first, unless it reports SIZE_MAX, which marks a stream of unknown length.
 */
#include "modelbin_reader.h"

#include "layer_registry.h"

#include <string.h>

#include <vector>

namespace ncnn {

ModelBin::ModelBin() {}
ModelBin::~ModelBin() {}

// An empty result is passed on without a reshape, so a failed or short read still reaches the
// caller as an empty Mat.
Mat ModelBin::load(int w, int h, int type) const {
    Mat m = load(w * h, type);
    return m.empty() ? m : m.reshape(w, h);
}

Mat ModelBin::load(int w, int h, int c, int type) const {
    Mat m = load(w * h * c, type);
    return m.empty() ? m : m.reshape(w, h, c);
}

namespace {

const uint32_t kTagFp16 = 0x01306B47;
const uint32_t kTagInt8 = 0x000D4B38;
const uint32_t kTagFp32 = 0x0002C056;
// No single weight array of a real network comes near this (1 G floats).
const size_t kMaxArrayElements = (size_t)1 << 30;

// Widens an IEEE half to a float bit by bit. The exponent is rebiased by 127-15 and the 10
// mantissa bits move to the top of the 23-bit float mantissa. Exponent 31 maps to the float
// infinity/NaN exponent and keeps the payload.
float half_to_float(uint16_t v) {
    uint32_t sign = (uint32_t)(v & 0x8000) << 16;
    uint32_t exponent = (v >> 10) & 0x1f;
    uint32_t mantissa = v & 0x3ff;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal half: normalise into a float exponent.
            int e = -1;
            // Shifts until the implicit bit 0x400 appears, counting the shifts in e. For v=0x0001
            // that takes 10 shifts, so e=9 and the float exponent is 103, which gives 2^-24, the
            // smallest half subnormal.
            do {
                e++;
                mantissa <<= 1;
            } while ((mantissa & 0x400) == 0);
            bits = sign | ((uint32_t)(127 - 15 - e) << 23) | ((mantissa & 0x3ff) << 13);
        }
    } else if (exponent == 0x1f) {
        bits = sign | 0x7f800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

ModelBinFromReader::ModelBinFromReader(DataReader& _dr) : dr(_dr) {}

bool ModelBinFromReader::read_exact(void* buf, size_t size) const {
    // A known length that is too short fails before anything is read. SIZE_MAX means the length is
    // unknown, and then only the count actually read decides.
    if (dr.remaining() != SIZE_MAX && dr.remaining() < size) return false;
    return dr.read(buf, size) == size;
}

Mat ModelBinFromReader::read_floats(size_t n) const {
    if (n == 0 || n > kMaxArrayElements) return Mat();
    // With a known length, the whole array must fit in what remains before any Mat is allocated.
    if (dr.remaining() != SIZE_MAX && dr.remaining() / 4 < n) return Mat();
    if (dr.remaining() != SIZE_MAX) {
        Mat m((int)n);
        if (m.empty() || !read_exact(m.data, n * 4)) return Mat();
        return m;
    }
    // Unknown length: grow with the data actually read, so a short stream never costs a huge buffer.
    std::vector<float> buf;
    size_t chunk = 1 << 18;
    while (buf.size() < n) {
        // Reads in steps of at most 262144 floats: for n=600000 the steps are 262144, 262144 and
        // then 75712.
        size_t want = n - buf.size() < chunk ? n - buf.size() : chunk;
        size_t old = buf.size();
        buf.resize(old + want);
        if (dr.read(buf.data() + old, want * 4) != want * 4) return Mat();
    }
    Mat m((int)n);
    if (m.empty()) return m;
    memcpy(m.data, buf.data(), n * 4);
    return m;
}

bool ModelBinFromReader::read_bytes_padded(size_t n, std::vector<unsigned char>& bytes) const {
    // Rounds up to a multiple of 4, so n=5 reads 8 bytes and the stream advances by a whole number
    // of 4-byte words.
    size_t padded = (n + 3) & ~(size_t)3;
    if (n == 0 || n > 2 * kMaxArrayElements || (dr.remaining() != SIZE_MAX && dr.remaining() < padded))
        return false;
    bytes.resize(padded);
    return dr.read(bytes.data(), padded) == padded;
}

Mat ModelBinFromReader::load(int w, int type) const {
    if (w <= 0) return Mat();
    size_t n = (size_t)w;
    // Type 1 means the data carries no tag and is plain floats.
    if (type == 1) return read_floats(n);

    unsigned char tag_bytes[4];
    if (!read_exact(tag_bytes, 4)) return Mat();
    uint32_t tag;
    // The tag is read in host byte order.
    memcpy(&tag, tag_bytes, 4);
    if (tag == 0 || tag == kTagFp32) return read_floats(n);
    if (tag == kTagInt8) {
        // load_weights reads this message through take_load_error and adds it to its failure
        // report.
        set_load_error("int8 quantised weights are not supported");
        return Mat();
    }
    std::vector<unsigned char> bytes;
    if (tag == kTagFp16) {
        // fp16 data takes 2 bytes per weight, padded to 4; w=3 reads 8 bytes and ignores the last
        // 2.
        if (n > kMaxArrayElements || !read_bytes_padded(n * 2, bytes)) return Mat();
        Mat m(w);
        if (m.empty()) return m;
        for (size_t i = 0; i < n; i++) {
            uint16_t v;
            memcpy(&v, &bytes[i * 2], 2);
            m[i] = half_to_float(v);
        }
        return m;
    }
    // Any other tag: 256-entry float table followed by one byte index per weight.
    Mat table = read_floats(256);
    if (table.empty() || !read_bytes_padded(n, bytes)) return Mat();
    Mat m(w);
    if (m.empty()) return m;
    // Each byte is an index from 0 to 255, so it always lands inside the 256-entry table.
    for (size_t i = 0; i < n; i++) m[i] = table[bytes[i]];
    return m;
}

}  // namespace ncnn
