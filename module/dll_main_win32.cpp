// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The DLL's entry point: the Windows loader calls it for process and thread
// attach and detach, and the module answers as its load notification says.

#include <windows.h>

#include "load_notification.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    return moduleLoadNotification(module, reason, reserved);
}
