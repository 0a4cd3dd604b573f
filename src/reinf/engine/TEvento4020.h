// R-4020 (payments to legal entities): assessment through the package, one event per supplier,
// loaded per income nature with one payment entry (and its withholdings) per invoice.
#pragma once

#include "reinf/engine/TEventoReinf.h"

namespace reinf::engine {

class TEvento4020 : public TEventoReinf {
public:
    TEvento4020(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.APURARCREDITOPESSOAJURIDICA
    void ApurarEvento();
    // Sends every pending R-4020, one lot per (event, supplier).
    void Enviar();
    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOEXCLUSAOR4020 for authorised event `pIdReinfEvento`.
    void gerarEventoExclusao(qint64 pIdReinfEvento);
    // Loads pending event `pIdEvento` of supplier `pCodigoFornecedor` into the component.
    void carregarDados(qint64 pCodigoFornecedor, qint64 pIdEvento);
};

} // namespace reinf::engine
