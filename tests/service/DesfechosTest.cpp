// Outcomes that come late or not at all: an event posted without an answer survives re-assessment,
// reopening and deletion until its outcome is known; a closing refused while processing leaves a
// period that can be sent again; an R-1000 accepted on a later consult records its validity; a
// failed exclusion is reported, stays visible and goes again with the next send.
#include "ServiceFixture.h"

#include "platform/core/Error.h"
#include "reinf/engine/TGenericReinf.h"

#include <QThread>

namespace reinf::service::test {
namespace {

class DesfechosTest : public ServiceTest {
protected:
    qint64 idDoTipo(qint64 id, const QString &tipo)
    {
        for (const EventoInfo &e : svc().eventos(id))
            if (e.tipo == tipo && e.corrente)
                return e.id;
        return 0;
    }
    QString pendente(qint64 idEvento) { return engine::TGenericReinf(db()).idXmlPendente(idEvento); }
    // Consults until nothing is processing (the sandbox processes in real time).
    void consultarAteDecidir(qint64 id)
    {
        for (int i = 0; i < 50 && (svc().emProcessamento(id) > 0 || situacao(id) == QLatin1String("PR")); ++i) {
            QThread::msleep(200);
            svc().consultarTudo(id);
        }
    }
};

TEST_P(DesfechosTest, AnEventPostedWithoutAnAnswerSurvivesReopeningAndReassessment)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechada();
    // The first lot (the R-1000) reaches the authority but its answer is unreadable.
    m_sandbox->falha("tipo=xml-malformado,alvo=recepcao,vezes=1");
    EXPECT_THROW(svc().enviar(id), Error);
    const qint64 r1000 = idDoTipo(id, QStringLiteral("R1000"));
    ASSERT_NE(r1000, 0);
    const QString idXml = pendente(r1000);
    ASSERT_FALSE(idXml.isEmpty());

    // An R-2010 in flight as well, with its items.
    const qint64 r2010 = idDoTipo(id, QStringLiteral("R2010"));
    ASSERT_NE(r2010, 0);
    const QVariantMap e{{QStringLiteral("e"), r2010}};
    db().execute(QStringLiteral("update pelix_fis.reinf_evento set id_xml_pendente = 'ID1' where id_reinf_evento = :e"), e);
    const qint64 itens = contar(QStringLiteral("select count(*) from pelix_fis.reinf_servicos_tomados where id_reinf_evento = :e"), e);
    ASSERT_GT(itens, 0);

    svc().reabrir(id);
    svc().apurar(id, TipoApuracao::Todos);
    engine::TGenericReinf(db()).excluirEventoNaoEnviado(id, engine::teR1000);
    EXPECT_EQ(idDoTipo(id, QStringLiteral("R1000")), r1000);
    EXPECT_EQ(pendente(r1000), idXml);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_servicos_tomados where id_reinf_evento = :e"), e), itens);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_evento = :e"), e), 1);

    // Its outcome learnt, the R-2010 is an ordinary unsent event again; the road resends the
    // R-1000 with its first id and the authority answers with its first result.
    db().execute(QStringLiteral("update pelix_fis.reinf_evento set id_xml_pendente = null where id_reinf_evento = :e"), e);
    svc().fechar(id);
    road(demo().months[0]);
    EXPECT_EQ(situacao(id), QStringLiteral("EV")) << retrato(id).join(u' ').toStdString();
    EXPECT_EQ(idDoTipo(id, QStringLiteral("R1000")), r1000);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where tipo_evento = 'R1000'")), 1);
    verificarVerdade(id);
}

