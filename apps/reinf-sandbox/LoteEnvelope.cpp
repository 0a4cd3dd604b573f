// Reading of the received lot envelope.
#include "LoteEnvelope.h"

namespace reinf::sandbox {

// Parses the body, then finds envioLoteEventos under the root, its ideContribuinte and its list of
// evento elements. When the body is not well-formed, parseXml leaves its message in erroXml.
EnvelopeLote abrirEnvelope(std::string_view corpo)
{
    EnvelopeLote env;
    env.doc = parseXml(corpo, &env.erroXml);
    xmlNode *envio = child(rootElement(env.doc.get()), "envioLoteEventos");
    env.ide = child(envio, "ideContribuinte");
    env.eventos = children(child(envio, "eventos"), "evento");
    return env;
}

// An evento whose first element is not a Reinf holding an event element gets MS0006 and is
// skipped. An Id or contributor mismatch only adds an occurrence, and the event is still returned.
// Locations are 1-based: i=0 gives evento[1]. tpInsc is compared as text, so "01" differs from
// "1".
std::vector<EventoDoLote> eventosDoEnvelope(const EnvelopeLote &env, int tpInsc, const std::string &nrInsc,
                                            std::vector<Ocorrencia> &ocs)
{
    std::vector<EventoDoLote> out;
    for (size_t i = 0; i < env.eventos.size(); ++i) {
        xmlNode *raiz = firstElement(env.eventos[i]);
        xmlNode *evt = firstElement(raiz);
        const std::string local = "Reinf/envioLoteEventos/eventos/evento[" + std::to_string(i + 1) + "]";
        if (!raiz || !evt || localName(raiz) != "Reinf") {
            ocs.push_back({1, codigo::LoteSemEvento, "O elemento evento não contém um documento Reinf de evento.", local});
            continue;
        }
        const std::string idLote = attribute(env.eventos[i], "Id");
        if (attribute(evt, "id") != idLote)
            ocs.push_back({1, codigo::LoteIdEvento,
                           "O atributo Id do evento no lote (" + idLote + ") difere do id do evento (" +
                               attribute(evt, "id") + ").",
                           local + "/@Id"});
        if (textAt(evt, "ideContri/tpInsc") != std::to_string(tpInsc) || textAt(evt, "ideContri/nrInsc") != nrInsc)
            ocs.push_back({1, codigo::LoteContribuinte,
                           "O contribuinte do evento (" + textAt(evt, "ideContri/nrInsc") +
                               ") difere do contribuinte do lote (ideContribuinte " + nrInsc + ").",
                           local + "/Reinf/" + localName(evt) + "/ideContri"});
        // The Reinf subtree is serialised on its own, so each event can be processed as a separate
        // document. The other fields start empty or false.
        out.push_back({idLote, dump(env.doc.get(), raiz), {}, false, false, {}, {}, {}});
    }
    return out;
}

} // namespace reinf::sandbox
