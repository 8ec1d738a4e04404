// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The image formats the tool reads and writes, as a key into their table
// (image_formats.h). PNM is a name for output only: grey as PGM, anything
// else as PPM.
#pragma once

enum class FileKind { Unknown, Sgi, Png, Pgm, Ppm, Pam, Pnm };
