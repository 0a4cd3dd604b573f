// Representative events of every kind the engine sends, as the event loaders fill them; the
// `completo` variants also fill the optional groups the loaders use.
#pragma once

#include "platform/reinfxml/Eventos.h"

namespace reinf::xml::amostras {

void preencher(Eventos &ev, TipoEvento tipo, bool completo, qint64 sequencial);
// The 14 kinds.
const std::vector<TipoEvento> &tiposEnviados();

} // namespace reinf::xml::amostras
