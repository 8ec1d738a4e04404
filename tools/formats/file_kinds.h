// The image formats the tool reads and writes. An input's format is told
// from its first bytes (fileKindByContent); an output's from its file name's
// extension (case-insensitive), or from --to.
#pragma once

#include <cstdint>
#include <string>

enum class FileKind { Unknown, Sgi, Png, Pgm, Ppm, Pam, Pnm };

class InputStream;

// The format from the stream's first bytes, which stay in it: SGI magic
// 01 DA, the PNG signature, P1 to P7; Unknown when none matches.
FileKind fileKindByContent(InputStream& stream);

// By extension: .sgi .rgb .rgba .bw .int .inta are SGI; .png; .pgm .ppm .pam;
// .pnm (grey written as PGM, anything else as PPM).
FileKind fileKindByName(const std::string& path);
// The channels that an SGI name's extension asks for, as SGI users name their
// files: .bw 1, .rgb 3, .rgba 4; 0 for any other name.
int32_t sgiChannelsByName(const std::string& path);
// The kind that `convert --to NAME` means, or Unknown.
FileKind fileKindByFormatName(const std::string& name);
// The extension written for a kind in batch mode, with its dot.
const char* fileKindExtension(FileKind kind);
const char* fileKindName(FileKind kind);
