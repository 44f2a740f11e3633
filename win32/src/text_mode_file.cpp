// A narrow output file in the Windows runtime's text mode: each LF byte is stored as CR LF, so the file's
// bytes equal those that the same writes give on Windows.
#include <cstdio>
#include <cstring>

#include "win32_api.h"

TextModeFileBuffer::~TextModeFileBuffer() { close(); }

bool TextModeFileBuffer::open(const char* name, std::ios_base::openmode mode) {
    if (file_ != nullptr) {
        return false;
    }
    // As std::ofstream: appending opens with "a" (created when absent, never truncated), else "w".
    file_ = std::fopen(name, (mode & std::ios_base::app) != 0 ? "a" : "w");
    return file_ != nullptr;
}

bool TextModeFileBuffer::close() {
    if (file_ == nullptr) {
        return false;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

TextModeFileBuffer::int_type TextModeFileBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize TextModeFileBuffer::xsputn(const char* s, std::streamsize n) {
    if (file_ == nullptr) {
        return 0;
    }
    std::streamsize done = 0;
    while (done < n) {
        const char* lineFeed =
            static_cast<const char*>(std::memchr(s + done, '\n', static_cast<std::size_t>(n - done)));
        const std::size_t plain = lineFeed == nullptr ? static_cast<std::size_t>(n - done)
                                                      : static_cast<std::size_t>(lineFeed - (s + done));
        if (std::fwrite(s + done, 1, plain, file_) != plain) {
            return done;
        }
        done += static_cast<std::streamsize>(plain);
        if (lineFeed != nullptr) {
            if (std::fwrite("\r\n", 1, 2, file_) != 2) {
                return done;
            }
            ++done;
        }
    }
    return done;
}

int TextModeFileBuffer::sync() { return (file_ != nullptr && std::fflush(file_) == 0) ? 0 : -1; }

TextModeOutputFile::TextModeOutputFile(const char* name, std::ios_base::openmode mode)
    : std::ostream(&buffer_) {
    if (!buffer_.open(name, mode | std::ios_base::out)) {
        setstate(std::ios_base::failbit);
    }
}

void TextModeOutputFile::close() {
    if (!buffer_.close()) {
        setstate(std::ios_base::failbit);
    }
}
