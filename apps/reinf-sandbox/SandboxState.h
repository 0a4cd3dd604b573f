// What the sandbox remembers between lots: contributors (R-1000 periods, R-1070 processes),
// received events with their receipts, closed periods, and the lots with their results.
// Kept in memory; optionally written to a JSON file after each change (atomic rename).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace reinf::sandbox {

// A validity period "AAAA-MM" .. "AAAA-MM" (fim empty = open-ended).
struct Periodo {
    std::string ini;
    std::string fim;
    bool contem(const std::string &perApur) const;   // perApur "AAAA-MM"
    bool sobrepoe(const Periodo &o) const;
};

struct InfoCadastro {
    Periodo validade;
    std::string classTrib;
    std::string recibo;
};

struct Processo {
    int tpProc = 0;
    std::string nrProc;
    Periodo validade;
    std::set<std::string> codSusp;   // suspension codes of its infoSusp ("" for an entry without one)
    bool codigosConhecidos = true;   // false for a process read from a state file written before codes were kept
};

enum class SituacaoEvento { Ativo, Excluido, Retificado };

struct EventoRecebido {
    std::string id;
    std::string tipo;          // "R-2010"
    std::string recibo;        // nrRecArqBase
    std::string nrProtEntr;
    std::string perApur;       // "AAAA-MM", empty for table events
    std::string chave;         // uniqueness key of periodic events, empty when none applies
    std::string hash;          // base64 SHA-256 of the event as received
    std::string retorno;       // the signed return document (for a repeated send: evtDupl)
    std::string totais;        // its totals per revenue code (Totalizacao's serializar), for closings
    SituacaoEvento situacao = SituacaoEvento::Ativo;
};

struct Contribuinte {
    std::vector<InfoCadastro> cadastro;
    std::vector<Processo> processos;
    std::set<std::string> fechados2000;   // perApur closed by R-2099
    std::set<std::string> fechados4000;   // perApur closed by R-4099
    std::map<std::string, EventoRecebido> eventos;   // by event id
    std::map<std::string, std::string> recibos;      // receipt -> event id
    std::map<std::string, std::string> chaves;       // active uniqueness key -> event id

    bool vazio() const { return cadastro.empty() && processos.empty() && eventos.empty(); }
};

struct EventoDoLote {
    std::string id;
    std::string xml;        // the event as received; dropped once processed
    std::string retorno;    // signed R-9001/R-9005 document, set once processed
    bool aceito = false;
    bool duplicado = false; // the same event (id and content) had been received before
    std::string codigoTipo; // "R-2010", once processed
    std::string perApur;
    std::string hash;
};

struct Lote {
    std::string protocolo;
    int tpInsc = 1;
    std::string nrInsc;
    std::string dhRecepcao;
    int64_t recebidoMs = 0;   // wall clock, ms since epoch
    int64_t prontoMs = 0;     // processing may start at this time
    bool processado = false;
    bool injetarMs0008 = false;   // fault: its events are refused with MS0008 (not persisted)
    bool alterarTotal = false;    // fault: its returns carry an altered total (not persisted)
    std::vector<EventoDoLote> eventos;
};

class SandboxState {
public:
    std::map<std::string, Contribuinte> contribuintes;   // key "tpInsc:nrInsc"
    std::map<std::string, Lote> lotes;                   // by protocol
    uint64_t seqProtocolo = 0;
    uint64_t seqRecibo = 0;

    static std::string chaveContribuinte(int tpInsc, const std::string &nrInsc)
    {
        return std::to_string(tpInsc) + ":" + nrInsc;
    }

    // Drops contributors and lots; the sequences keep counting so that old numbers never return.
    void limpar();

    std::string toJson() const;
    // Throws std::runtime_error with a Portuguese message when the text is not a state file.
    static SandboxState fromJson(const std::string &json);

    // Writes to FILE.tmp, then renames over FILE, so a crash never leaves half a file.
    void salvar(const std::string &arquivo) const;
    // Missing file: empty state. Unreadable file: std::runtime_error.
    static SandboxState carregar(const std::string &arquivo);
};

} // namespace reinf::sandbox
