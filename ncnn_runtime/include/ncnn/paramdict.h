// The key=value parameters of one layer record in a .param file.
#ifndef NCNN_PARAMDICT_H
#define NCNN_PARAMDICT_H

#include <string>
#include <vector>

#include "mat.h"

namespace ncnn {

// Float to int with truncation, clamped to the int range (NaN gives 0).
int saturate_to_int(float f);

class NCNN_EXPORT ParamDict {
public:
    ParamDict();

    // Kind of the value stored under id: 0 absent, 2 int, 3 float, 4 array, 7 string.
    int type(int id) const;

    // Scalars convert between int and float by value, so "1=6" read as a float is 6.0.
    int get(int id, int def) const;
    float get(int id, float def) const;
    // Arrays come back as a 1-D float Mat (elements converted by value).
    Mat get(int id, const Mat& def) const;
    std::string get(int id, const std::string& def) const;

    void set(int id, int i);
    void set(int id, float f);
    void set(int id, const Mat& v);
    void set(int id, const std::string& s);

    void clear();
    // Array whose elements were written as ints or floats, kept in both forms.
    void set_array(int id, const std::vector<int>& ints, const std::vector<float>& floats);

    // Array read as ints (float elements truncated); empty when absent.
    std::vector<int> get_int_array(int id) const;
    std::vector<float> get_float_array(int id) const;

    static const int max_param_count = 32;

private:
    struct Value {
        int type = 0;
        bool is_float = false;
        int i = 0;
        float f = 0.f;
        std::vector<float> af;
        std::vector<int> ai;
        std::string s;
    };
    Value params[max_param_count];
};

}  // namespace ncnn

#endif  // NCNN_PARAMDICT_H
