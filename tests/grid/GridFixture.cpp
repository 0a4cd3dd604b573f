// Invoices for the grid suites.
#include "grid/GridFixture.h"

#include "platform/data/Dialect.h"

namespace reinf::test {

using data::ColumnType;

// Each test gets a fresh TestDb for its backend parameter. Column types come from the backend's
// dialect, so one CREATE text runs on every backend. TIPO reuses placeholder %2, the Integer type,
// so its values can join TIPO_NOTA.CODIGO.
void GridFixture::SetUp()
{
    t = std::make_unique<TestDb>(GetParam());
    const data::Dialect &d = db().dialect();
    db().execute(QStringLiteral("CREATE TABLE PELIX_FIS.NOTA (ID %1 PRIMARY KEY, EMPRESA %2, DATA %3, VALOR %4, "
                                "NOTA %5, TIPO %2)")
                     .arg(d.columnType(ColumnType::Id), d.columnType(ColumnType::Integer), d.columnType(ColumnType::Date),
                          d.columnType(ColumnType::Money), d.columnType(ColumnType::LargeText)));
    db().execute(QStringLiteral("CREATE TABLE PELIX_FIS.TIPO_NOTA (CODIGO %1 PRIMARY KEY, NOME %2)")
                     .arg(d.columnType(ColumnType::Integer), d.columnType(ColumnType::Text, 30)));
    // Codes 1 and 2 are the only values notas() writes into TIPO (1 + i % 2), so every invoice has
    // a kind name.
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.TIPO_NOTA (CODIGO, NOME) VALUES (1, 'Serviço')"));
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.TIPO_NOTA (CODIGO, NOME) VALUES (2, 'Produto')"));
}

std::unique_ptr<data::DataSet> GridFixture::notas(int rows)
{
    // Row i, traced for i = 2: EMPRESA 1, DATA 2024-03-03, VALOR text "2000.02", NOTA "linha um
    // 2\nlinha dois", TIPO 1. The day wraps at 28, and the cents are i % 100 padded to two digits.
    // With rows = 0 the table stays empty.
    for (int i = 1; i <= rows; ++i)
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, EMPRESA, DATA, VALOR, NOTA, TIPO) "
                                    "VALUES (:ID, :E, :D, :V, :N, :T)"),
                     {{QStringLiteral("ID"), i}, {QStringLiteral("E"), 1 + i % 2},
                      {QStringLiteral("D"), QDate(2024, 3, i % 28 + 1)},
                      {QStringLiteral("V"), QStringLiteral("%1.%2").arg(1000 * i).arg(i % 100, 2, 10, QChar(u'0'))},
                      {QStringLiteral("N"), QStringLiteral("linha um %1\nlinha dois").arg(i)},
                      {QStringLiteral("T"), 1 + i % 2}});
    // The data set is returned closed; each test opens it.
    auto ds = std::make_unique<data::DataSet>(db());
    ds->sql() << QStringLiteral("SELECT ID, EMPRESA, DATA, VALOR, NOTA, TIPO FROM PELIX_FIS.NOTA ORDER BY ID");
    return ds;
}

std::unique_ptr<data::DataSet> GridFixture::tipos()
{
    auto ds = std::make_unique<data::DataSet>(db());
    ds->sql() << QStringLiteral("SELECT CODIGO, NOME FROM PELIX_FIS.TIPO_NOTA ORDER BY CODIGO");
    return ds;
}

} // namespace reinf::test
