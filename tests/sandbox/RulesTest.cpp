// The rule subset, one small story per rule: each step sends one signed event and names the
// outcome it must get (accepted, or the occurrence code).
#include "SandboxTestKit.h"

#include "SandboxState.h"
#include "support/TestEnv.h"

#include <cstdio>
#include <functional>

using namespace reinf::sandbox;
using namespace reinf::sandbox::test;

namespace {

// SetUp starts the sandbox before each test, so each story begins from the sandbox's initial
// state.
class Regras : public SandboxFixture {
protected:
    void SetUp() override { iniciar(); }

    // Sends and checks: "" = accepted, else the first occurrence code.
    RetornoEvento passo(const std::string &evento, const std::string &esperado)
    {
        // One signed event, sent alone in its lot; enviarUm returns that event's result.
        RetornoEvento r = enviarUm(assinar(evento));
        if (esperado.empty()) {
            // Shows the first code when an event meant to pass is refused.
            EXPECT_EQ(r.cdRetorno, 0) << (r.codigos.empty() ? std::string() : r.codigos.front());
            EXPECT_FALSE(r.recibo.empty());
        } else {
            EXPECT_EQ(r.cdRetorno, 1);
            EXPECT_FALSE(r.codigos.empty());
            // EXPECT does not stop the test, so this guard keeps front() away from an empty list.
            if (!r.codigos.empty()) {
                EXPECT_EQ(r.codigos.front(), esperado);
            }
        }
        // Returned so a story can reuse the receipt later.
        return r;
    }
};

} // namespace

TEST_F(Regras, PeriodicEventWithoutR1000IsRefused)
{
    // No R-1000 has been sent yet.
    passo(r2010("2024-04"), "MS1010");
    passo(r1000Inclusao("2024-05"), "");
    passo(r2010("2024-04"), "MS1010");   // R-1000 valid only from May
    passo(r2010("2024-05"), "");
}

TEST_F(Regras, R1000InclusionOnceAndAlterationOfExistingOnly)
{
    // An alteration with nothing to alter gets MS1012.
    passo(r1000Alteracao("2024-01", "99"), "MS1012");
    passo(r1000Inclusao("2024-01"), "");
    // A second inclusion of the same R-1000 gets MS1011.
    passo(r1000Inclusao("2024-01"), "MS1011");
    passo(r1000Alteracao("2024-01", "03"), "");
}

TEST_F(Regras, DuplicateR2010IsRefusedUnlessRectifiedWithTheReceipt)
{
    passo(r1000Inclusao(), "");
    const RetornoEvento original = passo(r2010("2024-04"), "");
    // Same period and provider as the accepted event: the key is taken, so MS1030.
    passo(r2010("2024-04"), "MS1030");
    // A rectification citing a receipt the sandbox never issued gets MS1031.
    passo(r2010("2024-04", "11222333000181", "999-02-2010-2404-12345"), "MS1031");
    const RetornoEvento retif = passo(r2010("2024-04", "11222333000181", original.recibo), "");
    passo(r2010("2024-04", "11222333000181", original.recibo), "MS1031");   // no longer the active one
    passo(r2010("2024-04", "99888777000100"), "");                            // another provider
    // The original receipt was replaced by the rectification, so excluding it gets MS1051, the
    // code an already excluded receipt also gets in the exclusion story.
    passo(r9000("R-2010", original.recibo, "2024-04"), "MS1051");
    passo(r9000("R-2010", retif.recibo, "2024-04"), "");
}

TEST_F(Regras, ClosedPeriodRefusesEventsUntilReopened)
{
    passo(r1000Inclusao(), "");
    const RetornoEvento r2010a = passo(r2010("2024-04"), "");
    // An R-2098 on a period that is not closed gets MS1042.
    passo(r2098("2024-04"), "MS1042");
    passo(r2099("2024-04"), "");
    // Closing the same period twice gets MS1041.
    passo(r2099("2024-04"), "MS1041");
    // A closed period refuses new events with MS1040, exclusions included.
    passo(r2010("2024-04", "99888777000100"), "MS1040");
    passo(r9000("R-2010", r2010a.recibo, "2024-04"), "MS1040");
    passo(r2010("2024-05", "99888777000100"), "");          // another period is open
    // The R-2098 reopens the period, so the R-2010 that follows is accepted.
    passo(r2098("2024-04"), "");
    passo(r2010("2024-04", "99888777000100"), "");
}

