// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_records.h"

#include <cerrno>

#include "check_command.h"
#include "host_failure.h"
#include "info_command.h"
#include "sgi_check_file.h"
#include "sgi_load.h"
#include "sgi_report.h"

namespace {

// Only a failed open is looked up again; any other status gives 0, so a leftover errno is not
// reported as its cause.
int openError(FltStatus status, const std::string& path) {
    return status == FLT_OPEN_FAILED ? pathError(path, errno) : 0;
}

}  // namespace

SgiRecord sgiInfoRecord(const FilterModule& module, const std::string& path) {
    // The same stream bound as a load uses.
    const SgiReport report = sgiReport(module, path, false, SGI_PACKAGE_MAX_SPOOL);
    return SgiRecord{report.status, infoJsonRecord(report).text(), openError(report.status, path)};
}

// Needs no filter module, so unlike sgiInfoRecord it can run before open_module.
SgiRecord sgiCheckRecord(const std::string& path) {
    const SgiCheck check = sgiCheckFile(path, SGI_PACKAGE_MAX_SPOOL);
    return SgiRecord{check.status, checkJsonRecord(path, check).text(), openError(check.status, path)};
}
