// The revenue-code table: the fixed codes of the 2000 series and Anexo I by nature, tribute,
// residence abroad and classification 85 for the 4000 series.
#include "database/CodigosReceita.h"

#include <gtest/gtest.h>

using namespace reinf::database;

namespace {

TEST(CodigosReceitaTest, EachKindAmountAndNatureHasItsCode)
{
    struct Caso {
        const char *tipo;
        Parcela parcela;
        qint64 natureza;
        bool exterior;
        bool classTrib85;
        const char *codigo;   // "" = the tables do not know it
        Frequencia frequencia;
    };
    const Caso casos[] = {
        {"R2010", Parcela::RetencaoPrincipal, 0, false, false, "116201", Frequencia::Mensal},
        {"R2010", Parcela::RetencaoAdicional, 0, false, false, "114106", Frequencia::Mensal},
        {"R2050", Parcela::Contribuicao, 0, false, false, "165701", Frequencia::Mensal},
        {"R2050", Parcela::Gilrat, 0, false, false, "164605", Frequencia::Mensal},
        {"R2050", Parcela::Senar, 0, false, false, "121302", Frequencia::Mensal},
        {"R2055", Parcela::Contribuicao, 0, false, false, "165601", Frequencia::Mensal},
        {"R2055", Parcela::Gilrat, 0, false, false, "164603", Frequencia::Mensal},
        {"R2055", Parcela::Senar, 0, false, false, "121306", Frequencia::Mensal},
        {"R2060", Parcela::Cprb, 0, false, false, "298501", Frequencia::Mensal},
        // R-4010: the nature's own code, not the RRA code listed beside it; abroad is daily.
        {"R4010", Parcela::IR, 10001, false, false, "56114", Frequencia::Mensal},
        {"R4010", Parcela::IR, 10001, true, false, "47304", Frequencia::Diario},
        {"R4010", Parcela::IR, 10002, false, false, "58807", Frequencia::Mensal},
        {"R4010", Parcela::CSLL, 10001, false, false, "", Frequencia::Mensal},
        // R-4020: one code per tribute; classification 85 has codes of its own.
        {"R4020", Parcela::IR, 17003, false, false, "625606", Frequencia::Mensal},
        {"R4020", Parcela::IR, 17003, false, true, "625605", Frequencia::Mensal},
        {"R4020", Parcela::Agregado, 17003, false, false, "614706", Frequencia::Mensal},
        {"R4020", Parcela::Agregado, 17099, false, false, "619006", Frequencia::Mensal},
        {"R4020", Parcela::CSLL, 17099, false, false, "622806", Frequencia::Mensal},
        {"R4020", Parcela::COFINS, 17099, false, true, "624305", Frequencia::Mensal},
        {"R4020", Parcela::PP, 17099, false, false, "623006", Frequencia::Mensal},
        // N/A in the classification-85 column applies either way.
        {"R4020", Parcela::IR, 12021, true, false, "528604", Frequencia::Decendial},
        {"R4020", Parcela::IR, 12021, true, true, "528604", Frequencia::Decendial},
        {"R4040", Parcela::IR, 19001, false, false, "206301", Frequencia::Diario},
        {"R4040", Parcela::IR, 19009, false, false, "521701", Frequencia::Diario},
        {"R4080", Parcela::IR, 20001, false, false, "804506", Frequencia::Mensal},
        {"R4080", Parcela::IR, 20010, false, false, "", Frequencia::Mensal},
        {"R4040", Parcela::IR, 17003, false, false, "", Frequencia::Mensal},
        {"R2099", Parcela::Contribuicao, 0, false, false, "", Frequencia::Mensal},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(testing::Message() << c.tipo << " " << nomeParcela(c.parcela).toStdString() << " " << c.natureza
                                        << (c.exterior ? " exterior" : "") << (c.classTrib85 ? " 85" : ""));
        const auto r = codigoReceita(QString::fromLatin1(c.tipo), c.parcela, c.natureza, c.exterior, c.classTrib85);
        if (!*c.codigo) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->codigo.toStdString(), c.codigo);
        EXPECT_EQ(r->frequencia, c.frequencia);
    }
}

// Every row of the table names its source, and every Anexo I file it names is embedded and
// gives codes.
TEST(CodigosReceitaTest, EveryRowHasASourceAndEveryAnexoIFileIsRead)
{
    for (const FonteCodigoReceita &f : fontesCodigoReceita()) {
        SCOPED_TRACE(f.tipo);
        EXPECT_TRUE(f.origem && *f.origem);
        EXPECT_NE(f.codigo == nullptr, f.anexo == nullptr) << "either a fixed code or an Anexo I file";
    }
    const struct { const char *tipo; qint64 natureza; } primeiras[] = {
        {"R4010", 10002}, {"R4020", 17003}, {"R4040", 19009}, {"R4080", 20009}};
    for (const auto &p : primeiras)
        EXPECT_TRUE(codigoReceita(QString::fromLatin1(p.tipo), Parcela::IR, p.natureza).has_value()) << p.tipo;
}

} // namespace
