// The reading of a received lot (Reinf/envioLoteEventos): its contributor and its events.
#pragma once

#include "Ocorrencias.h"
#include "SandboxState.h"
#include "XmlUtil.h"

#include <string>
#include <string_view>
#include <vector>

namespace reinf::sandbox {

struct EnvelopeLote {
    XmlDocPtr doc;                   // null when the body is not well-formed XML
    std::string erroXml;             // libxml2's first message when doc is null
    xmlNode *ide = nullptr;          // envioLoteEventos/ideContribuinte, when present
    std::vector<xmlNode *> eventos;  // envioLoteEventos/eventos/evento
};

EnvelopeLote abrirEnvelope(std::string_view corpo);

// Each evento of a schema-valid envelope as a document of its own. Adds an occurrence for an
// evento without a Reinf event, whose Id differs from the event's, or whose contributor differs
// from the lot's (tpInsc/nrInsc of ideContribuinte).
std::vector<EventoDoLote> eventosDoEnvelope(const EnvelopeLote &env, int tpInsc, const std::string &nrInsc,
                                            std::vector<Ocorrencia> &ocs);

} // namespace reinf::sandbox
