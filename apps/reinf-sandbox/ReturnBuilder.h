// The documents the sandbox answers with: the lot return (retornoLoteEventosAssincrono) and the
// per-event returns R-9001 (evtTotal) and R-9005 (evtRet), element order as their XSDs demand.
#pragma once

#include "EventRules.h"
#include "Ocorrencias.h"

#include <string>
#include <vector>

namespace reinf::sandbox {

struct Contribuinte8 {
    int tpInsc = 1;
    std::string nrInsc = "00000000";   // the return XSD needs one even when the lot was unreadable
};

namespace retorno {

inline constexpr const char *kVersaoAplicativo = "reinf-sandbox 1.0";

// Reception or consult status only (cdResposta 1/7/8/9/99), with optional occurrences.
std::string status(const Contribuinte8 &c, int cdResposta, const std::string &descResposta,
                   const std::vector<Ocorrencia> &ocorrencias = {});

// Reception accepted (cdResposta 1, HTTP 201).
std::string recebido(const Contribuinte8 &c, const std::string &protocolo, const std::string &dhRecepcao);

struct EventoRetornado {
    std::string id;
    std::string documento;   // signed R-9001/R-9005 without XML declaration
    bool duplicado = false;
};

// Consult of a lot: cdResposta 1 (no events yet), 2 or 3 (with events).
std::string consulta(const Contribuinte8 &c, int cdResposta, const std::string &descResposta,
                     const std::string &protocolo, const std::string &dhRecepcao,
                     const std::vector<EventoRetornado> &eventos);

// The unsigned R-9001 or R-9005 of one processed event; `idRetorno` is the return's own id.
std::string eventoRetorno(const ResultadoEvento &r, const ContextoLote &lote, const std::string &idRetorno,
                          const std::string &dhProcess);

// Id of a return document: "ID" + tpInsc + inscription padded to 14 + timestamp + 5-digit sequence.
std::string idRetorno(int tpInsc, const std::string &nrInsc, int64_t agoraMs, uint64_t seq);

} // namespace retorno
} // namespace reinf::sandbox
