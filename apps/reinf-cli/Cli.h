// The reinf-cli program as a function, so that tests run it in-process.
#pragma once

#include "platform/data/Database.h"

#include <QStringList>

namespace reinf::cli {

// Exit codes: 0 success, 1 a failed operation (message on stderr), 2 wrong usage.
inline constexpr int kOk = 0;
inline constexpr int kFalha = 1;
inline constexpr int kUso = 2;

// `args` as QCoreApplication::arguments() gives them (program name first).
int run(const QStringList &args);

// The database of the global options (--db folder, --pg connection, --user), installed and
// upgraded as every command but init needs it.
data::Database abrirBanco(const QString &pasta, const QString &pg, const QString &usuario);

} // namespace reinf::cli
