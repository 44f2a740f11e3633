// Parser of the text .param format into layer records.
#ifndef NCNN_RUNTIME_PARAM_PARSER_H
#define NCNN_RUNTIME_PARAM_PARSER_H

#include <string>
#include <vector>

#include "ncnn/paramdict.h"

namespace ncnn {

struct LayerRecord {
    std::string type;
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    ParamDict pd;
};

struct ParamFile {
    int blob_count = 0;
    std::vector<LayerRecord> layers;
};

// Parses the whole text; on failure returns false and sets `error` to one line naming the problem.
bool parse_param_text(const char* text, size_t length, ParamFile& out, std::string& error);

}  // namespace ncnn

#endif  // NCNN_RUNTIME_PARAM_PARSER_H
