// The authority's totals per revenue code: of one periodic event (infoTotal of R-9001 and
// R-9005) and of a period's current events at closing (R-9011 and R-9015).
#pragma once

#include "platform/reinfxml/TiposEvento.h"

#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <vector>

namespace reinf::sandbox {

struct TotalReceita {
    std::string grupo;      // R-9001: "RTom", "RComl", "RAquis", "RCPRB"; R-9005: "Men", "Qui", "Dec", "Sem", "Dia"
    std::string periodo;    // the part of the month of a 4000 group other than "Men"
    std::string codigo;     // revenue code
    std::string natRend;    // 4000 series
    std::string inscricao;  // RTom: the provider's CNPJ
    int64_t base = 0;       // cents
    int64_t valor = 0;
    int64_t suspenso = 0;
};

struct TotaisEvento {
    std::string tpInscEstab, nrInscEstab;
    std::string nrInscBenef;   // R-9005: the beneficiary (R-4080: the paying source); empty for R-4040
    std::vector<TotalReceita> itens;
};

// The totals of a periodic event as received. `classTrib85`: the contributor's classification
// is 85, which selects Anexo I's rows for it.
TotaisEvento totalizar(xml::TipoEvento tipo, xmlNode *evt, bool classTrib85);

// infoTotal of an R-9001 (r9005 false) or R-9005.
void escreverInfoTotal(std::string &out, bool r9005, const TotaisEvento &t);
// infoTotalContrib of an R-9011 (r9015 false) or infoCR_CNR of an R-9015: the sums of the
// period's events by revenue code (R-9011 RTom: by provider).
void escreverConsolidado(std::string &out, bool r9015, const std::vector<TotaisEvento> &eventos,
                         const std::string &identEscritDCTF);

// One line per item, kept with the received event in the state file.
std::string serializar(const TotaisEvento &t);
TotaisEvento desserializar(const std::string &texto);

// Cents as the layouts write amounts: "1234,56".
std::string valorLeiaute(int64_t centavos);

} // namespace reinf::sandbox