TEST_F(Regras, ExclusionNeedsAReceiptOfTheContributorAndFreesTheKey)
{
    passo(r1000Inclusao(), "");
    // A receipt the sandbox never issued gets MS1050.
    passo(r9000("R-2010", "123-02-2010-2404-55555", "2024-04"), "MS1050");
    const RetornoEvento ev = passo(r2010("2024-04"), "");
    // The receipt exists but belongs to an R-2010, not an R-2020, so MS1052.
    passo(r9000("R-2020", ev.recibo, "2024-04"), "MS1052");
    // The right event in the wrong period gets MS1054.
    passo(r9000("R-2010", ev.recibo, "2024-05"), "MS1054");
    passo(r9000("R-2010", ev.recibo, "2024-04"), "");
    // Excluding the same receipt twice gets MS1051.
    passo(r9000("R-2010", ev.recibo, "2024-04"), "MS1051");
    passo(r2010("2024-04"), "");   // the key is free again
}

TEST_F(Regras, ProcessCitedByPeriodicEventNeedsItsR1070)
{
    passo(r1000Inclusao(), "");
    // The process number is cited before any R-1070 registers it.
    passo(r2010("2024-04", "11222333000181", {}, "12345678901234567"), "MS1020");
    passo(r1070Inclusao("12345678901234567"), "");
    // A second R-1070 inclusion for the same process gets MS1021.
    passo(r1070Inclusao("12345678901234567"), "MS1021");
    passo(r2010("2024-04", "11222333000181", {}, "12345678901234567"), "");
}

// A lot's events are processed in the order the lot carries them: an R-2010 citing a process
// after the process's R-1070 in the same lot is accepted; placed before it, it is refused.
TEST_F(Regras, ALotIsProcessedInTheOrderOfItsEvents)
{
    const std::string proc = "12345678901234567";
    const struct {
        const char *caso;
        bool processoPrimeiro;
        const char *esperado2010;   // "" accepted, else its first code
    } casos[] = {
        {"R-1070 then the R-2010 that cites it", true, ""},
        {"the R-2010 before the R-1070 it cites", false, "MS1020"},
    };
    int mes = 4;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // Resets the sandbox so the second case's R-1000 and R-1070 are not refused as repeated
        // inclusions.
        servidor->reiniciarEstado();
        const std::string contribuinte = assinar(r1000Inclusao());
        const std::string processo = assinar(r1070Inclusao(proc));
        // mes++ gives each case its own period.
        const std::string servico = assinar(r2010("2024-0" + std::to_string(mes++), "11222333000181", {}, proc));
        const RetornoLote l = enviarEProcessar(c.processoPrimeiro
                                                   ? std::vector<std::string>{contribuinte, processo, servico}
                                                   : std::vector<std::string>{contribuinte, servico, processo});
        ASSERT_EQ(l.eventos.size(), 3u);
        for (const RetornoEvento &e : l.eventos) {
            // A non-empty esperado2010 marks the R-2010 as the refused event. Every other event
            // must be accepted, including an R-1070 placed after it.
            if (e.id == idDe(servico) && *c.esperado2010) {
                EXPECT_EQ(e.cdRetorno, 1);
                ASSERT_FALSE(e.codigos.empty());
                EXPECT_EQ(e.codigos.front(), c.esperado2010);
            } else {
                EXPECT_EQ(e.cdRetorno, 0) << e.id << ' ' << (e.codigos.empty() ? std::string() : e.codigos.front());
            }
        }
    }
}

