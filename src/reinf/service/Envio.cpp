// The environment's endpoints and the outcome counts of an assessment's events.
#include "reinf/service/Envio.h"

#include "platform/reinfxml/Configuracoes.h"
#include "reinf/engine/TTransmissor.h"

namespace reinf::service {

// The URLs come from the transmitter's settings through ConfigWebServices, which also gives the
// layout's tpAmb; 0 is described as production and any other value as restricted production. The
// consult URL is built for an empty protocol, so it ends in the separator that is then chopped
// off.
Destino destinoDoAmbiente(int ambiente)
{
    const engine::TTransmissor::Ajustes &aj = engine::TTransmissor::getInstance().ajustes();
    xml::ConfigWebServices ws;
    ws.Ambiente = ambiente;
    ws.URLRecepcao = aj.urlRecepcao;
    ws.URLConsulta = aj.urlConsulta;
    Destino d;
    d.ambiente = ambiente;
    d.tpAmb = ws.tpAmb();
    d.descricao = ambiente == 0 ? QStringLiteral("produção") : QStringLiteral("produção restrita");
    d.urlRecepcao = ws.urlRecepcao();
    d.urlConsulta = ws.urlConsulta(QString());
    d.urlConsulta.chop(1);   // the "/" before a protocol
    return d;
}

// Only current events count: "A" authorised, "P" processing, otherwise a non-blank message means
// refused and a blank one not sent. Example: A, NE with a message, NE blank gives 1, 1, 0 and 1.
Desfecho desfecho(const std::vector<EventoInfo> &eventos)
{
    Desfecho d;
    for (const EventoInfo &e : eventos) {
        if (!e.corrente)
            continue;
        if (e.situacaoRfb == QLatin1String("A"))
            ++d.autorizados;
        else if (e.situacaoRfb == QLatin1String("P"))
            ++d.processando;
        else if (!e.mensagem.trimmed().isEmpty())
            ++d.recusados;
        else
            ++d.naoEnviados;
    }
    return d;
}

} // namespace reinf::service
