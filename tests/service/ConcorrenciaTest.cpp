// Two real processes on one assessment: reinf-cli children against the same database and sandbox.
// A second sender is refused while the first holds the assessment, nothing is posted twice, a
// killed holder leaves its claim to the next one, and an assessment killed after its exclusions
// went out cannot be closed until it is assessed again.
#include "ServiceFixture.h"

#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "reinf/service/Reserva.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>

namespace reinf::service::test {
namespace {

class ConcorrenciaTest : public ServiceTest {
protected:
    // A reinf-cli child on the test's database and sandbox.
    std::unique_ptr<QProcess> cli(const QStringList &comando)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("REINF_URL_RECEPCAO"), m_sandbox->url() + QStringLiteral("/recepcao/lotes"));
        env.insert(QStringLiteral("REINF_URL_CONSULTA"), m_sandbox->url() + QStringLiteral("/consulta/lotes"));
        env.insert(QStringLiteral("REINF_CA_FILE"), m_sandbox->ca());
        p->setProcessEnvironment(env);
        QStringList args = comando;
        args << QStringLiteral("--company") << QString::number(demo().kMatriz) << QStringLiteral("--month")
             << demo().months[0].toString(QStringLiteral("yyyy-MM")) << QStringLiteral("--aguardar-consulta-ms")
             << QStringLiteral("0")
             << (m_test->backend() == Backend::Sqlite ? QStringLiteral("--db") : QStringLiteral("--pg"))
             << m_test->location();
        p->setProgram(QStringLiteral(REINF_CLI_BIN));
        p->setArguments(args);
        p->start();
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    static QString terminar(QProcess &p, int *codigo)
    {
        EXPECT_TRUE(p.waitForFinished(180000));
        *codigo = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

    // Waits until `condicao` holds (polling the database), up to `ms`.
    bool aguardar(const std::function<bool()> &condicao, int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (condicao())
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // True once this process can claim the assessment (a killed holder's server session may take
    // a moment to go away).
    bool livre(qint64 id)
    {
        return aguardar([&] {
            try {
                ReservaApuracao r(db(), id);
                return true;
            } catch (const Error &) {
                return false;
            }
        });
    }

    QString dono(qint64 id)
    {
        return db().scalar(QStringLiteral("select em_uso_por from pelix_fis.reinf_apuracao where id_reinf_apuracao = :id"),
                           {{QStringLiteral("id"), id}})
            .toString();
    }

    // Events the assessment's recorded lots carry, counted in their envelopes.
    qint64 eventosNosLotes(qint64 id)
    {
        data::Query q(db());
        q.setSql(QStringLiteral("select xml_envio from pelix_fis.reinf_lote where id_reinf_apuracao = :id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        qint64 n = 0;
        for (; !q.eof(); q.next())
            n += q.field(0).asString().count(QStringLiteral("<evento Id="));
        return n;
    }

    // Every current event authorised once: one receipt each, no receipt twice.
    void autorizadasUmaVez(qint64 id)
    {
        QStringList recibos;
        for (const EventoInfo &e : svc().eventos(id)) {
            if (!e.corrente)
                continue;
            EXPECT_EQ(e.situacaoRfb, QStringLiteral("A")) << e.id << " " << e.tipo.toStdString() << " "
                                                          << e.mensagem.toStdString();
            EXPECT_FALSE(recibos.contains(e.recibo)) << e.recibo.toStdString();
            recibos << e.recibo;
        }
        verificarVerdade(id);
    }
};

TEST_P(ConcorrenciaTest, ASecondSenderIsRefusedWhileTheFirstHoldsTheAssessment)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechada();
    {
        // This process holds the assessment: the child refuses before posting anything.
        ReservaApuracao reserva(db(), id);
        int codigo = 0;
        auto filho = cli({QStringLiteral("send")});
        const QString saida = terminar(*filho, &codigo);
        EXPECT_EQ(codigo, 1) << saida.toStdString();
        EXPECT_TRUE(saida.contains(QStringLiteral("Apuração em uso por outro processo"))) << saida.toStdString();
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_lote")), 0);
    }
    EXPECT_TRUE(dono(id).isEmpty());

    // Two children at once, each request slowed down: one sends, the other is refused.
    m_sandbox->falha("tipo=latencia,ms=150");
    auto primeiro = cli({QStringLiteral("road"), QStringLiteral("--wait-ms"), QStringLiteral("50")});
    ASSERT_TRUE(aguardar([&] { return !dono(id).isEmpty(); }));
    auto segundo = cli({QStringLiteral("send")});
    int c1 = 0, c2 = 0;
    const QString s2 = terminar(*segundo, &c2);
    const QString s1 = terminar(*primeiro, &c1);
    EXPECT_EQ(c2, 1) << s2.toStdString();
    EXPECT_TRUE(s2.contains(QStringLiteral("Apuração em uso por outro processo"))) << s2.toStdString();
    EXPECT_EQ(c1, 0) << s1.toStdString();
    EXPECT_EQ(situacao(id), QStringLiteral("EV"));
    EXPECT_TRUE(dono(id).isEmpty());
    autorizadasUmaVez(id);
    // Each event reached the authority in one lot: the lots' envelopes carry each event once.
    EXPECT_EQ(eventosNosLotes(id),
              contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"),
                     {{QStringLiteral("id"), id}}));
}

TEST_P(ConcorrenciaTest, AKilledSenderLeavesItsClaimAndTheNextSendCompletesWithoutDuplicates)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechada();
    m_sandbox->falha("tipo=latencia,ms=200");
    auto filho = cli({QStringLiteral("send")});
    // Killed once it has posted something.
    ASSERT_TRUE(aguardar([&] { return contar(QStringLiteral("select count(*) from pelix_fis.reinf_lote")) > 0; }));
    ::kill(static_cast<pid_t>(filho->processId()), SIGKILL);
    filho->waitForFinished(10000);
    EXPECT_FALSE(dono(id).isEmpty());   // its claim is still written
    ASSERT_TRUE(livre(id));

    m_sandbox->semFalhas();
    road(demo().months[0]);
    EXPECT_EQ(situacao(id), QStringLiteral("EV")) << retrato(id).join(u' ').toStdString();
    EXPECT_TRUE(dono(id).isEmpty());
    autorizadasUmaVez(id);
}

TEST_P(ConcorrenciaTest, ASenderKilledInTheMiddleOfItsLotsLeavesEveryRowTruthfulAndTheNextSendTakesEachEventOnce)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechadaCom(120);
    m_sandbox->falha("tipo=latencia,alvo=recepcao,ms=300");
    auto filho = cli({QStringLiteral("send")});
    // Killed once its first lot of 50 is recorded, while it gathers or posts the next.
    ASSERT_TRUE(aguardar([&] {
        return contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento e where e.id_reinf_apuracao = :id"
                                     " and e.id_reinf_lote in (select id_reinf_lote from pelix_fis.reinf_evento"
                                     " group by id_reinf_lote having count(*) = 50)"),
                      {{QStringLiteral("id"), id}}) > 0;
    }));
    ::kill(static_cast<pid_t>(filho->processId()), SIGKILL);
    filho->waitForFinished(10000);
    verificarVerdade(id);
    // Whatever was not recorded is 'NE', in flight or not yet signed: none claims an outcome.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and situacao_rfb <> 'NE' and id_reinf_lote is null"),
                     {{QStringLiteral("id"), id}}),
              0);
    ASSERT_TRUE(livre(id));

    m_sandbox->semFalhas();
    road(demo().months[0]);
    EXPECT_EQ(situacao(id), QStringLiteral("EV")) << retrato(id).join(u' ').toStdString();
    autorizadasUmaVez(id);
    // The authority took each event once: what the killed sender posted came back as duplicates.
    const QJsonObject ev = QJsonDocument::fromJson(QByteArray::fromStdString(m_sandbox->servidor().estatisticas()))
                               .object()
                               .value(QStringLiteral("eventos"))
                               .toObject();
    EXPECT_EQ(ev.value(QStringLiteral("aceitos")).toInteger(),
              contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"),
                     {{QStringLiteral("id"), id}}));
}

