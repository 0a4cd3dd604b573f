// The event store: kind codes, creation, recording outcomes, deletion and the authorised check.
#include "EngineFixture.h"

#include "platform/core/Error.h"
#include "reinf/engine/TGenericReinf.h"

namespace reinf::engine::test {
namespace {

TEST(TipoEvento, CodeTextsFollowTheDeclaredKinds)
{
    // Kinds with an empty code text have no text in the module. The reverse lookup is checked only
    // for kinds that have one.
    const struct { EnumTipoEvento tipo; const char *codigo; } casos[] = {
        {teR1000, "R1000"}, {teR1050, ""},      {teR1070, "R1070"}, {teR2010, "R2010"},
        {teR2020, "R2020"}, {teR2030, ""},      {teR2040, ""},      {teR2050, "R2050"},
        {teR2055, "R2055"}, {teR2060, "R2060"}, {teR2070, ""},      {teR2098, "R2098"},
        {teR2099, "R2099"}, {teR3010, ""},      {teR4010, "R4010"}, {teR4020, "R4020"},
        {teR4040, "R4040"}, {teR4080, "R4080"}, {teR4099, "R4099"}, {teR9000, "R9000"},
    };
    for (const auto &c : casos) {
        EXPECT_EQ(TGenericReinf::tipoEventoStr(c.tipo), QString::fromLatin1(c.codigo)) << c.codigo;
        // Kinds with an empty code are skipped here: parsing their numbers raises, as
        // TextsWithoutAKindRaise shows for R1050 and R3010.
        if (*c.codigo) {
            EXPECT_EQ(TGenericReinf::tipoEvento(QString::fromLatin1(c.codigo)), c.tipo) << c.codigo;
        }
    }
}

// Parsing reads only the digits. The letter, its case, a hyphen and surrounding spaces are
// ignored, e.g. " r-9000 " gives teR9000 and "2010" gives teR2010.
TEST(TipoEvento, ReadsTheDigitsWhateverTheSpelling)
{
    const struct { const char *texto; EnumTipoEvento tipo; } casos[] = {
        {"R2060", teR2060}, {"R-4099", teR4099}, {"2010", teR2010}, {" r-9000 ", teR9000},
    };
    for (const auto &c : casos)
        EXPECT_EQ(TGenericReinf::tipoEvento(QString::fromLatin1(c.texto)), c.tipo) << c.texto;
}

TEST(TipoEvento, TextsWithoutAKindRaise)
{
    // Texts with no digits raise an Error with one fixed message.
    for (const char *texto : {"R", "", "R-"}) {
        try {
            TGenericReinf::tipoEvento(QString::fromLatin1(texto));
            // Reached only if tipoEvento did not throw.
            ADD_FAILURE() << texto;
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Não foi possivel converter o texto do tipo de evento"));
        }
    }
    // Numbers that name no event of the module (R-1050 has no code text).
    EXPECT_THROW(TGenericReinf::tipoEvento(QStringLiteral("R1050")), Error);
    EXPECT_THROW(TGenericReinf::tipoEvento(QStringLiteral("R3010")), Error);
}

// No extra state: each test makes its own assessment. The class exists so
// REINF_INSTANTIATE_BACKENDS can run the tests per backend.
class GenericReinfTest : public EngineTest {};

TEST_P(GenericReinfTest, NovoEventoCreatesAnUnsentEvent)
{
    const qint64 ap = edb().novaApuracao(database::DemoInfo::kMatriz, QDate(2024, 1, 1));
    TGenericReinf g(db());
    const qint64 excluido = edb().inserirEvento(ap, QStringLiteral("R2010"), QStringLiteral("A"));
    // The third argument is a description, and the fourth is the referenced event's id as text.
    // Here the reference is the excluded R-2010.
    const qint64 id = g.novoEvento(ap, teR9000, QStringLiteral("exclusão"), QString::number(excluido));
    // With an empty reference, the stored reference is null, which edb() reports as 0.
    const qint64 semRef = g.novoEvento(ap, teR2099, {}, {});
    // Keys grow with each new event, so the later one is greater.
    EXPECT_GT(semRef, id);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.tipo, QStringLiteral("R9000"));
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
    EXPECT_EQ(e.referencia, excluido);
    EXPECT_EQ(edb().evento(semRef).referencia, 0);
    // The raw columns are checked here: situacao_evento is 'N' and referencia is null, beneath the
    // "NE" and 0 that edb() reports.
    EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_evento = :id"
                                          " and situacao_evento = 'N' and referencia is null"),
                           {{QStringLiteral("id"), semRef}}),
              1);
}

