/*
 * Parses the text form of a network: a magic number, the layer and blob counts, then for each
 * layer its type, name, input and output counts, its blob names and a list of key=value
 * parameters. A Scanner walks the text by pointer and treats NUL like whitespace. Layer parsing
 * keeps reading parameters while the next token has the form <int>=, so the next layer's type word
 * ends the list. Each number is an int or a float according to its spelling. Every count and token
 * length is bounded, and any malformed part ends parsing with a message in error.
 */
#include "param_parser.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

namespace ncnn {

namespace {

const int kMagic = 7767517;
// Bounds far above any real network; they keep a malformed file from asking for huge tables.
const long kMaxLayers = 1 << 20;
const long kMaxBlobsPerLayer = 4096;
const size_t kMaxTokenLength = 255;

class Scanner {
public:
    Scanner(const char* text, size_t length) : p(text), end(text + length) {}

    void skip_space() {
        while (p < end && (isspace((unsigned char)*p) || *p == '\0')) p++;
    }
    bool at_end() {
        skip_space();
        return p >= end;
    }
    // Next whitespace-delimited word; false at the end or when it is too long.
    bool word(std::string& out) {
        skip_space();
        const char* s = p;
        while (p < end && !isspace((unsigned char)*p) && *p != '\0') p++;
        out.assign(s, p);
        // Fails on an empty word, which is what the end of the text gives, and on words longer
        // than kMaxTokenLength.
        return !out.empty() && out.size() <= kMaxTokenLength;
    }
    bool integer(long& out) {
        std::string w;
        return word(w) && parse_int(w, out);
    }
    // True when the next token has the form <int>= (a parameter of the current layer).
    bool at_param_key() {
        skip_space();
        // Looks ahead without consuming, so a token that is not a key is left for the record that
        // follows. The optional minus admits old array keys such as -23304.
        const char* q = p;
        if (q < end && *q == '-') q++;
        const char* digits = q;
        while (q < end && isdigit((unsigned char)*q)) q++;
        return q > digits && q < end && *q == '=';
    }
    long param_key() {
        const char* s = p;
        while (*p != '=') p++;
        long key = strtol(std::string(s, p).c_str(), 0, 10);
        p++;  // '='
        // Far outside every valid id; keeps the arithmetic on it free of overflow.
        return key < -1000000 || key > 1000000 ? 1000000 : key;
    }
    // Value characters up to whitespace or a comma.
    std::string value_token() {
        const char* s = p;
        while (p < end && !isspace((unsigned char)*p) && *p != ',' && *p != '\0') p++;
        return std::string(s, p);
    }
    bool consume(char ch) {
        if (p < end && *p == ch) {
            p++;
            return true;
        }
        return false;
    }
    char peek() const { return p < end ? *p : '\0'; }
    // A string value: quoted (may hold spaces) or a bare word.
    bool string_value(std::string& out) {
        if (consume('"')) {
            const char* s = p;
            while (p < end && *p != '"') p++;
            // An unclosed quote fails instead of swallowing the rest of the text.
            if (p >= end) return false;
            out.assign(s, p);
            p++;
        } else {
            out = value_token();
        }
        return out.size() <= kMaxTokenLength;
    }

