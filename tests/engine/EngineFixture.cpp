// Fixtures of the engine suites.
#include "EngineFixture.h"

#include "database/Inscricao.h"
#include "database/Installer.h"
#include "platform/core/Relogio.h"
#include "platform/data/Query.h"
#include "support/SandboxTeste.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#ifdef REINF_HAS_PACKAGE
#include "database/package/AssessmentPackage.h"
#endif

#include "Faults.h"

namespace reinf::engine::test {

// Each EngineDb owns a fresh TestDb on the given backend and builds it fully before any test runs:
// the schema, the assessment package only in builds with REINF_HAS_PACKAGE (without it the
// end-to-end tests skip at their hasProcedure check), then the demo seed.
EngineDb::EngineDb(Backend backend) : m_test(std::make_unique<reinf::test::TestDb>(backend))
{
    database::install(db());
#ifdef REINF_HAS_PACKAGE
    package::installAssessmentPackage(db());
#endif
    database::DemoOptions o;
    // The demo starts in January 2024, the same month as the validity date novaApuracao writes and
    // the QDate(2024, 1, 1) the tests open their assessments with.
    o.certificatePath = reinf::test::dataDir() + QStringLiteral("/certs/teste-12345678000195.pfx");
    o.firstMonth = QDate(2024, 1, 1);
    m_demo = database::seedDemo(db(), o);
}

qint64 EngineDb::novaApuracao(qint64 empresa, const QDate &mes, int ambiente)
{
    // The id is drawn from the sequence before the insert so it can be returned. The row is open
    // ('AB') with classification '99' and no payroll relief (0); tests that need a rural producer
    // or the CPRB option update those two columns after this call, for example to '07' or to 1.
    const qint64 id = db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_APURACAO"));
    db().execute(QStringLiteral(
                     "insert into pelix_fis.reinf_apuracao (id_reinf_apuracao, codigo_empresa, data_inicial, situacao, ambiente,"
                     " classificacao_tributaria, indicativo_escrituracao_ecd, indicativo_desoneracao_folha,"
                     " possui_acordo_isencao_multa, situacao_pessoa_juridica, contato_nome, contato_cpf,"
                     " contato_tel_fixo, contato_tel_celular, contato_email, validade_inicial_contribuinte)"
                     " values (:id, :empresa, :mes, 'AB', :ambiente, '99', 1, 0, 0, 0, 'ANA PAULA RESPONSAVEL', :cpf,"
                     " '1133334444', '11999998888', 'ana@empresa.com.br', :validade)"),
                 {{QStringLiteral("id"), id},
                  {QStringLiteral("empresa"), empresa},
                  {QStringLiteral("mes"), mes},
                  {QStringLiteral("ambiente"), ambiente},
                  {QStringLiteral("cpf"), database::makeCpf(QStringLiteral("153509460"))},
                  {QStringLiteral("validade"), QDate(2024, 1, 1)}});
    return id;
}

// A referencia of 0 and an empty protocolo or recibo are written as typed nulls, not as 0 or empty
// text; situacao_evento is always 'N'.
qint64 EngineDb::inserirEvento(qint64 apuracao, const QString &tipo, const QString &situacao, qint64 referencia,
                               const QString &protocolo, const QString &recibo)
{
    const qint64 id = db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"));
    db().execute(QStringLiteral("insert into pelix_fis.reinf_evento (id_reinf_evento, id_reinf_apuracao, tipo_evento,"
                                " situacao_evento, situacao_rfb, id_reinf_evento_referencia, numero_protocolo, numero_recibo)"
                                " values (:id, :ap, :tipo, 'N', :sit, :ref, :prot, :rec)"),
                 {{QStringLiteral("id"), id},
                  {QStringLiteral("ap"), apuracao},
                  {QStringLiteral("tipo"), tipo},
                  {QStringLiteral("sit"), situacao},
                  {QStringLiteral("ref"), referencia ? QVariant(referencia) : QVariant(QMetaType::fromType<qlonglong>())},
                  {QStringLiteral("prot"), protocolo.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(protocolo)},
                  {QStringLiteral("rec"), recibo.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(recibo)}});
    return id;
}

LinhaEvento EngineDb::evento(qint64 id)
{
    data::Query q(db());
    q.setSql(QStringLiteral("select * from pelix_fis.reinf_evento where id_reinf_evento = :id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    LinhaEvento l;
    // An unknown id yields a default LinhaEvento (empty strings, referencia 0), so a check on its
    // tipo fails instead of throwing.
    if (q.eof())
        return l;
    l.tipo = q.field(QStringLiteral("tipo_evento")).asString();
    l.situacaoRfb = q.field(QStringLiteral("situacao_rfb")).asString();
    l.protocolo = q.field(QStringLiteral("numero_protocolo")).asString();
    l.recibo = q.field(QStringLiteral("numero_recibo")).asString();
    l.mensagem = q.field(QStringLiteral("mensagem")).asString();
    l.xmlEnvio = q.field(QStringLiteral("xml_envio")).asString();
    l.xmlRetorno = q.field(QStringLiteral("xml_retorno")).asString();
    l.dataTransmissao = q.field(QStringLiteral("data_transmissao")).asDateTime();
    l.referencia = q.field(QStringLiteral("id_reinf_evento_referencia")).asInt64();
    return l;
}

void EngineDb::situacao(qint64 id, const QString &situacaoRfb)
{
    db().execute(QStringLiteral("update pelix_fis.reinf_evento set situacao_rfb = :s where id_reinf_evento = :id"),
                 {{QStringLiteral("s"), situacaoRfb}, {QStringLiteral("id"), id}});
}

qint64 EngineDb::contar(const QString &sql, const QVariantMap &params)
{
    // Returns the first value of the query converted to a 64-bit integer; most callers pass a
    // select count(*) with named parameters.
    return db().scalar(sql, params).toLongLong();
}

// ---- sandbox ----

SandboxLocal::SandboxLocal(int delayMs)
    : m_servidor(reinf::test::iniciarSandbox(delayMs))
{
}

SandboxLocal::~SandboxLocal()
{
    // The transmitter singleton's connection is closed first, then the server is stopped, so the
    // singleton is not left holding a connection to a server that is gone.
    TTransmissor::getInstance().componente().fecharConexao();
    m_servidor->parar();
}

TTransmissor::Ajustes SandboxLocal::ajustes() const
{
    TTransmissor::Ajustes a;
    const QString url = QString::fromStdString(m_servidor->url());
    a.urlRecepcao = url + QStringLiteral("/recepcao/lotes");
    a.urlConsulta = url + QStringLiteral("/consulta/lotes");
    a.arquivoCA = QString::fromStdString(m_servidor->arquivoCa());
    // No wait before the result query, a single attempt with no retry interval, and a 10 s
    // timeout; a test that needs a pause raises aguardarConsultaRetMs itself, as the demo suite
    // does with 300 ms.
    a.aguardarConsultaRetMs = 0;
    a.tentativas = 1;
    a.intervaloTentativasMs = 0;
    a.timeOutMs = 10000;
    return a;
}

bool SandboxLocal::tudoProcessado() const
{
    // Reads the server's statistics JSON. toInteger gives 0 for a missing field, so a report
    // without lot counts passes as all processed (0 >= 0).
    const QJsonObject lotes = QJsonDocument::fromJson(QByteArray::fromStdString(m_servidor->estatisticas()))
                                  .object()
                                  .value(QStringLiteral("lotes"))
                                  .toObject();
    return lotes.value(QStringLiteral("processados")).toInteger() >= lotes.value(QStringLiteral("recebidos")).toInteger();
}

void SandboxLocal::falha(const std::string &texto)
{
    // The text is parsed by interpretarFalha and appended to the server's fault list.
    m_servidor->falhas().adicionar(sandbox::interpretarFalha(texto));
}

// ---- EngineTest ----

void EngineTest::SetUp()
{
    // Every test gets its own database for the backend parameter. The singleton's settings are
    // cleared and the wait log emptied so nothing carries over from an earlier test.
    m_db = std::make_unique<EngineDb>(GetParam());
    TTransmissor &t = TTransmissor::getInstance();
    t.setAjustes({});
    m_esperas.clear();
    // The test clock: a wait passes as soon as the sandbox has processed every lot it received
    // (it processes in real time), and never lasts longer than asked.
    Relogio::instalar([this](int ms) {
        // Each requested wait is logged in m_esperas before polling, so tests can count how often
        // a given pause, such as kEsperaConsultaFechamento, was asked for.
        m_esperas.push_back(ms);
        QElapsedTimer t;
        t.start();
        // Polls every 5 ms. Without a sandbox the loop never runs and the wait returns at once;
        // with one it ends when every received lot is processed or when ms has elapsed.
        while (m_sandbox && !m_sandbox->tudoProcessado() && t.elapsed() < ms)
            QThread::msleep(5);
    });
    t.setProgresso({});
    t.limparTransmissor();
}

void EngineTest::TearDown()
{
    // The sandbox goes first so its destructor can still reach the singleton's connection; then
    // the clock seam and settings are reset, and the database is dropped last.
    m_sandbox.reset();
    TTransmissor &t = TTransmissor::getInstance();
    Relogio::instalar({});
    t.setAjustes({});
    t.limparTransmissor();
    m_db.reset();
}

void EngineTest::usarSandbox(qint64 apuracao, int delayMs)
{
    // Replaces any earlier sandbox. Settings that point at it are applied before the transmitter
    // is configured for the assessment; tests that go on to other assessments call
    // configurarTransmissor again themselves.
    m_sandbox = std::make_unique<SandboxLocal>(delayMs);
    TTransmissor &t = TTransmissor::getInstance();
    t.setAjustes(m_sandbox->ajustes());
    t.configurarTransmissor(db(), apuracao);
}

void carregarR1000Minimo(TTransmissor &t, qint64 idEvento, const QString &perApur, const QString &nrInsc)
{
    // Appends a new R-1000 to the singleton's event list rather than replacing one. Its contact
    // data repeats what novaApuracao writes, and its validity starts at perApur.
    xml::EvtInfoContri &e = t.Eventos().ReinfEventos.R1000.New().evtInfoContri;
    e.Sequencial = idEvento;
    e.ModoLancamento = xml::toInclusao;
    e.ideEvento.procEmi = xml::peAplicContribuinte;
    e.ideEvento.verProc = QStringLiteral("2.01.02");
    e.ideContri.tpInsc = xml::tiCNPJ;
    e.ideContri.nrInsc = nrInsc;
    e.infoContribuinte.idePeriodo.iniValid = perApur;
    xml::InfoCadastro &c = e.infoContribuinte.infoCadastro;
    c.classTrib = xml::ct99;
    c.indEscrituracao = 1;
    c.contato.nmCtt = QStringLiteral("ANA PAULA RESPONSAVEL");
    c.contato.cpfCtt = database::makeCpf(QStringLiteral("153509460"));
    c.contato.foneFixo = QStringLiteral("1133334444");
    c.contato.email = QStringLiteral("ana@empresa.com.br");
}

void carregarR2010Minimo(TTransmissor &t, qint64 idEvento, const QString &perApur)
{
    // One service note: 1000.00 gross (100000 cents) as both the total and the retention base, and
    // 110.00 retained, i.e. 11%. The item carries the same values as the provider totals, so the
    // two agree.
    xml::EvtServTom &e = t.Eventos().ReinfEventos.R2010.New().evtServTom;
    e.Sequencial = idEvento;
    e.ideEvento.perApur = perApur;
    e.ideEvento.verProc = QStringLiteral("2.01.02");
    e.ideContri.nrInsc = QStringLiteral("12345678000195");
    xml::IdeEstabObra &o = e.infoServTom.ideEstabObra;
    o.nrInscEstab = QStringLiteral("12345678000195");
    xml::IdePrestServ &p = o.idePrestServ;
    p.cnpjPrestador = QStringLiteral("11222333000181");
    p.vlrTotalBruto = Money::fromCents(100000);
    p.vlrTotalBaseRet = Money::fromCents(100000);
    p.vlrTotalRetPrinc = Money::fromCents(11000);
    xml::NfsItem &nf = p.nfs.New();
    nf.serie = QStringLiteral("1");
    nf.numDocto = QStringLiteral("123");
    // The issue date is day 10 of the period: "2024-01" becomes "2024-01-10" before ISO parsing.
    nf.dtEmissaoNF = QDate::fromString(perApur + QStringLiteral("-10"), Qt::ISODate);
    nf.vlrBruto = Money::fromCents(100000);
    xml::InfoTpServItem &s = nf.infoTpServ.New();
    s.tpServico = QStringLiteral("100000001");
    s.vlrBaseRet = Money::fromCents(100000);
    s.vlrRetencao = Money::fromCents(11000);
}

} // namespace reinf::engine::test
