// reinf-cli run in-process with what it writes to standard output and error captured.
#pragma once

#include "Cli.h"

#include <gtest/gtest.h>
#include <QString>
#include <QStringList>

namespace reinf::cli::test {

struct Saida {
    int codigo = 0;
    QString out, err;
};

// `args` without the program name.
inline Saida capturar(const QStringList &args)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Saida s;
    s.codigo = run(QStringList{QStringLiteral("reinf-cli")} + args);
    s.out = QString::fromStdString(::testing::internal::GetCapturedStdout());
    s.err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    return s;
}

} // namespace reinf::cli::test