    static bool parse_int(const std::string& s, long& out) {
        if (s.empty()) return false;
        char* e = 0;
        errno = 0;
        out = strtol(s.c_str(), &e, 10);
        // The whole word must be a number that fits a long, so "12a" or an overflow fails.
        return *e == '\0' && errno == 0;
    }

private:
    const char* p;
    const char* end;
};

bool is_float_text(const std::string& s) { return s.find_first_of(".eE") != std::string::npos; }

// One scalar of a value: int or float by its spelling.
bool parse_number(const std::string& s, bool& is_float, int& i, float& f) {
    if (s.empty() || s.size() > kMaxTokenLength) return false;
    // A '.', 'e' or 'E' anywhere makes the token a float, so "1e3" is the float 1000 and "7" the
    // int 7.
    is_float = is_float_text(s);
    char* e = 0;
    if (is_float) {
        f = strtof(s.c_str(), &e);
        i = 0;
    } else {
        errno = 0;
        long v = strtol(s.c_str(), &e, 10);
        // Ints must fit in 32 bits, and the float view of an int is its converted value.
        if (errno || v < -2147483647L - 1 || v > 2147483647L) return false;
        i = (int)v;
        f = (float)v;
    }
    return *e == '\0';
}

bool parse_layer_params(Scanner& sc, ParamDict& pd, std::string& error) {
    while (sc.at_param_key()) {
        long key = sc.param_key();
        // Keys at or below -23300 encode the old array form, so -23304 is array parameter 4.
        bool old_array = key <= -23300;
        long id = old_array ? -key - 23300 : key;
        if (id < 0 || id >= ParamDict::max_param_count) {
            error = "parameter id " + std::to_string(key) + " out of range 0..31";
            return false;
        }
        std::vector<int> ints;
        std::vector<float> floats;
        if (old_array) {
            // -233NN=count,v1,...,vcount; each element int or float by its own spelling.
            long count = 0;
            // Example: -23303=2,1,2.5 gives id 3, with ints 1 and saturate_to_int(2.5) and floats
            // 1 and 2.5. Each element keeps its own float value.
            if (!Scanner::parse_int(sc.value_token(), count) || count < 0 || count > 65536) {
                error = "bad array count for parameter " + std::to_string(id);
                return false;
            }
            for (long k = 0; k < count; k++) {
                bool is_float;
                int i;
                float f;
                if (!sc.consume(',') || !parse_number(sc.value_token(), is_float, i, f)) {
                    error = "bad array element for parameter " + std::to_string(id);
                    return false;
                }
                ints.push_back(is_float ? saturate_to_int(f) : i);
                floats.push_back(f);
            }
            pd.set_array((int)id, ints, floats);
            continue;
        }
        char first = sc.peek();
        // A value that starts with a letter or a quote is stored as a string, so words like nan or
        // inf become strings, not numbers.
        if (isalpha((unsigned char)first) || first == '"') {
            std::string s;
            if (!sc.string_value(s)) {
                error = "bad string value for parameter " + std::to_string(id);
                return false;
            }
            pd.set((int)id, s);
            continue;
        }
        bool is_float;
        int i;
        float f;
        if (!parse_number(sc.value_token(), is_float, i, f)) {
            error = "bad value for parameter " + std::to_string(id);
            return false;
        }
        // No comma after the value means a scalar.
        if (sc.peek() != ',') {
            if (is_float)
                pd.set((int)id, f);
            else
                pd.set((int)id, i);
            continue;
        }
        // id=v1,v2,...: the first element decides int or float for all.
        bool array_float = is_float;
        ints.push_back(i);
        floats.push_back(f);
        while (sc.consume(',')) {
            std::string tok = sc.value_token();
            if (tok.empty()) break;  // "10=0.1," is a one-element array
            // Caps the array at 65536 elements, the same limit as the old form.
            if (!parse_number(tok, is_float, i, f) || floats.size() >= 65536) {
                error = "bad array element for parameter " + std::to_string(id);
                return false;
            }
            ints.push_back(is_float ? saturate_to_int(f) : i);
            floats.push_back(f);
        }
        if (!array_float)
            for (size_t k = 0; k < floats.size(); k++) floats[k] = (float)ints[k];
        pd.set_array((int)id, ints, floats);
    }
    return true;
}

}  // namespace

bool parse_param_text(const char* text, size_t length, ParamFile& out, std::string& error) {
    Scanner sc(text, length);
    long magic = 0, layer_count = 0, blob_count = 0;
    if (!sc.integer(magic) || magic != kMagic) {
        error = "bad magic number (expected 7767517)";
        return false;
    }
    if (!sc.integer(layer_count) || !sc.integer(blob_count)) {
        error = "missing layer or blob count";
        return false;
    }
    // Both counts must be positive, and the blob count may be up to four times the largest allowed
    // layer count.
    if (layer_count <= 0 || blob_count <= 0 || layer_count > kMaxLayers || blob_count > kMaxLayers * 4) {
        error = "implausible layer count " + std::to_string(layer_count) + " or blob count " +
                std::to_string(blob_count);
        return false;
    }
    out.blob_count = (int)blob_count;
    out.layers.clear();
    for (long li = 0; li < layer_count; li++) {
        LayerRecord rec;
        long n_in = 0, n_out = 0;
        // Each record starts with type, name and the two counts; a missing piece means the text
        // ended early.
        if (!sc.word(rec.type) || !sc.word(rec.name) || !sc.integer(n_in) || !sc.integer(n_out)) {
            error = "layer record " + std::to_string(li) + " is truncated or malformed";
            return false;
        }
        if (n_in < 0 || n_out < 0 || n_in > kMaxBlobsPerLayer || n_out > kMaxBlobsPerLayer) {
            error = "layer " + rec.name + " has an implausible blob count";
            return false;
        }
        // The first n_in names are inputs and the rest are outputs.
        for (long k = 0; k < n_in + n_out; k++) {
            std::string blob;
            if (!sc.word(blob)) {
                error = "layer " + rec.name + " lists too few blob names";
                return false;
            }
            (k < n_in ? rec.inputs : rec.outputs).push_back(blob);
        }
        if (!parse_layer_params(sc, rec.pd, error)) {
            // Prefixes the layer name so the message shows where the bad parameter is.
            error = "layer " + rec.name + ": " + error;
            return false;
        }
        out.layers.push_back(rec);
    }
    // Text left after the declared layers is an error, so a header whose layer count is too small
    // is caught.
    if (!sc.at_end()) {
        error = "more layer records than the declared layer count " + std::to_string(layer_count);
        return false;
    }
    return true;
}

}  // namespace ncnn
