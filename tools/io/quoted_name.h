// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A file name as text messages show it: quoted as `ls
// --quoting-style=shell-escape` shows names, so that a name with a carriage
// return, an escape sequence or bytes that are not UTF-8 reads
// unambiguously on a terminal and can be pasted back into a shell. A name of
// ordinary characters stays as it is (photo.sgi, out/a-1.png); another goes
// in single quotes ('my photo.sgi', 'it'\''s $5'), or double quotes when a
// single quote is all it needs ("it's.sgi"); control characters and bytes
// that are not UTF-8 are written as $'...' escapes between the quoted parts
// ('a.sgi'$'\r', 'bad'$'\351'). Printable UTF-8 stays as it is. The
// characters that end a directory on this system count as ordinary. JSON
// records show names with JSON's own escapes instead (json_text.h).
#pragma once

#include <string>
#include <string_view>

std::string quotedName(std::string_view name);
