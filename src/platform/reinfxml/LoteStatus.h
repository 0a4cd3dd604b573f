// The one table that turns the lot API's response codes (cdResposta) into the status meanings the
// transmitter was written for, per call (reception or consult).
#pragma once

#include <QString>

namespace reinf::xml {

enum class ChamadaLote { Recepcao, Consulta };

// What the component does with a wire code.
enum class DestinoStatus {
    Resultado,   // the return is a result: cdStatus = the normalised code
    Falha,       // no usable result: Enviar raises, Consultar returns false with the meaning
};

struct NormalizacaoStatus {
    ChamadaLote chamada;
    int cdResposta;          // as the service sends it
    DestinoStatus destino;
    int cdStatus;            // the transmitter's meaning: 0 processed, 2 processing, 3 with occurrences
    const char *significado; // Portuguese meaning (user texts)
};

// Returns the table entry, or nullptr for a code the lot service does not use for that call.
const NormalizacaoStatus *normalizacaoStatus(ChamadaLote chamada, int cdResposta);

// Every entry, for documentation and tests.
const NormalizacaoStatus *tabelaNormalizacaoStatus(int *count);

// The lot service's meaning of an HTTP status for a call ("Lote não encontrado …"); empty if unlisted.
QString significadoHttp(ChamadaLote chamada, long httpStatus);

} // namespace reinf::xml
