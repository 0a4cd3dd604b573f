// The whole road of the demo months against the sandbox, a second road that changes nothing, the
// reopening of a sent period and the exclusion of an authorised R-2010 sent again.
#include "ServiceFixture.h"

#include "platform/core/Error.h"

namespace reinf::service::test {
namespace {

class RoadTest : public ServiceTest {
protected:
    // Looks up the kind's description in the assessment's event panel. It returns "?" when the
    // kind is absent, so the comparison fails with a readable value.
    QString painel(qint64 id, const QString &evento)
    {
        for (const SituacaoTipo &s : svc().quadroEventos(id))
            if (s.evento == evento)
                return s.descricao;
        return QStringLiteral("?");
    }
};

// Runs every demo month to 'EV' through the sandbox and checks the panel, the users and the
// protocol invariants. Then it runs the road again and expects no event, protocol, receipt or
// transmission date to change.
TEST_P(RoadTest, DemoMonthsEndSentAndASecondRoadChangesNothing)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    std::vector<Progresso> passos;
    // Every progress step is recorded for the checks further down.
    svc().setProgresso([&](const Progresso &p) { passos.push_back(p); });

    std::vector<qint64> ids;
    // ids follows the demo months; ids[1] is the month without movement.
    for (const QDate &mes : demo().months)
        ids.push_back(road(mes));
    for (qint64 id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(situacao(id), "EV");
        EXPECT_EQ(painel(id, "R2099"), "Autorizado");
        EXPECT_EQ(painel(id, "R4099"), id == ids[1] ? "Sem Informação" : "Autorizado")
            << "the 4000 series is closed only in a month that has its events";
        EXPECT_FALSE(svc().apuracao(id).usuarioTransmissao.isEmpty());
        EXPECT_FALSE(svc().apuracao(id).usuarioFechamento.isEmpty());
        verificarVerdade(id);
    }
    EXPECT_EQ(painel(ids[0], "R1000"), "Autorizado") << "first sending of the contributor";
    EXPECT_EQ(painel(ids[0], "R2010"), "Autorizado");
    EXPECT_EQ(painel(ids[0], "R4010"), "Autorizado");
    EXPECT_EQ(painel(ids[1], "R2010"), "Sem Informação") << "the month without movement";
    EXPECT_EQ(painel(ids[0], "R1050"), "Sem Informação");

    // Progress: every send step says which event of how many, and of what kind.
    int envios = 0;
    // Only sending steps are checked: the current event lies between 1 and the total, and the kind
    // is named.
    for (const Progresso &p : passos) {
        if (p.acao != QLatin1String("Enviando"))
            continue;
        ++envios;
        EXPECT_GE(p.atual, 1);
        EXPECT_LE(p.atual, p.total);
        EXPECT_FALSE(p.tipo.isEmpty());
    }
    EXPECT_GE(envios, 10);

    // The snapshot lists id, kind, status, protocol and receipt of every event, plus each
    // assessment's ISO transmission date.
    QStringList antes;
    for (qint64 id : ids)
        antes << retrato(id) << svc().apuracao(id).dataTransmissao.toString(Qt::ISODate);
    // Every assessment is already 'EV', so road neither assesses nor enters its loop, and nothing
    // is sent.
    for (const QDate &mes : demo().months)
        road(mes);
    QStringList depois;
    for (qint64 id : ids)
        depois << retrato(id) << svc().apuracao(id).dataTransmissao.toString(Qt::ISODate);
    // Equal lists mean the second road sent nothing and no status moved.
    EXPECT_EQ(antes, depois);
    EXPECT_THROW(svc().enviar(ids[0]), Error) << "an 'EV' assessment is not sent again";
}

// Reopens a sent month and excludes one authorised R-2010, then assesses, closes and sends that
// kind again until the month is back to 'EV'.
TEST_P(RoadTest, ReopenedPeriodExcludesAnAuthorisedR2010AndSendsItAgain)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = road(demo().months[0]);
    ASSERT_EQ(situacao(id), "EV");

    // An 'EV' period cannot take an exclusion before it is reopened.
    qint64 r2010 = 0;
    // The first authorised R-2010 is kept; the zero test stops later matches from replacing it.
    for (const EventoInfo &e : svc().eventos(id))
        if (e.tipo == QLatin1String("R2010") && e.situacaoRfb == QLatin1String("A") && r2010 == 0)
            r2010 = e.id;
    ASSERT_NE(r2010, 0);
    EXPECT_THROW(svc().excluirEvento(id, r2010), Error);

