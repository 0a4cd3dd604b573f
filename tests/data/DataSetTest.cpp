// DataSet on both backends: editing states, cached updates with old values, aborts, failed
// applies, master-detail, calculated fields, money.
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/data/Query.h"
#include "platform/data/UpdateSQL.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::data;
using reinf::test::TestDb;

namespace {
const QString kId = QStringLiteral("ID");
const QString kNome = QStringLiteral("NOME");
const QString kValor = QStringLiteral("VALOR");
} // namespace

// Each test gets a fresh TestDb for its Backend parameter, holding two parent rows and three item
// rows, plus an UpdateSQL that every items() data set writes through.
class DataSetTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDb>(GetParam());
        const Dialect &d = db().dialect();
        // Column types come from the backend's dialect, so the same CREATE text runs on either
        // backend.
        db().execute(QStringLiteral("CREATE TABLE PELIX_FIS.PAI (ID %1 PRIMARY KEY, NOME %2)")
                         .arg(d.columnType(ColumnType::Id), d.columnType(ColumnType::Text, 40)));
        db().execute(QStringLiteral("CREATE TABLE PELIX_FIS.ITEM (ID %1 PRIMARY KEY, ID_PAI %1, NOME %2, VALOR %3)")
                         .arg(d.columnType(ColumnType::Id), d.columnType(ColumnType::Text, 40),
                              d.columnType(ColumnType::Money)));
        for (int pai : {1, 2})
            db().execute(QStringLiteral("INSERT INTO PELIX_FIS.PAI (ID, NOME) VALUES (:ID, :NOME)"),
                         {{kId, pai}, {kNome, QStringLiteral("Pai %1").arg(pai)}});
        const struct {
            int id, pai;
            const char *nome;
            qint64 cents;
        } rows[] = {{1, 1, "um", 100}, {2, 1, "dois", 250}, {3, 2, "tres", 999}};
        // VALOR is bound as a double of cents / 100 (999 becomes 9.99), so the money checks below
        // start from 100, 250 and 999 cents.
        for (const auto &r : rows)
            db().execute(QStringLiteral("INSERT INTO PELIX_FIS.ITEM (ID, ID_PAI, NOME, VALOR) VALUES (:ID, :P, :N, :V)"),
                         {{kId, r.id}, {QStringLiteral("P"), r.pai}, {QStringLiteral("N"), QString::fromUtf8(r.nome)},
                          {QStringLiteral("V"), static_cast<double>(r.cents) / 100.0}});

        upd.insertSql() << QStringLiteral("INSERT INTO PELIX_FIS.ITEM (ID, ID_PAI, NOME, VALOR)")
                        << QStringLiteral("VALUES (:ID, :ID_PAI, :NOME, :VALOR)");
        // The WHERE uses :OLD_ID, the key as it was loaded, so a row whose ID was edited is still
        // found by its former value.
        upd.modifySql() << QStringLiteral("UPDATE PELIX_FIS.ITEM SET ID = :ID, ID_PAI = :ID_PAI, NOME = :NOME,")
                        << QStringLiteral("VALOR = :VALOR WHERE ID = :OLD_ID");
        upd.deleteSql() << QStringLiteral("DELETE FROM PELIX_FIS.ITEM WHERE ID = :OLD_ID");
    }
    Database &db() { return t->db(); }

    // The optional where text goes between the SELECT and the ORDER BY. upd is a fixture member,
    // so it outlives the data set returned within a test.
    std::unique_ptr<DataSet> items(const QString &where = {})
    {
        auto ds = std::make_unique<DataSet>(db());
        ds->sql() << QStringLiteral("SELECT ID, ID_PAI, NOME, VALOR FROM PELIX_FIS.ITEM");
        if (!where.isEmpty())
            ds->sql() << where;
        ds->sql() << QStringLiteral("ORDER BY ID");
        ds->setUpdateObject(&upd);
        return ds;
    }
    // "id:nome" of every row in the database, ordered by id.
    QStringList stored()
    {
        // Reads through a separate Query rather than the data set, so it shows what was actually
        // written to the database.
        Query q(db());
        q.setSql(QStringLiteral("SELECT ID, NOME FROM PELIX_FIS.ITEM ORDER BY ID"));
        QStringList out;
        for (q.open(); !q.eof(); q.next())
            out << QStringLiteral("%1:%2").arg(q.field(kId).asInt64()).arg(q.field(kNome).asString());
        return out;
    }

    std::unique_ptr<TestDb> t;
    UpdateSQL upd;
};

