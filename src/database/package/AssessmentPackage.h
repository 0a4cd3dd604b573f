// The assessment package PELIX_FIS.PKG_REINF_APURACAO: procedures and functions registered by
// qualified name in the data layer's ProcedureRegistry, and the package functions callable from
// SQL on both backends.
//
// How SQL calls the package functions — one convention for every statement of the project:
//   write the function without schema and package: BuscaVersaoREINF(A.DATA_INICIAL),
//   BuscaCodigoVersaoREINF(<Dialect::serverClockExpr()>), primeiraApuracaoSemMovto(:ID) ...
// Neither SQLite nor PostgreSQL parses Oracle's "schema.package.function(...)". On SQLite the
// functions are installed on every connection of the process (registerAssessmentPackage()); on
// PostgreSQL installAssessmentPackage() creates them as SQL functions in schema public (found
// by the default search_path). Both run the same SQL text, so they answer alike.
#pragma once

#include "platform/data/Database.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace reinf::package {

// "PELIX_FIS.PKG_REINF_APURACAO"
QString packageName();
// "PELIX_FIS.PKG_REINF_APURACAO." + name
QString qualified(const QString &name);

// Registers every procedure and function of the package in the ProcedureRegistry, the SQLite
// SQL functions for every SQLite connection (open now or later) and the host's SQL functions
// the package's statements use. Idempotent.
void registerAssessmentPackage();

// registerAssessmentPackage() plus what one database needs: on PostgreSQL the SQL functions
// (CREATE OR REPLACE, so repeatable; run it after the schema installer, inside or outside a
// transaction); on SQLite the functions on this connection.
void installAssessmentPackage(data::Database &db);

// Names registered (qualified), for programs that list them.
QStringList procedureNames();
QStringList functionNames();

// The package functions, directly callable from C++ on the caller's connection.
QVariant buscaCodigoVersaoReinf(data::Database &db, const QDateTime &data);
QVariant buscaVersaoReinf(data::Database &db, const QDateTime &data);
int primeiraTransmissaoR1000(data::Database &db, qint64 codigoEmpresa, qint64 idApuracao);
int habilitarDadosContribuinte(data::Database &db, qint64 codigoEmpresa, qint64 idApuracao);
int habilitarValidadeContribuinte(data::Database &db, qint64 codigoEmpresa, qint64 idApuracao);
QString primeiraApuracaoSemMovto(data::Database &db, qint64 idApuracao);

} // namespace reinf::package
