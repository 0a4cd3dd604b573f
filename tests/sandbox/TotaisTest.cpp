// The totals the sandbox answers with: each periodic event's R-9001/R-9005 by revenue code, the
// closings' R-9011/R-9015 over the period's current events, and the fault that alters one total.
#include "SandboxTestKit.h"

#include "Faults.h"
#include "platform/reinfxml/TotaisRetorno.h"

#include <QStringList>

using namespace reinf::sandbox;
using namespace reinf::sandbox::test;

namespace {

// Each test gets a fresh in-process sandbox, and every event is judged only through its signed
// return, read back as comparable text lines.
class Totalizacao : public SandboxFixture {
protected:
    // Runs before each test with the default config (no delay), so registrations such as the
    // R-1000 are repeated in every test.
    void SetUp() override { iniciar(); }

    // The accepted return of one event, signed by the sandbox, as "code nature inscription
    // base valor suspended" lines read by the module's own reader.
    QStringList totais(const std::string &evento, std::string *elemento = nullptr)
    {
        // The event is signed with the test PFX, sent alone, and awaited until processed.
        const RetornoEvento r = enviarUm(assinar(evento));
        // Non-fatal so the lines are still read and compared; the first code printed shows why a
        // refused event failed.
        EXPECT_EQ(r.cdRetorno, 0) << (r.codigos.empty() ? std::string() : r.codigos.front());
        EXPECT_TRUE(assinaturaRetornoValida(r.documento, servidor->arquivoCa()));
        // The caller passes a pointer only when it also checks which return element answered; null
        // skips it.
        if (elemento)
            *elemento = r.elemento;
        QStringList out;
        // Parsing with the module's own reader checks that the sandbox's document and the reader
        // agree, not just the sandbox.
        const reinf::xml::TotaisRetorno t = reinf::xml::lerTotaisRetorno(QByteArray::fromStdString(r.documento));
        // Missing nature, inscription or base print as "-", so each line keeps six columns; e.g.
        // "116201 - 11222333000181 10000,00 1100,00 0,00" is code 116201, no nature, the
        // provider's CNPJ, base 10000,00, value 1100,00, nothing suspended.
        for (const auto &l : t.linhas)
            out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(l.codigoReceita, l.natRend.isEmpty() ? QStringLiteral("-") : l.natRend,
                            l.inscricao.isEmpty() ? QStringLiteral("-") : l.inscricao,
                            l.base ? l.base->toLayoutString() : QStringLiteral("-"), l.valor.toLayoutString(),
                            l.suspenso.toLayoutString());
        // Empty when the return carries no totals, as with the reopening R-4099.
        return out;
    }
};

} // namespace

