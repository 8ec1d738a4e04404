// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Nothing half-written, and nothing but the target replaced: an output goes
// to a temporary file in its target's folder (so that the final rename is
// atomic) and takes the target's name only when the conversion succeeded. A
// failed or abandoned output leaves an existing target as it was and no
// temporary behind.
//
// Where the system can, the temporary has no name until the commit (an
// unnamed file in the folder, linked at the commit and renamed over the
// target), so that nothing stays even when the process is killed outright.
// Elsewhere it is named after its target (temporary_names.h) and held while
// it is written: a later run towards the same target removes those that no
// process holds. Named temporaries in use are also removed when the tool is
// ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE (Ctrl-C and the like on
// Windows).
//
// Durable unless asked otherwise: the temporary's data is on the disk before
// the rename makes it visible, and the folder's entry after it, so that a
// power loss leaves the old file or the new one, never an empty one.
//
// A target that is a symbolic link is written where the link leads (the link
// stays); a target that exists keeps its permission bits. The rename gives
// the target a new inode, so other hard links to the old file keep the old
// image. Without clobbering, a target that exists by the time of the commit
// is left alone and the output dropped.
//
// The target "-" is standard output, and a target that is a FIFO or a device
// is written as it is, like standard output: streaming writers write to it
// as they go, and an SGI save, whose offset tables come last, is assembled in
// an unnamed temporary file and copied out when it succeeded. Nothing of a
// stream is synced.
#pragma once

#include <string>

#include "system_files.h"

class FolderSyncs;

struct OutputPolicy {
    bool noClobber = false;  // an existing target is left alone
    bool sync = true;        // data and the folder's entry on the disk at the commit
    // Where the folders to sync go instead of being synced at once: a batch
    // syncs each of its folders once, at its end.
    FolderSyncs* folderSyncs = nullptr;
    // The permission bits of a new output (POSIX); 0: those that the umask
    // left when initialise() read it. For a host that cannot read the umask
    // at start-up, before its threads.
    unsigned newFileMode = 0;
};

class OutputFile {
public:
    // Creates the temporary file; throws ToolError naming the target when the
    // directory cannot take it.
    explicit OutputFile(const std::string& target, const OutputPolicy& policy = OutputPolicy());
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The target as messages name it: the path as given, or "standard output".
    const std::string& target() const { return target_; }
    // The file being written, by the name that opens it: the temporary file,
    // or the unnamed spool of standard output once there is one.
    const std::string& temporaryPath() const { return temporary_; }
    // The descriptor that streaming writers write into.
    int descriptor() const { return fd_; }
    // For writers that open the file by name, such as the filter's save: the
    // descriptor closed (throws on a failed close) and the name to open.
    std::string nameForSave();
    // The facts of what a save by name wrote, through the descriptor that
    // holds the file (the temporary, or the spool of a stream), not by its name.
    bool factsOfSaved(FileFacts* facts) const;
    // Closes the descriptor. Throws on a failed close.
    void closeDescriptor();
    // Puts the output in place: syncs the temporary file's data, renames it
    // over the target and syncs the folder (or leaves that to the policy's
    // FolderSyncs), or copies the spool to a stream. Throws ToolError on
    // failure: before the rename, the temporary file is then removed and the
    // target left as it was. False when the output was dropped because,
    // without clobbering, the target appeared meanwhile.
    bool commit();

    // Called once at start-up: installs the signal handlers and reads the umask
    // that new outputs are given their permissions from.
    static void initialise();

    // The name that "-" stands for as an output.
    static constexpr const char* STANDARD_OUTPUT_NAME = "standard output";
    static bool isStandardOutput(const std::string& target) { return target == "-"; }

private:
    void syncFolderOfTarget();

    std::string target_;
    std::string final_;   // the file the rename replaces: the target, its links followed
    std::string folder_;  // final_'s folder, with its separator ("" for the current one)
    std::string temporary_;
    std::string linked_;  // the name an unnamed temporary has between its link and its rename
    OutputPolicy policy_;
    int fd_ = -1;         // the writers' descriptor
    int held_ = -1;       // the descriptor that holds the temporary (its lock, or an unnamed file's life)
    int slot_ = -1;
    unsigned mode_ = 0600;  // the permission bits the output gets at the commit
    bool unnamed_ = false;
    bool committed_ = false;
    bool toStream_ = false;  // standard output, a FIFO or a device
    int spool_ = -1;  // a stream's unnamed temporary file, when a save needs one
};
