// R-1070 (administrative and judicial processes): generation through the package and sending,
// one process per event with all its suspension entries.
#pragma once

#include "reinf/engine/TEventoReinf.h"

namespace reinf::engine {

class TEvento1070 : public TEventoReinf {
public:
    TEvento1070(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.APURARPROCESSOSJUDICIAIS
    void apurarEvento();
    // Sends every pending R-1070.
    void enviar();
    // Loads event `pIdEvento` (R1070 in 'NE') into the component's R-1070 collection.
    void carregarDados(qint64 pIdEvento);
};

} // namespace reinf::engine