TEST_P(DataSetTest, EditInsertPostCancelCacheUntilApplied)
{
    auto ds = items();
    QStringList log;
    // The hooks record their order. afterInsert also fills ID 4 and ID_PAI 2, which is why the
    // appended row only needs NOME.
    ds->events.beforeInsert = [&](DataSet &) { log << QStringLiteral("beforeInsert"); };
    ds->events.afterInsert = [&](DataSet &d) {
        log << QStringLiteral("afterInsert");
        d.field(kId).setValue(4);
        d.field(QStringLiteral("ID_PAI")).setValue(2);
    };
    ds->events.beforePost = [&](DataSet &) { log << QStringLiteral("beforePost"); };
    ds->events.afterPost = [&](DataSet &) { log << QStringLiteral("afterPost"); };
    ds->open();
    ASSERT_EQ(ds->recordCount(), 3);
    EXPECT_EQ(ds->state(), DataSetState::Browse);

    ds->edit();
    ds->field(kNome).setValue(QStringLiteral("UM"));
    EXPECT_TRUE(ds->field(kNome).isModified());
    EXPECT_EQ(ds->field(kNome).oldValue().toString(), QStringLiteral("um"));
    // The edit followed by cancel fires no post hooks and caches nothing, so the log begins with
    // the later edit's beforePost.
    ds->cancel();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(ds->field(kNome).asString(), QStringLiteral("um"));
    EXPECT_FALSE(ds->updatesPending());

    ds->edit();
    ds->field(kNome).setValue(QStringLiteral("UM"));
    ds->post();
    ds->append();
    ds->field(kNome).setValue(QStringLiteral("quatro"));
    ds->post();
    EXPECT_EQ(log, QStringList({"beforePost", "afterPost", "beforeInsert", "afterInsert", "beforePost", "afterPost"}));
    EXPECT_EQ(ds->recordCount(), 4);
    // recNo is one-based: the appended row is the fourth of four.
    EXPECT_EQ(ds->recNo(), 4);
    EXPECT_TRUE(ds->updatesPending());
    EXPECT_EQ(stored(), QStringList({"1:um", "2:dois", "3:tres"})) << "post only caches";

    ds->applyUpdates();
    EXPECT_TRUE(ds->updatesPending()) << "the cache is cleared by commitUpdates";
    ds->commitUpdates();
    EXPECT_FALSE(ds->updatesPending());
    EXPECT_EQ(stored(), QStringList({"1:UM", "2:dois", "3:tres", "4:quatro"}));
}

TEST_P(DataSetTest, ChangedKeyIsFoundThroughOldValues)
{
    auto ds = items();
    ds->open();
    // Row 2 becomes 20: the modify statement finds it through its old ID 2, and the removal of row
    // 3 is written in the same apply.
    ASSERT_TRUE(ds->locate(kId, 2));
    ds->edit();
    ds->field(kId).setValue(20);
    ds->field(kNome).setValue(QStringLiteral("vinte"));
    ds->post();
    EXPECT_EQ(ds->field(kId).oldValue().toLongLong(), 2);
    EXPECT_EQ(ds->field(kId).asInt64(), 20);
    ASSERT_TRUE(ds->locate(kId, 3));
    ds->remove();
    ds->applyUpdates();
    ds->commitUpdates();
    EXPECT_EQ(stored(), QStringList({"1:um", "20:vinte"}));
}

