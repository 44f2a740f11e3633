// Runs the built tool as a separate process in a folder and Win32 layer root of its own.
#pragma once

#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct ToolRun {
    int exitStatus = -1;  // the process's exit status; -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if any
    std::string out;      // standard output
    std::string err;      // standard error (empty when merged into `out`)
};

enum class ErrorStream { Separate, MergedIntoOutput };

// Runs `program` with `arguments` in `workingFolder`, with WIN32_LAYER_ROOT set to `layerRoot`.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, const std::string& layerRoot,
                   ErrorStream errorStream = ErrorStream::Separate);

// Splits `text` at line feeds; a final line feed does not start another line.
std::vector<std::string> splitLines(const std::string& text);

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Names of the files directly inside `folder`, sorted.
std::vector<std::string> listFiles(const std::string& folder);
