// Fresh, empty databases for suites that run on both backends: SQLite always, PostgreSQL when
// REINF_TEST_PG names a server ("host=127.0.0.1 port=5433 user=postgres dbname=postgres").
#pragma once

#include "platform/data/Database.h"

#include <gtest/gtest.h>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace reinf::test {

using data::Backend;

// SQLite, then PostgreSQL when REINF_TEST_PG is set.
std::vector<Backend> availableBackends();
// "Sqlite" / "Postgres".
QString backendName(Backend backend);
// For INSTANTIATE_TEST_SUITE_P's name generator.
std::string backendParamName(const ::testing::TestParamInfo<Backend> &info);

// One fresh database, open under a unique connection name, with every schema of `schemas`
// created (SQLite: a new temporary folder; PostgreSQL: CREATE DATABASE reinf_t_<pid>_<n>).
// The destructor closes the connection and removes the database.
class TestDb {
public:
    explicit TestDb(Backend backend, const QStringList &schemas = data::Database::defaultSchemas());
    ~TestDb();
    TestDb(const TestDb &) = delete;
    TestDb &operator=(const TestDb &) = delete;

    Backend backend() const { return m_backend; }
    data::Database &db() { return m_db; }
    QString connectionName() const { return m_db.connectionName(); }
    // Where to open a second connection to the same database: the SQLite folder or a
    // PostgreSQL conninfo text (for Database::open).
    QString location() const { return m_location; }
    // A new unique connection name (for second connections in a test).
    static QString uniqueConnectionName(const QString &prefix = QStringLiteral("reinf_test"));

private:
    Backend m_backend;
    data::Database m_db;
    QString m_location;
    QString m_pgDatabase;
};

std::unique_ptr<TestDb> makeTestDb(Backend backend);

} // namespace reinf::test

// Instantiates a TEST_P suite over Backend for every available backend.
#define REINF_INSTANTIATE_BACKENDS(Suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::ValuesIn(::reinf::test::availableBackends()), \
                             ::reinf::test::backendParamName)