TEST_P(DataSetTest, AbortInBeforePostLeavesStateAndCacheUntouched)
{
    auto ds = items();
    // A SilentAbort thrown from beforePost stops the post. The row stays in Edit, its change stays
    // marked as modified, and nothing is cached.
    ds->events.beforePost = [](DataSet &d) {
        if (d.field(kNome).asString().isEmpty())
            throw SilentAbort();
    };
    // VALOR is made required so that the second post fails in the data set's own check, with the
    // same outcome as the abort.
    ds->fieldSettings(QStringLiteral("VALOR")).required = true;
    ds->open();
    ds->edit();
    ds->field(kNome).setValue(QString());
    EXPECT_THROW(ds->post(), SilentAbort);
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_TRUE(ds->field(kNome).isModified());
    EXPECT_FALSE(ds->updatesPending());

    ds->field(kNome).setValue(QStringLiteral("ok"));
    ds->field(kValor).clear();
    try {
        ds->post();
        FAIL() << "a required field was left empty";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("O campo \"VALOR\" deve ser preenchido."));
    }
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_FALSE(ds->updatesPending());

    ds->events.beforeDelete = [](DataSet &) { throw SilentAbort(); };
    // cancel returns to Browse so that remove starts from a browsing row; the beforeDelete abort
    // then keeps all three rows.
    ds->cancel();
    EXPECT_THROW(ds->remove(), SilentAbort);
    EXPECT_EQ(ds->recordCount(), 3);
    EXPECT_FALSE(ds->updatesPending());
}

TEST_P(DataSetTest, FailedApplyKeepsTheCacheAndWritesNothing)
{
    // The same failure is tried once under the data set's own transaction and once inside a
    // transaction the caller opened. In the second case that transaction must still be open
    // afterwards.
    for (const bool callerTransaction : {false, true}) {
        SCOPED_TRACE(callerTransaction ? "inside the caller's transaction" : "own transaction");
        auto ds = items();
        ds->open();
        ds->edit();
        ds->field(kNome).setValue(QStringLiteral("mudou"));
        ds->post();
        ds->append();
        // The duplicate key makes the INSERT fail. stored() then shows that the earlier UPDATE of
        // row 1 was not kept either, so the apply leaves no partial write.
        ds->field(kId).setValue(2); // duplicate key
        ds->field(kNome).setValue(QStringLiteral("duplicado"));
        ds->post();
        if (callerTransaction)
            db().startTransaction();
        EXPECT_THROW(ds->applyUpdates(), DatabaseError);
        EXPECT_TRUE(ds->updatesPending());
        EXPECT_EQ(stored(), QStringList({"1:um", "2:dois", "3:tres"}));
        EXPECT_EQ(db().inTransaction(), callerTransaction);

        ds->edit();
        // Moving the pending row's key to 5 lets the next apply write both the update and the
        // insert.
        ds->field(kId).setValue(5);
        ds->post();
        ds->applyUpdates();
        if (callerTransaction)
            db().commit();
        ds->commitUpdates();
        EXPECT_EQ(stored(), QStringList({"1:mudou", "2:dois", "3:tres", "5:duplicado"}));
        // These two statements undo the loop's writes so that the second pass starts from the same
        // three rows.
        db().execute(QStringLiteral("DELETE FROM PELIX_FIS.ITEM WHERE ID = 5"));
        db().execute(QStringLiteral("UPDATE PELIX_FIS.ITEM SET NOME = 'um' WHERE ID = 1"));
    }
}

TEST_P(DataSetTest, ModifyOfARowRemovedMeanwhileFails)
{
    auto ds = items();
    ds->open();
    ds->edit();
    ds->field(kNome).setValue(QStringLiteral("x"));
    ds->post();
    // The row is deleted directly in the database, so the cached modify matches no row; apply
    // throws and the change stays pending.
    db().execute(QStringLiteral("DELETE FROM PELIX_FIS.ITEM WHERE ID = 1"));
    EXPECT_THROW(ds->applyUpdates(), Error);
    EXPECT_TRUE(ds->updatesPending());
}

TEST_P(DataSetTest, CancelUpdatesRestoresEveryRow)
{
    auto ds = items();
    ds->open();
    ds->edit();
    ds->field(kNome).setValue(QStringLiteral("x"));
    ds->post();
    ds->next();
    ds->remove();
    ds->append();
    ds->field(kId).setValue(9);
    ds->post();
    // One cancelUpdates undoes the edit of row 1, the removal of row 2 and the appended row 9.
    // displayText reads by zero-based row index without moving the cursor.
    ds->cancelUpdates();
    EXPECT_FALSE(ds->updatesPending());
    QStringList rows;
    for (int r = 0; r < ds->recordCount(); ++r)
        rows << ds->displayText(r, ds->fieldIndex(kId)) + u':' + ds->displayText(r, ds->fieldIndex(kNome));
    EXPECT_EQ(rows, QStringList({"1:um", "2:dois", "3:tres"}));
}

