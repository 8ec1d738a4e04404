// Nothing half-written, and nothing but the target replaced: an output goes
// to a temporary file beside its target (same directory, so the final rename
// is atomic; a short name of its own, so any name that the target may have
// works) and is renamed over the target only when the conversion succeeded.
// A failed or abandoned output removes its temporary file and leaves an
// existing target as it was. The temporary files that are open are also
// removed when the tool is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
//
// A target that is a symbolic link is written where the link leads (the link
// stays); a target that exists keeps its permission bits. The rename gives
// the target a new inode, so other hard links to the old file keep the old
// image. Without clobbering, a target that exists by the time of the rename
// is left alone and the output dropped.
//
// The target "-" is standard output, and a target that is a FIFO or a device
// is written as it is, like standard output: streaming writers write to it
// as they go, and an SGI save, whose offset tables come last, is assembled in
// an unnamed temporary file and copied out when it succeeded.
#pragma once

#include <string>

class OutputFile {
public:
    // Creates the temporary file; throws ToolError naming the target when the
    // directory cannot take it.
    explicit OutputFile(const std::string& target, bool noClobber = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The target as messages name it: the path as given, or "standard output".
    const std::string& target() const { return target_; }
    // The file being written, by the name that opens it: the temporary file,
    // or the unnamed spool of standard output once there is one.
    const std::string& temporaryPath() const { return temporary_; }
    // The descriptor that streaming writers write into.
    int descriptor() const { return fd_; }
    // For writers that open the file by name, such as the filter's save: the
    // descriptor closed (throws on a failed close) and the name to open.
    std::string nameForSave();
    // Closes the descriptor. Throws on a failed close.
    void closeDescriptor();
    // Puts the output in place: renames the temporary file over the target,
    // or copies the spool to standard output. Throws ToolError on failure (the
    // temporary file is then removed). False when the output was dropped
    // because, without clobbering, the target appeared meanwhile.
    bool commit();

    // Called once at start-up: installs the signal handlers and reads the umask
    // that new outputs are given their permissions from.
    static void initialise();

    // The name that "-" stands for as an output.
    static constexpr const char* STANDARD_OUTPUT_NAME = "standard output";
    static bool isStandardOutput(const std::string& target) { return target == "-"; }

private:
    std::string target_;
    std::string final_;  // the file the rename replaces: the target, its links followed
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
    bool noClobber_ = false;
    bool toStream_ = false;  // standard output, a FIFO or a device
    int spool_ = -1;  // a stream's unnamed temporary file, when a save needs one
};