TEST_P(DesfechosTest, AClosingRefusedWhileProcessingTakesThePeriodBackToClosedAndItIsSentAgain)
{
    m_sandbox = std::make_unique<Sandbox>(600);
    m_sandbox->usar();
    const qint64 id = fechada();
    // Until the closings go out: each send leaves the lots processing, the consults decide.
    for (int i = 0; i < 20 && situacao(id) == QLatin1String("FE"); ++i) {
        consultarAteDecidir(id);
        if (situacao(id) == QLatin1String("FE"))
            svc().enviar(id);
    }
    ASSERT_EQ(situacao(id), QStringLiteral("PR")) << retrato(id).join(u' ').toStdString();

    m_sandbox->falha("tipo=ms0008,alvo=consulta");
    QThread::msleep(700);
    svc().consultarTudo(id);
    EXPECT_EQ(situacao(id), QStringLiteral("FE"));
    const EventoInfo fechamento = svc().evento(idDoTipo(id, QStringLiteral("R2099")));
    EXPECT_EQ(fechamento.situacaoRfb, QStringLiteral("NE"));
    EXPECT_TRUE(fechamento.mensagem.contains(QStringLiteral("MS0008")));

    m_sandbox->semFalhas();
    svc().enviar(id);
    consultarAteDecidir(id);
    EXPECT_EQ(situacao(id), QStringLiteral("EV")) << retrato(id).join(u' ').toStdString();
    verificarVerdade(id);
}

TEST_P(DesfechosTest, AContributorAcceptedOnALaterConsultRecordsItsAuthorisedValidity)
{
    m_sandbox = std::make_unique<Sandbox>(600);
    m_sandbox->usar();
    const qint64 id = fechada();
    svc().enviar(id);
    const QString sql = QStringLiteral("select count(*) from pelix_fis.reinf_apuracao where id_reinf_apuracao = :id"
                                       " and validade_inicial_autorizada = validade_inicial_contribuinte");
    ASSERT_EQ(svc().evento(idDoTipo(id, QStringLiteral("R1000"))).situacaoRfb, QStringLiteral("P"));
    EXPECT_EQ(contar(sql, {{QStringLiteral("id"), id}}), 0);
    consultarAteDecidir(id);
    EXPECT_EQ(svc().evento(idDoTipo(id, QStringLiteral("R1000"))).situacaoRfb, QStringLiteral("A"));
    EXPECT_EQ(contar(sql, {{QStringLiteral("id"), id}}), 1);
}

TEST_P(DesfechosTest, AFailedExclusionIsReportedStaysVisibleAndGoesWithTheNextSend)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = road(demo().months[0]);
    ASSERT_EQ(situacao(id), QStringLiteral("EV"));
    svc().reabrir(id);
    const qint64 alvo = idDoTipo(id, QStringLiteral("R4020"));
    ASSERT_NE(alvo, 0);

    m_sandbox->falha("tipo=http500,alvo=recepcao");
    try {
        svc().excluirEvento(id, alvo);
        ADD_FAILURE() << "an exclusion that did not go out was reported as done";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Não foi possivel reabrir o Reinf na Receita.\r")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("500"))) << e.message().toStdString();
    }
    const auto exclusoes = [&] {
        std::vector<EventoInfo> r;
        for (const EventoInfo &e : svc().eventos(id))
            if (e.tipo == QLatin1String("R9000") && e.referencia == alvo)
                r.push_back(e);
        return r;
    };
    ASSERT_EQ(exclusoes().size(), 1u);
    EXPECT_EQ(exclusoes().front().situacaoRfb, QStringLiteral("NE"));
    EXPECT_FALSE(exclusoes().front().mensagem.isEmpty());

    m_sandbox->semFalhas();
    svc().fechar(id);
    road(demo().months[0]);
    ASSERT_EQ(exclusoes().size(), 1u);
    // The closings do not wait for an exclusion: it may still be processing when the road ends.
    for (int i = 0; i < 50 && exclusoes().front().situacaoRfb == QLatin1String("P"); ++i) {
        QThread::msleep(100);
        svc().consultarTudo(id);
    }
    EXPECT_NE(exclusoes().front().situacaoRfb, QStringLiteral("NE")) << "the next send posted it";
    EXPECT_EQ(exclusoes().front().situacaoRfb, QStringLiteral("A")) << exclusoes().front().mensagem.toStdString();
}

REINF_INSTANTIATE_BACKENDS(DesfechosTest);

} // namespace
} // namespace reinf::service::test
