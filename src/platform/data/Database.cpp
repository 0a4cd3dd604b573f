// Opening, adopting and using a named connection; the per-connection state shared by every
// Database object over the same name.
#include "platform/data/Database.h"

#include "platform/core/Error.h"
#include "platform/data/Internal.h"
#include "platform/data/Statement.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlQuery>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace reinf::data {

namespace detail {

// Shared by every Database object over the same connection name, through the registry in states();
// a field written here (backend, folder, began) is seen by all of them at once.
struct ConnectionState {
    QString name;
    // Stays Sqlite until adopt, openSqliteFolder or openPostgres writes the backend found.
    Backend backend = Backend::Sqlite;
    // The absolute path of the SQLite folder; openPostgres clears it, so an empty value means no
    // folder.
    QString folder;
    // The fallback copy: sessionUserOf prefers the property on the Qt driver object and reads this
    // only when that property is absent.
    QString sessionUser;
    // Our own record of BEGIN/COMMIT/ROLLBACK, used when libpq cannot tell (a query in progress).
    bool began = false;
};

namespace {

// Tries USER, then USERNAME, then the fixed "REINF"; for example, with USER unset and USERNAME
// set, the USERNAME value is returned.
QString defaultSessionUser()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return user.isEmpty() ? QStringLiteral("REINF") : user;
}

// States live for the whole process: SQLite functions keep a raw pointer to theirs.
QHash<QString, std::shared_ptr<ConnectionState>> &states()
{
    // A function-local static, built on first use; entries are never erased, so the shared_ptr
    // keeps each state alive for the process.
    static QHash<QString, std::shared_ptr<ConnectionState>> s;
    return s;
}

// Finds or creates the state for a name. The lookup is case-sensitive, so callers resolve the
// exact connection name first, as adopt does. A name seen again returns the same object.
std::shared_ptr<ConnectionState> stateFor(const QString &name)
{
    auto &all = states();
    auto it = all.find(name);
    if (it == all.end()) {
        auto st = std::make_shared<ConnectionState>();
        st->name = name;
        st->sessionUser = defaultSessionUser();
        // insert returns an iterator to the new entry, so the single return below serves both
        // paths.
        it = all.insert(name, st);
    }
    return it.value();
}

} // namespace

// The session user lives on the Qt driver object: the host and a plug-in each carry their own
// copy of this layer, but share the connection and so its driver.
static constexpr char kSessionUserProperty[] = "reinfSessionUser";

// Returns null when Qt has no connection by that name. The false argument asks Qt not to open the
// connection just to reach its driver.
static QObject *driverOf(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return nullptr;
    return QSqlDatabase::database(name, false).driver();
}

// A null state gives an empty string. A valid driver property wins, so a user set through another
// copy of this layer sharing the connection is the one seen here.
QString sessionUserOf(const ConnectionState *state)
{
    if (!state)
        return {};
    if (QObject *drv = driverOf(state->name)) {
        const QVariant v = drv->property(kSessionUserProperty);
        if (v.isValid())
            return v.toString();
    }
    return state->sessionUser;
}

// The state must not be null. The driver is written only when the Qt connection exists; the
// state's own copy is always written.
void setSessionUserOf(ConnectionState *state, const QString &user)
{
    state->sessionUser = user;
    if (QObject *drv = driverOf(state->name))
        drv->setProperty(kSessionUserProperty, user);
}

// Skips PostgreSQL states, names with no Qt connection and closed SQLite connections; each open
// SQLite connection gets its functions again, bound to its own state.
void reinstallSqliteFunctionsEverywhere()
{
    for (const auto &st : std::as_const(states())) {
        if (st->backend != Backend::Sqlite || !QSqlDatabase::contains(st->name))
            continue;
        const QSqlDatabase db = QSqlDatabase::database(st->name, false);
        if (db.isOpen())
            installSqliteFunctions(db, st.get());
    }
}

} // namespace detail

using detail::ConnectionState;

