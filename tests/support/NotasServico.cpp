/*
 * Seeds the benchmark databases with invoices, items and legal-entity payments through bulk SQL,
 * counts the month's items with one aggregate query, and runs a measurement on a fresh SQLite
 * database and, when a server is configured, a fresh PostgreSQL one. inserirNotasServico and
 * inserirPagamentosPJ write into whatever transaction the caller holds, and contarItensServico
 * reads back what the first one wrote for companies 1 and 2. emCadaBanco owns the life of each
 * database it opens, creating it, installing, measuring, and then closing or dropping it.
 */
#include "support/NotasServico.h"

#include "database/Inscricao.h"
#include "platform/data/Dialect.h"
#include "platform/data/Query.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace reinf::test {

void inserirNotasServico(data::Database &db, const QDate &mes)
{
    // A recursive counter generates the rows 1..N inside the database, so the 250 suppliers are
    // written by one statement instead of 250 round trips.
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :N) "
               "INSERT INTO PELIX_MAT.FORNECEDOR (CODIGO_FORNECEDOR, RAZAO_SOCIAL, PREVIDENCIA_SOBRE_RECEITA_BRU, "
               "PRODUTOR_RURAL, IND_AQUISICAO_RURAL, OPCAO_CP_FOLHA) SELECT i, 'FORNECEDOR', 0, 'N', 1, 'N' FROM n",
               {{"N", kFornecedores}});
    // One template serves all three invoice batches: :BASE shifts the invoice numbers so the
    // batches never overlap, and suppliers cycle through 1 + (i mod kFornecedores).
    const QString notas = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :N) "
        "INSERT INTO PELIX_MAT.NOTA_ENTRADA (SEQUENCIAL_NOTA_ENTRADA, CODIGO_EMPRESA, CODIGO_FORNECEDOR, NOTA_ENTRADA, "
        "DATA_EMISSAO, DATA_ENTRADA, VALOR_TOTAL) SELECT :BASE + i, %1, 1 + (i %% :F), i, :D, :D, 1000 FROM n");
    // After the company expression is filled in, the doubled percent sign becomes the SQL modulo.
    // Invoices 1..5000 alternate between company 2 (odd i) and company 1 (even i) and are dated on
    // the 15th day when `mes` is the first of the month.
    db.execute(QString(notas).arg("1 + (i % 2)").replace("%%", "%"),
               {{"N", kNotas}, {"BASE", 0}, {"F", kFornecedores}, {"D", mes.addDays(14)}});
    // Invoices 5001..6000 belong to company 1 but are dated a month later, so they sit outside the
    // counted month.
    db.execute(QString(notas).arg("1").replace("%%", "%"),
               {{"N", kNotas / 5}, {"BASE", kNotas}, {"F", kFornecedores}, {"D", mes.addMonths(1)}});
    // Invoices 6001..7000 fall inside the month but belong to company 3, so the company filter
    // must drop them.
    db.execute(QString(notas).arg("3").replace("%%", "%"),
               {{"N", kNotas / 5}, {"BASE", kNotas + kNotas / 5}, {"F", kFornecedores}, {"D", mes.addDays(3)}});
    // 5000 + 2 × 1000 = 7000 invoices in all.
    const int totalNotas = kNotas + 2 * (kNotas / 5);
    // The counter here starts at 0, so item i + 1 belongs to invoice 1 + i / 10; items 1..10 go to
    // invoice 1, and so on up to 70 000 items. Each item is worth 100, with base 100 and 11
    // withheld.
    db.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < :N - 1) "
               "INSERT INTO PELIX_MAT.ITEM_ENTRADA (SEQUENCIAL_ITEM_ENTRADA, SEQUENCIAL_NOTA_ENTRADA, VALOR_TOTAL, "
               "CODIGO_TIPO_SERVICO, PREV_POSSUI_CONTRIBUICAO, PREV_BASE_CALCULO, PREV_RETENCAO_PRINCIPAL) "
               "SELECT i + 1, 1 + (i / :K), 100, 100000001, 1, 100, 11 FROM n",
               {{"N", totalNotas * kItensPorNota}, {"K", kItensPorNota}});
}

