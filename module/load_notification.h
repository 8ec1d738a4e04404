// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The module's answer to the operating system's library loader.
#pragma once

#include <cstdint>

// Process or thread attach or detach: nothing to do; every reason succeeds.
int32_t moduleLoadNotification(void* module, uint32_t reason, void* reserved);
