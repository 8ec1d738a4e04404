// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// PNG files made byte by byte, for damage that a PNG writer would not make:
// chunks out of order, lengths that claim more than the file holds, sizes
// whose image data cannot be there.
//
// A PNG file is an 8-byte signature and then chunks, each a 4-byte
// big-endian data length, a 4-byte type, the data and the CRC-32 of type
// and data. Image data is a zlib stream of the rows, each behind a filter
// byte; the streams made here use stored (uncompressed) blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> pngSignature();
// A whole chunk: length, type, data, CRC.
void appendPngChunk(std::vector<uint8_t>& file, const std::string& type,
                    const std::vector<uint8_t>& data);
// A chunk's length and type only, the length free to lie.
void appendPngChunkHeader(std::vector<uint8_t>& file, const std::string& type, uint32_t length);
// IHDR data: sizes, bits per sample, colour type, interlace method.
std::vector<uint8_t> pngHeaderData(uint32_t width, uint32_t height, int bitDepth, int colourType,
                                   int interlace = 0);
// A zlib stream of stored blocks holding `bytes`, as IDAT data.
std::vector<uint8_t> pngStoredStream(const std::vector<uint8_t>& bytes);

// A valid 8-bit grey PNG of width x height (samples x + 3y), with `between`
// (whole chunks, or anything else) placed between IHDR and IDAT, or before
// IHDR when beforeHeader is set.
std::vector<uint8_t> pngGreyFile(uint32_t width, uint32_t height,
                                 const std::vector<uint8_t>& between, bool beforeHeader = false);
