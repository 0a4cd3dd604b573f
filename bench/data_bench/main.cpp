// Throughput of the data layer next to plain QSqlQuery loops doing the same work in the same run:
// opening a 50 000-row query into a DataSet, and applying 5 000 cached updates.
// SQLite always; PostgreSQL when REINF_TEST_PG names a server.
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "platform/data/UpdateSQL.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace reinf;
using namespace reinf::data;

namespace {

constexpr int kRows = 50000;
constexpr int kUpdates = 5000;
constexpr int kRuns = 5;
const QString kSelect = QStringLiteral("SELECT ID, NOME, VALOR, DATA, QTD FROM PELIX_FIS.BENCH ORDER BY ID");

// Creates the table with the dialect's column types, then inserts kRows rows through one prepared
// statement in one transaction. Row 2, for example, gets VALOR 74 cents (2·37 mod 1 000 000), DATA
// two minutes after the base and QTD 2. Any failed insert exits with status 1.
void fill(Database &db)
{
    const Dialect &d = db.dialect();
    db.execute(QStringLiteral("CREATE TABLE PELIX_FIS.BENCH (ID %1 PRIMARY KEY, NOME %2, VALOR %3, DATA %4, QTD %5)")
                   .arg(d.columnType(ColumnType::Id), d.columnType(ColumnType::Text, 60), d.columnType(ColumnType::Money),
                        d.columnType(ColumnType::DateTime), d.columnType(ColumnType::Integer)));
    db.startTransaction();
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("INSERT INTO PELIX_FIS.BENCH (ID, NOME, VALOR, DATA, QTD) VALUES (?, ?, ?, ?, ?)"));
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 1; i <= kRows; ++i) {
        q.bindValue(0, i);
        q.bindValue(1, QStringLiteral("Fornecedor de serviços número %1").arg(i));
        q.bindValue(2, Money::fromCents(i * 37 % 1000000).toDecimalString());
        q.bindValue(3, d.toDbValue(base.addSecs(i * 60)));
        q.bindValue(4, i % 97);
        if (!q.exec()) {
            std::fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
            std::exit(1);
        }
    }
    db.commit();
}

