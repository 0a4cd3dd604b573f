// Opening, adopting and using connections; transactions; sequences; SQLite functions.
#include "platform/core/Error.h"
#include "platform/data/Database.h"
#include "support/TestDb.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::data;
using reinf::test::TestDb;

class DatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { t = std::make_unique<TestDb>(GetParam()); }
    void TearDown() override { t.reset(); }
    Database &db() { return t->db(); }
    std::unique_ptr<TestDb> t;
};

TEST_P(DatabaseTest, OpensWithEverySchema)
{
    db().execute(QStringLiteral("CREATE TABLE PELIX_FIS.T1 (ID %1, NOME %2)")
                     .arg(db().dialect().columnType(ColumnType::Id), db().dialect().columnType(ColumnType::Text, 20)));
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.T1 (ID, NOME) VALUES (:ID, :NOME)"),
                 {{QStringLiteral("ID"), 7}, {QStringLiteral("NOME"), QStringLiteral("sete")}});
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT NOME FROM PELIX_FIS.T1 WHERE ID = :ID"), {{QStringLiteral("ID"), 7}})
                  .toString(),
              QStringLiteral("sete"));
    EXPECT_TRUE(db().serverClock().isValid());
    EXPECT_FALSE(db().currentUser().isEmpty());
}

REINF_INSTANTIATE_BACKENDS(DatabaseTest);
