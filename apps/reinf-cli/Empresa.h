// reinf-cli company and cert: a company's contributor data and its certificate without SQL.
#pragma once

#include <QStringList>

namespace reinf::cli {

// True when the command word of `args` (program name first) is "company" or "cert".
bool ehEmpresa(const QStringList &args);
// Runs the command; the exit codes of run().
int runEmpresa(const QStringList &args);

} // namespace reinf::cli
