// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Views through a file mapping object of the descriptor's handle. A view
// must start at a multiple of the allocation granularity (64 KiB), not of
// the page size. While a view exists the system refuses to cut the file
// short (SetEndOfFile fails with ERROR_USER_MAPPED_FILE), so no page of a
// view goes missing; a file cut before it is viewed fails to map that far,
// and its reader reads instead, and finds the end.

#include <windows.h>
#include <io.h>

#include "file_view.h"

bool fileViewMap(int fd, uint64_t offset, size_t bytes, FileView* view) {
    *view = FileView{};
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) return false;
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const uint64_t granularity = system.dwAllocationGranularity;
    const uint64_t start = offset - offset % granularity;
    const size_t length = bytes + static_cast<size_t>(offset - start);
    const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return false;
    void* p = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                              static_cast<DWORD>(start & 0xFFFFFFFFu), length);
    // The view keeps the mapping object alive for as long as it is mapped.
    ::CloseHandle(mapping);
    if (p == nullptr) return false;
    // Read the pages in now, as the POSIX view's MAP_POPULATE does.
    WIN32_MEMORY_RANGE_ENTRY range{p, length};
    ::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &range, 0);
    view->base = p;
    view->length = length;
    view->data = static_cast<const uint8_t*>(p) + (offset - start);
    return true;
}

void fileViewUnmap(FileView* view) {
    if (view->base != nullptr) ::UnmapViewOfFile(view->base);
    *view = FileView{};
}

bool fileViewCut(const FileView&) { return false; }
