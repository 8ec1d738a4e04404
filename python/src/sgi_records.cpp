#include "sgi_records.h"

#include "check_command.h"
#include "info_command.h"
#include "sgi_check.h"
#include "sgi_report.h"

SgiRecord sgiInfoRecord(const FilterModule& module, const std::string& path) {
    const SgiReport report = sgiReport(module, path, false);
    return SgiRecord{report.status, infoJsonRecord(report).text()};
}

SgiRecord sgiCheckRecord(const std::string& path) {
    const SgiCheck check = sgiCheckFile(path);
    return SgiRecord{check.status, checkJsonRecord(path, check).text()};
}
