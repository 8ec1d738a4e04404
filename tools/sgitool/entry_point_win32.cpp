// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The Windows entry point takes the arguments as UTF-16 (wmain): the narrow
// argv would arrive in the ANSI code page and lose every name outside it.
// Standard output and error are switched to binary, so that the tool prints
// the same bytes as on other systems ("\n", not "\r\n"), and a console shows
// the UTF-8 that the tool prints.

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "entry_point.h"
#include "file_names.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(fileNameToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
    return sgitoolMain(args);
}
