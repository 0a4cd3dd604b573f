// Safe defaults and truthful outcomes: a first assessment names its environment when the caller
// asks for it, production posts wait for the user's confirmation, an exclusion names every event
// it takes before anything goes out, and the outcome counts tell refused from never sent.
#include "ServiceFixture.h"

#include "reinf/service/ConfiguracaoEmpresa.h"
#include "reinf/service/Envio.h"

namespace reinf::service::test {
namespace {

// Uses only the helpers inherited from ServiceTest.
class EnvioTest : public ServiceTest {};

TEST_P(EnvioTest, FirstAssessmentNamesItsEnvironmentWhenAsked)
{
    // With ambiente reset and exigeAmbiente set, a first assessment must be refused with a
    // ValorInvalido on field "ambiente", and no row may be written.
    Complemento semAmbiente = complemento();
    semAmbiente.ambiente.reset();
    semAmbiente.exigeAmbiente = true;
    try {
        svc().novaApuracao(demo().kMatriz, demo().months[0], semAmbiente);
        ADD_FAILURE() << "a first assessment without its environment was created";
    } catch (const ValorInvalido &e) {
        EXPECT_EQ(e.campo(), QStringLiteral("ambiente"));
    }
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao")), 0);
    Complemento restrita = semAmbiente;
    restrita.ambiente = 1;
    svc().novaApuracao(demo().kMatriz, demo().months[0], restrita);
    // The next month copies the environment of the latest one.
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[1], semAmbiente);
    EXPECT_EQ(svc().apuracao(id).ambiente, 1);
}

TEST_P(EnvioTest, ProductionPostsWaitForTheConfirmationOnceAsked)
{
    // Forcing ambiente 0 on the closed period turns each post below into a production post.
    const qint64 id = fechada();
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set ambiente = 0 where id_reinf_apuracao = :id"),
                 {{QStringLiteral("id"), id}});
    const QString lotes = QStringLiteral("select count(*) from pelix_fis.reinf_lote");
    // With confirmation set to false, each of the three posting paths must throw a ValorInvalido
    // on field "producao" before any lot is written.
    svc().setConfirmacaoProducao(false);
    const std::function<void()> postagens[] = {
        [&] { svc().enviar(id); },
        [&] { svc().levarAoEnvio(id, 1, 0); },
        [&] {
            // Reopening a sent period posts its reopening events.
            db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = 'EV' where id_reinf_apuracao = :id"),
                         {{QStringLiteral("id"), id}});
            svc().reabrir(id);
        },
    };
    for (const auto &postar : postagens) {
        try {
            postar();
            ADD_FAILURE() << "posted to production without confirmation";
        } catch (const ValorInvalido &e) {
            EXPECT_EQ(e.campo(), QStringLiteral("producao"));
        }
        EXPECT_EQ(contar(lotes), 0);
    }
    // Ambiente 1 never needs confirmation. With confirmation set to true, ambiente 0 passes as
    // well.
    EXPECT_NO_THROW(svc().exigirConfirmacaoProducao(1)) << "restricted production needs none";
    svc().setConfirmacaoProducao(true);
    EXPECT_NO_THROW(svc().exigirConfirmacaoProducao(0));

    // The screens' question: asked only when a production post is about to go out, once.
    int perguntas = 0;
    bool resposta = false;
    // The callback counts how often it is asked and answers with resposta.
    svc().setPerguntaProducao([&] {
        ++perguntas;
        return resposta;
    });
    // nullopt leaves the answer open. The check for ambiente 1 does not ask. The first production
    // post asks once, and the No is kept, so the next check throws without asking again. After
    // another reset with resposta true, two checks ask only once more.
    svc().setConfirmacaoProducao(std::nullopt);
    svc().exigirConfirmacaoProducao(1);
    EXPECT_EQ(perguntas, 0);
    EXPECT_THROW(svc().reabrir(id), ValorInvalido);
    EXPECT_THROW(svc().exigirConfirmacaoProducao(0), ValorInvalido) << "the answer No holds";
    EXPECT_EQ(perguntas, 1);
    EXPECT_EQ(contar(lotes), 0);
    resposta = true;
    svc().setConfirmacaoProducao(std::nullopt);
    svc().exigirConfirmacaoProducao(0);
    svc().exigirConfirmacaoProducao(0);
    EXPECT_EQ(perguntas, 2);
}

