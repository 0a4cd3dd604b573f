// APURARSERVICOSTOMADOS over a month of 50 000 invoice items against one plain aggregate query
// over the same items, on SQLite and (when REINF_TEST_PG names a server) on PostgreSQL.
#include "database/Installer.h"
#include "database/package/AssessmentPackage.h"
#include "platform/data/Database.h"
#include "platform/data/Dialect.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace reinf;

namespace {

constexpr int kNotas = 5000;
constexpr int kItensPorNota = 10;
constexpr int kFornecedores = 250;
constexpr int kRodadas = 7;

void popular(data::Database &db, const QDate &mes)
{
    db.startTransaction();
    db.execute("INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL, CGC) VALUES "
               "(1, 'MATRIZ', '12.345.678/0001-95'), (2, 'FILIAL', '12.345.678/0002-76'), (3, 'OUTRA', '98.765.432/0001-98')");
    db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :N) "
               "INSERT INTO PELIX_MAT.FORNECEDOR (CODIGO_FORNECEDOR, RAZAO_SOCIAL, PREVIDENCIA_SOBRE_RECEITA_BRU, "
               "PRODUTOR_RURAL, IND_AQUISICAO_RURAL, OPCAO_CP_FOLHA) SELECT i, 'FORNECEDOR', 0, 'N', 1, 'N' FROM n",
               {{"N", kFornecedores}});
    // Invoices of the month (head office and branch) and, as noise, of the next month and of
    // another company.
    const QString notas = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :N) "
        "INSERT INTO PELIX_MAT.NOTA_ENTRADA (SEQUENCIAL_NOTA_ENTRADA, CODIGO_EMPRESA, CODIGO_FORNECEDOR, NOTA_ENTRADA, "
        "DATA_EMISSAO, DATA_ENTRADA, VALOR_TOTAL) SELECT :BASE + i, %1, 1 + (i %% :F), i, :D, :D, 1000 FROM n");
    db.execute(notas.arg("1 + (i % 2)").replace("%%", "%"), {{"N", kNotas}, {"BASE", 0}, {"F", kFornecedores}, {"D", mes.addDays(14)}});
    db.execute(notas.arg("1").replace("%%", "%"), {{"N", kNotas / 5}, {"BASE", kNotas}, {"F", kFornecedores}, {"D", mes.addMonths(1)}});
    db.execute(notas.arg("3").replace("%%", "%"), {{"N", kNotas / 5}, {"BASE", kNotas + kNotas / 5}, {"F", kFornecedores}, {"D", mes.addDays(3)}});
    const int totalNotas = kNotas + 2 * (kNotas / 5);
    db.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < :N - 1) "
               "INSERT INTO PELIX_MAT.ITEM_ENTRADA (SEQUENCIAL_ITEM_ENTRADA, SEQUENCIAL_NOTA_ENTRADA, VALOR_TOTAL, "
               "CODIGO_TIPO_SERVICO, PREV_POSSUI_CONTRIBUICAO, PREV_BASE_CALCULO, PREV_RETENCAO_PRINCIPAL) "
               "SELECT i + 1, 1 + (i / :K), 100, 100000001, 1, 100, 11 FROM n",
               {{"N", totalNotas * kItensPorNota}, {"K", kItensPorNota}});
    db.commit();
    // A live server has statistics (autovacuum); a table loaded a moment ago does not yet.
    if (db.dialect().isPostgres())
        db.execute("ANALYZE");
}

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void medir(data::Database &db, const char *backend)
{
    const QDate mes(2025, 3, 1);
    popular(db, mes);
    db.startTransaction();
    db.execute("INSERT INTO PELIX_FIS.REINF_APURACAO (ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_INICIAL, SITUACAO, AMBIENTE) "
               "VALUES (1, 1, :D, 'AB', 1)",
               {{"D", mes}});
    db.commit();
    const auto [inicio, fim] = data::Dialect::monthBounds(mes);

    // Wall time, and this process's CPU time: on a shared machine the wall clock mostly measures
    // the neighbours; for SQLite (in process) the CPU time is the work itself.
    std::vector<double> consulta, apuracao, reapuracao, consultaCpu, apuracaoCpu, reapuracaoCpu;
    const auto cpu = [] { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; };
    qint64 linhas = 0;
    for (int r = 0; r < kRodadas; ++r) {
        QElapsedTimer t;
        t.start();
        double c0 = cpu();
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
        while (!q.eof()) {
            n += q.field(2).asInt64();
            q.next();
        }
        q.close();
        consulta.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        consultaCpu.push_back(cpu() - c0);
        linhas = n;

        db.startTransaction();
        data::StoredProc sp(db, package::qualified("APURARSERVICOSTOMADOS"));
        sp.setParam("P_ID_REINF_APURACAO", 1);
        t.restart();
        c0 = cpu();
        sp.execProc();
        apuracao.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        apuracaoCpu.push_back(cpu() - c0);
        t.restart();
        c0 = cpu();
        sp.execProc();
        reapuracao.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        reapuracaoCpu.push_back(cpu() - c0);
        const qint64 gravadas = db.scalar("SELECT COUNT(*) FROM PELIX_FIS.REINF_SERVICOS_TOMADOS").toLongLong();
        db.rollback();
        if (gravadas != linhas) {
            std::printf("%s: %lld rows written, %lld expected\n", backend, static_cast<long long>(gravadas),
                        static_cast<long long>(linhas));
        }
    }
    const double c = medianMs(consulta), a = medianMs(apuracao), ra = medianMs(reapuracao);
    std::printf("%s items assessed: %lld\n", backend, static_cast<long long>(linhas));
    std::printf("%s aggregate query ms: %.2f\n", backend, c);
    std::printf("%s APURARSERVICOSTOMADOS ms: %.2f\n", backend, a);
    std::printf("%s APURARSERVICOSTOMADOS again ms: %.2f\n", backend, ra);
    std::printf("ratio apurar_servicos_tomados_%s: %.2f (target <= 3)\n", backend, a / c);
    std::printf("ratio reapurar_servicos_tomados_%s: %.2f (target <= 3)\n", backend, ra / c);
    if (!db.dialect().isPostgres()) {
        const double cc = medianMs(consultaCpu), ac = medianMs(apuracaoCpu), rac = medianMs(reapuracaoCpu);
        std::printf("%s aggregate query cpu ms: %.2f\n", backend, cc);
        std::printf("%s APURARSERVICOSTOMADOS cpu ms: %.2f\n", backend, ac);
        std::printf("%s APURARSERVICOSTOMADOS again cpu ms: %.2f\n", backend, rac);
        std::printf("ratio apurar_servicos_tomados_%s_cpu: %.2f (target <= 3)\n", backend, ac / cc);
        std::printf("ratio reapurar_servicos_tomados_%s_cpu: %.2f (target <= 3)\n", backend, rac / cc);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    {
        QTemporaryDir dir;
        data::Database db = data::Database::openSqliteFolder(dir.path(), "bench_sqlite");
        database::install(db);
        package::installAssessmentPackage(db);
        medir(db, "sqlite");
        db.close();
    }
    const QString pg = qEnvironmentVariable("REINF_TEST_PG").trimmed();
    if (!pg.isEmpty()) {
        const QString nome = QStringLiteral("reinf_bench_%1").arg(QCoreApplication::applicationPid());
        {
            data::Database admin = data::Database::openPostgres(pg, "bench_admin");
            admin.execute("CREATE DATABASE " + nome);
            admin.close();
        }
        {
            data::Database db = data::Database::openPostgres(pg + " dbname=" + nome, "bench_pg");
            database::install(db);
            package::installAssessmentPackage(db);
            medir(db, "postgres");
            db.close();
        }
        if (!qEnvironmentVariableIsSet("REINF_BENCH_KEEP")) {
            data::Database admin = data::Database::openPostgres(pg, "bench_admin2");
            admin.execute("DROP DATABASE " + nome);
            admin.close();
        } else {
            std::printf("kept database %s\n", qPrintable(nome));
        }
    }
    return 0;
}