void inserirPagamentosPJ(data::Database &db, qint64 empresa, const QDate &dia, int quantos, int recusados,
                         qint64 primeiroCodigo)
{
    for (qint64 i = 0; i < quantos; ++i) {
        // Each payment gets its own supplier code; 9001 is the default first one.
        const qint64 codigo = primeiroCodigo + i;
        // Distinct roots, valid check digits.
        const QString cnpj = database::punctuateCnpj(database::makeCnpj(QString::number(770000000000 + codigo * 10000 + 1)));
        const QString nome = QStringLiteral("PRESTADORA %1 LTDA").arg(codigo);
        const QVariantMap p{{QStringLiteral("id"), codigo}, {QStringLiteral("nome"), nome}, {QStringLiteral("cnpj"), cnpj}};
        // The entity and supplier rows are created only when the code is absent, so calling the
        // function again with the same codes reuses them and adds only the invoices.
        if (db.scalar(QStringLiteral("select count(*) from pelix_mat.fornecedor where codigo_fornecedor = :id"), {{"id", codigo}})
                .toLongLong() == 0) {
            db.execute(QStringLiteral("insert into pelix_ven.entidade (id_entidade, codigo_entidade, nome, cpf_cnpj,"
                                      " tipo_entidade, ativa, uf, id_pais) values (:id, :id, :nome, :cnpj, 'J', 1, 'SP', 1)"),
                       p);
            db.execute(QStringLiteral("insert into pelix_mat.fornecedor (codigo_fornecedor, cgc, razao_social, id_entidade,"
                                      " previdencia_sobre_receita_bru, produtor_rural, ind_aquisicao_rural, opcao_cp_folha,"
                                      " codigo_natureza_rendimento) values (:id, :cnpj, :nome, :id, 0, 'N', 1, 'N', 17003)"),
                       p);
        }
        // The next invoice number is read from the table on every loop pass, so it also follows
        // invoices inserted by other seeds.
        const qint64 seq = db.scalar(QStringLiteral("select coalesce(max(sequencial_nota_entrada), 0) + 1"
                                                    " from pelix_mat.nota_entrada"))
                               .toLongLong();
        db.execute(QStringLiteral("insert into pelix_mat.nota_entrada (sequencial_nota_entrada, codigo_empresa,"
                                  " codigo_fornecedor, especie, serie, nota_entrada, data_emissao, data_entrada,"
                                  " valor_total, sequencial_categoria_entrada) values (:seq, :empresa, :id, 'NFS', '1',"
                                  " :seq, :dia, :dia, 1000, 1)"),
                   {{QStringLiteral("seq"), seq}, {QStringLiteral("empresa"), empresa}, {QStringLiteral("id"), codigo},
                    {QStringLiteral("dia"), dia}});
        // Tax type 1 on a base of 1000 at 1.5 gives the expected 15; the first `recusados`
        // payments record 1500, which is more than the base.
        db.execute(QStringLiteral("insert into pelix_mat.tributacao_entrada (sequencial_nota_entrada, codigo_tipo_imposto,"
                                  " base_calculo, aliquota, imposto_creditado) values (:seq, 1, 1000, 1.5, :ir)"),
                   {{QStringLiteral("seq"), seq}, {QStringLiteral("ir"), i < recusados ? 1500 : 15}});
    }
}

qint64 contarItensServico(data::Database &db, const QDate &mes)
{
    // The month bounds come from the dialect, so the BETWEEN filter uses the form each backend
    // expects.
    const auto [inicio, fim] = data::Dialect::monthBounds(mes);
    data::Query q(db);
    q.setSql("SELECT N.CODIGO_FORNECEDOR, N.CODIGO_EMPRESA, COUNT(*), SUM(IE.VALOR_TOTAL) "
             "FROM PELIX_MAT.NOTA_ENTRADA N JOIN PELIX_MAT.ITEM_ENTRADA IE "
             "ON IE.SEQUENCIAL_NOTA_ENTRADA = N.SEQUENCIAL_NOTA_ENTRADA "
             "WHERE N.CODIGO_EMPRESA IN (:E0, :E1) AND N.DATA_EMISSAO BETWEEN :I AND :F "
             "AND IE.PREV_POSSUI_CONTRIBUICAO = 1 "
             "AND IE.CODIGO_TIPO_SERVICO IN (SELECT CS.CODIGO FROM PELIX_FIS.V_REINF_CLASSIFICACAO_SERVICOS CS) "
             "GROUP BY N.CODIGO_FORNECEDOR, N.CODIGO_EMPRESA");
    q.setParam("E0", 1);
    q.setParam("E1", 2);
    q.setParam("I", inicio);
    q.setParam("F", fim);
    q.open();
    qint64 n = 0;
    // The rows are grouped by supplier and company, so the third column (the count) is added up
    // over all groups. With inserirNotasServico's seed and 100000001 in the classification view,
    // this gives 50 000.
    for (; !q.eof(); q.next())
        n += q.field(2).asInt64();
    q.close();
    return n;
}

void emCadaBanco(const QString &prefixo, const std::function<void(data::Database &)> &instalar,
                 const std::function<void(data::Database &, const char *backend)> &medir)
{
    {
        // The temporary folder is removed when this block ends, after the SQLite database in it
        // has been closed.
        QTemporaryDir dir;
        data::Database db = data::Database::openSqliteFolder(dir.path(), prefixo + QStringLiteral("_sqlite"));
        instalar(db);
        medir(db, "sqlite");
        db.close();
    }
    // Without REINF_TEST_PG only the SQLite run happens.
    const QString pg = qEnvironmentVariable("REINF_TEST_PG").trimmed();
    if (pg.isEmpty())
        return;
    // The process id in the name keeps parallel runs on the same server apart.
    const QString nome = QStringLiteral("%1_%2").arg(prefixo).arg(QCoreApplication::applicationPid());
    {
        // The database is created through a separate administrative connection, which is closed
        // before the new database is opened.
        data::Database admin = data::Database::openPostgres(pg, prefixo + QStringLiteral("_admin"));
        admin.execute(QStringLiteral("CREATE DATABASE ") + nome);
        admin.close();
    }
    {
        // The new database's name is appended to the server's connection string, so every other
        // setting of REINF_TEST_PG still applies.
        data::Database db = data::Database::openPostgres(pg + QStringLiteral(" dbname=") + nome, prefixo + QStringLiteral("_pg"));
        instalar(db);
        medir(db, "pg");
        db.close();
    }
    // The database is then kept for inspection and is not dropped.
    if (qEnvironmentVariableIsSet("REINF_BENCH_KEEP")) {
        std::printf("kept database %s\n", qPrintable(nome));
        return;
    }
    data::Database admin = data::Database::openPostgres(pg, prefixo + QStringLiteral("_admin2"));
    admin.execute(QStringLiteral("DROP DATABASE ") + nome);
    admin.close();
}

} // namespace reinf::test
