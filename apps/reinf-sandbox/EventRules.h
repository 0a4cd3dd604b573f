// Processing of one received event, as the authority's asynchronous step does it: structure,
// signature, id, environment, then the business rules against what was received before.
#pragma once

#include "Ocorrencias.h"
#include "SandboxState.h"
#include "Totalizacao.h"
#include "XmlUtil.h"

#include "platform/reinfxml/TiposEvento.h"

#include <optional>
#include <string>
#include <vector>

namespace reinf::sandbox {

class XmlServices;

struct ContextoLote {
    std::string protocolo;
    std::string dhRecepcao;
    int64_t agoraMs = 0;      // processing time
    bool alterarTotal = false;   // fault: the first total of each return is off by 1,00
};

struct ResultadoEvento {
    std::string id;
    std::optional<xml::TipoEvento> tipo;
    std::string codigoTipo = "R-0000";   // tpEv of the return
    std::string perApur;                 // "AAAA-MM" of periodic/closing/exclusion events
    int tpInsc = 1;
    std::string nrInsc;
    bool aceito = false;
    bool duplicado = false;              // same id and content as an event received before
    std::string retornoAnterior;         // the earlier return, for a duplicate; empty while the
                                         // earlier one is processed in the same round
    std::string descRetorno;             // set for special outcomes (contributor removal)
    std::vector<Ocorrencia> ocorrencias;
    std::string recibo;                  // nrRecArqBase
    std::string nrProtEntr;
    std::string hash;
    std::optional<TotaisEvento> totais;              // an accepted periodic event's infoTotal
    std::optional<std::vector<TotaisEvento>> consolidado;   // an accepted closing: the period's events
    std::string fechRet;                             // R-4099: "0" closes, "1" reopens

    // R-9005 for the 4000 series, R-9001 for the others.
    bool retornoR9005() const;
};

// What can be checked without the state (structure, signature, id), done outside the state lock.
struct PreAnalise {
    ResultadoEvento r;
    XmlDocPtr doc;
    xmlNode *evt = nullptr;
    bool completa = false;   // every state-free check ran and passed
};

struct RegrasConfig {
    int ambiente = 2;                 // tpAmb the sandbox accepts: 1 production, 2 restricted
    bool verificarTitular = true;     // signer certificate's CNPJ root must be the contributor's
};

class EventRules {
public:
    EventRules(const RegrasConfig &cfg, const XmlServices &xml) : m_cfg(cfg), m_xml(xml) {}

    // Processes `xml` (one event document, as received) and records an accepted event in `st`.
    // The caller stores the signed return in st (EventoRecebido::retorno) afterwards.
    ResultadoEvento processar(const std::string &xml, const ContextoLote &lote, SandboxState &st) const;
    // The same in two steps: the first touches no state and may run in any thread.
    PreAnalise preanalisar(const std::string &xml) const;
    ResultadoEvento aplicar(PreAnalise &p, const ContextoLote &lote, SandboxState &st) const;

    // A rejection with one occurrence, used for injected faults (MS0008).
    static ResultadoEvento rejeitado(const std::string &xml, const Ocorrencia &o);

private:
    RegrasConfig m_cfg;
    const XmlServices &m_xml;
};

// "ID" + tpInsc + inscription left-padded to 14 + AAAAMMDDHHMMSS + 5-digit sequence.
// Empty when `id` follows that composition for this contributor, else the reason.
std::string conferirComposicaoId(const std::string &id, int tpInsc, const std::string &nrInsc);

// Number in the receipt pattern: seq-AA-EEEE-AAMM-NNNNN (AA = tpAmb, EEEE = event code,
// AAMM = period or reception month).
std::string formatarRecibo(uint64_t seq, int tpAmb, const std::string &codigoTipo, const std::string &aamm);

} // namespace reinf::sandbox
