// The lot API's two calls on top of the transport: the HTTP codes and response codes of the lot
// service turned into a parsed return, a Portuguese error (reception) or a reason (consult).
#pragma once

#include "platform/reinfxml/LoteRetorno.h"
#include "platform/reinfxml/LoteTransporte.h"

namespace reinf::xml {

struct RespostaLote {
    long httpStatus = 0;
    QString retWS;          // the body when it is a lot return (else empty)
    QString retornoWS;      // the body as received
    RetornoLoteLido retorno;
};

struct RespostaConsulta : RespostaLote {
    bool ok = false;
    QString erro;           // why ok is false (Portuguese)
};

// POST of a lot. Returns the reception (normalised status 2 with the protocol, or 3 with the lot
// occurrences for a refused lot). Throws reinf::Error for every other outcome: transport failures,
// HTTP 415/495/496/500/…, unreadable bodies, response code 99 or unknown codes.
RespostaLote receberLote(TransporteHttps &transporte, const QString &url, const QByteArray &lote);

// GET of a lot's result. Never throws: failures give ok = false and the reason in `erro` (the body,
// when it was a lot return, is still parsed into `retorno`).
RespostaConsulta consultarLote(TransporteHttps &transporte, const QString &url);

// Protocol text safe to put in a URL path ("2.202405.1234567"); throws reinf::Error otherwise.
QString protocoloValidado(const QString &protocolo);

// "Código - descrição (localização)" lines of the lot occurrences, for messages.
QString textoOcorrencias(const StatusLote &status);

} // namespace reinf::xml
