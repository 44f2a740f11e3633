/*
 * Starts a program in a child process and captures its output. Output goes to files in a
 * TemporaryFolder, which is read and then removed. runProgram prepares argv and the environment
 * before fork. The child redirects its standard streams, changes folder and calls execve. The
 * parent waits, decodes the status and reads the captured files.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    // mkdtemp replaces the XXXXXX in place, so it writes into the string's own buffer.
    std::string pattern = (fs::temp_directory_path() / "textareas-test-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, const std::string& layerRoot, ErrorStream errorStream) {
    // The capture folder lives until return, after both files have been read.
    TemporaryFolder capture;
    const std::string outPath = capture.path() + "/out";
    const std::string errPath = capture.path() + "/err";

    std::vector<char*> argv;
    // execve takes char pointers; the strings stay owned by the caller's vectors for the whole
    // call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // The child's environment is built here: between fork and exec only async-signal-safe
    // calls are allowed.
    const std::string rootSetting = "WIN32_LAYER_ROOT=" + layerRoot;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Every inherited WIN32_LAYER_ROOT entry is dropped, so the child sees only the one added
        // below.
        if (std::string(*entry).rfind("WIN32_LAYER_ROOT=", 0) != 0) {
            environment.push_back(*entry);
        }
    }
    environment.push_back(const_cast<char*>(rootSetting.c_str()));
    environment.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // When merged, descriptor 2 becomes a copy of the output descriptor, so both streams share
        // one file offset and appear in write order.
        const int err = errorStream == ErrorStream::Separate
                            ? open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                            : out;
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(workingFolder.c_str()) != 0) {
            // Status 127 marks any setup or exec failure, so a run that exits with 127 may never
            // have started the program.
            _exit(127);
        }
        execve(program.c_str(), argv.data(), environment.data());
        _exit(127);
    }

    int status = 0;
    // Retries while waitpid fails, for example when a signal interrupts it.
    while (waitpid(child, &status, 0) < 0) {
    }
    ToolRun run;
    // A status that is neither an exit nor a signal leaves exitStatus at -1 and signal at 0.
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.out = readFile(outPath);
    if (errorStream == ErrorStream::Separate) {
        run.err = readFile(errPath);
    }
    return run;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool fileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> listFiles(const std::string& folder) {
    std::vector<std::string> names;
    // Lists every entry, folders included, and throws when the folder does not exist; names are
    // then sorted by character order.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