TEST_F(Totalizacao, EachKindIsTotalledByRevenueCodeAndTheClosingsSumThePeriod)
{
    // The contributor must be registered before any periodic event is accepted.
    totais(r1000Inclusao());
    // R-2050 cites this administrative process, so it is registered first.
    totais(r1070Inclusao("12345678901234567"));
    struct Caso {
        const char *nome;
        std::string evento;
        const char *elemento;
        QStringList esperado;
    };
    const std::string per = "2024-04";
    const Caso casos[] = {
        {"R-2010", r2010(per), "evtTotal", {"116201 - 11222333000181 10000,00 1100,00 0,00"}},
        {"R-2050", r2050(per, "12345678901234567"), "evtTotal",
         {"165701 - - - 170,00 0,00", "164605 - - - 10,00 0,00", "121302 - - - 25,00 0,00"}},
        {"R-4010", r4010Valores(per), "evtRet", {"56114 10001 12345678909 1000,00 150,00 0,00"}},
        {"R-4020", r4020(per), "evtRet",
         {"625606 17001 11222333000181 1000,00 15,00 0,00", "614706 17001 11222333000181 1000,00 46,50 0,00",
          "622806 17001 11222333000181 1000,00 10,00 0,00", "624306 17001 11222333000181 1000,00 30,00 0,00",
          "623006 17001 11222333000181 1000,00 6,50 0,00"}},
        // Anexo I totals 19001 by day: the payment's day is its own group.
        {"R-4040", r4040(per), "evtRet", {"206301 19001 - 1000,00 350,00 0,00"}},
        {"R-4080", r4080(per), "evtRet", {"804506 20001 11222333000181 1000,00 15,00 0,00"}},
    };
    // SCOPED_TRACE tags each failure with the event kind, since all cases share one loop.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        std::string elemento;
        EXPECT_EQ(totais(c.evento, &elemento), c.esperado);
        EXPECT_EQ(elemento, c.elemento);
    }
    // A second R-4040 of the month adds to the same code in the closing.
    totais(comValor(r4040(per), "vlrIR", "100,00"));

    std::string elemento;
    // The R-2099 closing repeats the R-2010 and R-2050 lines of the period, inscription and base
    // included.
    EXPECT_EQ(totais(r2099(per), &elemento),
              (QStringList{"116201 - 11222333000181 10000,00 1100,00 0,00", "165701 - - - 170,00 0,00",
                           "164605 - - - 10,00 0,00", "121302 - - - 25,00 0,00"}));
    EXPECT_EQ(elemento, "evtTotalContrib");
    // The R-4099 closing drops inscription and base; 206301 is 450,00 because the two R-4040 of
    // the month add 350,00 and 100,00.
    EXPECT_EQ(totais(r4099(per, false), &elemento),
              (QStringList{"56114 10001 - - 150,00 0,00", "625606 17001 - - 15,00 0,00",
                           "614706 17001 - - 46,50 0,00", "622806 17001 - - 10,00 0,00",
                           "624306 17001 - - 30,00 0,00", "623006 17001 - - 6,50 0,00",
                           "804506 20001 - - 15,00 0,00", "206301 19001 - - 450,00 0,00"}));
    EXPECT_EQ(elemento, "evtRetCons");
    // Reopening answers with an R-9015 without totals.
    EXPECT_EQ(totais(r4099(per, true)), QStringList{});
}

TEST_F(Totalizacao, ExcludedAndRectifiedEventsLeaveTheClosingAndAPeriodWithoutThemHasNoTotals)
{
    totais(r1000Inclusao());
    const std::string per = "2024-05";
    // Sent directly rather than through totais because its receipt is needed to rectify it.
    const RetornoEvento original = enviarUm(assinar(r2010(per)));
    ASSERT_EQ(original.cdRetorno, 0);
    // The rectification replaces the original's totals.
    totais(comValor(r2010(per, "11222333000181", original.recibo), "vlrTotalRetPrinc", "500,00"));
    // A second provider's event, excluded below by an R-9000 that cites its receipt.
    const RetornoEvento outro = enviarUm(assinar(r2010(per, "99888777000166")));
    ASSERT_EQ(outro.cdRetorno, 0);
    totais(r9000("R-2010", outro.recibo, per));
    // Only the rectified line remains: the original's 1100,00 was replaced by 500,00 and the
    // excluded provider is gone.
    EXPECT_EQ(totais(r2099(per)), QStringList{"116201 - 11222333000181 10000,00 500,00 0,00"});

    std::string elemento;
    // A month with no events still answers with an R-2099 return, only without lines.
    EXPECT_EQ(totais(r2099("2024-06"), &elemento), QStringList{}) << "a period without movement";
    EXPECT_EQ(elemento, "evtTotalContrib");
}

TEST_F(Totalizacao, TheAlteredTotalFaultChangesTheFirstTotalOfTheEventAndOfTheClosing)
{
    totais(r1000Inclusao());
    // One reception answer has its first total altered; vezes=1 limits it to the next event.
    servidor->falhas().adicionar(interpretarFalha("tipo=total-alterado,alvo=recepcao,vezes=1"));
    const std::string per = "2024-04";
    // 1101,00 instead of the 1100,00 that r2010 yields untouched.
    EXPECT_EQ(totais(r2010(per)), QStringList{"116201 - 11222333000181 10000,00 1101,00 0,00"});
    EXPECT_EQ(totais(r2010(per, "99888777000166")), QStringList{"116201 - 99888777000166 10000,00 1100,00 0,00"})
        << "the fault was used once";
    // The closing sums what was answered, so the altered 1101,00 carries into the period's totals.
    EXPECT_EQ(totais(r2099(per)), (QStringList{"116201 - 11222333000181 10000,00 1101,00 0,00",
                                               "116201 - 99888777000166 10000,00 1100,00 0,00"}));
}