TEST_P(DataSetTest, EachChangedRowIsWrittenOnceWhateverItsEdits)
{
    // A row inserted then edited is one INSERT, a row edited then removed one DELETE: written
    // twice, the insert would break the key and the second delete would find no row.
    auto ds = items();
    ds->open();
    for (const char *nome : {"a", "b"}) {
        ds->edit();
        ds->field(kNome).setValue(QString::fromLatin1(nome));
        ds->post();
    }
    ds->append();
    ds->field(kId).setValue(9);
    ds->field(kNome).setValue(QStringLiteral("x"));
    ds->post();
    ds->edit();
    ds->field(kNome).setValue(QStringLiteral("y"));
    ds->post();
    // recNo 2 is the row with ID 2; it is edited and then removed. Row 1 keeps only its last name
    // "b" and row 9 only "y", giving the three rows expected below.
    ds->setRecNo(2);
    ds->edit();
    ds->field(kNome).setValue(QStringLiteral("z"));
    ds->post();
    ds->remove();
    ds->applyUpdates();
    ds->commitUpdates();
    EXPECT_EQ(stored(), QStringList({"1:b", "3:tres", "9:y"}));
}

TEST_P(DataSetTest, DetailReopensWhenTheMasterMoves)
{
    DataSet master(db());
    master.setSql(QStringLiteral("SELECT ID, NOME FROM PELIX_FIS.PAI ORDER BY ID"));
    // The detail's :ID is filled from the master's current ID. It therefore lists parent 1's items
    // (ids 1 and 2) and, after next(), parent 2's single item (id 3).
    auto detail = items(QStringLiteral("WHERE ID_PAI = :ID"));
    detail->setMasterSource(&master);
    master.open();
    detail->open();
    EXPECT_EQ(detail->recordCount(), 2);
    master.next();
    ASSERT_EQ(detail->recordCount(), 1);
    EXPECT_EQ(detail->field(kNome).asString(), QStringLiteral("tres"));

    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.ITEM (ID, ID_PAI, NOME) VALUES (7, 2, 'sete')"));
    // Refreshing the master re-runs the detail, which now also sees the row with ID 7 that was
    // inserted directly.
    master.refresh();
    EXPECT_EQ(detail->recordCount(), 2);
    master.append();
    EXPECT_EQ(detail->recordCount(), 0) << "a new master row has no details";
    master.cancel();
    EXPECT_EQ(detail->recordCount(), 2);
    // Closing the master closes the detail as well.
    master.close();
    EXPECT_FALSE(detail->isActive());
}

TEST_P(DataSetTest, CalculatedFieldsFollowRowsAndEdits)
{
    auto ds = items();
    ds->addCalculatedField(QStringLiteral("DOBRO"));
    // DOBRO holds twice VALOR in cents: 100 becomes 200 on the first row, and 999 becomes 1998 on
    // the third.
    ds->events.onCalcFields = [](DataSet &d) {
        d.field(QStringLiteral("DOBRO")).setValue(QVariant::fromValue((d.field(kValor).asMoney() + d.field(kValor).asMoney()).cents()));
    };
    ds->open();
    const int col = ds->fieldIndex(QStringLiteral("DOBRO"));
    ASSERT_GE(col, 0);
    EXPECT_EQ(ds->value(0, col).toLongLong(), 200);
    EXPECT_EQ(ds->value(2, col).toLongLong(), 1998);
    ds->last();
    ds->edit();
    // Setting VALOR in the edit buffer recalculates DOBRO at once (5 gives 10), and cancel brings
    // back the stored row's 1998.
    ds->field(kValor).setMoney(Money::fromCents(5));
    EXPECT_EQ(ds->field(QStringLiteral("DOBRO")).asInt64(), 10);
    ds->cancel();
    EXPECT_EQ(ds->field(QStringLiteral("DOBRO")).asInt64(), 1998);
}

