// Shared set-up of the library suites: the host tables the session routines touch, session rows,
// and the one load of the library per test process.
#include "LibraryFixture.h"

#include "database/Ddl.h"
#include "database/HostCode.h"
#include "database/HostFunctions.h"
#include "database/Schema.h"
#include "library/Library.h"
#include "platform/data/Query.h"
#include "support/TestEnv.h"

namespace reinf::test {

void createSessionTables(data::Database &db)
{
    // Both tables are built from the shared catalog's declaration through the connection's
    // dialect, so each backend gets its own SQL from one definition.
    for (const char *name : {"PELIX_FIS.EMPRESA", "PELIX.PELIX_SESSION"}) {
        const database::Table *t = database::catalog().find(QLatin1String(name));
        // A missing catalog entry fails the test and returns from this function, leaving the
        // sequence and the host code uncreated.
        ASSERT_NE(t, nullptr) << name;
        db.execute(database::createTableSql(*t, db.dialect()));
    }
    // The dialect may need several statements for one sequence; each runs in turn.
    for (const QString &sql : db.dialect().createSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO")))
        db.execute(sql);
    // Only PostgreSQL needs the host functions as SQL statements. registerHostCode runs on every
    // backend.
    if (db.backend() == data::Backend::Postgres)
        for (const QString &sql : database::postgresHostFunctionStatements())
            db.execute(sql);
    database::registerHostCode();
}

void writeSessionRows(data::Database &db, const std::vector<SessionRow> &rows)
{
    data::Query q(db);
    // One prepared query is reused, with parameters rebound and the statement run once per row.
    q.sql() << QStringLiteral("insert into pelix.pelix_session (name, c_value, n_value) values (:n, :c, :o)");
    for (const SessionRow &r : rows) {
        q.setParam(QStringLiteral("n"), r.name);
        q.setParam(QStringLiteral("c"), r.value);
        q.setParam(QStringLiteral("o"), r.order);
        q.execSql();
    }
}

qint64 countSessionRows(data::Database &db)
{
    return db.scalar(QStringLiteral("select count(*) from pelix.pelix_session")).toLongLong();
}

void ensureLibraryLoaded()
{
    // Loads only from the NotLoaded state, so later calls in the same process do nothing.
    if (library::libraryState() == library::LibraryState::NotLoaded)
        library::loadLibrary(tempDir());
}

} // namespace reinf::test
