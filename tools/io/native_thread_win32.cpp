// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Threads of the C runtime (_beginthreadex), their stack's reservation given
// as asked rather than the executable's default.

#include "native_thread.h"

#include <windows.h>
#include <process.h>

namespace {

unsigned __stdcall runThread(void* thread) {
    auto* t = static_cast<NativeThread*>(thread);
    t->run(t->argument);
    return 0;
}

}  // namespace

bool nativeThreadStart(NativeThread* t, size_t stackBytes) {
    t->handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stackBytes), &runThread, t,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    return t->handle != 0;
}

void nativeThreadJoin(NativeThread* t) {
    const auto thread = reinterpret_cast<HANDLE>(t->handle);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
}
