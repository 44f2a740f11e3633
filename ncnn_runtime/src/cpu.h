// CPU facts and thread control used by the layers.
#ifndef NCNN_RUNTIME_CPU_H
#define NCNN_RUNTIME_CPU_H

namespace ncnn {

// Number of physical cores (hyper-threads not counted).
int get_physical_big_cpu_count();

// Sets the OpenMP thread count for the current thread's parallel regions and restores it on scope exit.
class ThreadCountScope {
public:
    explicit ThreadCountScope(int num_threads);
    ~ThreadCountScope();

private:
    int saved;
};

}  // namespace ncnn

#endif  // NCNN_RUNTIME_CPU_H
