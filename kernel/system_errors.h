// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The C runtime's errno value for a Windows system error, so that a failure
// reads the same (strerror) whichever side of the runtime it came from.
#pragma once

int errnoFromSystemError(unsigned long systemError);