TEST_P(DataSetTest, MoneyStaysExactThroughEditAndApply)
{
    auto ds = items();
    ds->open();
    EXPECT_EQ(ds->field(kValor).displayFormat(), QStringLiteral("#,0.00")) << "NUMERIC(15,2) shows as money";
    ds->edit();
    ds->field(kValor).setMoney(Money::parse(QStringLiteral("0.10")).value());
    ds->post();
    ds->next();
    ds->edit();
    ds->field(kValor).setMoney(Money::parse(QStringLiteral("0.20")).value());
    ds->post();
    ds->next();
    ds->edit();
    ds->field(kValor).setMoney(Money::parse(QStringLiteral("1234567890123.45")).value());
    ds->post();
    // Display text groups thousands with dots and uses a comma for decimals, following the
    // "#,0.00" format.
    EXPECT_EQ(ds->field(kValor).displayText(), QStringLiteral("1.234.567.890.123,45"));
    ds->applyUpdates();
    ds->commitUpdates();

    Query q(db());
    // The database itself sums 0.10 and 0.20, and the result must equal exactly 30 cents. The
    // large value must survive the write and the refresh digit for digit.
    q.setSql(QStringLiteral("SELECT SUM(VALOR) AS S FROM PELIX_FIS.ITEM WHERE ID IN (1, 2)"));
    q.open();
    EXPECT_EQ(q.field(QStringLiteral("S")).asMoney(), Money::fromCents(30));
    ds->refresh();
    ds->last();
    EXPECT_EQ(ds->field(kValor).asMoney().toDecimalString(), QStringLiteral("1234567890123.45"));
}

TEST_P(DataSetTest, WithoutCacheAPostIsWrittenAtOnceAndAFailedOneStaysInEdit)
{
    auto ds = items();
    // With the cache off, each post and remove is written immediately, so updatesPending stays
    // false and stored() changes at once.
    ds->setCachedUpdates(false);
    ds->open();
    ds->edit();
    ds->field(kNome).setValue(QStringLiteral("já"));
    ds->post();
    EXPECT_FALSE(ds->updatesPending());
    EXPECT_EQ(stored().value(0), QStringLiteral("1:já"));

    ds->append();
    ds->field(kId).setValue(3); // duplicate key
    ds->field(kNome).setValue(QStringLiteral("repetido"));
    // The failed INSERT keeps the Insert state and the typed values, so changing only the key to 8
    // and posting again succeeds.
    EXPECT_THROW(ds->post(), DatabaseError);
    EXPECT_EQ(ds->state(), DataSetState::Insert);
    EXPECT_EQ(ds->field(kNome).asString(), QStringLiteral("repetido"));
    ds->field(kId).setValue(8);
    ds->post();
    ds->first();
    // The removal of row 1 is also written at once, leaving ids 2, 3 and 8.
    ds->remove();
    EXPECT_EQ(stored(), QStringList({"2:dois", "3:tres", "8:repetido"}));
}

TEST_P(DataSetTest, ViewsReadRowsWithoutMovingTheCursor)
{
    auto ds = items();
    std::vector<DataSetChange::Kind> seen;
    // The listener records every change kind. The test only checks that a RowChanged and a Reset
    // both arrived, not their order or count.
    ds->addListener([&](const DataSetChange &c) { seen.push_back(c.kind); });
    ds->open();
    ds->next();
    // value() takes a zero-based row, so index 2 is "tres", while recNo, which is one-based, stays
    // at 2.
    EXPECT_EQ(ds->value(2, ds->fieldIndex(kNome)).toString(), QStringLiteral("tres"));
    EXPECT_EQ(ds->recNo(), 2);
    ds->edit();
    ds->field(kNome).setValue(QStringLiteral("novo"));
    // Index 1 is the current row (recNo 2), so value() returns its unposted edit.
    EXPECT_EQ(ds->value(1, ds->fieldIndex(kNome)).toString(), QStringLiteral("novo")) << "the edit buffer is shown";
    EXPECT_NE(std::find(seen.begin(), seen.end(), DataSetChange::RowChanged), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), DataSetChange::Reset), seen.end());
}

REINF_INSTANTIATE_BACKENDS(DataSetTest);
