// The system's files as standard streams, spools and output targets use
// them, beside system_files.h: what a path or a descriptor is (its identity
// and permissions too), an input opened so that a FIFO waits for its writer,
// unnamed temporary files, and following symbolic links to the file they
// name. Paths are UTF-8, as in system_files.h. Calls that fail return -1 or
// false and leave errno set, as the C library's calls do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file as the system knows it, whatever its names: two paths (a hard link,
// a symbolic link, the same name twice) name one file when these agree.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
    bool operator<(const FileIdentity& o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};

struct FileFacts {
    bool regular = false;
    bool directory = false;
    uint64_t size = 0;         // of a regular file
    uint32_t permissions = 0;  // the permission bits of the mode (07777)
    FileIdentity identity;
};

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;

// Following symbolic links; false (errno set) when there is no such file.
bool factsOfPath(const std::string& path, FileFacts* facts);
bool factsOfDescriptor(int fd, FileFacts* facts);
// Whether anything has this name: a symbolic link counts, dangling or not.
bool nameExists(const std::string& path);
// The path of the file that `path` names once every symbolic link on the way
// to it is followed (its last name, and any link that a link leads to); the
// file itself need not exist. `path` itself when it is no link. False with a
// message in *error when the links go round in a loop.
bool followSymbolicLinks(const std::string& path, std::string* target, std::string* error);

// Opens an input for reading, in binary. A FIFO waits here for its writer,
// as the input of any pipeline tool does.
int openInput(const std::string& path);
// Standard input's descriptor, set to binary where the system has a text mode.
int openStandardInput();
// Closes an input opened here (standard input stays open).
void closeInput(int fd);
// Writes all of `bytes`; false with errno on failure.
bool writeAll(int fd, const void* bytes, size_t count);

// The folder that the temporary files below go to, and the variable that
// named it ("TMPDIR"; on Windows "TMP" or "TEMP"), empty for the system's
// default.
struct TemporaryFolder {
    std::string path;
    std::string variable;
};
TemporaryFolder temporaryFolder();

// A temporary file without a name, in $TMPDIR (or /tmp), read and written
// through its descriptor; it is gone when the descriptor is closed, however
// the process ends. (On Windows: a file in %TEMP% deleted when its last
// handle closes.) -1 with errno when none can be made.
int createUnnamedTemporary();
// Closes a temporary file made here.
void closeTemporary(int fd);
// A name by which an open on this process reaches the file open on fd.
std::string descriptorName(int fd);
// Copies the whole file open on `from`, from its start, to `to`; false with
// errno on failure.
bool copyWholeFile(int from, int to);