TEST_P(EnvioTest, ADeclinedProductionReassessmentLeavesThePeriodAsItWas)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    // The month is sent, then reopened and forced to ambiente 0, so re-assessing it becomes a
    // production post.
    const qint64 id = road(demo().months[0]);
    svc().reabrir(id);
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set ambiente = 0 where id_reinf_apuracao = :id"),
                 {{QStringLiteral("id"), id}});
    const QStringList antes = retrato(id);
    svc().setConfirmacaoProducao(false);
    // A declined confirmation must make apurar throw before anything changes. Both the snapshot
    // and apuracao_interrompida must stay untouched.
    EXPECT_THROW(svc().apurar(id, TipoApuracao::R2010), ValorInvalido);
    EXPECT_EQ(retrato(id), antes);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao where id_reinf_apuracao = :id"
                                    " and apuracao_interrompida is not null"),
                     {{QStringLiteral("id"), id}}),
              0)
        << "a declined re-assessment must not leave the period marked interrupted";
}

TEST_P(EnvioTest, ExclusionNamesEveryEventItTakesAndWritesNothing)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = road(demo().months[0]);
    svc().reabrir(id);
    const QStringList antes = retrato(id);
    // Gives the lowest event id of a type, the single number its query returns.
    const auto primeiro = [&](const char *tipo) {
        return contar(QStringLiteral("select min(id_reinf_evento) from pelix_fis.reinf_evento where tipo_evento = :t"),
                      {{QStringLiteral("t"), QString::fromLatin1(tipo)}});
    };
    const auto quantos = [&](const char *tipo) {
        return contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where tipo_evento = :t"),
                      {{QStringLiteral("t"), QString::fromLatin1(tipo)}});
    };
    // R-2010: every authorised one of the period goes together; the others alone.
    const struct {
        const char *tipo;
        qint64 esperados;
    } casos[] = {{"R2010", quantos("R2010")}, {"R4020", 1}, {"R2055", 1}};
    // Requiring more than one R2010 keeps the R2010 case meaningful: if there were only one, it
    // would look the same as an event excluded alone.
    ASSERT_GT(quantos("R2010"), 1);
    for (const auto &c : casos) {
        const std::vector<EventoInfo> r = svc().eventosDaExclusao(id, primeiro(c.tipo));
        EXPECT_EQ(static_cast<qint64>(r.size()), c.esperados) << c.tipo;
        for (const EventoInfo &e : r)
            EXPECT_EQ(e.tipo, QString::fromLatin1(c.tipo));
    }
    // An R1000 is refused here as a rule (ErroValidacao), not as a bad value.
    EXPECT_THROW(svc().eventosDaExclusao(id, primeiro("R1000")), ErroValidacao) << "not excluded from here";
    EXPECT_EQ(retrato(id), antes);
}

TEST(Desfecho, RefusedHasAMessageNeverSentHasNone)
{
    const auto evento = [](const char *situacao, const char *mensagem, bool corrente = true) {
        EventoInfo e;
        e.situacaoRfb = QString::fromLatin1(situacao);
        e.mensagem = QString::fromLatin1(mensagem);
        e.corrente = corrente;
        return e;
    };
    // Traced through the inputs: both "A" events count as authorised (2), "P" counts as processing
    // (1), and "NE" with a message counts as refused (1). "NE" with "  " or "" counts as never
    // sent (2), so a blank message counts as none. The non-current "A" is not counted.
    const Desfecho d = desfecho({evento("A", ""), evento("A", "MS0030 tardio"), evento("P", ""), evento("NE", "MS1234 recusado"),
                                 evento("NE", "  "), evento("NE", ""), evento("A", "", false)});
    EXPECT_EQ(d.autorizados, 2) << "an authorised event keeps a later message, and an excluded one is not counted";
    EXPECT_EQ(d.processando, 1);
    EXPECT_EQ(d.recusados, 1);
    EXPECT_EQ(d.naoEnviados, 2);
}

TEST(Destino, EnvironmentCodesAndNames)
{
    // Stored ambiente 0 maps to tpAmb 1 ("produção"), and 1 maps to tpAmb 2 ("produção restrita").
    EXPECT_EQ(destinoDoAmbiente(0).tpAmb, 1);
    EXPECT_EQ(destinoDoAmbiente(0).descricao, QStringLiteral("produção"));
    EXPECT_EQ(destinoDoAmbiente(1).tpAmb, 2);
    EXPECT_EQ(destinoDoAmbiente(1).descricao, QStringLiteral("produção restrita"));
}

REINF_INSTANTIATE_BACKENDS(EnvioTest);

} // namespace
} // namespace reinf::service::test
