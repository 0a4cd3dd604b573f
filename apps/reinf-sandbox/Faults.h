// Faults on demand: what the next requests to reception or consult suffer, set from the command
// line (--fault) or from the admin endpoint (POST /_sandbox/faults).
//
// A fault is written as key=value pairs separated by commas or spaces, or as a JSON object with
// the same keys:
//   tipo=latencia|http500|http503|queda|sem-resposta|xml-malformado|truncado|cd99|ms0008|replay|
//        total-alterado   (reception: the returns of the lot's events carry their first total off by 1,00)
//   alvo=recepcao|consulta|ambos       (default ambos)
//   vezes=N                            (next N requests of the target; 0 or absent = until cleared)
//   ms=N                               (latencia: added delay; sem-resposta: how long to hang, default 30000)
//   pasta=DIR                          (replay: response documents, served one per request in name order)
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace reinf::sandbox {

enum class TipoFalha { Latencia, Http500, Http503, Queda, SemResposta, XmlMalformado, Truncado, Cd99, Ms0008, Replay, TotalAlterado };
enum class AlvoFalha { Recepcao, Consulta, Ambos };

struct Falha {
    TipoFalha tipo = TipoFalha::Http500;
    AlvoFalha alvo = AlvoFalha::Ambos;
    int vezes = 0;          // remaining uses; 0 = until cleared
    int ms = 0;
    std::string pasta;
    std::vector<std::string> arquivos;   // replay: files still to serve
    uint64_t usos = 0;

    bool atinge(AlvoFalha a) const { return alvo == AlvoFalha::Ambos || alvo == a; }
    std::string descricao() const;       // one line, same syntax as the input
};

// Throws std::invalid_argument with a Portuguese message on unknown keys or values.
Falha interpretarFalha(const std::string &texto);
const char *nomeTipo(TipoFalha t);
const char *nomeAlvo(AlvoFalha a);

// Active faults, oldest first. Thread-safe.
class QuadroFalhas {
public:
    void adicionar(Falha f);
    void limpar();
    std::vector<std::string> listar() const;

    // Takes the first fault that applies to `alvo` (consuming one use). Latency faults are
    // returned apart so that they can combine with another fault; a replay yields its next file.
    struct Aplicavel {
        std::optional<int> latenciaMs;
        std::optional<Falha> falha;
        std::string arquivoReplay;
    };
    Aplicavel tomar(AlvoFalha alvo);

    uint64_t aplicadas() const;

private:
    mutable std::mutex m_mutex;
    std::deque<Falha> m_falhas;
    uint64_t m_aplicadas = 0;
};

} // namespace reinf::sandbox
