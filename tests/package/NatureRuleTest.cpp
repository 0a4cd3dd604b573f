// The nature-of-income completion rule, as pure functions over descriptions.
#include "database/package/NaturezaRendimento.h"

#include <gtest/gtest.h>

using namespace reinf::package;

namespace {

// The withholding tax types that every case matches against, as code and description. The nature's
// own table is passed separately.
const std::vector<TipoImposto> kRetencao = {{1, "IRRF - Imposto de Renda Retido na Fonte"},
                                            {2, "CSLL Retida na Fonte"},
                                            {3, "COFINS Retida na Fonte"},
                                            {4, "PIS/PASEP Retido na Fonte"},
                                            {5, "IVA - CSLL/COFINS/PIS-PASEP Retenção Agregada (CSRF)"},
                                            {12, "IRPJ Retido"}};

// The "IR" and "ir" cases show matching ignores case: both pick IRRF (1) and IRPJ (12). The "IR,
// CSLL" case shows results are appended without removing duplicates: 12 comes once from kRetencao
// and once more from the nature's table.
TEST(NatureRule, R4010TaxTypesInOrderOfPreference)
{
    struct Case {
        const char *tributo;
        std::vector<TipoImposto> daNatureza;
        std::vector<qint64> esperado;
    };
    const Case cases[] = {
        {"IR", {}, {1, 12}},
        {"ir", {}, {1, 12}},
        {"CSLL, COFINS, PP, Agreg", {}, {}},
        // Items without IR are dropped before matching; the nature's own table is the fallback.
        {"CSLL", {{1, "IRRF - Imposto de Renda Retido na Fonte"}, {2, "CSLL Retida na Fonte"}}, {1}},
        {"IR, CSLL", {{12, "IRPJ Retido"}}, {1, 12, 12}},
        {"", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tributo);
        EXPECT_EQ(tiposImpostoR4010(QString::fromUtf8(c.tributo), kRetencao, c.daNatureza), c.esperado);
    }
}

// At most one class is true in each case. COFINS and PIS are recognised even with an empty
// tributo. The combined "CSLL/COFINS/PIS Retenção" gets no class. A CSLL description stays csll
// even when the tributo lists Agreg.
TEST(NatureRule, R4020ClassesOfATaxType)
{
    struct Case {
        const char *descricao;
        const char *tributo;
        bool ir, agregado, csll, cofins, pis;
    };
    const Case cases[] = {
        {"IRRF - Imposto de Renda Retido na Fonte", "IR, CSLL, COFINS, PP, Agreg", true, false, false, false, false},
        {"IVA - CSLL/COFINS/PIS-PASEP Retenção Agregada (CSRF)", "IR, Agreg", false, true, false, false, false},
        {"CSLL/COFINS/PIS Retenção", "IR, CSLL", false, false, false, false, false},
        {"CSLL Retida na Fonte", "IR, CSLL, Agreg", false, false, true, false, false},
        {"COFINS Retida na Fonte", "", false, false, false, true, false},
        {"PIS/PASEP Retido na Fonte", "", false, false, false, false, true},
        {"pasep retido", "", false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.descricao);
        const ClassesR4020 k = classificarR4020(QString::fromUtf8(c.descricao), QString::fromUtf8(c.tributo));
        EXPECT_EQ(k.ir, c.ir);
        EXPECT_EQ(k.agregado, c.agregado);
        EXPECT_EQ(k.csll, c.csll);
        EXPECT_EQ(k.cofins, c.cofins);
        // The lower-case "pasep retido" case expects the PIS match to ignore case.
        EXPECT_EQ(k.pisPasep, c.pis);
    }
}

} // namespace