namespace {

// The inner scope destroys the local QSqlDatabase before removeDatabase runs, so this function
// holds no handle on the connection it removes.
void removeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The driver hands its native handle inside a QVariant; the type-name check makes sure the cast
// below reads a sqlite3 pointer. Any other driver, or none, gives null.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (!db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.constData());
}

// Accepts both "PGconn*" and "pg_conn*" as type names; anything else, a SQLite connection
// included, gives null.
PGconn *pgHandle(const QSqlDatabase &db)
{
    if (!db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(h.constData());
}

} // namespace

// Returns the libpq connection as void*, so callers need not include libpq-fe.h.
void *detail::postgresHandle(const QSqlDatabase &db)
{
    return pgHandle(db);
}

namespace {

// Rejects a blank or all-whitespace name and any name Qt already knows, so an open never replaces
// a live connection.
void checkNewConnectionName(const QString &name)
{
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("O nome da conexão de banco de dados não foi informado."));
    if (QSqlDatabase::contains(name))
        throw Error(QStringLiteral("Já existe uma conexão de banco de dados com o nome \"%1\".").arg(name));
}

// With PostgreSQL, HighPrecision makes Qt return numeric values as strings rather than doubles, so
// NUMERIC digits arrive exact.
QSqlQuery newQuery(const QSqlDatabase &db, Backend backend)
{
    QSqlQuery q(db);
    if (backend == Backend::Postgres)
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    return q;
}


} // namespace

// ---------------------------------------------------------------------------------------------

Database::Database(std::shared_ptr<detail::ConnectionState> state) : m_state(std::move(state)) {}

// The schemas open() attaches to a SQLite folder; each becomes a file named after it in lower
// case.
QStringList Database::defaultSchemas()
{
    return {QStringLiteral("PELIX"),     QStringLiteral("PELIX_FIS"), QStringLiteral("PELIX_MAT"),
            QStringLiteral("PELIX_VEN"), QStringLiteral("PELIX_FIN"), QStringLiteral("PELIX_NFE"),
            QStringLiteral("PELIX_PEC"), QStringLiteral("PELIX_RH")};
}

// Throws when this object holds no state: built without one, or after close().
detail::ConnectionState &Database::state() const
{
    if (!m_state)
        throw Error(QStringLiteral("Nenhuma conexão de banco de dados associada."));
    return *m_state;
}

Database Database::adopt(const QString &requestedName)
{
    // The system names its connection both "Data_Base" and "data_base": match without case
    // when there is no exact match.
    QString connectionName = requestedName;
    // A case-insensitive search runs only when there is no exact match. If several names differ
    // only by case, the last one listed wins.
    if (!QSqlDatabase::contains(connectionName)) {
        for (const QString &n : QSqlDatabase::connectionNames()) {
            if (n.compare(requestedName, Qt::CaseInsensitive) == 0)
                connectionName = n;
        }
    }
    if (!QSqlDatabase::contains(connectionName))
        throw Error(QStringLiteral("A conexão de banco de dados \"%1\" não existe.").arg(requestedName));
    // The false argument keeps Qt from opening the connection here; a closed connection is
    // rejected just below instead.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isValid())
        throw Error(QStringLiteral("A conexão de banco de dados \"%1\" não é válida.").arg(connectionName),
                    db.lastError().text());
    if (!db.isOpen())
        throw Error(QStringLiteral("A conexão de banco de dados \"%1\" não está aberta.").arg(connectionName));

    // Only the QSQLITE and QPSQL drivers map to a backend; any other driver is an error.
    Backend backend;
    if (db.driverName() == QLatin1String("QSQLITE"))
        backend = Backend::Sqlite;
    else if (db.driverName() == QLatin1String("QPSQL"))
        backend = Backend::Postgres;
    else
        throw Error(QStringLiteral("A conexão de banco de dados \"%1\" usa o driver %2, que não é suportado.")
                        .arg(connectionName, db.driverName()));

    // Unlike finishOpen, this path neither marks the object as owner nor resets the session user,
    // so close() on the adopted object leaves the connection in place.
    auto st = detail::stateFor(connectionName);
    st->backend = backend;
    if (backend == Backend::Sqlite)
        detail::installSqliteFunctions(db, st.get());
    return Database(st);
}

