// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The system's part of an output file (output_file_posix.cpp,
// output_file_win32.cpp), under the portable OutputFile of output_file.cpp:
// the temporary made beside its target, put in the target's place with or
// without clobbering, and the clean-up of temporaries in use when a signal
// (Ctrl-C and the like on Windows) ends the tool.
#pragma once

#include <cstdint>
#include <string>

#include "system_files.h"

// Installs the clean-up, once at start-up; the permission bits a new output
// gets (the umask's, where the system has one).
uint32_t nativeOutputSetUp();
// Gives back the slot in which a named temporary was put for the clean-up
// (-1: none; a slot is -1 also when there was no room, and the file is then
// not cleaned up).
void nativeUntrackTemporary(int* slot);

// Whether an existing target with these facts is written as it is, like
// standard output (a FIFO or a device, opened by openOutputStream).
bool nativeWrittenInPlace(const FileFacts& existing);

// The temporary made in `folder` for the target `name`: held through *held,
// opened by the name *temporary, *unnamed where it has no name of its own
// until it is put in place (then not tracked). A named one is tracked in
// *slot by the same step, so that no signal finds it made but not yet known
// to the clean-up. False with errno when none can be made.
bool nativeMakeTemporary(const std::string& folder, const std::string& name, int* held, std::string* temporary,
                         bool* unnamed, int* slot);
// The permission bits the output gets before it is put in place.
bool nativeSetMode(int held, uint32_t mode);
// A descriptor of the same opening, for the writers; -1 with errno.
int nativeDuplicate(int held);
// Removes a temporary by name (an output that was not committed).
void nativeRemove(const std::string& path);

struct NativePlacement {
    int held = -1;
    std::string temporary;
    bool unnamed = false;
    std::string folder;  // the target's, with its separator ("" for the current one)
    std::string target;  // the file replaced: the target, its links followed
    bool noClobber = false;
    bool sync = true;
    // The name an unnamed temporary has between its link and its rename, and
    // the tracking slot of whatever name the temporary has meanwhile.
    std::string* linked = nullptr;
    int* slot = nullptr;
};

enum class Placed {
    Done,
    TargetExists,  // without clobbering: the target appeared meanwhile, nothing done
    Failed,        // *error says why, in the system's words
};

Placed nativePlace(const NativePlacement& p, std::string* error);
