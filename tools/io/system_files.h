// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The system's files as the tool uses them, by UTF-8 path (a Windows build
// converts each path to UTF-16 for the system, so that any name works):
// what a path or a descriptor is (one record of its facts: kind, size,
// identity, permissions), inputs opened so that a FIFO waits for its writer,
// unnamed temporary files, following symbolic links to the file they name,
// and the single reads and writes everything else is built on. Descriptors
// are the C runtime's, always in binary. A call that fails returns -1 (or
// false, or null) and leaves errno set, as the C library's calls do, so that
// messages read alike on every system.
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
// Opens an existing FIFO or device for writing, as it is (POSIX systems; -1
// with ENOTSUP elsewhere).
int openOutputStream(const std::string& path);
// Standard input's descriptor, set to binary where the system has a text mode.
int openStandardInput();
// Closes an input opened here (standard input stays open).
void closeInput(int fd);
// Writes all of `bytes` through writeSome, an interrupted write tried
// again; false with errno as the failed write left it (EIO where the system
// wrote nothing).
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
// Copies the whole file open on `from`, from its start, to `to` (readAt,
// then writeAll); false with errno on failure.
bool copyWholeFile(int from, int to);

// For reading; not inherited by child processes, and a FIFO does not make the
// open wait for a writer.
int openForReading(const std::string& path);
int closeDescriptor(int fd);
// One read at the offset, leaving the descriptor's own position aside where
// the system allows it: bytes read, 0 at the end, -1 on failure.
int64_t readAt(int fd, void* bytes, size_t count, uint64_t offset);
// One read or write at the descriptor's position: bytes moved, or -1.
int64_t readSome(int fd, void* bytes, size_t count);
int64_t writeSome(int fd, const void* bytes, size_t count);
// The errno of the write that has just failed, a pipe whose reader went away
// being EPIPE on every system (Windows' runtime says EINVAL for it).
int lastWriteError();

// 0, or -1 (errno EEXIST when something of that name exists).
int makeDirectory(const std::string& path);
bool isReadable(const std::string& path);

// The characters that end a directory in a path: "/", and on Windows "\\" too.
const char* pathSeparators();
// The folder of the running executable, with its separator at the end.
std::string executableDirectory();
bool stderrIsTerminal();
