// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// A process's memory is limited on Windows by the job it runs in, which
// counts what is committed, not what is reserved: nothing to fit.

#include "memory_limits.h"

#include <windows.h>

void fitMemoryLimits() {}

std::string memoryLimitAdvice() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr) == 0) {
        return "";
    }
    if ((job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
        return ": raise the job's memory limit for a process (now " +
               std::to_string(static_cast<unsigned long long>(job.ProcessMemoryLimit) / 1024) + " KiB)";
    }
    if ((job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
        return ": raise the job's memory limit (now " +
               std::to_string(static_cast<unsigned long long>(job.JobMemoryLimit) / 1024) + " KiB)";
    }
    return "";
}
