// Console routing. glibc gives each FILE one orientation on first use: once std::cout has written bytes
// to stdout, wide writes to it (std::wcout, wprintf) fail silently, and the other way round. Here every
// wide write is encoded as UTF-8 and written to the narrow FILE, so both kinds share one byte stream in
// the order they were made, with no locale involved.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

#include "utf.h"
#include "win32_api.h"

namespace {

// An unbuffered wide stream buffer: each write goes straight into the FILE's own buffer, so its
// order against narrow writes to the same FILE is kept.
class Utf8ConsoleBuffer : public std::wstreambuf {
public:
    explicit Utf8ConsoleBuffer(FILE* file) : file_(file) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const wchar_t unit = traits_type::to_char_type(c);
        return xsputn(&unit, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const wchar_t* s, std::streamsize n) override {
        const std::string bytes = win32layer::utf8FromWideLenient(s, static_cast<std::size_t>(n));
        return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() ? n : 0;
    }

    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

private:
    FILE* file_;
};

}  // namespace

void win32ConsoleInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never destroyed: the standard streams may still be flushed while the process exits.
        static Utf8ConsoleBuffer* out = new Utf8ConsoleBuffer(stdout);
        static Utf8ConsoleBuffer* err = new Utf8ConsoleBuffer(stderr);
        std::wcout.rdbuf(out);
        std::wcerr.rdbuf(err);
        std::wclog.rdbuf(err);
    });
}

extern "C" int win32_wprintf(const wchar_t* format, ...) {
    std::vector<wchar_t> text(256);
    int length = -1;
    // vswprintf tells no needed size, so the buffer grows until the text fits (up to a sane bound;
    // a format that never fits is an error, as in wprintf).
    while (text.size() <= (std::size_t{1} << 24)) {
        va_list args;
        va_start(args, format);
        length = std::vswprintf(text.data(), text.size(), format, args);
        va_end(args);
        if (length >= 0) {
            break;
        }
        text.resize(text.size() * 4);
    }
    if (length < 0) {
        errno = EILSEQ;
        return -1;
    }
    const std::string bytes = win32layer::utf8FromWideLenient(text.data(), static_cast<std::size_t>(length));
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        return -1;
    }
    return length;
}
