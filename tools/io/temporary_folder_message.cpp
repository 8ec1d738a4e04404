// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "temporary_folder_message.h"

#include "system_files.h"

NamedText inTemporaryFolder() {
    const TemporaryFolder folder = temporaryFolder();
    // With no folder known the result is empty text, so a caller can append it to a message
    // without checking.
    if (folder.path.empty()) return NamedText{};
    const NamedText text = " in " + named(folder.path);
    return folder.variable.empty() ? text : text + " (" + folder.variable + ")";
}
