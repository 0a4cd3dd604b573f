// The table of document kinds.
#include "platform/reinfxml/TiposEvento.h"

#include <iterator>

namespace reinf::xml {

namespace {
// R-4010 uses the _C file (it accepts deduction type 8 in dedSusp; same namespace as _B).
// R-9005 and R-9015 use local copies patched to compile in libxml2.
const InfoTipoEvento kTipos[] = {
    {TipoEvento::R1000, "R-1000", "v2_01_02/R-1000-evtInfoContribuinte-v2_01_02_B.xsd", "evtInfoContribuinte", "evtInfoContri"},
    {TipoEvento::R1070, "R-1070", "v2_01_02/R-1070-evtTabProcesso-v2_01_02_B.xsd", "evtTabProcesso", "evtTabProcesso"},
    {TipoEvento::R2010, "R-2010", "v2_01_02/R-2010-evtTomadorServicos-v2_01_02_B.xsd", "evtTomadorServicos", "evtServTom"},
    {TipoEvento::R2050, "R-2050", "v2_01_02/R-2050-evtInfoProdRural-v2_01_02_B.xsd", "evtInfoProdRural", "evtComProd"},
    {TipoEvento::R2055, "R-2055", "v2_01_02/R-2055-evt2055AquisicaoProdRural-v2_01_02_B.xsd", "evt2055AquisicaoProdRural", "evtAqProd"},
    {TipoEvento::R2060, "R-2060", "v2_01_02/R-2060-evtInfoCPRB-v2_01_02_B.xsd", "evtInfoCPRB", "evtCPRB"},
    {TipoEvento::R2098, "R-2098", "v2_01_02/R-2098-evtReabreEvPer-v2_01_02_B.xsd", "evtReabreEvPer", "evtReabreEvPer"},
    {TipoEvento::R2099, "R-2099", "v2_01_02/R-2099-evtFechamento-v2_01_02_B.xsd", "evtFechamento", "evtFechaEvPer"},
    {TipoEvento::R4010, "R-4010", "v2_01_02/R-4010-evt4010PagtoBeneficiarioPF-v2_01_02_C.xsd", "evt4010PagtoBeneficiarioPF", "evtRetPF"},
    {TipoEvento::R4020, "R-4020", "v2_01_02/R-4020-evt4020PagtoBeneficiarioPJ-v2_01_02_B.xsd", "evt4020PagtoBeneficiarioPJ", "evtRetPJ"},
    {TipoEvento::R4040, "R-4040", "v2_01_02/R-4040-evt4040PagtoBenefNaoIdentificado-v2_01_02_B.xsd", "evt4040PagtoBenefNaoIdentificado", "evtBenefNId"},
    {TipoEvento::R4080, "R-4080", "v2_01_02/R-4080-evt4080RetencaoRecebimento-v2_01_02_B.xsd", "evt4080RetencaoRecebimento", "evtRetRec"},
    {TipoEvento::R4099, "R-4099", "v2_01_02/R-4099-evt4099FechamentoDirf-v2_01_02_B.xsd", "evt4099FechamentoDirf", "evtFech"},
    {TipoEvento::R9000, "R-9000", "v2_01_02/R-9000-evtExclusao-v2_01_02_B.xsd", "evtExclusao", "evtExclusao"},
    {TipoEvento::R9001, "R-9001", "v2_01_02/R-9001-evtTotal-v2_01_02_B.xsd", "evtTotal", "evtTotal"},
    {TipoEvento::R9005, "R-9005", "v2_01_02/R-9005-evtRet-v2_01_02_B-patched.xsd", "evtRet", "evtRet"},
    {TipoEvento::R9011, "R-9011", "v2_01_02/R-9011-evtTotalContrib-v2_01_02_B.xsd", "evtTotalContrib", "evtTotalContrib"},
    {TipoEvento::R9015, "R-9015", "v2_01_02/R-9015-evtRetCons-v2_01_02_B-patched.xsd", "evtRetCons", "evtRetCons"},
    {TipoEvento::LoteEnvio, "", "lote/envioLoteEventosAssincrono-v1_00_00.xsd", "envioLoteEventosAssincrono", "envioLoteEventos"},
    {TipoEvento::LoteRetorno, "", "lote/retornoLoteEventosAssincrono-v1_00_00.xsd", "retornoLoteEventosAssincrono", "retornoLoteEventosAssincrono"},
};
} // namespace

// The table is indexed by the enum's value, so its rows must stay in the enum's declaration order
// with none missing: R1000 is row 0 and LoteRetorno row 19.
const InfoTipoEvento &infoTipo(TipoEvento tipo)
{
    return kTipos[static_cast<int>(tipo)];
}

QString namespaceDe(TipoEvento tipo)
{
    const bool lote = tipo == TipoEvento::LoteEnvio || tipo == TipoEvento::LoteRetorno;
    return QStringLiteral("http://www.reinf.esocial.gov.br/schemas/%1/%2")
        .arg(QString::fromLatin1(infoTipo(tipo).nomeNs),
             lote ? QStringLiteral("v1_00_00") : QStringLiteral("v2_01_02"));
}

// The lot envelopes have an empty code, so they return an empty string.
QString codigoDe(TipoEvento tipo) { return QString::fromLatin1(infoTipo(tipo).codigo); }

// Only the digits count and there must be exactly four: "R-2010", "R2010" and "2010" all give
// "2010", while "R-20100" gives nullopt. Each code is compared from its third character, which
// skips "R-". Rows with an empty code are skipped, so a lot envelope is never found by code.
std::optional<TipoEvento> tipoPorCodigo(const QString &c)
{
    QString digits;
    for (QChar ch : c)
        if (ch.isDigit())
            digits += ch;
    if (digits.size() != 4)
        return std::nullopt;
    for (const auto &t : kTipos)
        if (t.codigo[0] && QLatin1String(t.codigo + 2) == digits)
            return t.tipo;
    return std::nullopt;
}

// Exact string comparison against the namespace built for every row, so a trailing slash or
// another version gives nullopt.
std::optional<TipoEvento> tipoPorNamespace(const QString &ns)
{
    for (const auto &t : kTipos)
        if (namespaceDe(t.tipo) == ns)
            return t.tipo;
    return std::nullopt;
}

} // namespace reinf::xml
