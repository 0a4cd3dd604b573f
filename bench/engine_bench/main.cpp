// engine_bench: (1) TReinfApuracao::gerarServicosTomados over a month of 50 000 invoice items next
// to one plain aggregate query over the same items, on SQLite and (REINF_TEST_PG) PostgreSQL;
// (2) events per second of 500 one-event lots sent by the engine to the sandbox on loopback, with
// the sandbox's count of TLS connections; (3) a month of 2 000 R-4020 events sent to a sandbox that
// adds 100 ms to every request, one event per lot against lots of 50, each followed to the end;
// (4) the demo head office's road over its months: wall time against the requests' round trips.
#include "SandboxServer.h"
#include "database/DemoSeed.h"
#include "database/Installer.h"
#include "database/package/AssessmentPackage.h"
#include "platform/data/Database.h"
#include "platform/data/Dialect.h"
#include "reinf/engine/TReinfApuracao.h"
#include "platform/core/Relogio.h"
#include "reinf/engine/TTransmissor.h"
#include "reinf/service/ApuracaoService.h"
#include "support/NotasServico.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <memory>
#include <string_view>
#include <cstdio>
#include <openssl/provider.h>
#include <sys/resource.h>
#include <vector>

using namespace reinf;

namespace {

constexpr int kRodadas = 5;
constexpr int kLotes = 500;

void popular(data::Database &db, const QDate &mes)
{
    db.startTransaction();
    db.execute("INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL, CGC, UF) VALUES "
               "(1, 'MATRIZ', '12.345.678/0001-95', 'SP'), (2, 'FILIAL', '12.345.678/0002-76', 'SP'),"
               " (3, 'OUTRA', '98.765.432/0001-98', 'SP')");
    test::inserirNotasServico(db, mes);
    db.execute("INSERT INTO PELIX_FIS.REINF_APURACAO (ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_INICIAL, SITUACAO, AMBIENTE) "
               "VALUES (1, 1, :D, 'AB', 1)",
               {{"D", mes}});
    db.commit();
    if (db.dialect().isPostgres())
        db.execute("ANALYZE");
}

// CPU seconds (user and system) the calling thread has used so far.
double cpuDaThread()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Seconds the calling thread has spent runnable but waiting for a CPU (Linux schedstat; 0 when
// the kernel does not tell).
double esperaPorCpu()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> campos = f.readAll().simplified().split(' ');
    return campos.size() > 1 ? campos[1].toDouble() / 1e9 : 0;
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void medirApuracao(data::Database &db, const char *backend)
{
    const QDate mes(2025, 3, 1);
    popular(db, mes);
    const auto limites = data::Dialect::monthBounds(mes);
    std::vector<double> consulta, apuracao, insercao;
    qint64 itens = 0;
    for (int r = 0; r < kRodadas; ++r) {
        QElapsedTimer t;
        t.start();
        itens = test::contarItensServico(db, mes);
        consulta.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);

        db.startTransaction();
        engine::TReinfApuracao orq(db, 1);
        t.restart();
        orq.gerarServicosTomados();
        apuracao.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        const qint64 gravados = db.scalar("SELECT COUNT(*) FROM PELIX_FIS.REINF_SERVICOS_TOMADOS").toLongLong();
        db.rollback();

        // The floor: the same rows written by one bare INSERT ... SELECT (same keys and checks).
        db.startTransaction();
        t.restart();
        db.execute(QStringLiteral("INSERT INTO PELIX_FIS.REINF_SERVICOS_TOMADOS (ID_REINF_APURACAO, ID_REINF_EVENTO, "
                                  "SEQUENCIAL_ITEM_ENTRADA) SELECT 1, N.CODIGO_FORNECEDOR, IE.SEQUENCIAL_ITEM_ENTRADA "
                                  "FROM PELIX_MAT.NOTA_ENTRADA N JOIN PELIX_MAT.ITEM_ENTRADA IE "
                                  "ON IE.SEQUENCIAL_NOTA_ENTRADA = N.SEQUENCIAL_NOTA_ENTRADA "
                                  "WHERE N.CODIGO_EMPRESA IN (1, 2) AND N.DATA_EMISSAO BETWEEN :I AND :F "
                                  "AND IE.PREV_POSSUI_CONTRIBUICAO = 1 AND IE.CODIGO_TIPO_SERVICO IN "
                                  "(SELECT CS.CODIGO FROM PELIX_FIS.V_REINF_CLASSIFICACAO_SERVICOS CS)"),
                   {{"I", limites.first}, {"F", limites.second}});
        insercao.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        db.rollback();
        if (gravados != itens)
            std::printf("%s: %lld items written, %lld expected\n", backend, static_cast<long long>(gravados),
                        static_cast<long long>(itens));
    }
    const double c = mediana(consulta), a = mediana(apuracao);
    std::printf("engine_assess_r2010_%s items: %lld\n", backend, static_cast<long long>(itens));
    std::printf("engine_assess_r2010_%s aggregate query ms: %.2f\n", backend, c);
    std::printf("engine_assess_r2010_%s gerarServicosTomados ms: %.2f\n", backend, a);
    std::printf("engine_assess_r2010_%s bare insert of the same rows ms: %.2f\n", backend, mediana(insercao));
    std::printf("engine_assess_r2010_%s assessment / aggregate query: %.2f\n", backend, a / c);
    // The write floor: one bare INSERT ... SELECT of the same rows with the same keys.
    std::printf("ratio engine_assess_r2010_%s: %.2f (target <= 1.3)\n", backend, a / mediana(insercao));
}

QString share()
{
    const QString env = qEnvironmentVariable("REINF_SHARE_DIR");
    return env.isEmpty() ? QStringLiteral(REINF_SHARE_DIR_BUILD) : env;
}

QString pastaCerts() { return QStringLiteral(REINF_SOURCE_DIR) + QStringLiteral("/tests/data/certs"); }

// A sandbox under `pasta` that processes `processamentoMs` after reception and adds `latenciaMs` to every request, with the
// transmitter pointed at it (no waits of its own, one try).
std::unique_ptr<sandbox::SandboxServer> sandboxDeEnvio(const QString &pasta, int latenciaMs, int processamentoMs = 0)
{
    sandbox::SandboxConfig c;
    c.caDir = (pasta + QStringLiteral("/ca")).toStdString();
    c.clientCas = {(pastaCerts() + QStringLiteral("/teste-12345678000195-cert.pem")).toStdString(), c.caDir + "/ca.pem"};
    c.pathSchemas = (share() + QStringLiteral("/schemas")).toStdString();
    c.delayMs = processamentoMs;
    c.latenciaMs = latenciaMs;
    c.logRequisicoes = false;
    auto sb = std::make_unique<sandbox::SandboxServer>(c);
    sb->iniciar();
    engine::TTransmissor::Ajustes a;
    a.urlRecepcao = QString::fromStdString(sb->url()) + QStringLiteral("/recepcao/lotes");
    a.urlConsulta = QString::fromStdString(sb->url()) + QStringLiteral("/consulta/lotes");
    a.arquivoCA = QString::fromStdString(sb->arquivoCa());
    a.aguardarConsultaRetMs = 0;
    a.tentativas = 1;
    a.intervaloTentativasMs = 0;
    a.pathSchemas = share() + QStringLiteral("/schemas");
    engine::TTransmissor::getInstance().setAjustes(a);
    return sb;
}

// A SQLite database under `dir` with the schema, the package and the demo (first month January 2025).
data::Database bancoDemo(const QTemporaryDir &dir, const char *nome, database::DemoInfo &demo)
{
    data::Database db = data::Database::openSqliteFolder(dir.path(), nome);
    database::install(db);
    package::installAssessmentPackage(db);
    database::DemoOptions o;
    o.certificatePath = pastaCerts() + QStringLiteral("/teste-12345678000195.pfx");
    o.firstMonth = QDate(2025, 1, 1);
    demo = database::seedDemo(db, o);
    return db;
}

void medirEnvio()
{
    QTemporaryDir dir;
    data::Database db = data::Database::openSqliteFolder(dir.path(), "bench_envio");
    database::install(db);
    package::installAssessmentPackage(db);
    const QString certs = pastaCerts();
    db.startTransaction();
    db.execute("INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL, CGC, UF) VALUES "
               "(1, 'MATRIZ', '12.345.678/0001-95', 'SP')");
    db.execute("INSERT INTO PELIX_NFE.PARAMETROS (CODIGO_EMPRESA, ACBR_CAMINHO_CERTIFICADO, ACBR_SENHA_CERTIFICADO) "
               "VALUES (1, :c, 'reinf-teste')",
               {{"c", certs + "/teste-12345678000195.pfx"}});
    db.execute("INSERT INTO PELIX_FIS.REINF_APURACAO (ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_INICIAL, SITUACAO, AMBIENTE,"
               " CLASSIFICACAO_TRIBUTARIA, INDICATIVO_ESCRITURACAO_ECD, INDICATIVO_DESONERACAO_FOLHA,"
               " POSSUI_ACORDO_ISENCAO_MULTA, SITUACAO_PESSOA_JURIDICA, CONTATO_NOME, CONTATO_CPF, CONTATO_TEL_FIXO,"
               " CONTATO_EMAIL, VALIDADE_INICIAL_CONTRIBUINTE)"
               " VALUES (1, 1, :d, 'FE', 1, '99', 1, 0, 0, 0, 'ANA PAULA RESPONSAVEL', '15350946056', '1133334444',"
               " 'ana@empresa.com.br', :d)",
               {{"d", QDate(2025, 3, 1)}});
    for (int i = 1; i <= kLotes; ++i)
        db.execute("INSERT INTO PELIX_FIS.REINF_EVENTO (ID_REINF_EVENTO, ID_REINF_APURACAO, TIPO_EVENTO, SITUACAO_EVENTO,"
                   " SITUACAO_RFB) VALUES (:id, 1, 'R1000', 'N', 'NE')",
                   {{"id", i}});
    db.commit();

    const std::unique_ptr<sandbox::SandboxServer> servidor = sandboxDeEnvio(dir.path(), 0);
    sandbox::SandboxServer &sb = *servidor;
    engine::TTransmissor &t = engine::TTransmissor::getInstance();
    engine::TReinfApuracao orq(db, 1);
    t.configurarTransmissor(db, 1);
    QElapsedTimer cron;
    cron.start();
    orq.Evento1000().enviar();
    const double s = static_cast<double>(cron.nsecsElapsed()) / 1e9;
    t.componente().fecharConexao();
    const qint64 enviados = db.scalar("SELECT COUNT(*) FROM PELIX_FIS.REINF_EVENTO WHERE NUMERO_PROTOCOLO IS NOT NULL")
                                .toLongLong();
    const QJsonObject stats = QJsonDocument::fromJson(QByteArray::fromStdString(sb.estatisticas())).object();
    sb.parar();
    const double conexoes = stats.value(QStringLiteral("conexoes")).toDouble();
    std::printf("engine_send lots sent: %lld of %d\n", static_cast<long long>(enviados), kLotes);
    std::printf("engine_send seconds: %.2f\n", s);
    std::printf("engine_send events per second: %.1f\n", static_cast<double>(enviados) / s);
    std::printf("engine_send tls connections: %.0f\n", conexoes);
    std::printf("engine_send tls handshakes: %.0f\n", stats.value(QStringLiteral("handshakesTls")).toDouble());
    std::printf("ratio engine_send_connections: %.2f (target <= 1)\n", conexoes);
    db.close();
}

// One assessment's R-1000 and R-4020 events sent and followed until decided, the company
// sending `porLote` events per lot. Answers seconds, and prints the requests it took.
double enviarMes(data::Database &db, sandbox::SandboxServer &sb, qint64 apuracao, int porLote, const char *modo)
{
    db.execute("UPDATE PELIX_NFE.PARAMETROS SET REINF_EVENTOS_POR_LOTE = :n", {{"n", porLote}});
    const auto pedidos = [&sb] {
        const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(sb.estatisticas()))
                                  .object()
                                  .value(QStringLiteral("requisicoes"))
                                  .toObject();
        return std::pair{r.value(QStringLiteral("recepcao")).toInteger(), r.value(QStringLiteral("consulta")).toInteger()};
    };
    const auto [recepcoes0, consultas0] = pedidos();
    engine::TReinfApuracao orq(db, apuracao);
    QElapsedTimer cron;
    cron.start();
    orq.enviarApuracao();
    const std::vector<qint64> restantes = orq.acompanharPendentes();
    const double s = static_cast<double>(cron.nsecsElapsed()) / 1e9;
    const auto [recepcoes, consultas] = pedidos();
    const qint64 autorizados = db.scalar("SELECT COUNT(*) FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :a"
                                         " AND SITUACAO_RFB = 'A'",
                                         {{"a", apuracao}})
                                   .toLongLong();
    std::printf("engine_send_batch %s events authorised: %lld (lots undecided: %zu)\n", modo,
                static_cast<long long>(autorizados), restantes.size());
    std::printf("engine_send_batch %s http requests: %lld (%lld receptions, %lld consults)\n", modo,
                static_cast<long long>(recepcoes - recepcoes0 + consultas - consultas0),
                static_cast<long long>(recepcoes - recepcoes0), static_cast<long long>(consultas - consultas0));
    std::printf("engine_send_batch %s seconds: %.2f\n", modo, s);
    return s;
}