TEST_P(ConcorrenciaTest, CtrlCStopsAFollowUpBetweenConsultsWithEveryRowAsLastAnswered)
{
    m_sandbox = std::make_unique<Sandbox>(3600000);   // lots stay processing
    m_sandbox->usar();
    const qint64 id = fechada();
    svc().enviar(id);
    ASSERT_GT(svc().emProcessamento(id), 0);
    const QStringList antes = retrato(id);
    const auto consultas = [&] {
        return QJsonDocument::fromJson(QByteArray::fromStdString(m_sandbox->servidor().estatisticas()))
            .object()
            .value(QStringLiteral("requisicoes"))
            .toObject()
            .value(QStringLiteral("consulta"))
            .toInteger();
    };
    const qint64 feitas = consultas();
    auto filho = cli({QStringLiteral("consult"), QStringLiteral("--follow"), QStringLiteral("--timeout"), QStringLiteral("600")});
    ASSERT_TRUE(aguardar([&] { return consultas() > feitas; }));
    ::kill(static_cast<pid_t>(filho->processId()), SIGINT);
    int codigo = 0;
    const QString saida = terminar(*filho, &codigo);
    EXPECT_EQ(codigo, 130) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("Acompanhamento interrompido"))) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("em processamento"))) << saida.toStdString();
    EXPECT_EQ(retrato(id), antes);
    verificarVerdade(id);
    EXPECT_TRUE(dono(id).isEmpty());
}