TEST_P(GenericReinfTest, AtualizarEventoKeepsWhatAnEmptyValueDoesNotReplace)
{
    const qint64 ap = edb().novaApuracao(database::DemoInfo::kMatriz, QDate(2024, 1, 1));
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R2010"));
    TGenericReinf g(db());
    const QDateTime dh(QDate(2024, 2, 3), QTime(10, 11, 12));
    // Argument order: protocol, message, transmission time, sent XML, returned XML, status,
    // receipt.
    g.atualizarEvento(id, QStringLiteral("2.202402.7"), QStringLiteral("primeira"), dh, QStringLiteral("<envio/>"),
                      QStringLiteral("<retorno/>"), QStringLiteral("P"), QStringLiteral("1-02-2010-2401-1"));

    // Second outcome: no protocol, no receipt, no XML, no date.
    g.atualizarEvento(id, {}, {}, QDateTime(), {}, {}, QStringLiteral("NE"));
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.protocolo, QStringLiteral("2.202402.7"));
    EXPECT_EQ(e.recibo, QStringLiteral("1-02-2010-2401-1"));
    EXPECT_EQ(e.mensagem, QString());
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
    EXPECT_EQ(e.xmlEnvio, QStringLiteral("<envio/>"));
    EXPECT_EQ(e.xmlRetorno, QStringLiteral("<retorno/>"));
    // An invalid QDateTime records the current date and time rather than keeping the earlier
    // stamp.
    EXPECT_EQ(e.dataTransmissao.date(), QDate::currentDate());

    // A non-empty protocol, sent XML and date replace the stored ones. An empty return XML leaves
    // the first one in place.
    g.atualizarEvento(id, QStringLiteral("2.202402.8"), QStringLiteral("m"), dh, QStringLiteral("<e2/>"), {},
                      QStringLiteral("A"));
    const LinhaEvento f = edb().evento(id);
    EXPECT_EQ(f.protocolo, QStringLiteral("2.202402.8"));
    EXPECT_EQ(f.xmlEnvio, QStringLiteral("<e2/>"));
    EXPECT_EQ(f.xmlRetorno, QStringLiteral("<retorno/>"));
    EXPECT_EQ(f.dataTransmissao, dh);

    // An authorised event stays authorised: a later refusal (a duplicate) only leaves its message.
    g.atualizarEvento(id, QStringLiteral("2.202403.9"), QStringLiteral("MS1004 - Duplicado"), QDateTime(),
                      QStringLiteral("<e3/>"), QStringLiteral("<r3/>"), QStringLiteral("NE"));
    const LinhaEvento a = edb().evento(id);
    EXPECT_EQ(a.situacaoRfb, QStringLiteral("A"));
    EXPECT_EQ(a.mensagem, QStringLiteral("MS1004 - Duplicado"));
    EXPECT_EQ(a.protocolo, QStringLiteral("2.202402.8"));
    EXPECT_EQ(a.recibo, QStringLiteral("1-02-2010-2401-1"));
    EXPECT_EQ(a.xmlEnvio, QStringLiteral("<e2/>"));
    EXPECT_EQ(a.xmlRetorno, QStringLiteral("<retorno/>"));
    EXPECT_EQ(a.dataTransmissao, dh);
}

TEST_P(GenericReinfTest, ExcluirEventoNaoEnviadoDeletesOnlyUnsentEventsOfTheKindAndAssessment)
{
    const qint64 ap = edb().novaApuracao(database::DemoInfo::kMatriz, QDate(2024, 1, 1));
    const qint64 outra = edb().novaApuracao(database::DemoInfo::kMatriz, QDate(2024, 2, 1));
    const qint64 ne = edb().inserirEvento(ap, QStringLiteral("R2050"));
    const qint64 p = edb().inserirEvento(ap, QStringLiteral("R2050"), QStringLiteral("P"));
    const qint64 outroTipo = edb().inserirEvento(ap, QStringLiteral("R2060"));
    const qint64 outraAp = edb().inserirEvento(outra, QStringLiteral("R2050"));
    // Only "NE" rows of that kind in that assessment are deleted. A "P" row, another kind and
    // another assessment all survive.
    TGenericReinf(db()).excluirEventoNaoEnviado(ap, teR2050);
    // edb().evento returns an empty kind for a row that no longer exists.
    EXPECT_TRUE(edb().evento(ne).tipo.isEmpty());
    EXPECT_FALSE(edb().evento(p).tipo.isEmpty());
    EXPECT_FALSE(edb().evento(outroTipo).tipo.isEmpty());
    EXPECT_FALSE(edb().evento(outraAp).tipo.isEmpty());
}

// eventoAutorizadoNaReceita returns the id of an authorised event of the kind that no row
// references, or 0 if there is none.
TEST_P(GenericReinfTest, EventoAutorizadoNaReceitaIgnoresExcludedAndUnauthorisedEvents)
{
    const qint64 ap = edb().novaApuracao(database::DemoInfo::kMatriz, QDate(2024, 1, 1));
    TGenericReinf g(db());
    EXPECT_EQ(g.eventoAutorizadoNaReceita(ap, teR2099), 0);
    edb().inserirEvento(ap, QStringLiteral("R2099"), QStringLiteral("P"));
    EXPECT_EQ(g.eventoAutorizadoNaReceita(ap, teR2099), 0);
    const qint64 a = edb().inserirEvento(ap, QStringLiteral("R2099"), QStringLiteral("A"));
    EXPECT_EQ(g.eventoAutorizadoNaReceita(ap, teR2099), a);
    // Any row referencing it supersedes it, even one not yet accepted.
    edb().inserirEvento(ap, QStringLiteral("R9000"), QStringLiteral("NE"), a);
    EXPECT_EQ(g.eventoAutorizadoNaReceita(ap, teR2099), 0);
    // A kind without code text matches nothing.
    EXPECT_EQ(g.eventoAutorizadoNaReceita(ap, teR2070), 0);
}

// Each TEST_P above runs once per database backend.
REINF_INSTANTIATE_BACKENDS(GenericReinfTest);

} // namespace
} // namespace reinf::engine::test
