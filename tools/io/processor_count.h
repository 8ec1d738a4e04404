// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// How many processors this process may run on: those of its affinity mask
// where the system has one, so that a tool started under `taskset` or in a
// container with fewer cores does not start a thread for every core of the
// machine.
#pragma once

unsigned processorCount();
