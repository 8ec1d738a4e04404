// The system's files as standard streams, spools and output targets use
// them: what a path or a descriptor is, reading a descriptor front to back
// (a pipe or a FIFO as well as a regular file), unnamed temporary files, and
// following symbolic links to the file they name. Calls that fail return -1
// or false and leave errno set, as the C library's calls do.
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

// Opens an input for reading. A FIFO waits here for its writer, as the input
// of any pipeline tool does.
int openInput(const std::string& path);
void closeInput(int fd);
// Bytes read at the descriptor's position (0 at the end), or -1.
int64_t readSome(int fd, void* bytes, size_t count);
// Bytes read at `offset`, leaving the position alone, or -1.
int64_t readSomeAt(int fd, void* bytes, size_t count, uint64_t offset);
// Writes all of `bytes`; false with errno on failure.
bool writeAll(int fd, const void* bytes, size_t count);

// A temporary file without a name, in $TMPDIR (or /tmp), read and written
// through its descriptor; it is gone when the descriptor is closed, however
// the process ends. -1 with errno when none can be made.
int createUnnamedTemporary();
// A name by which an open on this process reaches the file open on fd.
std::string descriptorName(int fd);
// Copies the whole file open on `from`, from its start, to `to`; false with
// errno on failure.
bool copyWholeFile(int from, int to);
