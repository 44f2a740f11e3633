/*
 * Stores layer parameters by id in a fixed table of max_param_count slots, each tagged with a type
 * code: 2 and 3 are numbers, 4 is an array kept as both an int list and a float list, and 7 is a
 * string. Each setter resets its slot before filling it and ignores ids outside the table. Each
 * getter returns the caller's default when the id is out of range or the slot holds another type,
 * and the numeric getters convert between int and float.
 */
#include "ncnn/paramdict.h"

namespace ncnn {

ParamDict::ParamDict() {}

// Out-of-range ids report type 0, which matches no getter, so every getter falls back to its
// default for them.
int ParamDict::type(int id) const { return (id >= 0 && id < max_param_count) ? params[id].type : 0; }

// Clamps instead of casting straight away, because converting an out-of-range float to int is
// undefined: 3e9f gives 2147483647, NaN gives 0, and in-range values truncate toward zero, so
// -2.7f gives -2.
int saturate_to_int(float f) {
    if (!(f == f)) return 0;  // NaN
    if (f >= 2147483647.f) return 2147483647;
    if (f <= -2147483648.f) return -2147483647 - 1;
    return (int)f;
}

int ParamDict::get(int id, int def) const {
    // Types 2 and 3 answer both numeric getters, so an int stored with set(int) can be read back
    // as a float, and the reverse.
    if (type(id) != 2 && type(id) != 3) return def;
    return params[id].is_float ? saturate_to_int(params[id].f) : params[id].i;
}

float ParamDict::get(int id, float def) const {
    if (type(id) != 2 && type(id) != 3) return def;
    return params[id].is_float ? params[id].f : (float)params[id].i;
}

Mat ParamDict::get(int id, const Mat& def) const {
    if (type(id) != 4) return def;
    const std::vector<float>& v = params[id].af;
    Mat m((int)v.size());
    if (m.empty()) return m;
    for (size_t i = 0; i < v.size(); i++) m[i] = v[i];
    return m;
}

std::string ParamDict::get(int id, const std::string& def) const {
    return type(id) == 7 ? params[id].s : def;
}

std::vector<int> ParamDict::get_int_array(int id) const {
    return type(id) == 4 ? params[id].ai : std::vector<int>();
}

std::vector<float> ParamDict::get_float_array(int id) const {
    return type(id) == 4 ? params[id].af : std::vector<float>();
}

void ParamDict::set(int id, int i) {
    if (id < 0 || id >= max_param_count) return;
    // Resetting the slot first means an array or string left by an earlier set of another type
    // does not linger beside the new value.
    params[id] = Value();
    params[id].type = 2;
    params[id].i = i;
}

void ParamDict::set(int id, float f) {
    if (id < 0 || id >= max_param_count) return;
    params[id] = Value();
    params[id].type = 3;
    params[id].is_float = true;
    params[id].f = f;
}

void ParamDict::set(int id, const Mat& v) {
    if (id < 0 || id >= max_param_count) return;
    params[id] = Value();
    params[id].type = 4;
    // A Mat with no dims gives an empty array. Otherwise w*h*c elements are stored, each as a
    // float and as its saturated int, so both array getters answer.
    int n = v.dims ? v.w * v.h * v.c : 0;
    for (int i = 0; i < n; i++) {
        params[id].af.push_back(v[i]);
        params[id].ai.push_back(saturate_to_int(v[i]));
    }
}

void ParamDict::set(int id, const std::string& s) {
    if (id < 0 || id >= max_param_count) return;
    params[id] = Value();
    params[id].type = 7;
    params[id].s = s;
}

void ParamDict::set_array(int id, const std::vector<int>& ints, const std::vector<float>& floats) {
    if (id < 0 || id >= max_param_count) return;
    params[id] = Value();
    params[id].type = 4;
    params[id].ai = ints;
    params[id].af = floats;
}

void ParamDict::clear() {
    for (int i = 0; i < max_param_count; i++) params[i] = Value();
}

}  // namespace ncnn
