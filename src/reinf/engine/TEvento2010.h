// R-2010 (social-security withholding on services taken): assessment through the package, one
// event per supplier and invoice company, exclusion of the assessment's authorised events.
#pragma once

#include "reinf/engine/TEventoReinf.h"

namespace reinf::engine {

class TEvento2010 : public TEventoReinf {
public:
    TEvento2010(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.APURARSERVICOSTOMADOS
    void apurarEvento();
    // Sends every pending R-2010, one lot per (supplier, invoice company).
    void enviar();
    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOEXCLUSAOR2010: one R-9000 per authorised event.
    void gerarEventoExclusao();
    // Loads the pending event of supplier `pCodigoFornecedor` at establishment `pCodigoEmpresa`
    // of assessment `pIdApuracao` into the component's R-2010 collection.
    void carregarDados(qint64 pCodigoFornecedor, qint64 pIdApuracao, qint64 pCodigoEmpresa);
    // An authorised R-2010 of the assessment that no exclusion references.
    bool EventoAutorizado();
};

} // namespace reinf::engine
