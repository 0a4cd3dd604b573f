// Where an assessment's posts go and what came of them, as the CLI and the screens tell the
// user: the environment and endpoint before anything goes out, the counts after.
#pragma once

#include "reinf/service/ApuracaoService.h"

#include <QString>
#include <vector>

namespace reinf::service {

struct Destino {
    int ambiente = 1;        // REINF_APURACAO.AMBIENTE: 0 production, 1 restricted production
    int tpAmb = 2;           // the layout's code of the same: 1 production, 2 restricted production
    QString descricao;       // "produção" / "produção restrita"
    QString urlRecepcao;     // where lots are posted (the transmitter's settings, else the official one)
    QString urlConsulta;     // the base every lot's consult URL starts from
};
Destino destinoDoAmbiente(int ambiente);

// The current events of an assessment by outcome. A refused event is an 'NE' row with a message
// (the authority's or the local validation's); one without a message was never sent.
struct Desfecho {
    int autorizados = 0, recusados = 0, processando = 0, naoEnviados = 0;
};
Desfecho desfecho(const std::vector<EventoInfo> &eventos);

} // namespace reinf::service