// A periodic event may cite only a suspension code that the process's R-1070 holds; an
// alteration replaces the process's list.
TEST_F(Regras, SuspensionCodeCitedNeedsTheProcessR1070AndAlterationReplacesTheList)
{
    const std::string proc = "12345678901234567";
    passo(r1000Inclusao(), "");
    passo(r1070("alteracao", proc, {"1", "2"}), "MS1022");   // nothing to alter yet
    // Registers process proc with suspension code 1 only.
    passo(r1070("inclusao", proc, {"1"}), "");
    // The first case takes the period's key for provider 11222333000181, so the next cases use
    // 99888777000100, which stays free until the "no code" case is accepted. An R-4010 citing an
    // unknown process gets MS1020 even with no code given.
    const struct {
        const char *caso;
        std::string evento;   // built before sending: each has its own id
        const char *esperado;
    } passos[] = {
        {"registered code", r2010ComSuspensao("2024-04", "11222333000181", proc, "1"), ""},
        {"code not registered", r2010ComSuspensao("2024-04", "99888777000100", proc, "2"), "MS1023"},
        {"process not registered", r2010ComSuspensao("2024-04", "99888777000100", "99999999999999999", "1"), "MS1020"},
        {"no code: the process is enough", r2010ComSuspensao("2024-04", "99888777000100", proc, ""), ""},
        {"R-4010, code not registered", r4010ComSuspensao("2024-04", "12345678909", proc, "2"), "MS1023"},
        {"R-4010, process not registered", r4010ComSuspensao("2024-04", "12345678909", "99999999999999999", ""), "MS1020"},
        {"R-4010, registered code", r4010ComSuspensao("2024-04", "12345678909", proc, "1"), ""},
    };
    for (const auto &p : passos) {
        SCOPED_TRACE(p.caso);
        passo(p.evento, p.esperado);
    }
    // The message names the process and the code.
    const RetornoEvento r = enviarUm(assinar(r2010ComSuspensao("2024-05", "11222333000181", proc, "2")));
    EXPECT_NE(r.documento.find("O código de suspensão 2 não está cadastrado (R-1070) para o processo " + proc),
              std::string::npos) << r.documento;

    // The alteration carries codes 2 and 3 only: 1 is gone, 2 is now registered.
    passo(r1070("alteracao", proc, {"2", "3"}), "");
    passo(r2010ComSuspensao("2024-05", "11222333000181", proc, "1"), "MS1023");
    passo(r2010ComSuspensao("2024-05", "11222333000181", proc, "2"), "");
    // Altering a process that was never included gets MS1022, as at the start.
    passo(r1070("alteracao", "99999999999999999", {"1"}), "MS1022");
}

TEST_F(Regras, EnvironmentIdAndSignatureAreChecked)
{
    // This R-1000 variant is refused with MS1005 and registers nothing, so the plain inclusion
    // next is accepted.
    passo(r1000Inclusao("2024-01", "99", "FULANO", 1), "MS1005");
    passo(r1000Inclusao(), "");

    // A changed byte after signing.
    std::string adulterado = assinar(r2010("2024-04"));
    // Changed after assinar, keeping the same length: the signature no longer matches, so MS1002.
    adulterado.replace(adulterado.find("10000,00"), 8, "10000,01");
    RetornoEvento r = enviarUm(adulterado);
    ASSERT_FALSE(r.codigos.empty());
    EXPECT_EQ(r.codigos.front(), "MS1002");

    // An id whose inscription is not the contributor's.
    const std::string idErrado = "ID1000000876543212026121608000099999";
    // The wrong id is given to r2010 before signing, so the signature holds and the id check is
    // what fails.
    r = enviarUm(assinar(r2010("2024-04", "11222333000181", {}, {}, 2, idErrado)));
    ASSERT_FALSE(r.codigos.empty());
    EXPECT_EQ(r.codigos.front(), "MS1003");

    // Structure: a money value with a dot.
    std::string invalido = r2010("2024-04");
    // Changed before signing, so the signature is valid and the refusal comes from the structure
    // check, MS1001.
    invalido.replace(invalido.find("1100,00"), 7, "1100.00");
    r = enviarUm(assinar(invalido));
    ASSERT_FALSE(r.codigos.empty());
    EXPECT_EQ(r.codigos.front(), "MS1001");
}

