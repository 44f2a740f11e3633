// Console entry: chooses the mode by the number of arguments. On Windows wmain is the entry;
// elsewhere main converts the UTF-8 arguments to wide strings and calls it.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "win32_api.h"
#include "crop_mode.h"
#include "export_mode.h"

namespace {

// An error that ends the run is shown as one line on the error stream.
void reportFatalError(std::string message) {
    for (char& c : message) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!message.empty() && message.back() == ' ') {
        message.pop_back();
    }
    std::cerr << message << std::endl;
}

}  // namespace

int wmain(int argc, wchar_t* argv[], wchar_t* envp[]) {
    (void)envp;
    try {
        if (argc == 4) {
            runExportMode(argv[1], argv[2], argv[3]);
        } else if (argc == 5) {
            runCropMode(argv[1]);
        }
    } catch (const std::bad_alloc&) {
        reportFatalError("Out of memory");
        return 1;
    } catch (const std::exception& error) {
        reportFatalError(error.what());
        return 1;
    } catch (...) {
        reportFatalError("Unexpected error");
        return 1;
    }
    return 0;
}

#ifndef _WIN32
int main(int argc, char* argv[]) {
    win32ConsoleInit();
    std::vector<std::wstring> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(win32WideFromUtf8(argv[i]));
    }
    std::vector<wchar_t*> pointers;
    for (std::wstring& argument : arguments) {
        pointers.push_back(&argument[0]);
    }
    pointers.push_back(nullptr);
    wchar_t* noEnvironment[] = {nullptr};
    return wmain(argc, pointers.data(), noEnvironment);
}
#endif