// Every check on the folder and the schema names runs before a connection is added, so bad input
// leaves no connection behind.
Database Database::openSqliteFolder(const QString &folder, const QString &connectionName,
                                    const QStringList &schemas, const AfterConnect &afterConnect)
{
    const QFileInfo info(folder);
    if (folder.trimmed().isEmpty() || !info.exists())
        throw Error(QStringLiteral("A pasta do banco de dados \"%1\" não existe.").arg(folder));
    if (!info.isDir())
        throw Error(QStringLiteral("\"%1\" não é uma pasta de banco de dados.").arg(folder));
    if (!info.isWritable())
        throw Error(QStringLiteral("A pasta do banco de dados \"%1\" não permite gravação.").arg(folder));
    for (const QString &schema : schemas) {
        // Each schema must be an identifier and must not be "main" or "temp", the names SQLite
        // keeps for its own databases.
        if (!Dialect::isIdentifier(schema) || schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0
            || schema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0)
            throw Error(QStringLiteral("Nome de esquema inválido: \"%1\".").arg(schema));
    }
    checkNewConnectionName(connectionName);

    const QDir dir(info.absoluteFilePath());
    const QString mainFile = dir.absoluteFilePath(QStringLiteral("main.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw Error(QStringLiteral("O driver QSQLITE do Qt não está disponível."));
        }
        db.setDatabaseName(mainFile);
        // Waits up to 5000 ms on a locked database file before failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // Holds the first failure; step() does nothing once it is set, so later steps are skipped
        // and the first error is the one reported.
        QString failure;
        QString detail;
        if (!db.open()) {
            failure = QStringLiteral("Não foi possível abrir o banco de dados \"%1\".").arg(mainFile);
            detail = db.lastError().text();
        } else {
            QSqlQuery q(db);
            const auto step = [&](const QString &sql, const QString &what) {
                if (!failure.isEmpty())
                    return;
                if (!q.exec(sql)) {
                    failure = what;
                    detail = q.lastError().text();
                }
            };
            step(QStringLiteral("PRAGMA foreign_keys = ON"),
                 QStringLiteral("Não foi possível ativar as chaves estrangeiras em \"%1\".").arg(mainFile));
            step(QStringLiteral("PRAGMA journal_mode = DELETE"),
                 QStringLiteral("Não foi possível ajustar o diário de \"%1\".").arg(mainFile));
            for (const QString &schema : schemas) {
                // For example, schema PELIX_FIS is attached from pelix_fis.db inside the folder.
                const QString file = dir.absoluteFilePath(schema.toLower() + QStringLiteral(".db"));
                if (failure.isEmpty()) {
                    // The schema name goes into the SQL text because an identifier cannot be
                    // bound; it passed isIdentifier above. The file path is bound as a value.
                    q.prepare(QStringLiteral("ATTACH DATABASE :f AS ") + schema);
                    q.bindValue(QStringLiteral(":f"), file);
                    if (!q.exec()) {
                        failure = QStringLiteral("Não foi possível anexar o arquivo \"%1\" como esquema %2.")
                                      .arg(file, schema);
                        detail = q.lastError().text();
                    }
                }
                // Runs even after a failed ATTACH, but step() returns at once, as failure is then
                // set.
                step(QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(schema),
                     QStringLiteral("Não foi possível ajustar o diário de \"%1\".").arg(file));
                for (const QString &sql : Dialect::sqlite().createSchema(schema))
                    step(sql, QStringLiteral("Não foi possível preparar o esquema %1 em \"%2\".").arg(schema, file));
            }
        }
        // Drops the local handle first, then closes and removes the connection, so a failed open
        // leaves no connection under this name.
        if (!failure.isEmpty()) {
            db = QSqlDatabase();
            removeConnection(connectionName);
            throw Error(failure, detail);
        }
    }

    // The state is registered or updated only after every step succeeded.
    auto st = detail::stateFor(connectionName);
    st->backend = Backend::Sqlite;
    st->folder = dir.absolutePath();
    return finishOpen(st, afterConnect);
}