    // Reopening returns the assessment to Aberto and clears the closing user and the transmission
    // date. It leaves one authorised R-2098 and a closing status of 0 for R-4099.
    svc().reabrir(id);
    Apuracao a = svc().apuracao(id);
    EXPECT_EQ(a.situacao, SituacaoApuracao::Aberto);
    EXPECT_TRUE(a.usuarioFechamento.isEmpty());
    EXPECT_FALSE(a.dataTransmissao.isValid());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and tipo_evento = 'R2098' and situacao_rfb = 'A'"),
                     {{"id", id}}),
              1);
    EXPECT_EQ(svc().StatusFechamento(engine::teR4099, id), 0) << "the R-4099 reopening was accepted";

    // Exclusion is now allowed: the event stops being current, one authorised R-9000 refers to it,
    // and its services-taken rows lose the event.
    svc().excluirEvento(id, r2010);
    EXPECT_FALSE(svc().evento(r2010).corrente);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and tipo_evento = 'R9000' and situacao_rfb = 'A'"
                                    " and id_reinf_evento_referencia = :e"),
                     {{"id", id}, {"e", r2010}}),
              1);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_servicos_tomados where id_reinf_evento = :e"),
                     {{"e", r2010}}),
              0)
        << "the excluded event's items are freed";

    // Only R-2010 is assessed again; it stays unsent until the close and the road that follows.
    svc().apurar(id, TipoApuracao::R2010);
    EXPECT_EQ(painel(id, "R2010"), "Não Enviado");
    svc().fechar(id);
    EXPECT_EQ(situacao(id), "FE");
    // road finds the 'FE' assessment and sends it until 'EV'.
    road(demo().months[0]);
    EXPECT_EQ(situacao(id), "EV");
    EXPECT_EQ(painel(id, "R2010"), "Autorizado");
    EXPECT_EQ(painel(id, "R2099"), "Autorizado");
    verificarVerdade(id);
}

// Both months with movement cite the same processes; closing the second before the first is sent
// must not register them twice (the authority refuses a second inclusion of a process).
TEST_P(RoadTest, TwoMonthsClosedBeforeSendingRegisterEachProcessOnce)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    // A second suspension of the judicial process on the head office's R-2010 item of each month.
    db().execute(QStringLiteral("insert into pelix_mat.item_entrada_processo (sequencial_item_entrada,"
                                " id_reinf_processo_suspensao, tipo, valor)"
                                " select sequencial_item_entrada, :sem, 'P', 10 from pelix_mat.item_entrada_processo"
                                " where id_reinf_processo_suspensao = :liminar and tipo = 'P'"),
                 {{"sem", demo().suspensaoSem}, {"liminar", demo().suspensaoLiminar}});
    // Each month with movement is assessed and closed before either is sent, so the second month
    // is assessed while the first month's processes are still pending.
    const std::vector<QDate> meses = demo().monthsWithMovement;
    std::vector<qint64> ids;
    for (const QDate &mes : meses) {
        const qint64 id = svc().novaApuracao(demo().kMatriz, mes, complemento());
        svc().apurar(id, TipoApuracao::Todos);
        svc().fechar(id);
        ids.push_back(id);
    }
    // Counts the process rows attached to the assessment's events.
    const QString porProcesso = QStringLiteral(
        "select count(*) from pelix_fis.reinf_apuracao_processo rap join pelix_fis.reinf_evento e"
        " on e.id_reinf_evento = rap.id_reinf_evento where e.id_reinf_apuracao = :id");
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and tipo_evento = 'R1070'"),
                     {{"id", ids[0]}}),
              2)
        << "one event per process";
    // The first month holds three process rows, covering every suspension it cites; the second
    // holds none.
    EXPECT_EQ(contar(porProcesso, {{"id", ids[0]}}), 3) << "with every suspension the month uses";
    EXPECT_EQ(contar(porProcesso, {{"id", ids[1]}}), 0) << "already pending in the first month";

    // Both months are then sent in order, and the first one registers the processes.
    for (const QDate &mes : meses)
        road(mes);
    for (qint64 id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(situacao(id), "EV");
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                        " and (xml_retorno like '%MS1021%' or mensagem like '%MS1021%')"),
                         {{"id", id}}),
                  0)
            << "no process was refused as already registered";
        verificarVerdade(id);
    }
    // Across every assessment, exactly two R-1070 events end authorised: one per process.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where tipo_evento = 'R1070'"
                                    " and situacao_rfb = 'A'")),
              2);
}

