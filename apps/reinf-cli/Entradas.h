// reinf-cli entries: import, list and delete the typed R-2050/R-2060/R-4040/R-4080 rows.
#pragma once

#include <QStringList>

namespace reinf::cli {

// True when the command word of `args` (program name first) is "entries".
bool ehEntradas(const QStringList &args);
// Runs the command; the exit codes of run().
int runEntradas(const QStringList &args);

} // namespace reinf::cli
