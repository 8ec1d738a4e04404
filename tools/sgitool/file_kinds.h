// The image formats the tool reads and writes, told apart by file name
// extension (case-insensitive); an input with an unknown extension is
// recognised by its first bytes.
#pragma once

#include <string>

enum class FileKind { Unknown, Sgi, Png, Pgm, Ppm, Pam, Pnm };

// By extension: .sgi .rgb .rgba .bw .int .inta are SGI; .png; .pgm .ppm .pam;
// .pnm (grey written as PGM, anything else as PPM).
FileKind fileKindByName(const std::string& path);
// By the first bytes of the file: SGI magic 01 DA, the PNG signature, P5, P6
// or P7. Unknown when none matches or the file cannot be read.
FileKind fileKindByContent(const std::string& path);
// The kind that `convert --to NAME` means, or Unknown.
FileKind fileKindByFormatName(const std::string& name);
// The extension written for a kind in batch mode, with its dot.
const char* fileKindExtension(FileKind kind);
const char* fileKindName(FileKind kind);

// Inputs are read at random (an SGI file's rows through its offset tables) or
// mapped, so only regular files are read; opening a FIFO would also wait for
// a writer.
constexpr const char* NOT_A_REGULAR_FILE =
    "is not a regular file (pipes, FIFOs and devices cannot be read)";