// Parses space-separated key=value pairs. Blanks around "=" are allowed; a quoted value may hold
// spaces, and a backslash takes the next character literally, in or out of quotes. Example: host =
// db1 dbname='a\'b' gives host "db1" and dbname "a'b".
QHash<QString, QString> Database::parseConninfo(const QString &conninfo)
{
    static const QStringList known = {QStringLiteral("host"),     QStringLiteral("hostaddr"),
                                      QStringLiteral("port"),     QStringLiteral("user"),
                                      QStringLiteral("password"), QStringLiteral("dbname"),
                                      QStringLiteral("sslmode"),  QStringLiteral("connect_timeout"),
                                      QStringLiteral("application_name")};
    QHash<QString, QString> out;
    const QString s = conninfo;
    qsizetype i = 0;
    const qsizetype n = s.size();
    const auto skipBlanks = [&] {
        while (i < n && s.at(i).isSpace())
            ++i;
    };
    const auto bad = [&](const QString &why) {
        return Error(QStringLiteral("Texto de conexão PostgreSQL inválido: %1.").arg(why));
    };
    while (true) {
        skipBlanks();
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        // The key runs up to a blank or "="; text such as "=x" gives an empty key, later rejected
        // as unknown.
        while (i < n && !s.at(i).isSpace() && s.at(i) != u'=')
            ++i;
        const QString key = s.mid(keyStart, i - keyStart);
        skipBlanks();
        if (i >= n || s.at(i) != u'=')
            throw bad(QStringLiteral("falta \"=\" depois de \"%1\"").arg(key));
        ++i;
        skipBlanks();
        QString value;
        if (i < n && s.at(i) == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = s.at(i++);
                if (c == u'\\' && i < n) {
                    value += s.at(i++);
                } else if (c == u'\'') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            // Input ending inside quotes, as in dbname='abc, is an error rather than a value cut
            // short.
            if (!closed)
                throw bad(QStringLiteral("aspas sem fechamento no valor de \"%1\"").arg(key));
        } else {
            // An unquoted value ends at the first blank; a backslash still escapes the character
            // after it.
            while (i < n && !s.at(i).isSpace()) {
                const QChar c = s.at(i++);
                if (c == u'\\' && i < n)
                    value += s.at(i++);
                else
                    value += c;
            }
        }
        // The key is checked only after its value is read, so an unknown key is reported even when
        // its value is well formed.
        if (!known.contains(key))
            throw Error(QStringLiteral("Parâmetro de conexão PostgreSQL desconhecido: \"%1\".").arg(key));
        // A repeated key keeps its last value, since insert replaces the earlier one.
        out.insert(key, value);
    }
    // Empty or all-blank text is an error.
    if (out.isEmpty())
        throw bad(QStringLiteral("nenhum parâmetro informado"));
    return out;
}

