// APURARSERVICOSTOMADOS over a month of 50 000 invoice items against one plain aggregate query
// over the same items, on SQLite and (when REINF_TEST_PG names a server) on PostgreSQL.
#include "database/Installer.h"
#include "database/package/AssessmentPackage.h"
#include "platform/data/Database.h"
#include "platform/data/Dialect.h"
#include "platform/data/StoredProc.h"
#include "support/NotasServico.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace reinf;

namespace {

// An odd count of rounds, so medianMs returns a true middle value: index 3 of 7.
constexpr int kRodadas = 7;

// Three companies plus the month's service invoices, committed in one transaction before any
// timing starts.
void popular(data::Database &db, const QDate &mes)
{
    db.startTransaction();
    db.execute("INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL, CGC) VALUES "
               "(1, 'MATRIZ', '12.345.678/0001-95'), (2, 'FILIAL', '12.345.678/0002-76'), (3, 'OUTRA', '98.765.432/0001-98')");
    test::inserirNotasServico(db, mes);
    db.commit();
    // A live server has statistics (autovacuum); a table loaded a moment ago does not yet.
    if (db.dialect().isPostgres())
        db.execute("ANALYZE");
}

// Takes a copy, so the caller's samples stay in run order. For an even count it returns the upper
// of the two middle values. It needs a non-empty vector.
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
    // The single open assessment, id 1 for company 1, that every round assesses.
    db.execute("INSERT INTO PELIX_FIS.REINF_APURACAO (ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_INICIAL, SITUACAO, AMBIENTE) "
               "VALUES (1, 1, :D, 'AB', 1)",
               {{"D", mes}});
    db.commit();

    // Wall time, and this process's CPU time: on a shared machine the wall clock mostly measures
    // the neighbours; for SQLite (in process) the CPU time is the work itself.
    std::vector<double> consulta, apuracao, reapuracao, consultaCpu, apuracaoCpu, reapuracaoCpu;
    // Process CPU time in milliseconds, from std::clock scaled by CLOCKS_PER_SEC.
    const auto cpu = [] { return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC; };
    qint64 linhas = 0;
    for (int r = 0; r < kRodadas; ++r) {
        QElapsedTimer t;
        t.start();
        double c0 = cpu();
        // The plain aggregate query is the baseline, and its count is the number of rows the
        // procedure is expected to write.
        linhas = test::contarItensServico(db, mes);
        consulta.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        consultaCpu.push_back(cpu() - c0);

        // Each round runs inside a transaction that is rolled back below, so every round starts
        // with no assessed rows. The second execProc then times a re-assessment over the rows the
        // first one just wrote.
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
        // A count mismatch is only printed; the benchmark still goes on and exits 0.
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
    // Each ratio divides a median by the query's median: for example, 120 ms against 40 ms prints
    // 3.00, exactly at the target.
    std::printf("ratio apurar_servicos_tomados_%s: %.2f (target <= 3)\n", backend, a / c);
    std::printf("ratio reapurar_servicos_tomados_%s: %.2f (target <= 3)\n", backend, ra / c);
    // CPU figures are skipped on PostgreSQL, because there the query work runs in the server
    // process, not in this one.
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
    try {
        // For each backend, the second argument installs the schema and then the package, and
        // medir runs afterwards on that database.
        test::emCadaBanco(QStringLiteral("reinf_package_bench"),
                          [](data::Database &db) {
                              database::install(db);
                              package::installAssessmentPackage(db);
                          },
                          medir);
    } catch (const std::exception &e) {
        // Any std::exception from setup or measuring ends the run with exit status 1.
        std::fprintf(stderr, "package_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
