// R-4010 (payments to individuals): assessment through the package, one event per supplier,
// loaded per income nature with one payment entry per invoice.
#pragma once

#include "reinf/engine/TEventoReinf.h"

namespace reinf::engine {

class TEvento4010 : public TEventoReinf {
public:
    TEvento4010(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.APURARCREDITOPESSOAFISICA
    void ApurarEvento();
    // Sends every pending R-4010, one lot per (event, supplier).
    void Enviar();
    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOEXCLUSAOR4010 for authorised event `pIdReinfEvento`.
    void gerarEventoExclusao(qint64 pIdReinfEvento);
    // Loads pending event `pIdEvento` of supplier `pCodigoFornecedor` into the component.
    void carregarDados(qint64 pCodigoFornecedor, qint64 pIdEvento);
};

} // namespace reinf::engine
