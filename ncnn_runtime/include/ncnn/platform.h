// Build-time switches of the runtime, kept under the names applications test for.
#ifndef NCNN_PLATFORM_H
#define NCNN_PLATFORM_H

#define NCNN_STDIO 1
#define NCNN_STRING 1
#define NCNN_PIXEL 1
#define NCNN_VULKAN 0
#define NCNN_INT8 0
#define NCNN_BF16 0
#define NCNN_EXPORT

#endif  // NCNN_PLATFORM_H