double seconds(const std::function<void()> &f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Best of kRuns for each, the two alternating so that both see the same machine load.
std::pair<double, double> bestOfAlternating(const std::function<void()> &ours, const std::function<void()> &plain)
{
    // The minima start huge, so the first run always replaces them.
    double a = 1e30;
    double b = 1e30;
    for (int r = 0; r < kRuns; ++r) {
        a = std::min(a, seconds(ours));
        b = std::min(b, seconds(plain));
    }
    return {a, b};
}

// Rows per second are rows divided by the best time; a ratio above 1 means the DataSet was slower
// than the plain loop.
void report(const char *backend, const char *what, int rows, double ours, double plain)
{
    std::printf("%s %s dataset rows/s: %.0f\n", backend, what, rows / ours);
    std::printf("%s %s qsqlquery rows/s: %.0f\n", backend, what, rows / plain);
    std::printf("ratio dataset_%s_%s: %.2f (target <= 1.5)\n", what, backend, ours / plain);
}

void run(Database &db, const char *backend)
{
    // Each backend gets a fresh database, so the table is created here.
    fill(db);
    const bool pg = db.backend() == Backend::Postgres;

    // Opening: every value of every row kept in memory, as the DataSet does.
    const auto [ourOpen, plainOpen] = bestOfAlternating(
        [&] {
            DataSet ds(db);
            ds.setSql(kSelect);
            ds.open();
            // A wrong row count exits with status 3, so a run that did not do the work never
            // prints a time.
            if (ds.recordCount() != kRows)
                std::exit(3);
        },
        [&] {
            QSqlQuery q(db.connection());
            q.setForwardOnly(true);
            // On PostgreSQL the plain query keeps numeric columns at full precision.
            if (pg)
                q.setNumericalPrecisionPolicy(QSql::HighPrecision);
            q.exec(kSelect);
            std::vector<QVariant> values;
            const int cols = q.record().count();
            while (q.next())
                for (int c = 0; c < cols; ++c)
                    values.push_back(q.value(c));
            // Five columns per row, so kRows × 5 values are expected; otherwise it exits with
            // status 2.
            if (values.size() != static_cast<size_t>(kRows) * 5)
                std::exit(2);
        });
    report(backend, "open", kRows, ourOpen, plainOpen);

    // Applying: 5 000 modified rows written by one prepared UPDATE inside one transaction.
    UpdateSQL upd;
    upd.setModifySql(QStringLiteral("UPDATE PELIX_FIS.BENCH SET NOME = :NOME, VALOR = :VALOR WHERE ID = :OLD_ID"));
    DataSet ds(db);
    ds.setSql(QStringLiteral("SELECT ID, NOME, VALOR FROM PELIX_FIS.BENCH WHERE ID <= :N ORDER BY ID"));
    ds.setParam(QStringLiteral("N"), kUpdates);
    ds.setUpdateObject(&upd);
    ds.open();
    // The round number changes before each timed write, and the plain loop takes the next number,
    // so every update writes values that differ from what the row already holds.
    int round = 0;
    // Each run caches fresh edits (not timed) and times ApplyUpdates alone.
    double applySeconds = 1e30;
    double plainApply = 1e30;
    for (int r = 0; r < kRuns; ++r) {
        ++round;
        // The edits are cached here, outside the timer.
        for (ds.first(); !ds.eof(); ds.next()) {
            ds.edit();
            ds.field(QStringLiteral("NOME")).setValue(QStringLiteral("Alterado %1").arg(round));
            ds.field(QStringLiteral("VALOR")).setMoney(Money::fromCents(round * 100 + 1));
            ds.post();
        }
        // Only applyUpdates is timed; commitUpdates then empties the cache, so the next run caches
        // fresh edits.
        applySeconds = std::min(applySeconds, seconds([&] { ds.applyUpdates(); }));
        ds.commitUpdates();

        ++round;
        plainApply = std::min(plainApply, seconds([&] {
            db.startTransaction();
            QSqlQuery q(db.connection());
            q.prepare(QStringLiteral("UPDATE PELIX_FIS.BENCH SET NOME = ?, VALOR = ? WHERE ID = ?"));
            const QString nome = QStringLiteral("Alterado %1").arg(round);
            for (int id = 1; id <= kUpdates; ++id) {
                q.bindValue(0, nome);
                // The money value is bound as decimal text on PostgreSQL and as a double on
                // SQLite.
                q.bindValue(1, pg ? QVariant(Money::fromCents(round * 100 + 1).toDecimalString())
                                  : QVariant(Money::fromCents(round * 100 + 1).toDouble()));
                q.bindValue(2, id);
                // Each UPDATE must touch exactly one row; otherwise the program exits with status
                // 4.
                if (!q.exec() || q.numRowsAffected() != 1)
                    std::exit(4);
            }
            db.commit();
        }));
    }
    report(backend, "apply", kUpdates, applySeconds, plainApply);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        {
            // The temporary folder is deleted when this block ends, after the database has been
            // closed.
            QTemporaryDir dir;
            Database db = Database::openSqliteFolder(dir.path(), QStringLiteral("bench_sqlite"));
            run(db, "sqlite");
            db.close();
        }
        const QString pg = qEnvironmentVariable("REINF_TEST_PG").trimmed();
        if (pg.isEmpty()) {
            std::printf("postgres: skipped (REINF_TEST_PG is not set)\n");
            return 0;
        }
        // The process id is in the database name, so concurrent runs on one server do not collide.
        const QString dbName = QStringLiteral("reinf_b_%1").arg(QCoreApplication::applicationPid());
        {
            Database admin = Database::openPostgres(pg, QStringLiteral("bench_admin"));
            admin.execute(QStringLiteral("CREATE DATABASE ") + dbName);
            admin.close();
        }
        // Rebuilds the connection string as space-joined key=value pairs, with dbname pointing at
        // the new database.
        QHash<QString, QString> p = Database::parseConninfo(pg);
        p.insert(QStringLiteral("dbname"), dbName);
        QStringList parts;
        for (auto it = p.cbegin(); it != p.cend(); ++it)
            parts << it.key() + u'=' + it.value();
        {
            Database db = Database::openPostgres(parts.join(u' '), QStringLiteral("bench_pg"));
            // The benchmark table is qualified with this schema, so the schema must exist before
            // run.
            db.execute(QStringLiteral("CREATE SCHEMA PELIX_FIS"));
            run(db, "pg");
            db.close();
        }
        // The database is dropped through a new admin connection after the benchmark connection
        // has closed.
        Database admin = Database::openPostgres(pg, QStringLiteral("bench_admin2"));
        admin.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
        admin.close();
    } catch (const Error &e) {
        std::fprintf(stderr, "data_bench: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
