// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Standard input, output and error that the tool was started without (a
// shell's `>&-`): each such descriptor is taken at start by a stand-in that
// fails as the closed one would (standard output and error opened for
// reading only, standard input for writing only), so that no file the tool
// opens later (a spool, a temporary, the kernel's opens) becomes descriptor
// 0, 1 or 2, and nothing meant for the stream lands in such a file.
#pragma once

// Called first. False when a stand-in could not be had (errno set).
bool occupyClosedStandardDescriptors();
// Whether descriptor 0, 1 or 2 was closed when the tool started.
bool standardDescriptorWasClosed(int fd);