// All validation runs before checkNewConnectionName and addDatabase, so bad conninfo never creates
// a connection.
Database Database::openPostgres(const QString &conninfo, const QString &connectionName,
                                const AfterConnect &afterConnect)
{
    const QHash<QString, QString> p = parseConninfo(conninfo);
    QStringList options;
    if (p.contains(QStringLiteral("sslmode"))) {
        static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"),
                                          QStringLiteral("prefer"),  QStringLiteral("require"),
                                          QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
        const QString mode = p.value(QStringLiteral("sslmode"));
        // Only the six listed modes pass; any other spelling is rejected before connecting.
        if (!modes.contains(mode))
            throw Error(QStringLiteral("Valor inválido para sslmode: \"%1\".").arg(mode));
        options << QStringLiteral("sslmode=") + mode;
    }
    // Defaults to 10 when absent; any text toInt accepts is kept as written.
    QString timeout = p.value(QStringLiteral("connect_timeout"), QStringLiteral("10"));
    bool numeric = false;
    timeout.toInt(&numeric);
    if (!numeric)
        throw Error(QStringLiteral("Valor inválido para connect_timeout: \"%1\".").arg(timeout));
    options << QStringLiteral("connect_timeout=") + timeout;
    if (p.contains(QStringLiteral("application_name"))) {
        const QString app = p.value(QStringLiteral("application_name"));
        // application_name must be an identifier, since it goes straight into the option string.
        if (!Dialect::isIdentifier(app))
            throw Error(QStringLiteral("Valor inválido para application_name: \"%1\".").arg(app));
        options << QStringLiteral("application_name=") + app;
    }
    if (p.contains(QStringLiteral("hostaddr")))
        options << QStringLiteral("hostaddr=") + p.value(QStringLiteral("hostaddr"));
    int port = -1;
    if (p.contains(QStringLiteral("port"))) {
        bool ok = false;
        port = p.value(QStringLiteral("port")).toInt(&ok);
        // Accepts 1 to 65535; for example, "70000" or "abc" is rejected.
        if (!ok || port <= 0 || port > 65535)
            throw Error(QStringLiteral("Porta do servidor PostgreSQL inválida: \"%1\".").arg(p.value(QStringLiteral("port"))));
    }
    checkNewConnectionName(connectionName);

    // The host defaults to localhost; user and password are set only when given, leaving Qt's
    // defaults otherwise.
    const QString host = p.value(QStringLiteral("host"), QStringLiteral("localhost"));
    const QString dbname = p.value(QStringLiteral("dbname"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw Error(QStringLiteral("O driver QPSQL do Qt não está disponível."));
        }
        db.setHostName(host);
        if (port > 0)
            db.setPort(port);
        if (p.contains(QStringLiteral("user")))
            db.setUserName(p.value(QStringLiteral("user")));
        if (p.contains(QStringLiteral("password")))
            db.setPassword(p.value(QStringLiteral("password")));
        if (!dbname.isEmpty())
            db.setDatabaseName(dbname);
        // Qt's PostgreSQL driver takes extra options joined by ';', e.g.
        // "sslmode=require;connect_timeout=10".
        db.setConnectOptions(options.join(u';'));
        QString failure;
        QString detail;
        if (!db.open()) {
            // The message shows 5432 when no port was given.
            failure = QStringLiteral("Não foi possível conectar ao servidor PostgreSQL %1:%2 (banco \"%3\", usuário \"%4\").")
                          .arg(host, port > 0 ? QString::number(port) : QStringLiteral("5432"), dbname,
                               p.value(QStringLiteral("user")));
            detail = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // sqlLiteral() relies on standard strings (a backslash is an ordinary character).
            if (!q.exec(QStringLiteral("SET standard_conforming_strings = on"))) {
                failure = QStringLiteral("Não foi possível configurar a sessão PostgreSQL.");
                detail = q.lastError().text();
            }
        }
        if (!failure.isEmpty()) {
            db = QSqlDatabase();
            removeConnection(connectionName);
            // The detail goes both into the message text, after a newline, and into the error's
            // own detail field.
            throw Error(failure + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail), detail);
        }
    }
    // folder is cleared because a state reused under this name may still hold an earlier SQLite
    // path.
    auto st = detail::stateFor(connectionName);
    st->backend = Backend::Postgres;
    st->folder.clear();
    return finishOpen(st, afterConnect);
}

// Text holding "=" is taken as a PostgreSQL conninfo; anything else is a SQLite folder opened with
// defaultSchemas(). For example, "host=srv dbname=x" goes to PostgreSQL.
Database Database::open(const QString &location, const QString &connectionName, const AfterConnect &afterConnect)
{
    if (location.contains(u'='))
        return openPostgres(location, connectionName, afterConnect);
    return openSqliteFolder(location, connectionName, defaultSchemas(), afterConnect);
}

