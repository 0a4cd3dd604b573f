// The orchestrator and the closings: the order of a send run, stopping on the first error, the
// closings' prerequisites and their single delayed consult, the R-2099 flags, reopening.
#include "EngineFixture.h"

#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"
#include "reinf/engine/TReinfApuracao.h"

#include <algorithm>
#include <optional>

namespace reinf::engine::test {
namespace {

using D = database::DemoInfo;

// Drives TReinfApuracao, the run that sends the pending events of one apuração, and the R-2099 and
// R-4099 closings on top of the engine fixture. SetUp opens a January 2024 apuração for the head
// office and records, through the transmitter's progress callback, the id of each event in the
// order it goes out. iniciarSandbox points that apuração at the sandbox with a given processing
// delay, so the tests can compare the send order, the waits the fixture records in m_esperas, the
// protocol and RFB status written back to each event, and the status the closing objects keep.
class ApuracaoTest : public EngineTest {
protected:
    qint64 ap = 0;
    std::vector<qint64> enviados;   // events in the order they went out
    void SetUp() override
    {
        EngineTest::SetUp();
        ap = edb().novaApuracao(D::kMatriz, QDate(2024, 1, 1));
        // Only the event id is kept; the two counters the callback also receives are ignored.
        transmissor().setProgresso([this](int, int, qint64 id) { enviados.push_back(id); });
    }
    void iniciarSandbox(int delayMs)
    {
        usarSandbox(ap, delayMs);
        TTransmissor::Ajustes a = transmissor().ajustes();
        // The change is written back with setAjustes, because ajustes() is read and modified as a
        // separate value.
        a.aguardarConsultaRetMs = 500;   // lets the sandbox process a lot before the first consult
        transmissor().setAjustes(a);
    }
    qint64 r1070Valido()
    {
        const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1070"));
        // The link to the suspension is what lets an R-1070 load. The R-1070 that
        // AnErrorStopsTheRun inserts has no such link and fails on purpose.
        db().execute(QStringLiteral("insert into pelix_fis.reinf_apuracao_processo (id_reinf_evento,"
                                    " id_reinf_processo_suspensao, tipo_operacao) values (:e, :s, 'I')"),
                     {{QStringLiteral("e"), id}, {QStringLiteral("s"), edb().demo().suspensaoLiminar}});
        return id;
    }
};

TEST_P(ApuracaoTest, NothingPendingSendsNothing)
{
    iniciarSandbox(0);
    TReinfApuracao a(db(), ap);
    a.enviarApuracao();
    EXPECT_TRUE(enviados.empty());
    EXPECT_TRUE(m_esperas.empty());
    // -1 is the status of a closing that was never sent in this run.
    EXPECT_EQ(a.Evento2099().Status(), -1);
    EXPECT_EQ(a.Evento4099().Status(), -1);
}

TEST_P(ApuracaoTest, SendsTableEventsFirstAndTheClosingsLast)
{
    iniciarSandbox(0);
    // Keys in another order than the sending order.
    const qint64 f4099 = edb().inserirEvento(ap, QStringLiteral("R4099"));
    const qint64 f2099 = edb().inserirEvento(ap, QStringLiteral("R2099"));
    const qint64 r1070 = r1070Valido();
    const qint64 r1000 = edb().inserirEvento(ap, QStringLiteral("R1000"));
    TReinfApuracao a(db(), ap);
    a.enviarApuracao();
    // The keys were created in a different order, yet the run sends R-1000, then R-1070, then
    // R-2099 and last R-4099, so the order comes from the event type, not the key.
    EXPECT_EQ(enviados, (std::vector<qint64>{r1000, r1070, f2099, f4099}));
    EXPECT_EQ(edb().evento(r1000).situacaoRfb, QStringLiteral("A"));
    for (qint64 id : {r1000, r1070, f2099, f4099})
        EXPECT_FALSE(edb().evento(id).protocolo.isEmpty()) << id;
}

TEST_P(ApuracaoTest, AnErrorStopsTheRunWithTheTransmissionMessage)
{
    iniciarSandbox(0);
    const qint64 f2099 = edb().inserirEvento(ap, QStringLiteral("R2099"));
    const qint64 r1000 = edb().inserirEvento(ap, QStringLiteral("R1000"));
    // An R-1070 without its process link cannot be loaded.
    const qint64 r1070 = edb().inserirEvento(ap, QStringLiteral("R1070"));
    TReinfApuracao a(db(), ap);
    try {
        a.enviarApuracao();
        ADD_FAILURE() << "sem erro";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erro ao Tentar Transmitir. "))) << e.message().toStdString();
        // The message carries the prefix and the id of the event that failed to load, so the user
        // can find it.
        EXPECT_TRUE(e.message().contains(QString::number(r1070)));
    }
    EXPECT_FALSE(edb().evento(r1000).protocolo.isEmpty());
    EXPECT_TRUE(edb().evento(f2099).protocolo.isEmpty());
    // R-1000 went out before the failure and keeps its protocol. The failing R-1070 and the
    // closing after it never reached the callback.
    EXPECT_EQ(enviados, std::vector<qint64>{r1000});
}

TEST_P(ApuracaoTest, MissingCertificateStopsTheRunBeforeAnythingGoes)
{
    edb().inserirEvento(ap, QStringLiteral("R1000"));
    db().execute(QStringLiteral("delete from pelix_nfe.parametros where codigo_empresa = :e"),
                 {{QStringLiteral("e"), D::kMatriz}});
    try {
        TReinfApuracao(db(), ap).enviarApuracao();
        ADD_FAILURE() << "sem erro";
    } catch (const Error &e) {
        // The certificate check comes before any event is sent, so the whole message is compared
        // and nothing is recorded as sent.
        EXPECT_EQ(e.message(), QStringLiteral("Erro ao Tentar Transmitir. Não foi possivel localizar parametros NFe "
                                              "para a empresa correspondente! Verifique!"));
    }
    EXPECT_TRUE(enviados.empty());
}

// One event per lot, a closing still processing gets one consult after the fixed pause. Sending
// in lots, it is followed like every lot instead: growing waits from the first consult on, until
// it is decided or the follow-up's time is up, and Status says how the follow-up left it.
TEST_P(ApuracaoTest, ClosingStillProcessingIsConsultedOnceAfterTheWaitOrFollowedInLots)
{
    // One hour in milliseconds, far beyond the 1000 ms follow-up limit set below, so the sandbox
    // never finishes the lot in time.
    constexpr int kNunca = 3600000;
    const struct {
        const char *caso;
        int porLote, delayMs;
        std::optional<std::vector<int>> esperas;   // nullopt: as the sandbox's speed needs, never the fixed pause
        int status;
    } casos[] = {
        {"um por lote, processando", 1, 5000, std::vector<int>{TReinfApuracao::kEsperaConsultaFechamento}, 2},
        // Processed at once, the lone closing is refused (its contributor was never registered).
        {"um por lote, processado de imediato", 1, 0, std::vector<int>{}, 1},
        {"em lotes, processando até o fim do acompanhamento", 50, kNunca, std::vector<int>{100, 200, 400, 300}, 2},
        {"em lotes, processado logo", 50, 0, std::nullopt, 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // Each case needs its own database with a different lot size, so the fixture is torn down
        // and the base setup runs again. The apuração therefore has to be created again here as
        // well.
        TearDown();
        EngineTest::SetUp();
        db().execute(QStringLiteral("update pelix_nfe.parametros set reinf_eventos_por_lote = :n where codigo_empresa = :e"),
                     {{QStringLiteral("n"), c.porLote}, {QStringLiteral("e"), D::kMatriz}});
        ap = edb().novaApuracao(D::kMatriz, QDate(2024, 1, 1));
        iniciarSandbox(c.delayMs);
        const qint64 f2099 = edb().inserirEvento(ap, QStringLiteral("R2099"));
        TReinfApuracao a(db(), ap);
        TReinfApuracao::Acompanhamento acompanhamento = a.acompanhamento();
        // The follow-up limit is read, changed and written back before enviarApuracao, which uses
        // it for lots of more than one event.
        acompanhamento.limiteMs = 1000;
        a.setAcompanhamento(acompanhamento);
        a.enviarApuracao();
        if (c.esperas)
            EXPECT_EQ(m_esperas, *c.esperas);
        else
            EXPECT_EQ(std::count(m_esperas.begin(), m_esperas.end(), TReinfApuracao::kEsperaConsultaFechamento), 0);
        EXPECT_EQ(a.Evento2099().IdEvento(), f2099);
        EXPECT_FALSE(a.Evento2099().NumeroProtocolo().isEmpty());
        EXPECT_EQ(a.Evento2099().NumeroProtocolo(), edb().evento(f2099).protocolo);
        EXPECT_EQ(a.Evento2099().Status(), c.status);
        // Status 2 matches an RFB situation of "P" (still processing), and status 1 matches "NE".
        EXPECT_EQ(edb().evento(f2099).situacaoRfb, c.status == 2 ? QStringLiteral("P") : QStringLiteral("NE"));
    }
}

TEST_P(ApuracaoTest, ClosingWaitsForEveryEarlierEventOfItsSeries)
{
    // A 5000 ms sandbox delay keeps each sent closing in processing, so status 2 and "P" are
    // expected below.
    iniciarSandbox(5000);
    const qint64 r2010 = edb().inserirEvento(ap, QStringLiteral("R2010"), QStringLiteral("P"));
    const qint64 r4010 = edb().inserirEvento(ap, QStringLiteral("R4010"), QStringLiteral("NE"));
    const qint64 f2099 = edb().inserirEvento(ap, QStringLiteral("R2099"));
    const qint64 f4099 = edb().inserirEvento(ap, QStringLiteral("R4099"));
    edb().inserirEvento(ap, QStringLiteral("R2010"), QStringLiteral("NE"));   // created after: no bar

    TReinfApuracao a(db(), ap);
    // enviar returns false and sends nothing while an earlier event of its series is not
    // authorised, and the status stays -1.
    EXPECT_FALSE(a.Evento2099().enviar());
    EXPECT_EQ(a.Evento2099().Status(), -1);
    EXPECT_FALSE(a.Evento4099().enviar(0));

    edb().situacao(r2010, QStringLiteral("A"));
    EXPECT_FALSE(a.Evento2099().enviar());   // the R-4010 still bars both closings
    edb().situacao(r4010, QStringLiteral("A"));
    EXPECT_TRUE(a.Evento2099().enviar());
    EXPECT_EQ(a.Evento2099().Status(), 2);
    // Once both earlier events are authorised, neither closing is barred any longer.
    EXPECT_TRUE(a.Evento4099().enviar(0));
    EXPECT_EQ(edb().evento(f2099).situacaoRfb, QStringLiteral("P"));
    EXPECT_EQ(edb().evento(f4099).situacaoRfb, QStringLiteral("P"));

    // A failed consult keeps the last status.
    a.Evento2099().consultar(f2099, QStringLiteral("2.202401.99999999"));
    // The consult fails, so Status stays 2 from the send instead of being reset.
    EXPECT_EQ(a.Evento2099().Status(), 2);
}

TEST_P(ApuracaoTest, R2099FlagsCountOnlyCurrentAuthorisedEvents)
{
    transmissor().configurarTransmissor(db(), ap);
    // The flag cases that need compSemMovto are skipped when the database has no such function.
    const bool temFuncao = data::ProcedureRegistry::hasFunction(
        QStringLiteral("PELIX_FIS.PKG_REINF_APURACAO.PRIMEIRAAPURACAOSEMMOVTO"));
    const struct {
        const char *caso;
        std::vector<const char *> autorizados;
        bool excluirR2010;
        xml::TSimNao servTm, aquis;
        bool semMovimento;
    } casos[] = {
        {"só R-2055", {"R2055"}, false, xml::tpNao, xml::tpSim, true},
        {"R-2010 autorizado", {"R2010"}, false, xml::tpSim, xml::tpNao, false},
        {"R-2010 excluído", {"R2010"}, true, xml::tpNao, xml::tpNao, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        if (c.semMovimento && !temFuncao)
            continue;
        // The case's index in the array (0, 1, 2) moves the period to April, May or June. Each
        // case then gets its own apuração and the periods never clash.
        const qint64 apc = edb().novaApuracao(D::kOutraEmpresa, QDate(2024, 4 + static_cast<int>(&c - casos), 1));
        for (const char *t : c.autorizados) {
            const qint64 id = edb().inserirEvento(apc, QString::fromLatin1(t), QStringLiteral("A"));
            // An R-9000 pointing at the R-2010 excludes it, so it must no longer count for
            // evtServTm.
            if (c.excluirR2010)
                edb().inserirEvento(apc, QStringLiteral("R9000"), QStringLiteral("A"), id);
        }
        const qint64 f = edb().inserirEvento(apc, QStringLiteral("R2099"));
        // Clearing the transmitter first makes R2099[0] the event of this case, not one loaded by
        // an earlier case.
        transmissor().limparTransmissor();
        TEvento2099(db(), apc).carregarDados(f);
        const xml::EvtFechaEvPer &e = transmissor().Eventos().ReinfEventos.R2099[0].evtFechaEvPer;
        EXPECT_EQ(e.infoFech.evtServTm, c.servTm);
        EXPECT_EQ(e.infoFech.evtAquis, c.aquis);
        EXPECT_EQ(e.infoFech.evtComProd, xml::tpNao);
        // compSemMovto is filled exactly when no current authorised event remains, as with only an
        // R-2055 or an excluded R-2010.
        EXPECT_EQ(!e.infoFech.compSemMovto.isEmpty(), c.semMovimento);
        EXPECT_EQ(e.ideEvento.perApur, QDate(2024, 4 + static_cast<int>(&c - casos), 1).toString(QStringLiteral("yyyy-MM")));
        EXPECT_EQ(e.ideRespInf.nmResp, QStringLiteral("ANA PAULA RESPONSAVEL"));
        EXPECT_EQ(e.ideRespInf.telefone, QStringLiteral("11999998888"));
    }
}

TEST_P(ApuracaoTest, R4099ClosesOrReopensAsAsked)
{
    transmissor().configurarTransmissor(db(), ap);
    const qint64 f = edb().inserirEvento(ap, QStringLiteral("R4099"));
    for (int fechamento : {0, 1}) {
        transmissor().limparTransmissor();
        TEvento4099(db(), ap).carregarDados(f, fechamento);
        const xml::EvtFech &e = transmissor().Eventos().ReinfEventos.R4099[0].evtFech;
        // Argument 0 produces a closing and 1 produces a reopening, with the same period either
        // way.
        EXPECT_EQ(e.infoFech.fechRet, fechamento == 0 ? xml::tfrFechamento : xml::tfrReabertura);
        EXPECT_EQ(e.ideEvento.perApur, QStringLiteral("2024-01"));
        // Signing is not wrapped in an expectation, so any exception it throws fails the test.
        transmissor().componente().AssinarEventos();
    }
}

TEST_P(ApuracaoTest, PossuiFechamentoAutorizadoIgnoresAnExcludedClosing)
{
    TReinfApuracao a(db(), ap);
    EXPECT_FALSE(a.PossuiFechamentoAutrorizado());
    const qint64 f = edb().inserirEvento(ap, QStringLiteral("R2099"), QStringLiteral("A"));
    EXPECT_TRUE(a.PossuiFechamentoAutrorizado());
    // The R-9000 refers to the closing by its id, which makes the closing count as excluded.
    edb().inserirEvento(ap, QStringLiteral("R9000"), QStringLiteral("A"), f);
    EXPECT_FALSE(a.PossuiFechamentoAutrorizado());
}

// Runs every ApuracaoTest case once per backend.
REINF_INSTANTIATE_BACKENDS(ApuracaoTest);

} // namespace
} // namespace reinf::engine::test