void medirLotes()
{
    const int eventos = qEnvironmentVariableIsSet("REINF_BENCH_LOTE_EVENTOS")
                            ? qEnvironmentVariableIntValue("REINF_BENCH_LOTE_EVENTOS")
                            : 2000;
    QTemporaryDir dir;
    database::DemoInfo demo;
    data::Database db = bancoDemo(dir, "bench_lotes", demo);
    // Two months after the demo's, with nothing but the payments: one per mode.
    const QDate meses[] = {QDate(2025, 4, 1), QDate(2025, 5, 1)};
    db.startTransaction();
    for (int m = 0; m < 2; ++m) {
        test::inserirPagamentosPJ(db, demo.kMatriz, meses[m].addDays(9), eventos);
        db.execute("INSERT INTO PELIX_FIS.REINF_APURACAO (ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_INICIAL, SITUACAO, AMBIENTE,"
                   " CLASSIFICACAO_TRIBUTARIA, INDICATIVO_ESCRITURACAO_ECD, INDICATIVO_DESONERACAO_FOLHA,"
                   " POSSUI_ACORDO_ISENCAO_MULTA, SITUACAO_PESSOA_JURIDICA, CONTATO_NOME, CONTATO_CPF, CONTATO_TEL_FIXO,"
                   " CONTATO_EMAIL, VALIDADE_INICIAL_CONTRIBUINTE)"
                   " VALUES (:id, :e, :d, 'FE', 1, '99', 1, 0, 0, 0, 'ANA PAULA RESPONSAVEL', '15350946056', '1133334444',"
                   " 'ana@empresa.com.br', :v)",
                   {{"id", 9001 + m}, {"e", demo.kMatriz}, {"d", meses[m]}, {"v", meses[0]}});
    }
    db.commit();
    for (int m = 0; m < 2; ++m) {
        engine::TReinfApuracao orq(db, 9001 + m);
        orq.gerarDadosContribuinteReinf();
        orq.GerarPagamentosCreditosPessoaJuridica();
    }

    const std::unique_ptr<sandbox::SandboxServer> servidor = sandboxDeEnvio(dir.path(), 100);
    sandbox::SandboxServer &sb = *servidor;
    engine::TTransmissor &t = engine::TTransmissor::getInstance();
    Relogio::instalar({});

    std::printf("engine_send_batch events per month: %d, latency per request: 100 ms\n", eventos);
    const double umPorLote = enviarMes(db, sb, 9001, 1, "one per lot");
    const double lotes = enviarMes(db, sb, 9002, 50, "lots of 50");
    t.componente().fecharConexao();
    sb.parar();
    std::printf("ratio engine_send_batch_speedup_inverse: %.3f (target <= 0.05)\n", lotes / umPorLote);
    db.close();
}