TEST_F(Regras, Series4000ReturnsR9005AndClosesWithR4099)
{
    passo(r1000Inclusao(), "");
    passo(r4099("2024-04", false), "MS1043");   // nothing to close yet
    const RetornoEvento ev = passo(r4010("2024-04"), "");
    // Series 4000 events return evtRet, not the evtTotal seen in the R-1000 consult test.
    EXPECT_EQ(ev.elemento, "evtRet");
    passo(r4010("2024-04"), "MS1030");
    // Closing with false shuts the period, so a new R-4010 for it gets MS1040.
    passo(r4099("2024-04", false), "");
    passo(r4010("2024-04", "98765432100"), "MS1040");
    // The R-4099 with true lets the next R-4010 for that period through.
    passo(r4099("2024-04", true), "");
    passo(r4010("2024-04", "98765432100"), "");
}

TEST_F(Regras, SameEventSentAgainReturnsTheFirstReceiptAsDuplicate)
{
    passo(r1000Inclusao(), "");
    // Signed once, so both sends carry the same id and the same bytes.
    const std::string ev = assinar(r2010("2024-04"));
    const RetornoEvento primeiro = enviarUm(ev);
    ASSERT_EQ(primeiro.cdRetorno, 0);
    const RetornoEvento segundo = enviarUm(ev);
    // Not refused: the second send is marked as a duplicate and given the first receipt.
    EXPECT_TRUE(segundo.duplicado);
    EXPECT_EQ(segundo.recibo, primeiro.recibo);
}

TEST_F(Regras, SameEventInTwoLotsProcessedTogetherIsADuplicateNotARepeatedId)
{
    SandboxConfig c = configTeste();
    // A state file lets the test edit the stored state between two runs.
    c.arquivoEstado = (reinf::test::tempDir() + "/estado-dupl.json").toStdString();
    // Stops the server SetUp started so it can start again with the state file.
    TearDown();
    iniciar(c);
    passo(r1000Inclusao(), "");
    // Stops the server again so the file can be changed while no server holds the state.
    TearDown();

    // Two lots with the same R-2010, received before a restart: processed in one round.
    const std::string ev = assinar(r2010("2024-04"));
    // Two lots carrying the same signed R-2010 are written straight into the state, as if both had
    // been received before the restart and were still waiting.
    SandboxState st = SandboxState::carregar(c.arquivoEstado);
    for (const char *prot : {"2.202604.901", "2.202604.902"}) {
        Lote l;
        l.protocolo = prot;
        l.nrInsc = kRaiz;
        l.dhRecepcao = "2026-04-01T10:00:00";
        l.eventos.push_back({idDe(ev), ev, {}, false, false, {}, {}, {}});
        st.lotes[prot] = l;
    }
    st.salvar(c.arquivoEstado);
    iniciar(c);

    RetornoLote primeiro, segundo;
    // Polls both lots until each answers 2, at most 1000 rounds.
    for (int i = 0; i < 1000 && (primeiro.cdResposta != 2 || segundo.cdResposta != 2); ++i) {
        primeiro = consultar("2.202604.901");
        segundo = consultar("2.202604.902");
    }
    ASSERT_EQ(primeiro.eventos.size(), 1u);
    ASSERT_EQ(segundo.eventos.size(), 1u);
    EXPECT_EQ(primeiro.eventos[0].cdRetorno, 0);
    // Lot 2.202604.901 keeps the original. The other lot gets the same receipt and document,
    // marked as a duplicate rather than refused for a repeated id.
    EXPECT_FALSE(primeiro.eventos[0].duplicado);
    EXPECT_EQ(segundo.eventos[0].cdRetorno, 0) << (segundo.eventos[0].codigos.empty() ? "" : segundo.eventos[0].codigos[0]);
    EXPECT_TRUE(segundo.eventos[0].duplicado);
    EXPECT_EQ(segundo.eventos[0].recibo, primeiro.eventos[0].recibo);
    EXPECT_EQ(segundo.eventos[0].documento, primeiro.eventos[0].documento);
}