TEST_P(ConcorrenciaTest, CtrlCStopsTheFollowUpInsideASendWithEveryRowTruthful)
{
    m_sandbox = std::make_unique<Sandbox>(3600000);   // lots stay processing
    m_sandbox->usar();
    const qint64 id = fechada();
    const auto requisicoes = [&](const char *rota) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(m_sandbox->servidor().estatisticas()))
            .object()
            .value(QStringLiteral("requisicoes"))
            .toObject()
            .value(QString::fromLatin1(rota))
            .toInteger();
    };
    // The send posts the contributor's lot and follows it with growing waits: Ctrl-C during them.
    auto filho = cli({QStringLiteral("send")});
    ASSERT_TRUE(aguardar([&] { return requisicoes("consulta") > 0; }));
    ::kill(static_cast<pid_t>(filho->processId()), SIGINT);
    int codigo = 0;
    const QString saida = terminar(*filho, &codigo);
    EXPECT_EQ(codigo, 130) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("Envio interrompido"))) << saida.toStdString();

    // Nothing went out after the stop, every lot that went out is recorded, and its events are
    // processing under its protocol; the rest were never posted.
    EXPECT_EQ(requisicoes("recepcao"), contar(QStringLiteral("select count(*) from pelix_fis.reinf_lote where id_reinf_apuracao = :id"),
                                              {{QStringLiteral("id"), id}}));
    EXPECT_GT(svc().emProcessamento(id), 0);
    for (const EventoInfo &e : svc().eventos(id)) {
        SCOPED_TRACE(e.id);
        if (e.situacaoRfb == QLatin1String("P"))
            EXPECT_FALSE(e.protocolo.isEmpty());
        else
            EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE")) << e.tipo.toStdString();
    }
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and id_xml_pendente is not null"),
                     {{QStringLiteral("id"), id}}),
              0);
    verificarVerdade(id);
    EXPECT_EQ(situacao(id), QStringLiteral("FE"));
    EXPECT_TRUE(dono(id).isEmpty());
}

TEST_P(ConcorrenciaTest, AnAssessmentKilledAfterItsExclusionsCannotBeClosedUntilAssessedAgain)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = road(demo().months[0]);
    ASSERT_EQ(situacao(id), QStringLiteral("EV"));
    svc().reabrir(id);
    ASSERT_EQ(situacao(id), QStringLiteral("AB"));

    // The exclusions go out and their consults are slow: the child is killed meanwhile.
    m_sandbox->falha("tipo=latencia,alvo=consulta,ms=5000");
    auto filho = cli({QStringLiteral("assess"), QStringLiteral("--kind"), QStringLiteral("R4020")});
    ASSERT_TRUE(aguardar([&] {
        return contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                     " and tipo_evento = 'R9000' and numero_protocolo is not null"),
                      {{QStringLiteral("id"), id}}) > 0;
    }));
    ::kill(static_cast<pid_t>(filho->processId()), SIGKILL);
    filho->waitForFinished(10000);
    ASSERT_TRUE(livre(id));

    try {
        svc().fechar(id);
        ADD_FAILURE() << "closed a half-assessed period";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Apure o R-4020 novamente antes de fechar o período")))
            << e.message().toStdString();
    }
    EXPECT_EQ(situacao(id), QStringLiteral("AB"));

    // Assessed again to completion (the exclusions are consulted as it goes), the month ends sent
    // with its R-4020 events.
    m_sandbox->semFalhas();
    svc().apurar(id, TipoApuracao::R4020);
    road(demo().months[0]);
    EXPECT_EQ(situacao(id), QStringLiteral("EV")) << retrato(id).join(u' ').toStdString();
    EXPECT_GT(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento e where e.id_reinf_apuracao = :id"
                                    " and e.tipo_evento = 'R4020' and e.situacao_rfb = 'A' and not exists"
                                    " (select 1 from pelix_fis.reinf_evento r where r.id_reinf_evento_referencia ="
                                    " e.id_reinf_evento)"),
                     {{QStringLiteral("id"), id}}),
              0);
}

REINF_INSTANTIATE_BACKENDS(ConcorrenciaTest);

} // namespace
} // namespace reinf::service::test
