// Nothing half-written: an output goes to a temporary file beside its target
// (same directory, so the final rename is atomic) and is renamed over the
// target only when the conversion succeeded. A failed or abandoned output
// removes its temporary file and leaves an existing target as it was. The
// temporary files that are open are also removed when the tool is ended by
// SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <string>

class OutputFile {
public:
    // Creates the temporary file; throws ToolError naming the target when the
    // directory cannot take it.
    explicit OutputFile(const std::string& target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }
    // The open descriptor of the temporary file, for writers that stream into it.
    int descriptor() const { return fd_; }
    // Closes the descriptor (writers that reopen the file by name, such as the
    // filter's save, need it closed first). Throws on a failed close.
    void closeDescriptor();
    // Renames the temporary file over the target; throws ToolError on failure
    // (the temporary file is then removed).
    void commit();

    // Called once at start-up: installs the signal handlers and reads the umask
    // that new outputs are given their permissions from.
    static void initialise();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};
