// R-9000: the exclusion loaded from the excluded event's receipt, and the send loop that goes on
// after a refusal and releases the data of each accepted exclusion.
#include "EngineFixture.h"

#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"
#include "reinf/engine/TEvento1000.h"
#include "reinf/engine/TEvento9000.h"

#ifdef REINF_HAS_PACKAGE
#include "database/package/AssessmentPackage.h"
#endif

namespace reinf::engine::test {
namespace {

using D = database::DemoInfo;

// Fixture for the R-9000 tests, run once per backend through REINF_INSTANTIATE_BACKENDS. Every
// event a test inserts hangs off the one assessment that SetUp creates.
class Evento9000Test : public EngineTest {
protected:
    // Key of the head-office assessment for January 2024. Each test inserts both the excluded
    // event and the exclusions under it.
    qint64 ap = 0;
    void SetUp() override
    {
        // The base SetUp must run first: it prepares the database that edb() writes the assessment
        // into.
        EngineTest::SetUp();
        ap = edb().novaApuracao(D::kMatriz, QDate(2024, 1, 1));
    }
    void TearDown() override
    {
#ifdef REINF_HAS_PACKAGE
        package::registerAssessmentPackage();   // undo a replaced release procedure
#endif
        // The release procedure is restored before the base teardown, while the procedure registry
        // still belongs to this test.
        EngineTest::TearDown();
    }
    // An R-2010 the sandbox accepted (after the contributor's R-1000), with one item row.
    qint64 r2010Autorizado()
    {
        // The pause before the first consult is shortened to 500 ms, so the send is consulted
        // after the sandbox has processed it. The transmitter is then configured for this
        // assessment.
        TTransmissor::Ajustes a = transmissor().ajustes();
        a.aguardarConsultaRetMs = 500;
        transmissor().setAjustes(a);
        transmissor().configurarTransmissor(db(), ap);
        // The contributor's R-1000 is inserted and sent first, so that the sandbox accepts the
        // R-2010 that follows.
        edb().inserirEvento(ap, QStringLiteral("R1000"));
        TEvento1000(db(), ap).enviar();
        const qint64 id = edb().inserirEvento(ap, QStringLiteral("R2010"));
        // Clearing the component leaves only the R-2010 in the next lot.
        transmissor().limparTransmissor();
        carregarR2010Minimo(transmissor(), id);
        // A result of 0 means the send was accepted, and its receipt was stored at the immediate
        // consult.
        EXPECT_EQ(transmissor().enviarEvento(id), 0);
        // The item row is tied to the R-2010 only after it is accepted. This row is what a release
        // of the excluded R-2010 is expected to delete, and itensDoEvento counts it.
        db().execute(QStringLiteral("insert into pelix_fis.reinf_servicos_tomados (id_reinf_apuracao, id_reinf_evento,"
                                    " sequencial_item_entrada) values (:a, :e, 1)"),
                     {{QStringLiteral("a"), ap}, {QStringLiteral("e"), id}});
        return id;
    }
    // Counts the item rows still linked to the event. A released event drops from 1 to 0.
    qint64 itensDoEvento(qint64 id)
    {
        return edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_servicos_tomados where id_reinf_evento = :e"),
                            {{QStringLiteral("e"), id}});
    }
};

// The excluded event's receipt becomes nrRecEvt. When there is no receipt its protocol is used
// instead, e.g. the R4010 with protocol 2.202401.6 and an empty receipt gives nrRecEvt 2.202401.6.
TEST_P(Evento9000Test, LoadsTheReceiptOfTheExcludedEvent)
{
    transmissor().configurarTransmissor(db(), ap);
    const struct { const char *caso; const char *tipo; QString protocolo, recibo, esperado; } casos[] = {
        {"com recibo", "R2060", "2.202401.5", "1-02-2060-2401-7", "1-02-2060-2401-7"},
        {"sem recibo", "R4010", "2.202401.6", "", "2.202401.6"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // The excluded event is inserted as authorised ("A"), with no reference and with this
        // case's protocol and receipt.
        const qint64 ex = edb().inserirEvento(ap, QString::fromLatin1(c.tipo), QStringLiteral("A"), 0, c.protocolo, c.recibo);
        // The fourth argument makes the R-9000 reference the excluded event; it is still unsent
        // ("NE").
        const qint64 id = edb().inserirEvento(ap, QStringLiteral("R9000"), QStringLiteral("NE"), ex);
        // Clearing the component between cases keeps R9000[0] pointing at this case's exclusion,
        // not the previous one.
        transmissor().limparTransmissor();
        TEvento9000(db(), ap).carregarDados(id);
        const xml::EvtExclusao &e = transmissor().Eventos().ReinfEventos.R9000[0].evtExclusao;
        EXPECT_EQ(e.Sequencial, id);
        // The kind text gets a hyphen after the letter, e.g. "R2060" becomes "R-2060".
        EXPECT_EQ(e.infoExclusao.tpEvento, QString::fromLatin1(c.tipo).insert(1, u'-'));
        EXPECT_EQ(e.infoExclusao.nrRecEvt, c.esperado);
        // The period comes from the assessment's date of 1 January 2024.
        EXPECT_EQ(e.infoExclusao.perApu, QStringLiteral("2024-01"));
        EXPECT_EQ(e.ideContri.nrInsc, QStringLiteral("12345678000195"));
    }
}

// Only R-2010, R-2060 and R-4080 map to a release procedure. Table events and closing events map
// to an empty name, which means nothing is released.
TEST(Evento9000Liberacao, OnlyPeriodicAndWithholdingKindsAreReleased)
{
    const struct { EnumTipoEvento tipo; const char *procedimento; } casos[] = {
        {teR2010, "LIBERARR2010EXCLUIDO"}, {teR2060, "LIBERARR2060EXCLUIDO"}, {teR4080, "LIBERARR4080EXCLUIDO"},
        {teR1000, ""}, {teR1070, ""}, {teR2099, ""}, {teR4099, ""},
    };
    for (const auto &c : casos)
        EXPECT_EQ(TEvento9000::procedimentoLiberacao(c.tipo), QString::fromLatin1(c.procedimento)) << c.tipo;
}

TEST_P(Evento9000Test, ARefusedExclusionDoesNotStopTheNextOneWhichIsReleased)
{
    // The sandbox is bound to this assessment before anything is sent, so r2010Autorizado's sends
    // reach it.
    usarSandbox(ap);
    const qint64 r2010 = r2010Autorizado();
    ASSERT_FALSE(edb().evento(r2010).recibo.isEmpty());
    // The first exclusion names a receipt the authority never gave.
    const qint64 falso = edb().inserirEvento(ap, QStringLiteral("R2060"), QStringLiteral("A"), 0, {},
                                             QStringLiteral("9-02-2060-2401-99999"));
    // Both exclusions are inserted before the send, so a single enviar meets the refused one first
    // and the valid one second.
    const qint64 x1 = edb().inserirEvento(ap, QStringLiteral("R9000"), QStringLiteral("NE"), falso);
    const qint64 x2 = edb().inserirEvento(ap, QStringLiteral("R9000"), QStringLiteral("NE"), r2010);

    TEvento9000 ev(db(), ap);
    // One call sends every pending exclusion of the assessment. x1's refusal is written to its
    // row, and the loop still goes on to x2.
    ev.enviar();
    const LinhaEvento e1 = edb().evento(x1);
    EXPECT_EQ(e1.situacaoRfb, QStringLiteral("NE"));
    EXPECT_FALSE(e1.mensagem.isEmpty());
    const LinhaEvento e2 = edb().evento(x2);
    EXPECT_EQ(e2.situacaoRfb, QStringLiteral("A"));
    // Status ends at 0 even though x1 was refused, which matches the status of the last exclusion
    // sent.
    EXPECT_EQ(ev.Status(), 0);
#ifdef REINF_HAS_PACKAGE
    EXPECT_EQ(itensDoEvento(r2010), 0);   // LIBERARR2010EXCLUIDO freed the items
#endif
    // Accepted exclusions are never sent again.
    const std::vector<int> antes = m_esperas;
    // A second enviar on the same object must skip x2. Its protocol staying the same shows it was
    // not posted again.
    ev.enviar();
    EXPECT_EQ(edb().evento(x2).protocolo, e2.protocolo);
}

TEST_P(Evento9000Test, AFailedReleaseIsRecordedOnTheExclusion)
{
    usarSandbox(ap);
    const qint64 r2010 = r2010Autorizado();
    // The release procedure is replaced, under its full package path, by one that always throws.
    // TearDown re-registers the package to undo this.
    data::ProcedureRegistry::registerProcedure(QStringLiteral("PELIX_FIS.PKG_REINF_APURACAO.LIBERARR2010EXCLUIDO"),
                                               [](data::Database &, const data::ProcParams &) {
                                                   throw Error(QStringLiteral("Itens bloqueados por outra apuração."));
                                               });
    const qint64 x = edb().inserirEvento(ap, QStringLiteral("R9000"), QStringLiteral("NE"), r2010);
    // The release error must not escape enviar. The exclusion was already accepted by the
    // authority.
    EXPECT_NO_THROW(TEvento9000(db(), ap).enviar());
    const LinhaEvento e = edb().evento(x);
    // The exclusion stays accepted, and the release error text goes into its message instead of a
    // refusal.
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("A"));
    EXPECT_EQ(e.mensagem, QStringLiteral("Itens bloqueados por outra apuração."));
    // The item row survives, because the replaced procedure threw before deleting anything.
    EXPECT_EQ(itensDoEvento(r2010), 1);
}

TEST_P(Evento9000Test, AnExclusionAcceptedOnALaterConsultIsReleasedThen)
{
    usarSandbox(ap);
    const qint64 r2010 = r2010Autorizado();
    const qint64 x = edb().inserirEvento(ap, QStringLiteral("R9000"), QStringLiteral("NE"), r2010);
    // The immediate consult gets no answer: the exclusion is left processing.
    m_sandbox->falha("tipo=http500,alvo=consulta");
    TEvento9000 ev(db(), ap);
    ev.enviar();
    // The exclusion is left processing ("P"), and the R-2010's items stay, because release waits
    // for acceptance.
    EXPECT_EQ(edb().evento(x).situacaoRfb, QStringLiteral("P"));
    EXPECT_EQ(itensDoEvento(r2010), 1);

    // An unanswered consult changes nothing, is counted and says why.
    EXPECT_EQ(ev.consultarPendentes(), 1);
    ASSERT_FALSE(ev.falhas().isEmpty());
    EXPECT_TRUE(ev.falhas().back().contains(QStringLiteral("HTTP 500"))) << ev.falhas().back().toStdString();
    EXPECT_EQ(edb().evento(x).situacaoRfb, QStringLiteral("P"));
    EXPECT_EQ(itensDoEvento(r2010), 1);

    // Clearing the injected failures lets the next consult reach the sandbox's stored result.
    m_sandbox->servidor().falhas().limpar();
    std::vector<qint64> consultados;
    // The callback gets the id of each exclusion consulted; its two int arguments are ignored
    // here. A return of 0 means none is left pending.
    EXPECT_EQ(ev.consultarPendentes([&](qint64 id, int, int) { consultados.push_back(id); }), 0);
    EXPECT_EQ(consultados, std::vector<qint64>{x});
    EXPECT_EQ(edb().evento(x).situacaoRfb, QStringLiteral("A"));
#ifdef REINF_HAS_PACKAGE
    EXPECT_EQ(itensDoEvento(r2010), 0);   // released by the later consult
#endif
    // Nothing is left processing: a further call consults nothing.
    consultados.clear();
    // The accepted exclusion is no longer processing, so the callback is not called at all.
    EXPECT_EQ(ev.consultarPendentes([&](qint64 id, int, int) { consultados.push_back(id); }), 0);
    EXPECT_TRUE(consultados.empty());
}

// Instantiates every TEST_P above once per database backend.
REINF_INSTANTIATE_BACKENDS(Evento9000Test);

} // namespace
} // namespace reinf::engine::test