// Shared tail of both opens: the session user resets to the default and began clears, so nothing
// from an earlier connection under this name carries over.
Database Database::finishOpen(std::shared_ptr<detail::ConnectionState> st, const AfterConnect &afterConnect)
{
    detail::setSessionUserOf(st.get(), detail::defaultSessionUser());
    st->began = false;
    if (st->backend == Backend::Sqlite)
        detail::installSqliteFunctions(QSqlDatabase::database(st->name, false), st.get());
    Database db(st);
    // Marks this object as owner, so its close() removes the Qt connection.
    db.m_owns = true;
    if (afterConnect) {
        try {
            afterConnect(db);
        } catch (...) {
            db.close();
            throw;
        }
    }
    return db;
}

// Valid means a state is held and Qt still knows the name; another owner's close() can make this
// false.
bool Database::isValid() const
{
    return m_state && QSqlDatabase::contains(m_state->name);
}

bool Database::isOpen() const
{
    return isValid() && QSqlDatabase::database(m_state->name, false).isOpen();
}

QString Database::connectionName() const
{
    return m_state ? m_state->name : QString();
}

// Throws when there is no state, or when the connection was removed since, e.g. by the owning
// object's close().
QSqlDatabase Database::connection() const
{
    const QString &name = state().name;
    if (!QSqlDatabase::contains(name))
        throw Error(QStringLiteral("A conexão de banco de dados \"%1\" não existe.").arg(name));
    return QSqlDatabase::database(name, false);
}

Backend Database::backend() const
{
    return state().backend;
}

const Dialect &Database::dialect() const
{
    return Dialect::of(state().backend);
}

bool Database::ownsConnection() const
{
    return m_state && m_owns;
}

QString Database::sqliteFolder() const
{
    return m_state ? m_state->folder : QString();
}

// Only the owner removes the Qt connection; any other object just drops its state. Either way,
// later calls needing state() throw.
void Database::close()
{
    if (!m_state)
        return;
    if (m_owns && QSqlDatabase::contains(m_state->name)) {
        m_state->began = false;
        removeConnection(m_state->name);
    }
    m_owns = false;
    m_state.reset();
}

// SQLite is in a transaction when autocommit is off. PostgreSQL answers for INTRANS, INERROR and
// IDLE; ACTIVE and UNKNOWN fall through to the began flag, as does any other handle.
bool Database::inTransaction() const
{
    const QSqlDatabase db = connection();
    if (sqlite3 *s = sqliteHandle(db))
        return sqlite3_get_autocommit(s) == 0;
    if (PGconn *c = pgHandle(db)) {
        switch (PQtransactionStatus(c)) {
        case PQTRANS_INTRANS:
        case PQTRANS_INERROR:
            return true;
        case PQTRANS_IDLE:
            return false;
        default:
            break;
        }
    }
    return m_state->began;
}

// A second begin while one is open is an error, not a nested transaction.
void Database::startTransaction(bool imediata)
{
    if (inTransaction())
        throw Error(QStringLiteral("Já existe uma transação em andamento na conexão \"%1\".").arg(state().name));
    QSqlDatabase db = connection();
    // With imediata on SQLite, BEGIN IMMEDIATE takes the write lock at the start. Every other case
    // uses Qt's transaction().
    if (imediata && sqliteHandle(db)) {
        // Qt's driver only knows BEGIN; COMMIT and ROLLBACK need no state of its own.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            detail::throwDatabaseError(q.lastError(), QStringLiteral("BEGIN IMMEDIATE"));
    } else if (!db.transaction()) {
        detail::throwDatabaseError(db.lastError(), QStringLiteral("BEGIN"));
    }
    // Set only after a successful begin, as the fallback for inTransaction when libpq cannot tell.
    m_state->began = true;
}

void Database::commit()
{
    QSqlDatabase db = connection();
    // Detects a PostgreSQL transaction already failed. It rolls back, ignoring the result, and
    // throws with SQLSTATE 25P02, so a lost commit is never taken for success.
    if (PGconn *c = pgHandle(db); c && PQtransactionStatus(c) == PQTRANS_INERROR) {
        // PostgreSQL answers COMMIT of a failed transaction with a silent ROLLBACK.
        db.rollback();
        m_state->began = false;
        throw DatabaseError(QStringLiteral("A transação foi abortada por um erro anterior e foi desfeita."),
                            QStringLiteral("25P02"), QStringLiteral("COMMIT"));
    }
    if (!db.commit())
        detail::throwDatabaseError(db.lastError(), QStringLiteral("COMMIT"));
    // Cleared only after a successful commit; a failed COMMIT leaves began as it was.
    m_state->began = false;
}

