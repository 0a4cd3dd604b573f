// What the commands kept in files of their own share: the command word that dispatches to them,
// and how their work ends (exit code, the one-line failure, the JSON object with ok and erro).
#pragma once

#include "Cli.h"
#include "platform/core/Error.h"
#include "reinf/service/ConfiguracaoEmpresa.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>
#include <exception>

namespace reinf::cli {

// The first word (program name first in `args`) that is neither an option nor the value of a
// global option; empty when there is none.
inline QString palavraComando(const QStringList &args)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--db") || a == QLatin1String("--pg") || a == QLatin1String("--user"))
            ++i;
        else if (!a.startsWith(u'-'))
            return a;
    }
    return {};
}

// Runs a command's work and gives its exit code; a failure leaves its message in `falha`: a
// wrong value the user gave is a usage error (2), any other failure 1.
template <class Trabalho>
int executarComando(Trabalho &&trabalho, QString &falha)
{
    try {
        return trabalho();
    } catch (const service::ValorInvalido &e) {
        falha = e.message();
        return kUso;
    } catch (const Error &e) {
        falha = e.message();
    } catch (const std::exception &e) {
        falha = QStringLiteral("Erro: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    return kFalha;
}

// The failure on standard error; with --json the command's object, with ok and erro, on
// standard output (also on failure).
inline void terminarComando(const QString &falha, bool json, QJsonObject j)
{
    const auto linha = [](FILE *f, QString t) {
        t.replace(u'\r', u'\n');
        std::fprintf(f, "%s\n", t.toUtf8().constData());
        std::fflush(f);
    };
    if (!falha.isEmpty())
        linha(stderr, falha);
    if (!json)
        return;
    j.insert(QStringLiteral("ok"), falha.isEmpty());
    j.insert(QStringLiteral("erro"), falha.isEmpty() ? QJsonValue() : QJsonValue(falha));
    linha(stdout, QString::fromUtf8(QJsonDocument(j).toJson(QJsonDocument::Compact)));
}

} // namespace reinf::cli