// The authority refuses a periodic event citing a suspension code its process table lacks: a month
// that uses a new suspension of a registered process first sends the process's alteration with
// every suspension.
TEST_P(RoadTest, NewSuspensionOfARegisteredProcessIsSentAsAlterationFirst)
{
    // Sends month 1, then switches month 2's items from the injunction to the other suspension and
    // sends month 2. It checks that month 2 sent one R-1070 alteration carrying both suspensions
    // ahead of the R-2010 that cites the new code.
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const QDate m1 = demo().monthsWithMovement.at(0), m2 = demo().monthsWithMovement.at(1);
    const qint64 id1 = road(m1);
    ASSERT_EQ(situacao(id1), "EV");

    // Month 2's items take the judicial process's other suspension instead of the injunction.
    db().execute(QStringLiteral("update pelix_mat.item_entrada_processo set id_reinf_processo_suspensao = :sem"
                                " where id_reinf_processo_suspensao = :liminar and sequencial_item_entrada in"
                                " (select i.sequencial_item_entrada from pelix_mat.item_entrada i"
                                " join pelix_mat.nota_entrada n on n.sequencial_nota_entrada = i.sequencial_nota_entrada"
                                " where n.data_emissao >= :ini and n.data_emissao < :fim)"),
                 {{"sem", demo().suspensaoSem}, {"liminar", demo().suspensaoLiminar}, {"ini", m2},
                  {"fim", m2.addMonths(1)}});
    // Only invoices issued from m2 up to the following month were switched, so month 1's items
    // keep the injunction and month 1 stays sent.
    const qint64 id2 = road(m2);
    EXPECT_EQ(situacao(id1), "EV");
    EXPECT_EQ(situacao(id2), "EV");
    verificarVerdade(id2);

    const QString r1070 = QStringLiteral("select count(*) from pelix_fis.reinf_evento e where e.id_reinf_apuracao = :id"
                                         " and e.tipo_evento = 'R1070' and e.situacao_rfb = 'A'");
    EXPECT_EQ(contar(r1070, {{"id", id1}}), 2) << "month 1 includes both processes";
    ASSERT_EQ(contar(r1070, {{"id", id2}}), 1) << "month 2 alters the judicial process only";
    // These are the operation 'A' rows of the month-2 event: the injunction already registered and
    // the new suspension.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao_processo rap"
                                    " join pelix_fis.reinf_evento e on e.id_reinf_evento = rap.id_reinf_evento"
                                    " where e.id_reinf_apuracao = :id and rap.tipo_operacao = 'A'"
                                    " and rap.id_reinf_processo_suspensao in (:liminar, :sem)"),
                     {{"id", id2}, {"liminar", demo().suspensaoLiminar}, {"sem", demo().suspensaoSem}}),
              2)
        << "the alteration carries the registered suspension and the new one";
    const QString enviado =
        db().scalar(QStringLiteral("select xml_envio from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                   " and tipo_evento = 'R1070'"),
                    {{"id", id2}})
            .toString();
    // The sent R-1070 is an alteration and lists two infoSusp blocks.
    EXPECT_TRUE(enviado.contains(QStringLiteral("<alteracao><ideProcesso>"))) << enviado.toStdString();
    EXPECT_EQ(enviado.count(QStringLiteral("<infoSusp>")), 2) << enviado.toStdString();
    // The R-2010 citing the new code was accepted: the alteration went first.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and tipo_evento = 'R2010' and situacao_rfb = 'A' and xml_envio like :cod"),
                     {{"id", id2}, {"cod", QStringLiteral("%<codSuspPrinc>2</codSuspPrinc>%")}}),
              1);
}

// Each action checks the assessment's status first. Sending or reopening an open one, assessing a
// closed one and closing twice all throw Error. Reopening a closed, unsent one returns it to 'AB'.
TEST_P(RoadTest, ActionsRefuseTheWrongSituation)
{
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    // An action table, so both refusals share one assertion and report the case name.
    struct Caso {
        const char *nome;
        std::function<void()> acao;
    } casos[] = {
        {"send while open", [&] { svc().enviar(id); }},
        {"reopen while open", [&] { svc().reabrir(id); }},
    };
    for (const Caso &c : casos)
        EXPECT_THROW(c.acao(), Error) << c.nome;
    svc().fechar(id);
    EXPECT_THROW(svc().apurar(id, TipoApuracao::R2010), Error) << "assess while closed";
    EXPECT_THROW(svc().fechar(id), Error) << "close twice";
    svc().reabrir(id);
    EXPECT_EQ(situacao(id), "AB");
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and tipo_evento in ('R2099','R4099')"),
                     {{"id", id}}),
              0)
        << "reopening before sending drops the closings";
}

// An assessment made without a Complemento has no responsible person: the R-4010 assessment throws
// this exact message, while R-2010 needs none.
TEST_P(RoadTest, WithholdingsNeedTheResponsiblePerson)
{
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[0]);
    try {
        svc().apurar(id, TipoApuracao::R4010);
        // Reached only if no Error was thrown.
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Não foi informado o Responsável pela apuração DIRF! Favor proceder com a "
                                              "parametrização para continuar o processo de apuração!"));
    }
    EXPECT_NO_THROW(svc().apurar(id, TipoApuracao::R2010));
}

// One instantiation per backend, as for the report suite.
REINF_INSTANTIATE_BACKENDS(RoadTest);

} // namespace
} // namespace reinf::service::test
