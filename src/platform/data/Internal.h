// Helpers shared by the data layer's own sources (not part of its interface).
#pragma once

#include "platform/core/Error.h"
#include "platform/data/Dialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

namespace reinf::data::detail {

// The driver's own text, unchanged, with its native code (SQLSTATE on PostgreSQL).
[[noreturn]] inline void throwDatabaseError(const QSqlError &error, const QString &sql = {})
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.driverText();
    throw DatabaseError(text, error.nativeErrorCode(), sql);
}

struct ConnectionState;

// Installs the registered functions (and USUARIO_SESSAO) on the connection's sqlite3 handle.
void installSqliteFunctions(const QSqlDatabase &db, ConnectionState *state);
// The session user of a state (for USUARIO_SESSAO).
QString sessionUserOf(const ConnectionState *state);
void setSessionUserOf(ConnectionState *state, const QString &user);
// The PGconn* of a QPSQL connection (as void*), null for any other driver.
void *postgresHandle(const QSqlDatabase &db);
// Installs the functions again on every open SQLite connection this layer knows.
void reinstallSqliteFunctionsEverywhere();

} // namespace reinf::data::detail
