// The rule that fills an R-4010 or R-4020 row's amounts from its invoice's tax lines once the
// row has a nature of income. One rule for the assessment package and the detail form, so that a
// nature chosen by the user and a nature carried over by a new assessment give the same values.
#pragma once

#include "platform/core/Money.h"
#include "platform/data/Database.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace reinf::package {

struct TipoImposto {
    qint64 codigo = 0;
    QString descricao;
};

// R-4010: the tax types whose invoice line gives the taxable income and the income tax, in
// order of preference. First the types named by the nature's TRIBUTO list (items split at
// commas and trimmed, "Agreg" read as "IVA" and "PP" as "PIS/PASEP", an item naming every
// withholding type whose description starts with it, ignoring case, kept when the item holds
// "IR"); then the types the nature admits whose description holds "IR". Each part in code order.
std::vector<qint64> tiposImpostoR4010(const QString &tributoNatureza,
                                      const std::vector<TipoImposto> &tiposRetencao,
                                      const std::vector<TipoImposto> &tiposDaNatureza);

// R-4020: which of the five withholdings a tax type of the nature fills.
struct ClassesR4020 {
    bool ir = false;
    bool agregado = false;
    bool csll = false;
    bool cofins = false;
    bool pisPasep = false;
};
// By the type's description in upper case: IR holds "IR"; aggregate holds "IVA" or the nature's
// TRIBUTO holds "AGREG"; CSLL, COFINS; PIS/PASEP holds "PIS" or "PASEP". A combined type (CSLL
// with COFINS or PIS/PASEP) counts only as aggregate (when so classified); any other type is
// never aggregate.
ClassesR4020 classificarR4020(const QString &descricaoTipo, const QString &tributoNatureza);

// The values the rule gives one row. No nature, or no matching line: zeros.
struct ValoresR4010 {
    Money rendimentoTributavel;
    Money valorIr;
};
struct ValoresR4020 {
    Money baseIr, valorIr;
    Money baseAgregado, valorAgregado;
    Money baseCsll, valorCsll;
    Money baseCofins, valorCofins;
    Money basePisPasep, valorPisPasep;
};

// The rule applied to one row, reading the nature and the invoice on the caller's connection.
ValoresR4010 preencheImpostosR4010(data::Database &db, const QVariant &natureza, qint64 sequencialNotaEntrada);
ValoresR4020 preencheImpostosR4020(data::Database &db, const QVariant &natureza, qint64 sequencialNotaEntrada,
                                   qint64 codigoTipoImposto);

namespace detail {

// The rule of each given nature, written into the session's scratch tables REGRA_R4010
// (NATUREZA, TIPO, ORDEM) and REGRA_R4020 (NATUREZA, TIPO, F_IR, F_AGREG, F_CSLL, F_COFINS,
// F_PIS) for set-based statements.
void escreverRegraR4010(data::Database &db, const std::vector<qint64> &naturezas);
void escreverRegraR4020(data::Database &db, const std::vector<qint64> &naturezas);

} // namespace detail

} // namespace reinf::package
