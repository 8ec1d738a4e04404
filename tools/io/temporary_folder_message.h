// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// How messages name the folder of temporary files (system_files.h), so that
// a spool that cannot be made or filled says where it was to go and which
// variable chose that: " in /nonexistent (TMPDIR)", or " in /tmp".
#pragma once

#include "tool_error.h"

NamedText inTemporaryFolder();
