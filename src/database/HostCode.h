// Stand-ins for the host's stored code that the library calls, registered by qualified name in
// the data layer's ProcedureRegistry (and the SQLite host functions with the data layer):
//
//   procedure PELIX.PKG_PELIX.SET_EMPRESA(EMPRESA)     the session's current company
//   function  PELIX.PKG_PELIX.GET_EMPRESA()            → number or null
//   function  PELIX.PKG_PELIX.GET_NO_INSERT()          → 1 / 0 / null from PELIX.PERMISSAO_SESSAO
//   function  PELIX.PKG_PELIX.GET_NO_UPDATE()             for the session's database user
//   function  PELIX.PKG_PELIX.GET_NO_DELETE()
//   procedure PELIX.SET_NLS_PARAMETERS()               no-op (see HostCode.cpp)
//   function  PELIX.PKG_ERRO.MENSAGEM_ERRO(text)       Portuguese message (ErrorTranslation.h)
//   procedure PELIX_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA()  no-op
//   procedure PELIX_FIS.PKG_INCONSISTENCIA_CONTABIL.ZERA_INCONSISTENCIA()   no-op
//
// Parameters are taken by name when given so, else by position: callers may name them freely.
#pragma once

#include "platform/data/Database.h"

#include <QVariant>

namespace reinf::database {

// Registers everything above (idempotent). install() and seedDemo() call it; a program that
// only opens an installed database calls it once at start.
void registerHostCode();

// The session package, directly callable from C++. The company lives in the database session
// (PostgreSQL: the setting pelix.empresa; SQLite: a TEMP table), so the host and the library
// see the same value on one connection, and a second connection has its own.
void setEmpresa(data::Database &db, const QVariant &empresa);
QVariant getEmpresa(data::Database &db);
// "NO_INSERT", "NO_UPDATE" or "NO_DELETE" of the session user's row; null without a row.
QVariant getPermissao(data::Database &db, const QString &column);
// Writes the session user's row of PELIX.PERMISSAO_SESSAO (host set-up and tests).
void setPermissoes(data::Database &db, const QString &user, bool noInsert, bool noUpdate, bool noDelete);

} // namespace reinf::database