void Database::rollback()
{
    QSqlDatabase db = connection();
    // Does nothing when no transaction is open.
    if (!inTransaction())
        return;
    // Cleared before the rollback runs, so began is false even when ROLLBACK fails and throws.
    m_state->began = false;
    if (!db.rollback())
        detail::throwDatabaseError(db.lastError(), QStringLiteral("ROLLBACK"));
}

// Every failure becomes the same "does not exist" error: a name that is not qualified, a failed
// prepare or exec, no row, a null value, or any Error raised inside the try.
qint64 Database::nextSequence(const QString &name)
{
    const QString trimmed = name.trimmed();
    const Error missing(QStringLiteral("Sequence ") + trimmed + QStringLiteral(" não existe!"));
    if (!Dialect::isQualifiedName(trimmed))
        throw missing;
    try {
        const Dialect &d = dialect();
        QSqlQuery q = newQuery(connection(), backend());
        if (!q.prepare(d.nextSequenceSql(trimmed)))
            throw missing;
        // PostgreSQL binds the whole name to :SEQ. SQLite binds only the part after the qualifier,
        // upper-cased, to :SEQ_NAME; for example, pelix.seq_x binds "SEQ_X".
        if (d.isPostgres())
            q.bindValue(QStringLiteral(":SEQ"), trimmed);
        else
            q.bindValue(QStringLiteral(":SEQ_NAME"), Dialect::splitQualified(trimmed).second.toUpper());
        if (!q.exec() || !q.next() || q.value(0).isNull())
            throw missing;
        const qint64 value = q.value(0).toLongLong();
        q.finish();
        return value;
    } catch (const Error &) {
        throw missing;
    }
}

namespace {
// Binds every named value; a name the statement lacks is an error, never silently dropped.
void bindParams(detail::Statement &st, const Dialect &d, const QString &sql, const QVariantMap &params)
{
    // QVariantMap walks its keys in sorted order; each value goes through the dialect's toDbValue
    // before binding.
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const int idx = st.paramIndex(it.key());
        if (idx < 0)
            throw Error(QStringLiteral("Parâmetro \"%1\" não encontrado na instrução.").arg(it.key()), sql);
        st.setParam(idx, d.toDbValue(it.value()));
    }
}
} // namespace

void Database::execute(const QString &sql, const QVariantMap &params)
{
    detail::Statement st(*this);
    st.setSql(sql);
    bindParams(st, dialect(), sql, params);
    st.execute(true);
}

// Returns the first column of the first row, or a null QVariant when the statement yields no row.
QVariant Database::scalar(const QString &sql, const QVariantMap &params)
{
    detail::Statement st(*this);
    st.setSql(sql);
    bindParams(st, dialect(), sql, params);
    st.execute(true);
    QVariant v;
    if (st.query().next())
        v = st.query().value(0);
    st.finish();
    return v;
}

QDateTime Database::serverClock()
{
    return Dialect::dateTimeFromDb(scalar(QStringLiteral("SELECT ") + dialect().serverClockExpr()));
}

QDateTime Database::currentDate()
{
    return Dialect::dateTimeFromDb(scalar(QStringLiteral("SELECT ") + dialect().currentDateExpr()));
}

// SQLite has no server-side user, so the session user stands in; PostgreSQL asks the server for
// CURRENT_USER.
QString Database::currentUser()
{
    if (backend() == Backend::Sqlite)
        return sessionUser();
    return scalar(QStringLiteral("SELECT CURRENT_USER")).toString();
}

QString Database::sessionUser() const
{
    return detail::sessionUserOf(&state());
}

void Database::setSessionUser(const QString &user)
{
    detail::setSessionUserOf(&state(), user);
}

} // namespace reinf::data
