// Creation and removal of the throw-away databases of the test suites.
#include "support/TestDb.h"

#include "platform/core/Error.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace reinf::test {

namespace {

// One counter shared by the connection names and the PostgreSQL database names, so no two names in
// this process ever repeat.
int g_counter = 0;

QString pgAdminConninfo()
{
    return qEnvironmentVariable("REINF_TEST_PG").trimmed();
}

QString quoteConninfoValue(const QString &v)
{
    // Quotes a conninfo value: each quote and backslash is escaped with a backslash, so a'b
    // becomes 'a\'b'.
    QString out = QStringLiteral("'");
    for (QChar c : v) {
        if (c == u'\'' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'\'';
}

// Any dbname in the admin settings is replaced, and the parts are sorted so the resulting string
// comes out in a fixed order.
QString conninfoWithDatabase(const QString &conninfo, const QString &dbname)
{
    QHash<QString, QString> p = data::Database::parseConninfo(conninfo);
    p.insert(QStringLiteral("dbname"), dbname);
    QStringList parts;
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        parts << it.key() + u'=' + quoteConninfoValue(it.value());
    parts.sort();
    return parts.join(u' ');
}

// Runs one statement on the server's maintenance database through a short-lived connection.
void adminExec(const QString &sql)
{
    const QString name = TestDb::uniqueConnectionName(QStringLiteral("reinf_test_admin"));
    {
        data::Database admin = data::Database::openPostgres(pgAdminConninfo(), name);
        admin.execute(sql);
        admin.close();
    }
}

} // namespace

std::vector<Backend> availableBackends()
{
    // SQLite is always listed; PostgreSQL is added only when REINF_TEST_PG is set.
    std::vector<Backend> out{Backend::Sqlite};
    if (!pgAdminConninfo().isEmpty())
        out.push_back(Backend::Postgres);
    return out;
}

QString backendName(Backend backend)
{
    return backend == Backend::Sqlite ? QStringLiteral("Sqlite") : QStringLiteral("Postgres");
}

std::string backendParamName(const ::testing::TestParamInfo<Backend> &info)
{
    return backendName(info.param).toStdString();
}

QString TestDb::uniqueConnectionName(const QString &prefix)
{
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++g_counter);
}

// SQLite databases are opened as folders under the test's temporary directory. PostgreSQL needs
// REINF_TEST_PG, and there each test gets its own database, created through the admin connection
// and then given its schemas through the dialect's statements.
TestDb::TestDb(Backend backend, const QStringList &schemas) : m_backend(backend)
{
    const QString name = uniqueConnectionName();
    if (backend == Backend::Sqlite) {
        m_location = tempDir();
        m_db = data::Database::openSqliteFolder(m_location, name, schemas);
        return;
    }
    if (pgAdminConninfo().isEmpty())
        throw Error(QStringLiteral("REINF_TEST_PG não está definido."));
    m_pgDatabase = QStringLiteral("reinf_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_counter);
    adminExec(QStringLiteral("CREATE DATABASE ") + m_pgDatabase);
    m_location = conninfoWithDatabase(pgAdminConninfo(), m_pgDatabase);
    m_db = data::Database::openPostgres(m_location, name);
    for (const QString &schema : schemas) {
        for (const QString &sql : m_db.dialect().createSchema(schema))
            m_db.execute(sql);
    }
}

TestDb::~TestDb()
{
    try {
        // The connection is closed before the drop, and FORCE also ends any other sessions still
        // using the database.
        m_db.close();
        if (!m_pgDatabase.isEmpty())
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
    } catch (const std::exception &e) {
        // Errors are turned into a test failure rather than thrown, so that no exception leaves
        // the destructor.
        ADD_FAILURE() << "TestDb cleanup: " << e.what();
    }
}

std::unique_ptr<TestDb> makeTestDb(Backend backend)
{
    return std::make_unique<TestDb>(backend);
}

} // namespace reinf::test
