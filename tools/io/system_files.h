// The system's files as the tool uses them, by UTF-8 path (a Windows build
// converts each path to UTF-16 for the system, so that any name works).
// Descriptors are the C runtime's, always in binary. A call that fails
// returns -1 (or false, or null) and leaves errno set, as the C library's
// calls do, so that messages read alike on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PathInfo {
    bool directory = false;
    bool regular = false;
    uint64_t size = 0;
};

bool pathInfo(const std::string& path, PathInfo* info);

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
