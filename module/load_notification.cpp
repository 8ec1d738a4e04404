// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "load_notification.h"

int32_t moduleLoadNotification(void* /*module*/, uint32_t /*reason*/, void* /*reserved*/) {
    return 1;
}
