// libFuzzer target over the model loaders. Input layout: 2 bytes little-endian param length, the param
// text, then the weight bytes. Loading must fail cleanly or succeed; it must never crash or over-read.
#include <ncnn/net.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t param_length = data[0] | (size_t)data[1] << 8;
    if (param_length > size - 2) param_length = size - 2;
    std::string param((const char*)data + 2, param_length);
    const uint8_t* weights = data + 2 + param_length;
    size_t weights_size = size - 2 - param_length;

    ncnn::Net net;
    net.opt.num_threads = 1;
    if (net.load_param_mem(param.c_str()) != 0) return 0;
    // The FILE* path, as the application uses it (fmemopen refuses an empty buffer).
    FILE* fp = weights_size ? fmemopen((void*)weights, weights_size, "rb") : tmpfile();
    if (!fp) return 0;
    net.load_model(fp);
    fclose(fp);
    return 0;
}