TEST_F(Regras, ValueRelationsRefuseWhatTheAuthorityRefuses)
{
    using Gerador = std::function<std::string(const std::string &)>;
    // Each Gerador builds an event for a given period; e2050 cites the process registered below.
    const Gerador e2010 = [](const std::string &p) { return r2010(p); };
    const Gerador e2050 = [](const std::string &p) { return r2050(p, "12345678901234567"); };
    const Gerador e4010 = [](const std::string &p) { return r4010Valores(p); };
    const Gerador e4020 = [](const std::string &p) { return r4020(p); };
    const Gerador e4040 = [](const std::string &p) { return r4040(p); };
    const Gerador e4080 = [](const std::string &p) { return r4080(p); };
    // casos holds references to the Geradores above, which outlive the loop.
    const struct {
        const Gerador &evento;
        const char *elemento;   // null: the template as it is
        const char *valor;
        const char *esperado;
    } casos[] = {
        {e2010, nullptr, nullptr, ""},
        {e2010, "vlrRetencao", "1100,01", "MS1060"},        // over 11% of vlrBaseRet 10000,00
        {e2010, "vlrTotalRetPrinc", "1100,01", "MS1060"},
        {e2050, nullptr, nullptr, ""},
        {e2050, "vlrCPSusp", "250,00", ""},                 // exactly 2,5% of vlrRecBruta
        {e2050, "vlrCPSusp", "250,01", "MS1061"},
        {e2050, "vlrRatSusp", "10,01", "MS1061"},
        {e2050, "vlrSenarSusp", "25,01", "MS1061"},
        {e4010, nullptr, nullptr, ""},
        {e4010, "vlrRendTrib", "2000,00", "MS1062"},        // the taxable income counted twice
        {e4010, "vlrIR", "1000,01", "MS1063"},
        {e4020, nullptr, nullptr, ""},
        {e4020, "vlrIR", "1000,01", "MS1063"},
        {e4020, "vlrAgreg", "1000,01", "MS1063"},
        {e4020, "vlrCSLL", "1000,01", "MS1063"},
        {e4020, "vlrCofins", "1000,01", "MS1063"},
        {e4020, "vlrPP", "1000,01", "MS1063"},
        {e4040, nullptr, nullptr, ""},
        {e4040, "vlrLiq", "1000,01", "MS1064"},
        {e4040, "vlrIR", "1000,01", "MS1063"},
        {e4080, nullptr, nullptr, ""},
        {e4080, "vlrIR", "1000,01", "MS1063"},
    };
    // The R-1000, then the R-1070 for the process e2050 cites.
    passo(r1000Inclusao(), "");
    passo(r1070Inclusao("12345678901234567"), "");
    int i = 0;
    for (const auto &c : casos) {
        // One period per case, so that accepted events never share a uniqueness key.
        char per[16];
        // Case i gets year 2024 + i / 12 and month i % 12 + 1, so case 13 falls in the second
        // month of the following year. per needs 7 characters plus the terminator.
        std::snprintf(per, sizeof per, "%04d-%02d", 2024 + i / 12, i % 12 + 1);
        ++i;
        SCOPED_TRACE(std::string(per) + " " + (c.elemento ? c.elemento : "modelo"));
        // comValor sets one element's value in the unsigned template. A null elemento sends the
        // template as built, the baseline that must pass.
        const std::string ev = c.elemento ? comValor(c.evento(per), c.elemento, c.valor) : c.evento(per);
        passo(ev, c.esperado);
    }
}

