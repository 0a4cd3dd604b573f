// reinf-cli report: the events of one or all companies with their protocols, receipts and
// amounts per supplier/beneficiary, as CSV or XLSX.
#pragma once

#include <QStringList>

namespace reinf::cli {

// True when the command word of `args` (program name first) is "report".
bool ehRelatorio(const QStringList &args);
// Runs the command; the exit codes of run().
int runRelatorio(const QStringList &args);

} // namespace reinf::cli
