/*
 * Implements a reference-counted tensor of up to four dimensions whose channels each start on a
 * 16-byte boundary. Owning Mats come from allocate, which stores an int count just past the data
 * in the same block. Copies share the block and raise the count, and release frees it when the
 * last owner lets go. Views over outside memory or sub-ranges carry no count and never free
 * anything. Reshape shares the block when both layouts are gap-free and otherwise copies, so its
 * result may or may not alias the source.
 */
#include "ncnn/mat.h"

#include <string.h>

namespace ncnn {

// Channel stride: each channel starts on a 16-byte boundary, whatever the rank.
static size_t aligned_cstep(size_t plane_elems, size_t elemsize) {
    // Rounds the plane's bytes up to a multiple of 16, then converts back to elements: a 5-element
    // plane of 4-byte floats takes 20 bytes, which rounds to 32, so cstep is 8.
    return alignSize(plane_elems * elemsize, 16) / elemsize;
}

Mat::Mat()
    : data(0),
      refcount(0),
      elemsize(0),
      elempack(0),
      allocator(0),
      dims(0),
      w(0),
      h(0),
      d(0),
      c(0),
      cstep(0) {}

Mat::Mat(int _w, size_t _elemsize, Allocator* _allocator) : Mat() { create(_w, _elemsize, _allocator); }
Mat::Mat(int _w, int _h, size_t _elemsize, Allocator* _allocator) : Mat() {
    create(_w, _h, _elemsize, _allocator);
}
Mat::Mat(int _w, int _h, int _c, size_t _elemsize, Allocator* _allocator) : Mat() {
    create(_w, _h, _c, _elemsize, _allocator);
}
Mat::Mat(int _w, int _h, int _d, int _c, size_t _elemsize, Allocator* _allocator) : Mat() {
    create(_w, _h, _d, _c, _elemsize, _allocator);
}
Mat::Mat(int _w, size_t _elemsize, int _elempack, Allocator* _allocator) : Mat() {
    create(_w, _elemsize, _elempack, _allocator);
}
Mat::Mat(int _w, int _h, size_t _elemsize, int _elempack, Allocator* _allocator) : Mat() {
    create(_w, _h, _elemsize, _elempack, _allocator);
}
Mat::Mat(int _w, int _h, int _c, size_t _elemsize, int _elempack, Allocator* _allocator) : Mat() {
    create(_w, _h, _c, _elemsize, _elempack, _allocator);
}
Mat::Mat(int _w, int _h, int _d, int _c, size_t _elemsize, int _elempack, Allocator* _allocator) : Mat() {
    create(_w, _h, _d, _c, _elemsize, _elempack, _allocator);
}

Mat::Mat(const Mat& m)
    : data(m.data),
      refcount(m.refcount),
      elemsize(m.elemsize),
      elempack(m.elempack),
      allocator(m.allocator),
      dims(m.dims),
      w(m.w),
      h(m.h),
      d(m.d),
      c(m.c),
      cstep(m.cstep) {
    // Shares the block; addref counts it only when there is a refcount, so a copy of a view stays
    // an uncounted view.
    addref();
}

static void set_view(Mat& m, int dims, int w, int h, int d, int c, void* data, size_t elemsize, int elempack,
                     Allocator* allocator) {
    m.data = data;
    // A view owns nothing: with no refcount, release never frees the outside data, which must
    // outlive every copy.
    m.refcount = 0;
    m.elemsize = elemsize;
    m.elempack = elempack;
    m.allocator = allocator;
    m.dims = dims;
    m.w = w;
    m.h = h;
    m.d = d;
    m.c = c;
    // cstep is aligned as for an owned Mat, so for three or more dimensions the outside buffer
    // must already hold the gaps: w = 5, h = 1, c = 2 floats expects channel 1 to start at element
    // 8.
    m.cstep = aligned_cstep((size_t)w * h * d, elemsize);
}

Mat::Mat(int _w, void* _data, size_t _elemsize, Allocator* _allocator) : Mat() {
    set_view(*this, 1, _w, 1, 1, 1, _data, _elemsize, 1, _allocator);
}
Mat::Mat(int _w, int _h, void* _data, size_t _elemsize, Allocator* _allocator) : Mat() {
    set_view(*this, 2, _w, _h, 1, 1, _data, _elemsize, 1, _allocator);
}
Mat::Mat(int _w, int _h, int _c, void* _data, size_t _elemsize, Allocator* _allocator) : Mat() {
    set_view(*this, 3, _w, _h, 1, _c, _data, _elemsize, 1, _allocator);
}
Mat::Mat(int _w, int _h, int _d, int _c, void* _data, size_t _elemsize, Allocator* _allocator) : Mat() {
    set_view(*this, 4, _w, _h, _d, _c, _data, _elemsize, 1, _allocator);
}
Mat::Mat(int _w, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator) : Mat() {
    set_view(*this, 1, _w, 1, 1, 1, _data, _elemsize, _elempack, _allocator);
}
Mat::Mat(int _w, int _h, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator) : Mat() {
    set_view(*this, 2, _w, _h, 1, 1, _data, _elemsize, _elempack, _allocator);
}
Mat::Mat(int _w, int _h, int _c, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator)
    : Mat() {
    set_view(*this, 3, _w, _h, 1, _c, _data, _elemsize, _elempack, _allocator);
}
Mat::Mat(int _w, int _h, int _d, int _c, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator)
    : Mat() {
    set_view(*this, 4, _w, _h, _d, _c, _data, _elemsize, _elempack, _allocator);
}

Mat::~Mat() { release(); }

Mat& Mat::operator=(const Mat& m) {
    // Without this return, release would zero this Mat's fields before they are copied from
    // itself, leaving it empty.
    if (this == &m) return *this;
    if (m.refcount) NCNN_XADD(m.refcount, 1);
    release();
    data = m.data;
    refcount = m.refcount;
    elemsize = m.elemsize;
    elempack = m.elempack;
    allocator = m.allocator;
    dims = m.dims;
    w = m.w;
    h = m.h;
    d = m.d;
    c = m.c;
    cstep = m.cstep;
    return *this;
}

void Mat::fill(float v) {
    float* p = (float*)data;
    // Counts scalars as elements times elempack over cstep * c, so channel alignment gaps are
    // filled too.
    size_t n = total() * elempack;
    for (size_t i = 0; i < n; i++) p[i] = v;
}

void Mat::fill(int v) {
    int* p = (int*)data;
    size_t n = total() * elempack;
    for (size_t i = 0; i < n; i++) p[i] = v;
}

Mat Mat::clone(Allocator* _allocator) const {
    if (empty()) return Mat();
    Mat m;
    m.create_like(*this, _allocator);
    if (m.empty()) return m;
    // create_like gives the same cstep, so one memcpy of total() elements copies every channel
    // together with its gaps.
    if (total() > 0) memcpy(m.data, data, total() * elemsize);
    return m;
}

void Mat::clone_from(const Mat& mat, Allocator* _allocator) { *this = mat.clone(_allocator); }

Mat Mat::reshape(int _w, Allocator* _allocator) const {
    if ((size_t)w * h * d * c != (size_t)_w) return Mat();
    // Only three or more dimensions can have gaps; a 5 x 1 x 2 float Mat has cstep 8, so its 10
    // values are gathered into a fresh block.
    if (dims >= 3 && cstep != (size_t)w * h * d) {
        // Channels have alignment gaps: copy them together.
        Mat m(_w, elemsize, elempack, _allocator);
        if (m.empty()) return m;
        size_t plane = (size_t)w * h * d * elemsize;
        for (int q = 0; q < c; q++)
            memcpy((unsigned char*)m.data + plane * q, (const unsigned char*)data + cstep * q * elemsize,
                   plane);
        return m;
    }
    // Without gaps the result shares this block and its count.
    Mat m = *this;
    m.dims = 1;
    m.w = _w;
    m.h = 1;
    m.d = 1;
    m.c = 1;
    m.cstep = aligned_cstep(_w, elemsize);
    return m;
}

Mat Mat::reshape(int _w, int _h, Allocator* _allocator) const {
    if ((size_t)w * h * d * c != (size_t)_w * _h) return Mat();
    // Flattening first reuses the gap handling of the 1-D case; only the header is then
    // relabelled.
    Mat m = reshape(_w * _h, _allocator);
    if (m.empty()) return m;
    m.dims = 2;
    m.w = _w;
    m.h = _h;
    m.cstep = aligned_cstep((size_t)_w * _h, elemsize);
    return m;
}

Mat Mat::reshape(int _w, int _h, int _c, Allocator* _allocator) const {
    return reshape(_w, _h, 1, _c, _allocator);
}

Mat Mat::reshape(int _w, int _h, int _d, int _c, Allocator* _allocator) const {
    if ((size_t)w * h * d * c != (size_t)_w * _h * _d * _c) return Mat();
    size_t new_cstep = aligned_cstep((size_t)_w * _h * _d, elemsize);
    Mat m;
    // Sharing needs both layouts gap-free: 4 x 4 x 3 floats reshaped to 8 x 2 x 3 shares, while 3
    // x 1 x 16 has planes of 3 floats and cstep 4, so it is copied.
    if (new_cstep == (size_t)_w * _h * _d && (dims < 3 || cstep == (size_t)w * h * d)) {
        m = *this;  // both layouts are gap-free: same data
    } else {
        // The flat copy drops the source's gaps; each new plane then goes to its aligned channel
        // start.
        Mat flat = reshape(w * h * d * c, _allocator);
        if (flat.empty()) return flat;
        m.create(_w, _h, _d, _c, elemsize, elempack, _allocator);
        if (m.empty()) return m;
        size_t plane = (size_t)_w * _h * _d * elemsize;
        for (int q = 0; q < _c; q++)
            memcpy((unsigned char*)m.data + m.cstep * q * elemsize,
                   (const unsigned char*)flat.data + plane * q, plane);
        m.dims = _d == 1 ? 3 : 4;
        return m;
    }
    m.dims = _d == 1 ? 3 : 4;
    m.w = _w;
    m.h = _h;
    m.d = _d;
    m.c = _c;
    m.cstep = new_cstep;
    return m;
}

void Mat::create(int _w, size_t _elemsize, Allocator* _allocator) { create(_w, _elemsize, 1, _allocator); }
void Mat::create(int _w, int _h, size_t _elemsize, Allocator* _allocator) {
    create(_w, _h, _elemsize, 1, _allocator);
}
void Mat::create(int _w, int _h, int _c, size_t _elemsize, Allocator* _allocator) {
    create(_w, _h, _c, _elemsize, 1, _allocator);
}
void Mat::create(int _w, int _h, int _d, int _c, size_t _elemsize, Allocator* _allocator) {
    create(_w, _h, _d, _c, _elemsize, 1, _allocator);
}

// Allocates dims/w/h/d/c of elemsize bytes; leaves the Mat empty on bad sizes or allocation failure.
static void allocate(Mat& m, int dims, int w, int h, int d, int c, size_t elemsize, int elempack,
                     Allocator* allocator) {
    // Reuse needs the same shape, element size, packing and allocator, and a count of exactly 1,
    // so no other Mat shares the block.
    if (m.dims == dims && m.w == w && m.h == h && m.d == d && m.c == c && m.elemsize == elemsize &&
        m.elempack == elempack && m.allocator == allocator && m.refcount && *m.refcount == 1)
        return;  // same shape and sole owner: reuse
    m.release();
    // Non-positive sizes or a zero elemsize leave the Mat released and empty.
    if (w <= 0 || h <= 0 || d <= 0 || c <= 0 || elemsize == 0) return;
    size_t cstep = aligned_cstep((size_t)w * h * d, elemsize);
    size_t total = cstep * c;
    // Guard against overflowing size arithmetic on absurd shapes.
    if ((size_t)w * h > ((size_t)1 << 40) || total > ((size_t)1 << 40) / elemsize) return;
    size_t bytes = alignSize(total * elemsize, 4);
    // One allocation holds the data, rounded up to 4 bytes so that the int count placed after it
    // is aligned, plus that count.
    void* data = allocator ? allocator->fastMalloc(bytes + sizeof(int)) : fastMalloc(bytes + sizeof(int));
    if (!data) return;
    m.data = data;
    m.refcount = (int*)((unsigned char*)data + bytes);
    *m.refcount = 1;
    m.elemsize = elemsize;
    m.elempack = elempack;
    m.allocator = allocator;
    m.dims = dims;
    m.w = w;
    m.h = h;
    m.d = d;
    m.c = c;
    m.cstep = cstep;
}

void Mat::create(int _w, size_t _elemsize, int _elempack, Allocator* _allocator) {
    allocate(*this, 1, _w, 1, 1, 1, _elemsize, _elempack, _allocator);
}
void Mat::create(int _w, int _h, size_t _elemsize, int _elempack, Allocator* _allocator) {
    allocate(*this, 2, _w, _h, 1, 1, _elemsize, _elempack, _allocator);
}
void Mat::create(int _w, int _h, int _c, size_t _elemsize, int _elempack, Allocator* _allocator) {
    allocate(*this, 3, _w, _h, 1, _c, _elemsize, _elempack, _allocator);
}
void Mat::create(int _w, int _h, int _d, int _c, size_t _elemsize, int _elempack, Allocator* _allocator) {
    allocate(*this, 4, _w, _h, _d, _c, _elemsize, _elempack, _allocator);
}

void Mat::create_like(const Mat& m, Allocator* _allocator) {
    allocate(*this, m.dims, m.w, m.h, m.d, m.c, m.elemsize, m.elempack, _allocator);
}

void Mat::addref() {
    if (refcount) NCNN_XADD(refcount, 1);
}

void Mat::release() {
    // A previous count of 1 means this Mat was the last owner, so the block goes back to the
    // allocator that gave it.
    if (refcount && NCNN_XADD(refcount, -1) == 1) {
        if (allocator)
            allocator->fastFree(data);
        else
            fastFree(data);
    }
    data = 0;
    refcount = 0;
    elemsize = 0;
    elempack = 0;
    dims = 0;
    w = 0;
    h = 0;
    d = 0;
    c = 0;
    cstep = 0;
}

bool Mat::empty() const { return data == 0 || total() == 0; }

size_t Mat::total() const { return cstep * c; }

// Bits of one scalar: elemsize 16 with elempack 4 gives 32; an unset elempack gives 0 instead of
// dividing by zero.
int Mat::elembits() const { return elempack ? (int)(elemsize * 8 / elempack) : 0; }

// Copies only the metadata: with no data and cstep 0, the result is empty and frees nothing.
Mat Mat::shape() const {
    Mat m;
    m.dims = dims;
    m.w = w;
    m.h = h;
    m.d = d;
    m.c = c;
    m.elemsize = elemsize;
    m.elempack = elempack;
    return m;
}

// Returns an uncounted view into this block, valid only while an owner keeps it alive; for a 4-D
// Mat it is a 3-D view whose channels are the depth slices.
Mat Mat::channel(int _c) {
    unsigned char* p = (unsigned char*)data + cstep * _c * elemsize;
    if (dims == 4) return Mat(w, h, d, p, elemsize, elempack, allocator);
    return Mat(w, h, p, elemsize, elempack, allocator);
}

const Mat Mat::channel(int _c) const { return const_cast<Mat*>(this)->channel(_c); }

Mat Mat::depth(int z) {
    // Steps by whole w x h slices from data without cstep, so it addresses slices within the first
    // channel, as on a view from channel.
    return Mat(w, h, (unsigned char*)data + (size_t)w * h * z * elemsize, elemsize, elempack, allocator);
}

const Mat Mat::depth(int z) const { return const_cast<Mat*>(this)->depth(z); }

// Offsets w * y elements from data, so on a multi-channel Mat it reads rows of channel 0 only.
float* Mat::row(int y) { return (float*)((unsigned char*)data + (size_t)w * y * elemsize); }

const float* Mat::row(int y) const { return (const float*)((unsigned char*)data + (size_t)w * y * elemsize); }

Mat Mat::channel_range(int _c, int channels) {
    // The view keeps the source's cstep, since set_view derives it from the same w * h * d; a 3-D
    // source is relabelled 3-D because set_view marks the view 4-D.
    Mat m(w, h, d, channels, (unsigned char*)data + cstep * _c * elemsize, elemsize, elempack, allocator);
    if (dims == 3) m.dims = 3;
    return m;
}

const Mat Mat::channel_range(int _c, int channels) const {
    return const_cast<Mat*>(this)->channel_range(_c, channels);
}

Mat Mat::row_range(int y, int rows) {
    return Mat(w, rows, (unsigned char*)data + (size_t)w * y * elemsize, elemsize, elempack, allocator);
}

const Mat Mat::row_range(int y, int rows) const { return const_cast<Mat*>(this)->row_range(y, rows); }

Mat Mat::range(int x, int n) {
    return Mat(n, (unsigned char*)data + x * elemsize, elemsize, elempack, allocator);
}

const Mat Mat::range(int x, int n) const { return const_cast<Mat*>(this)->range(x, n); }

}  // namespace ncnn
