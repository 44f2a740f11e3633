/*
 * Sets the defaults every Net and Extractor starts from: light mode on, the local pool allocator
 * on, no explicit allocators, and denormal flushing on.
 */
#include "ncnn/option.h"

#include "cpu.h"

namespace ncnn {

Option::Option() {
    lightmode = true;
    use_shader_pack8 = false;
    use_subgroup_ops = false;
    use_reserved_0 = false;
    num_threads = get_physical_big_cpu_count();
    blob_allocator = 0;
    workspace_allocator = 0;
    openmp_blocktime = 20;
    use_winograd_convolution = true;
    use_sgemm_convolution = true;
    use_int8_inference = true;
    use_vulkan_compute = false;
    use_bf16_storage = false;
    use_fp16_packed = true;
    use_fp16_storage = true;
    use_fp16_arithmetic = true;
    use_int8_packed = true;
    use_int8_storage = true;
    use_int8_arithmetic = false;
    use_packing_layout = true;
    vulkan_device_index = -1;
    use_reserved_1 = false;
    use_image_storage = false;
    use_tensor_storage = false;
    use_reserved_2 = false;
    // extract only tests this value for non-zero, so any non-zero value enables flushing during a
    // run.
    flush_denormals = 3;
    // Lets extractors fall back to the net's shared blob pool while blob_allocator stays 0.
    use_local_pool_allocator = true;
    use_shader_local_memory = true;
    use_cooperative_matrix = true;
    use_winograd23_convolution = true;
    use_winograd43_convolution = true;
    use_winograd63_convolution = true;
    use_a53_a55_optimized_kernel = false;
    use_fp16_uniform = true;
    use_int8_uniform = true;
    use_mapped_model_loading = false;
}

}  // namespace ncnn
