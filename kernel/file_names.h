// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// File names cross the boundary as UTF-16; the operating system takes bytes,
// which are UTF-8 by convention but need not be: a name may hold any byte but
// NUL and '/'. So that every name the system accepts survives the trip into
// the kernel's 16-bit names and back, the conversion is reversible for any
// bytes:
//
//  - a well-formed UTF-8 sequence becomes its character (a surrogate pair
//    beyond the basic plane);
//  - any other byte 0x80 to 0xFF (a stray continuation byte, a truncated or
//    overlong sequence, an encoded surrogate, a lead byte beyond U+10FFFF)
//    becomes the lone low surrogate U+DC80 + (byte - 0x80), one per byte;
//  - back again, a lone U+DC80 to U+DCFF becomes its byte, and any other
//    unpaired surrogate (which no byte string maps to) becomes U+FFFD.
//
// Well-formed UTF-8 cannot spell a surrogate, so the lone ones are free for
// the bytes: fileNameToUtf8(fileNameFromUtf8(b)) == b for every byte string
// b without NUL, and a filter that passes a name on unchanged reaches the
// file it was given.
#pragma once

#include <cstddef>
#include <string>

#include "flt_records.h"

// The system's bytes for a zero-terminated UTF-16 name.
std::string fileNameToUtf8(const FltChar* name);
// UTF-16 for a name in the system's bytes, as a host passes it to the filter.
std::u16string fileNameFromUtf8(const std::string& name);
// The character of the well-formed UTF-8 sequence at s[i] (i < n) and its
// length, or length 0 when the byte there starts none: the shortest form
// only, no surrogates, nothing beyond U+10FFFF. The names above, the tool's
// JSON text and its quoted names tell UTF-8 from other bytes by this one rule.
size_t decodeUtf8(const unsigned char* s, size_t n, size_t i, char32_t* c);
