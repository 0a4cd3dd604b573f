// A named Qt SQL connection as the system uses it: the host's session adopted by name, or a
// connection of our own (a SQLite folder database or a PostgreSQL server), with transactions,
// sequences, the session user and the SQLite functions that statements call.
#pragma once

#include "platform/data/Dialect.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace reinf::data {

namespace detail {
struct ConnectionState;
}

class Database;

// A C++ function callable from SQL on SQLite (PostgreSQL gets real functions from the schema
// installer). Arguments arrive as qint64, double, QString, QByteArray or null QVariants.
// Throwing reinf::Error makes the statement fail with the error's message.
using SqlFunction = std::function<QVariant(const QVariantList &args)>;

// Runs right after the layer opened a connection of its own (never on an adopted one).
// An exception from it closes the new connection and reaches the opener.
using AfterConnect = std::function<void(Database &db)>;

class Database {
public:
    // An invalid handle; every operation on it raises reinf::Error.
    Database() = default;

    // The schemas of the host database, in attach order.
    static QStringList defaultSchemas();

    // The host's open connection `connectionName`: same session, same transaction, never
    // closed by us. The name matches without regard to case when no connection has it exactly.
    // Installs the registered SQLite functions (idempotent).
    // Unknown, invalid or closed connection: reinf::Error naming it.
    static Database adopt(const QString &connectionName);

    // A folder database: `folder/main.db` is the main file and every schema is `folder/<schema
    // in lower case>.db`, attached under the schema's name (files are created when missing).
    // Journal mode DELETE (WAL would break atomic commits across the files), foreign keys on,
    // every schema's sequence table created. The folder must exist and be writable.
    static Database openSqliteFolder(const QString &folder, const QString &connectionName,
                                     const QStringList &schemas = defaultSchemas(),
                                     const AfterConnect &afterConnect = {});
    // A PostgreSQL server from a conninfo text:
    // "host=... port=... user=... password=... dbname=... [sslmode=...] [connect_timeout=...]"
    // (values may be single-quoted as in libpq). connect_timeout defaults to 10 seconds.
    static Database openPostgres(const QString &conninfo, const QString &connectionName,
                                 const AfterConnect &afterConnect = {});
    // A conninfo text (it holds '=') opens PostgreSQL; anything else is a SQLite folder.
    static Database open(const QString &location, const QString &connectionName,
                         const AfterConnect &afterConnect = {});
    // Parses a conninfo text into key → value; unknown keys or bad syntax raise reinf::Error.
    static QHash<QString, QString> parseConninfo(const QString &conninfo);

    // Registers (or replaces) a scalar SQL function for every SQLite connection this layer opens
    // or adopts, including the ones already open. `arity` -1 takes any number of arguments.
    static void registerSqliteFunction(const QString &name, int arity, SqlFunction function,
                                       bool deterministic = true);

    bool isValid() const;
    bool isOpen() const;
    QString connectionName() const;
    // The Qt connection itself (for code that needs QSqlQuery directly).
    QSqlDatabase connection() const;
    Backend backend() const;
    const Dialect &dialect() const;
    // True for the Database returned by an open (and its copies): close() then really closes
    // the connection. A Database from adopt() never closes anything.
    bool ownsConnection() const;
    // The folder of a SQLite folder database; empty otherwise.
    QString sqliteFolder() const;

    // Closes and removes a connection this layer opened; an adopted Database only forgets the
    // connection (it stays open for its owner). Queries using it must be gone.
    void close();

    // Transactions of the connection. The state is the connection's own (read from SQLite or
    // libpq), so every Database over the same name, and the host, see the same answer.
    // `imediata`: SQLite takes the write lock at BEGIN (BEGIN IMMEDIATE), so two processes that
    // read-then-write the same rows are serialised instead of failing at the first write.
    void startTransaction(bool imediata = false);
    void commit();
    void rollback();
    bool inTransaction() const;

    // Next value of a sequence such as "PELIX_FIS.SQ_REINF_EVENTO". Any failure raises
    // reinf::Error("Sequence " + trimmed name + " não existe!").
    qint64 nextSequence(const QString &name);

    // Runs one statement with bound parameters (:NAME → value); raises reinf::DatabaseError.
    void execute(const QString &sql, const QVariantMap &params = {});
    // Runs one statement and answers the first column of the first row (null when no row).
    QVariant scalar(const QString &sql, const QVariantMap &params = {});

    // The database server's clock (second precision) and today's date at 00:00 on the server.
    QDateTime serverClock();
    QDateTime currentDate();
    // The database user of the session (SQLite: the session user below).
    QString currentUser();
    // SQLite's stand-in for a database user: set by the host per connection; defaults to the
    // operating-system user. Shared by every Database over the same connection name.
    QString sessionUser() const;
    void setSessionUser(const QString &user);

private:
    explicit Database(std::shared_ptr<detail::ConnectionState> state);
    detail::ConnectionState &state() const;
    static Database finishOpen(std::shared_ptr<detail::ConnectionState> state,
                               const AfterConnect &afterConnect);

    std::shared_ptr<detail::ConnectionState> m_state;
    bool m_owns = false;
};

} // namespace reinf::data
