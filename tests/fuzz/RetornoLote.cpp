// The lot client's reading of the authority's answers (lot returns and event returns): any bytes
// end in a result or a reinf::Error, never in a crash, a leak or undefined behaviour.
#include "FuzzCheck.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/LoteRetorno.h"
#include "platform/reinfxml/LoteStatus.h"

#include <QByteArray>

using namespace reinf::xml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const RetornoLoteLido r = lerRetornoLote(bytes);
        FUZZ_CHECK(r.lote.Status.cdStatus == -1);   // normalising is the transmitter's job
        for (ChamadaLote chamada : {ChamadaLote::Recepcao, ChamadaLote::Consulta})
            if (const NormalizacaoStatus *n = normalizacaoStatus(chamada, r.lote.Status.cdResposta))
                FUZZ_CHECK(n->cdResposta == r.lote.Status.cdResposta);
        for (const EventoRetorno &e : r.lote.evento) {
            // Each event's return is kept as a document that reads again on its own.
            for (const RetornoEvento *ret : {&e.evtTotal, &e.evtRet, &e.evtTotalContrib, &e.evtRetCons})
                if (ret->presente())
                    FUZZ_CHECK(!ret->XML.isEmpty());
        }
    } catch (const reinf::Error &) {
    }
    try {
        lerRetornoEvento(bytes);
    } catch (const reinf::Error &) {
    }
    lerDataHoraXsd(QString::fromUtf8(bytes));
    return 0;
}
