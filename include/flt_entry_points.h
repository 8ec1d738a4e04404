// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The filter module's exports. Ordinals: fltInfo 1, fltLoad 2, fltSave 3,
// VEXA_Load 4. ELF libraries export by name only, so there the module also
// exports fltEntryByOrdinal, which maps an ordinal to its entry; a DLL has
// real ordinals and no such table. The sample extension's three entries
// (flt_sample_records.h) are exported by name only: they take no ordinal, and
// fltEntryByOrdinal does not know them.
#pragma once

#include <cstdint>

#include "flt_records.h"
#include "flt_sample_records.h"

// On ELF the module makes these symbols visible (module/exports.map keeps
// every other local); a DLL takes its exports and ordinals from
// module/sgi_filter.def.
#if defined(__ELF__)
#define FLT_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define FLT_EXPORT extern "C"
#endif

constexpr int32_t FLT_ORDINAL_INFO = 1;
constexpr int32_t FLT_ORDINAL_LOAD = 2;
constexpr int32_t FLT_ORDINAL_SAVE = 3;
constexpr int32_t FLT_ORDINAL_VEXA_LOAD = 4;

typedef FltStatus (*FltInfoEntry)(FltInfoRequest* request);
typedef FltStatus (*FltLoadEntry)(FltLoadRequest* request);
typedef FltStatus (*FltSaveEntry)(FltSaveRequest* request);
typedef uint64_t (*FltVexaLoadEntry)(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                     uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7);
typedef void* (*FltEntryByOrdinal)(int32_t ordinal);
typedef FltStatus (*FltInfoSamplesEntry)(FltSampleInfoRequest* request);
typedef FltStatus (*FltLoadSamplesEntry)(FltSampleLoadRequest* request);
typedef FltStatus (*FltSaveSamplesEntry)(FltSampleSaveRequest* request);

FLT_EXPORT FltStatus fltInfo(FltInfoRequest* request);
FLT_EXPORT FltStatus fltLoad(FltLoadRequest* request);
FLT_EXPORT FltStatus fltSave(FltSaveRequest* request);
// Forwards to kernelLoaderEntry with its own address first and its second to
// eighth arguments behind it; its first argument is not passed on.
FLT_EXPORT uint64_t VEXA_Load(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                              uint64_t a5, uint64_t a6, uint64_t a7);
// The entry of an ordinal (1 to 4), or null.
FLT_EXPORT void* fltEntryByOrdinal(int32_t ordinal);

// The sample extension, by name only. Results: FLT_OK, FLT_NO_HEADER,
// FLT_BAD_HEADER, FLT_BAD_RECORD_SIZE.
FLT_EXPORT FltStatus fltInfoSamples(FltSampleInfoRequest* request);
// FLT_OK, FLT_BAD_RECORD_SIZE, FLT_NO_FILE_NAME, FLT_OPEN_FAILED,
// FLT_READ_FAILED, FLT_BAD_HEADER, FLT_BAD_CHANNELS, FLT_OUT_OF_MEMORY,
// FLT_BAD_ROW_LENGTH, or what the row sink returned.
FLT_EXPORT FltStatus fltLoadSamples(FltSampleLoadRequest* request);
// FLT_OK, FLT_BAD_RECORD_SIZE, FLT_BAD_CHANNELS, FLT_BAD_SAMPLE_SIZE,
// FLT_BAD_HEADER (a format or size an SGI header cannot hold),
// FLT_NO_FILE_NAME, FLT_CREATE_FAILED, FLT_WRITE_FAILED, FLT_OUT_OF_MEMORY,
// or what the row source returned.
FLT_EXPORT FltStatus fltSaveSamples(FltSampleSaveRequest* request);
