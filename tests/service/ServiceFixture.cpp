// Fixtures of the service suites.
#include "ServiceFixture.h"

#include "Faults.h"
#include "database/Inscricao.h"
#include "database/Installer.h"
#include "database/package/AssessmentPackage.h"
#include "platform/core/Relogio.h"
#include "platform/data/Query.h"
#include "reinf/engine/TTransmissor.h"
#include "support/NotasServico.h"
#include "support/SandboxTeste.h"
#include "support/TestEnv.h"

#include <QHash>
#include <QThread>

namespace reinf::service::test {

using engine::TTransmissor;

// Starts a sandbox server with the given delayMs and maxEventos; it runs until the destructor
// stops it.
Sandbox::Sandbox(int delayMs, int maxEventos)
    : m_servidor(reinf::test::iniciarSandbox(delayMs, maxEventos))
{
}

// The singleton transmitter's connection is closed before the server stops, so no test leaves it
// connected to a stopped server.
Sandbox::~Sandbox()
{
    TTransmissor::getInstance().componente().fecharConexao();
    m_servidor->parar();
}

// Faults are parsed from text and added to the server's fault list; semFalhas clears that list.
void Sandbox::falha(const std::string &texto) { m_servidor->falhas().adicionar(sandbox::interpretarFalha(texto)); }
void Sandbox::semFalhas() { m_servidor->falhas().limpar(); }
QString Sandbox::url() const { return QString::fromStdString(m_servidor->url()); }
QString Sandbox::ca() const { return QString::fromStdString(m_servidor->arquivoCa()); }

// Replaces all transmitter settings so that it posts lots and queries against this server with its
// CA file. It makes one attempt, waits neither between attempts nor before the query, and uses the
// given timeout.
void Sandbox::usar(int timeOutMs)
{
    TTransmissor::Ajustes a;
    a.urlRecepcao = url() + QStringLiteral("/recepcao/lotes");
    a.urlConsulta = url() + QStringLiteral("/consulta/lotes");
    a.arquivoCA = ca();
    a.aguardarConsultaRetMs = 0;
    a.tentativas = 1;
    a.intervaloTentativasMs = 0;
    a.timeOutMs = timeOutMs;
    TTransmissor::getInstance().setAjustes(a);
}

// Each test gets a fresh database of the backend under test, installed and seeded with the demo
// from January 2024. The clock's waits become no-ops, and the transmitter singleton is reset
// because it outlives tests.
void ServiceTest::SetUp()
{
    m_test = std::make_unique<reinf::test::TestDb>(GetParam());
    database::install(db());
    package::installAssessmentPackage(db());
    database::DemoOptions o;
    o.certificatePath = reinf::test::dataDir() + QStringLiteral("/certs/teste-12345678000195.pfx");
    o.firstMonth = QDate(2024, 1, 1);
    m_demo = database::seedDemo(db(), o);
    m_svc = std::make_unique<ApuracaoService>(db());
    Relogio::instalar([](int) {});
    TTransmissor &t = TTransmissor::getInstance();
    t.setAjustes({});
    t.setProgresso({});
    t.limparTransmissor();
}

// Teardown order matters: the service and the sandbox go first, since the sandbox destructor still
// uses the transmitter. Then the transmitter and the clock are reset, and the database is released
// last.
void ServiceTest::TearDown()
{
    m_svc.reset();
    m_sandbox.reset();
    TTransmissor &t = TTransmissor::getInstance();
    Relogio::instalar({});
    t.setAjustes({});
    t.setProgresso({});
    t.limparTransmissor();
    m_test.reset();
}

// Complement data shared by the tests; assessments created without it lack the responsible person
// that withholdings require.
Complemento ServiceTest::complemento()
{
    Complemento c;
    c.ambiente = 1;
    c.classificacaoTributaria = QStringLiteral("99");
    c.contatoNome = QStringLiteral("ANA PAULA RESPONSAVEL");
    c.contatoCpf = database::makeCpf(QStringLiteral("153509460"));
    c.contatoTelFixo = QStringLiteral("1133334444");
    c.contatoEmail = QStringLiteral("ana@empresa.com.br");
    c.codigoResponsavel = 601;
    c.validadeInicial = QDate(2024, 1, 1);
    return c;
}

// A new assessment of the head office's first demo month, assessed in full and closed, not sent.
qint64 ServiceTest::fechada()
{
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    svc().apurar(id, TipoApuracao::Todos);
    svc().fechar(id);
    return id;
}

// Closes the first month with exactly eventos periodic events, leaving out R-1000, R-1070 and the
// closings. It counts what the demo month already gives, reopens, and inserts the difference as
// payments nine days into the month, passing recusados through. For example, 4 own events with
// eventos 10 insert 6 payments.
qint64 ServiceTest::fechadaCom(int eventos, int recusados)
{
    const QString kEventosDoPeriodo = QStringLiteral(
        "select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
        " and tipo_evento not in ('R1000', 'R1070', 'R2099', 'R4099')");
    const qint64 id = fechada();
    const qint64 proprios = contar(kEventosDoPeriodo, {{QStringLiteral("id"), id}});
    svc().reabrir(id);
    reinf::test::inserirPagamentosPJ(db(), demo().kMatriz, demo().months[0].addDays(9),
                                     static_cast<int>(eventos - proprios), recusados);
    svc().apurar(id, TipoApuracao::Todos);
    svc().fechar(id);
    EXPECT_EQ(contar(kEventosDoPeriodo, {{QStringLiteral("id"), id}}), eventos);
    return id;
}

// Reuses the period's assessment or creates one, and assesses and closes it while it is open. It
// then loops up to 40 rounds until 'EV', querying while lots are processing or the status is 'PR'
// and sending when it is 'FE'. It returns the id even if the rounds run out, so callers assert the
// status.
qint64 ServiceTest::road(const QDate &mes)
{
    std::optional<Apuracao> a = svc().apuracaoDoPeriodo(database::DemoInfo::kMatriz, mes);
    const qint64 id = a ? a->id : svc().novaApuracao(database::DemoInfo::kMatriz, mes, complemento());
    if (situacao(id) == QLatin1String("AB")) {
        svc().apurar(id, TipoApuracao::Todos);
        svc().fechar(id);
    }
    // The sandbox processes in real time: under load a lot may still be processing, so the road
    // waits a little between rounds (the product's own waits are skipped by the test clock).
    for (int i = 0; i < 40 && situacao(id) != QLatin1String("EV"); ++i) {
        // Lots still processing are read first: a closing waits for its whole series.
        const bool processando = svc().emProcessamento(id) > 0;
        if (processando || situacao(id) == QLatin1String("PR")) {
            // The first round queries at once; later rounds wait 50 ms for the sandbox.
            if (i > 0)
                QThread::msleep(50);
            svc().consultarTudo(id);
        }
        if (situacao(id) == QLatin1String("FE"))
            svc().enviar(id);
    }
    return id;
}

QStringList ServiceTest::retrato(qint64 id)
{
    QStringList r;
    // One id:tipo:situacao:protocolo:recibo entry per event, used to compare states before and
    // after.
    for (const EventoInfo &e : svc().eventos(id))
        r << QStringLiteral("%1:%2:%3:%4:%5").arg(e.id).arg(e.tipo, e.situacaoRfb, e.protocolo, e.recibo);
    return r;
}

// Checks every event of the assessment. 'A' or 'P' needs a protocol and its lot's reception, 'A'
// needs a receipt found in its own return, and a protocol may not appear on events of two lots.
void ServiceTest::verificarVerdade(qint64 id)
{
    data::Query q(db());
    q.setSql(QStringLiteral("select e.id_reinf_evento, e.situacao_rfb, e.numero_protocolo, e.numero_recibo, e.xml_retorno,"
                            " e.id_reinf_lote, l.xml_recepcao from pelix_fis.reinf_evento e"
                            " left join pelix_fis.reinf_lote l on l.id_reinf_lote = e.id_reinf_lote"
                            " where e.id_reinf_apuracao = :id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    QHash<QString, qint64> loteDoProtocolo;
    for (; !q.eof(); q.next()) {
        const QString s = q.field(QStringLiteral("situacao_rfb")).asString().trimmed();
        const QString p = q.field(QStringLiteral("numero_protocolo")).asString().trimmed();
        const QString ret = q.field(QStringLiteral("xml_retorno")).asString();
        const QString recibo = q.field(QStringLiteral("numero_recibo")).asString().trimmed();
        SCOPED_TRACE(q.field(QStringLiteral("id_reinf_evento")).asString().toStdString());
        if (s == QLatin1String("A") || s == QLatin1String("P")) {
            EXPECT_FALSE(p.isEmpty()) << "an event the authority holds keeps its protocol";
            EXPECT_FALSE(q.field(QStringLiteral("xml_recepcao")).asString().isEmpty()) << "its lot keeps the reception";
        }
        if (s == QLatin1String("A")) {
            EXPECT_FALSE(recibo.isEmpty()) << "authorised only with a receipt";
            EXPECT_TRUE(ret.contains(recibo)) << "authorised only with its own return";
        }
        // Events of one lot may share its protocol (the withholding returns carry the lot's);
        // a protocol on events of two lots means one took another's answer.
        if (!p.isEmpty()) {
            const qint64 lote = q.field(QStringLiteral("id_reinf_lote")).asInt64();
            // value defaults to the current lot, so the first sighting of a protocol always
            // passes.
            EXPECT_EQ(loteDoProtocolo.value(p, lote), lote) << "protocol recorded twice: " << p.toStdString();
            loteDoProtocolo.insert(p, lote);
        }
    }
}

} // namespace reinf::service::test
