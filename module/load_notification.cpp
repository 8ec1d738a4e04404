#include "load_notification.h"

int32_t moduleLoadNotification(void* /*module*/, uint32_t /*reason*/, void* /*reserved*/) {
    return 1;
}

#if defined(_WIN32)
#include <windows.h>

// The Windows loader calls this for process and thread attach and detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    return moduleLoadNotification(module, reason, reserved);
}
#endif