TEST_F(Regras, R4080OnePerEstablishmentAndPayingSource)
{
    passo(r1000Inclusao(), "");
    passo(r4080("2024-04"), "");
    // A second R-4080 for the same period and source gets MS1030; another source number is free.
    passo(r4080("2024-04"), "MS1030");
    passo(r4080("2024-04", "99888777000100"), "");
}

TEST_F(Regras, RemoverContribuinteWipesTheContributorInRestrictedProduction)
{
    // No R-1000 exists yet, so there is nothing to remove: MS1090.
    passo(r1000Inclusao("2024-05", "00", "RemoverContribuinte"), "MS1090");   // nothing to remove
    passo(r1000Inclusao(), "");
    passo(r2010("2024-04"), "");
    // The removal is itself an R-1000 inclusion, accepted with "Sucesso."
    const RetornoEvento r = enviarUm(assinar(r1000Inclusao("2024-05", "00", "RemoverContribuinte")));
    EXPECT_EQ(r.cdRetorno, 0);
    EXPECT_NE(r.documento.find("<descRetorno>Sucesso.</descRetorno>"), std::string::npos);
    // The contributor is gone: periodic events are refused as if no R-1000 existed, and a new
    // inclusion is accepted instead of getting MS1011.
    passo(r2010("2024-04"), "MS1010");
    passo(r1000Inclusao(), "");
}

TEST_F(Regras, EventsOfOneLotAreProcessedInOrder)
{
    // R-1000 first in the lot, then the R-2010 that depends on it, then the closing.
    const RetornoLote l = enviarEProcessar({assinar(r1000Inclusao()), assinar(r2010("2024-04")), assinar(r2099("2024-04"))});
    // All three events are accepted, so the lot answers 2.
    EXPECT_EQ(l.cdResposta, 2);
    ASSERT_EQ(l.eventos.size(), 3u);
    for (const auto &e : l.eventos)
        EXPECT_EQ(e.cdRetorno, 0) << e.id;
    // With one refused event the lot answers 3.
    const RetornoLote l2 = enviarEProcessar({assinar(r2010("2024-04", "99888777000100")), assinar(r2010("2024-06"))});
    EXPECT_EQ(l2.cdResposta, 3);
}

TEST_F(Regras, StateSurvivesARestartWithStateFile)
{
    SandboxConfig c = configTeste();
    // The state file lets the server keep its state across the restart below.
    c.arquivoEstado = (reinf::test::tempDir() + "/estado.json").toStdString();
    TearDown();
    iniciar(c);
    passo(r1000Inclusao(), "");
    passo(r1070("inclusao", "12345678901234567", {"4"}), "");
    const RetornoEvento ev = passo(r2010("2024-04"), "");
    // The closing goes in its own lot so its protocol can be consulted after the restart.
    const Resposta rec = cliente->post("/recepcao/lotes", lote({assinar(r2099("2024-04"))}));
    const std::string protFechamento = lerRetorno(rec.corpo).protocolo;
    RetornoLote l;
    for (int i = 0; i < 1000 && l.cdResposta != 2; ++i)
        l = consultar(protFechamento);
    ASSERT_EQ(l.cdResposta, 2);

    // Stops and restarts the server with the same config; only the state file links the two runs.
    TearDown();
    iniciar(c);
    EXPECT_EQ(consultar(protFechamento).cdResposta, 2);     // lots are kept
    passo(r2010("2024-04", "99888777000100"), "MS1040");    // the closing is kept
    passo(r2098("2024-04"), "");
    passo(r2010("2024-04"), "MS1030");                       // the key of the first R-2010 is kept
    passo(r9000("R-2010", ev.recibo, "2024-04"), "");        // and its receipt
    // Code 5 was never registered; code 4 was, in the R-1070 sent before the restart.
    passo(r2010ComSuspensao("2024-05", "11222333000181", "12345678901234567", "5"), "MS1023");   // the codes too
    passo(r2010ComSuspensao("2024-05", "11222333000181", "12345678901234567", "4"), "");
}
