// The EFD-Reinf document kinds this component builds or reads, with their schema file, namespace
// and element names (layout 2.01.02 and lot API 1.00.00): one table, used everywhere.
#pragma once

#include <QString>
#include <optional>

namespace reinf::xml {

enum class TipoEvento {
    R1000, R1070, R2010, R2050, R2055, R2060, R2098, R2099,
    R4010, R4020, R4040, R4080, R4099, R9000,
    // returns
    R9001, R9005, R9011, R9015,
    // lot envelopes
    LoteEnvio, LoteRetorno,
};

struct InfoTipoEvento {
    TipoEvento tipo;
    const char *codigo;        // "R-2010" (lot envelopes: "")
    const char *xsd;           // path under PathSchemas
    const char *nomeNs;        // namespace name segment, e.g. "evtTomadorServicos"
    const char *elemento;      // event element under Reinf, e.g. "evtServTom"
};

const InfoTipoEvento &infoTipo(TipoEvento tipo);
// "http://www.reinf.esocial.gov.br/schemas/<nomeNs>/v2_01_02" (lots: /v1_00_00).
QString namespaceDe(TipoEvento tipo);
QString codigoDe(TipoEvento tipo);                          // "R-2010"
std::optional<TipoEvento> tipoPorCodigo(const QString &c);  // "R-2010", "R2010", "2010"
std::optional<TipoEvento> tipoPorNamespace(const QString &ns);

} // namespace reinf::xml
