/*
 * Counts physical cores once per process and scopes the OpenMP thread count: ThreadCountScope
 * saves the current maximum when built and restores it when destroyed, so a layer's setting never
 * leaks to later ones.
 */
#include "cpu.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <utility>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace ncnn {

static int count_physical_cores() {
    // Distinct (physical id, core id) pairs in /proc/cpuinfo; falls back to the online CPU count.
    FILE* fp = fopen("/proc/cpuinfo", "r");
    std::set<std::pair<int, int> > cores;
    if (fp) {
        char line[256];
        int physical = 0;
        while (fgets(line, sizeof(line), fp)) {
            int v = 0;
            // A core id pairs with the latest physical id line, or with package 0 if none came
            // before it.
            if (sscanf(line, "physical id : %d", &v) == 1) physical = v;
            if (sscanf(line, "core id : %d", &v) == 1) cores.insert(std::make_pair(physical, v));
        }
        fclose(fp);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    int n = (int)cores.size();
    // No pairs, or more pairs than online CPUs, falls back to the online count, and to 1 if
    // sysconf fails.
    if (n <= 0 || n > online) n = online > 0 ? (int)online : 1;
    return n;
}

int get_physical_big_cpu_count() {
    static const int count = count_physical_cores();
    return count;
}

ThreadCountScope::ThreadCountScope(int num_threads) {
#ifdef _OPENMP
    saved = omp_get_max_threads();
    if (num_threads > 0) omp_set_num_threads(num_threads);
#else
    (void)num_threads;
    saved = 1;
#endif
}

ThreadCountScope::~ThreadCountScope() {
#ifdef _OPENMP
    omp_set_num_threads(saved);
#endif
}

}  // namespace ncnn
