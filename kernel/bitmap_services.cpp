// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// Preparation of an 8-bit bitmap before a load fills it. The filter relies on
// nothing from it; this kernel marks the description as a grey bitmap with no
// colour swapping, which the load then confirms from the file's header.

#include "kernel_services.h"

void kernelPrepare8BitBitmap(FltBitmapDesc* bitmap) {
    if (bitmap == nullptr) return;
    bitmap->colourOrder = 0;
}
