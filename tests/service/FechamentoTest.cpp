// The combined closing status, StatusFechamento and RegistraTransmissao.
#include "ServiceFixture.h"

#include "reinf/service/Fechamento.h"

namespace reinf::service::test {
namespace {

// Checks the closing-status rules in two layers. First come the pure functions combinarStatus and
// transmissaoPara, tested from tables of cases. Then comes the database layer, on every backend.
// StatusFechamento reads the latest event of one kind per assessment, and RegistraTransmissao
// writes the assessment's situation, date and user. inserirEvento adds bare events keyed from the
// event sequence, so each insert has a higher key than the one before.
struct Combinacao {
    int s2099, s4099, esperado;
};

TEST(CombinarStatus, FollowsTheClosingRules)
{
    // From the table: both 0 gives 0. A 1 beside 0, 1 or 2 gives 1. 0 and 2 mixed, or both 2, give
    // 2. A negative on either side gives -1. A 3 gives -1 beside 0 but 2 beside 2.
    const Combinacao casos[] = {
        {0, 0, 0},   {0, 2, 2},   {2, 0, 2},   {2, 2, 2},   {1, 0, 1},   {0, 1, 1},  {1, 2, 1},
        {2, 1, 1},   {1, 1, 1},   {-1, 0, -1}, {0, -1, -1}, {-1, 1, -1}, {2, -5, -1}, {3, 0, -1},
        {0, 3, -1},  {3, 2, 2},
    };
    for (const Combinacao &c : casos)
        EXPECT_EQ(combinarStatus(c.s2099, c.s4099), c.esperado) << c.s2099 << "," << c.s4099;
}

TEST(TransmissaoPara, WritesOnlyAuthorisedOrProcessing)
{
    // A fixed today makes the fallback date predictable.
    const QDate hoje(2024, 5, 7);
    const QDateTime quando(QDate(2024, 5, 3), QTime(10, 11, 12));
    struct Caso {
        int status;
        QDateTime data;
        bool muda;
        QString situacao, desc;
        QDateTime gravada;
    } casos[] = {
        {0, quando, true, "EV", "Enviado", quando},
        {2, quando, true, "PR", "Em Processamento", quando},
        {0, {}, true, "EV", "Enviado", QDateTime(hoje, QTime(0, 0))},
        {2, QDateTime(QDate(1899, 12, 30), QTime(0, 0)), true, "PR", "Em Processamento", QDateTime(hoje, QTime(0, 0))},
        {1, quando, false, "", "", {}},
        {-1, quando, false, "", "", {}},
    };
    // Statuses 0 and 2 change the situation. An invalid date, or the 30/12/1899 date, falls back
    // to today at midnight. Statuses 1 and -1 change nothing.
    for (const Caso &c : casos) {
        const Transmissao t = transmissaoPara(c.status, c.data, hoje);
        EXPECT_EQ(t.muda, c.muda) << c.status;
        // Situation and date are compared only when a change is expected.
        if (c.muda) {
            EXPECT_EQ(codigoSituacao(t.situacao), c.situacao) << c.status;
            EXPECT_EQ(descricaoSituacao(t.situacao), c.desc) << c.status;
            EXPECT_EQ(t.data, c.gravada) << c.status;
        }
    }
}

class FechamentoDbTest : public ServiceTest {};

// Writes a bare event with situacao_evento 'N' and the given RFB situation, and returns its
// sequence key.
qint64 inserirEvento(data::Database &db, qint64 ap, const QString &tipo, const QString &sit)
{
    const qint64 id = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"));
    db.execute(QStringLiteral("insert into pelix_fis.reinf_evento (id_reinf_evento, id_reinf_apuracao, tipo_evento,"
                              " situacao_evento, situacao_rfb) values (:id, :ap, :tipo, 'N', :sit)"),
               {{"id", id}, {"ap", ap}, {"tipo", tipo}, {"sit", sit}});
    return id;
}

TEST_P(FechamentoDbTest, StatusFechamentoReadsTheLatestEventOfTheKind)
{
    const qint64 ap = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1));
    // With no event of the kind, status 1 is expected.
    EXPECT_EQ(svc().StatusFechamento(engine::teR2099, ap), 1) << "no event of the kind";
    inserirEvento(db(), ap, "R2099", "A");
    EXPECT_EQ(svc().StatusFechamento(engine::teR2099, ap), 0);
    inserirEvento(db(), ap, "R2099", "P");
    // The P event has the higher key, so it outranks the earlier A.
    EXPECT_EQ(svc().StatusFechamento(engine::teR2099, ap), 2) << "the highest key wins";
    // NE, now the latest, reads as 1 like having no event at all.
    inserirEvento(db(), ap, "R2099", "NE");
    EXPECT_EQ(svc().StatusFechamento(engine::teR2099, ap), 1);
    EXPECT_EQ(svc().StatusFechamento(engine::teR4099, ap), 1) << "kinds are apart";
}

TEST_P(FechamentoDbTest, RegistraTransmissaoSetsSituationUserAndDate)
{
    // The session user is set before the transmission is registered, so it can be recorded.
    db().setSessionUser(QStringLiteral("MARIA"));
    const qint64 ap = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1));
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = 'FE' where id_reinf_apuracao = :id"),
                 {{"id", ap}});
    // Status 1 is a refusal: the closed situation and empty user must stay.
    svc().RegistraTransmissao(ap, 1, QDateTime::currentDateTime());
    EXPECT_EQ(svc().apuracao(ap).situacao, SituacaoApuracao::Fechado) << "a refusal changes nothing";
    EXPECT_TRUE(svc().apuracao(ap).usuarioTransmissao.isEmpty());

    const QDateTime quando(QDate(2024, 2, 10), QTime(9, 30, 0));
    svc().RegistraTransmissao(ap, 2, quando);
    Apuracao a = svc().apuracao(ap);
    EXPECT_EQ(a.situacao, SituacaoApuracao::EmProcessamento);
    EXPECT_EQ(a.dataTransmissao, quando);
    // SQLite records the session user as given; other backends are only expected to record some
    // user.
    if (GetParam() == Backend::Sqlite)
        EXPECT_EQ(a.usuarioTransmissao, "MARIA");
    else
        EXPECT_FALSE(a.usuarioTransmissao.isEmpty());

    // No date given: today is recorded.
    svc().RegistraTransmissao(ap, 0, {});
    a = svc().apuracao(ap);
    EXPECT_EQ(a.situacao, SituacaoApuracao::Enviado);
    EXPECT_EQ(a.dataTransmissao.date(), QDate::currentDate()) << "no date: today";

    // A refusal while processing leaves nothing processing: closed again, to be sent or reopened.
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = 'PR' where id_reinf_apuracao = :id"),
                 {{"id", ap}});
    // A refusal from PR returns to Fechado and clears the transmission date.
    svc().RegistraTransmissao(ap, 1, QDateTime::currentDateTime());
    a = svc().apuracao(ap);
    EXPECT_EQ(a.situacao, SituacaoApuracao::Fechado);
    EXPECT_FALSE(a.dataTransmissao.isValid());
}

REINF_INSTANTIATE_BACKENDS(FechamentoDbTest);

} // namespace
} // namespace reinf::service::test