// The demo head office's road (new, assess all, close, send and follow until sent) over every demo
// month, as reinf-cli road runs it, against a sandbox that processes each lot 100 ms after
// reception (as scripts/run starts it) and adds 100 ms to every request. The wall time is set
// against the sum of the requests' round trips: what is not a round trip is work or waiting.
void medirRoad()
{
    QTemporaryDir dir;
    database::DemoInfo demo;
    data::Database db = bancoDemo(dir, "bench_road", demo);
    const QDate ini = db.scalar("SELECT MIN(DATA_EMISSAO) FROM PELIX_MAT.NOTA_ENTRADA").toDate();
    const QDate fim = db.scalar("SELECT MAX(DATA_EMISSAO) FROM PELIX_MAT.NOTA_ENTRADA").toDate();

    const std::unique_ptr<sandbox::SandboxServer> servidor = sandboxDeEnvio(dir.path(), 100, 100);
    engine::TTransmissor &t = engine::TTransmissor::getInstance();
    qint64 esperasMs = 0;
    Relogio::instalar([&esperasMs](int ms) {
        esperasMs += ms;
        QThread::msleep(static_cast<unsigned long>(ms));
    });
    service::ApuracaoService s(db);
    service::Complemento c;
    c.ambiente = 1;
    c.classificacaoTributaria = QStringLiteral("99");
    c.contatoNome = QStringLiteral("ANA PAULA RESPONSAVEL");
    c.contatoCpf = QStringLiteral("15350946056");
    c.contatoTelFixo = QStringLiteral("1133334444");
    c.contatoEmail = QStringLiteral("ana@empresa.com.br");
    c.codigoResponsavel = 601;
    c.validadeInicial = QDate(2024, 1, 1);   // as scripts/run: the demo's processes start then

    const qint64 ida0 = t.componente().tempoRequisicoesUs();
    int meses = 0, enviados = 0;
    qint64 envioNs = 0;
    QElapsedTimer cron, envio;
    const double cpu0 = cpuDaThread(), fila0 = esperaPorCpu();
    cron.start();
    for (QDate m(ini.year(), ini.month(), 1); m <= fim; m = m.addMonths(1), ++meses) {
        const qint64 id = s.novaApuracao(demo.kMatriz, m, c);
        s.apurar(id, service::TipoApuracao::Todos);
        s.fechar(id);
        // reinf-cli road's defaults: 10 rounds, --wait-ms 1000, --timeout 120.
        envio.start();
        enviados += s.levarAoEnvio(id, 10, 1000, {}, 120000) == service::SituacaoApuracao::Enviado ? 1 : 0;
        envioNs += envio.nsecsElapsed();
    }
    const double parede = static_cast<double>(cron.nsecsElapsed()) / 1e9;
    const double cpu = cpuDaThread() - cpu0, fila = esperaPorCpu() - fila0;
    const double idas = static_cast<double>(t.componente().tempoRequisicoesUs() - ida0) / 1e6;
    const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(servidor->estatisticas()))
                              .object()
                              .value(QStringLiteral("requisicoes"))
                              .toObject();
    t.componente().fecharConexao();
    servidor->parar();
    std::printf("road months sent: %d of %d (head office, lots of 50, 100 ms per request, lots processed after 100 ms)\n",
                enviados, meses);
    std::printf("road http requests: %lld (%lld receptions, %lld consults)\n",
                static_cast<long long>(r.value(QStringLiteral("recepcao")).toInteger() +
                                       r.value(QStringLiteral("consulta")).toInteger()),
                static_cast<long long>(r.value(QStringLiteral("recepcao")).toInteger()),
                static_cast<long long>(r.value(QStringLiteral("consulta")).toInteger()));
    std::printf("road wall seconds: %.2f (assessing and closing included; sending and following: %.2f)\n", parede,
                static_cast<double>(envioNs) / 1e9);
    std::printf("road sum of round trips seconds: %.2f\n", idas);
    std::printf("road waits seconds: %.2f\n", static_cast<double>(esperasMs) / 1e3);
    // Besides round trips and waits, the wall time holds this thread's own work and, on a loaded
    // machine, its time runnable but waiting for a CPU (also inside the round trips: after each
    // answer arrives).
    std::printf("road thread cpu seconds: %.2f; runnable, waiting for a cpu: %.2f\n", cpu, fila);
    std::printf("ratio road_wall_vs_roundtrips: %.2f (target <= 1.5)\n", parede / idas);
    db.close();
}

int medir()
{
    test::emCadaBanco(QStringLiteral("reinf_engine_bench"),
                      [](data::Database &db) {
                          database::install(db);
                          package::installAssessmentPackage(db);
                      },
                      medirApuracao);
    medirEnvio();
    medirLotes();
    medirRoad();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    QCoreApplication app(argc, argv);
    try {
        // "lotes": only the lot comparison (REINF_BENCH_LOTE_EVENTOS events per month, default 2 000).
        if (argc > 1 && std::string_view(argv[1]) == "lotes") {
            medirLotes();
            return 0;
        }
        // "road": only the demo road's wall time against its round trips.
        if (argc > 1 && std::string_view(argv[1]) == "road") {
            medirRoad();
            return 0;
        }
        return medir();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "engine_bench: %s\n", e.what());
    }
    return 1;
}
