// reinf-cli's help texts: the general one, one per command, and the version line.
#pragma once

#include <QString>
#include <QStringList>

namespace reinf::cli {

QString textoUso();
// The help of `comando` ("" when it has none of its own).
QString ajudaDoComando(const QString &comando);
// The commands this file describes, in the order of the general help.
QStringList comandosComAjuda();
QString textoVersao();

} // namespace reinf::cli
