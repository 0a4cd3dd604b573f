// R-2055 (acquisition of rural production): one event per REINF_2055 row (establishment and
// producer), assessed by the package, loaded with its acquisitions and their processes.
#pragma once

#include "reinf/engine/TEventoReinf.h"

namespace reinf::engine {

class TEvento2055 : public TEventoReinf {
public:
    TEvento2055(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.APURARPRODUCAORURAL
    void apurarEvento();
    // Sends every pending R-2055, one lot each.
    void enviar();
    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOEXCLUSAOR2055 for authorised event `pIdReinfEvento`.
    void gerarEventoExclusao(qint64 pIdReinfEvento);
    // Loads the pending event of data row `pIdReinf2055` (ID_REINF_2055) into the component.
    void carregarDados(qint64 pIdReinf2055);
};

} // namespace reinf::engine
