// Results of the asynchronous lot API as plain structs: the lot return (reception and consult)
// with its per-event R-9001/R-9005/R-9011/R-9015 returns, and the parser that fills them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace reinf::xml {

// status/ocorrencias/ocorrencia of the lot return.
struct OcorrenciaLote {
    QString Codigo;
    QString Descricao;
    int Tipo = 0;             // 1 erro, 2 advertência
    QString Localizacao;
};

struct StatusLote {
    int cdStatus = -1;        // normalised code (LoteStatus.h); -1 when not read
    int cdResposta = -1;      // the code as the service sent it
    QString descRetorno;      // status/descResposta
    std::vector<OcorrenciaLote> Ocorrencias;
};

struct DadosRecepcaoLote {
    QString protocoloEnvio;
    QDateTime dhRecepcao;     // invalid when absent or unreadable
    QString versaoAplicativoRecepcao;
};

// ideRecRetorno/ideStatus/regOcorrs of an event return.
struct RegOcorrs {
    int tpOcorr = 0;
    QString localErroAviso;
    QString codResp;
    QString dscResp;
};

struct IdeStatus {
    int cdRetorno = -1;       // -1 when absent
    QString descRetorno;
    std::vector<RegOcorrs> regOcorrs;
};

struct IdeRecRetorno {
    IdeStatus ideStatus;
};

// infoRecEv: the union of the four return kinds' fields (each kind fills its own).
struct InfoRecEv {
    QString nrRecArqBase;     // the event's receipt
    QString nrProtEntr;       // R-9001, R-9011
    QString nrProtLote;       // R-9005, R-9015
    QDateTime dhRecepcao;
    QDateTime dhProcess;
    QString tpEv;             // "R-2010"
    QString idEv;             // id of the event sent
    QString hash;
    QString fechRet;          // R-9015 only
};

enum class TipoRetornoEvento { Nenhum, R9001, R9005, R9011, R9015, Desconhecido };

// One R-9001 (evtTotal), R-9005 (evtRet), R-9011 (evtTotalContrib) or R-9015 (evtRetCons).
struct RetornoEvento {
    TipoRetornoEvento tipo = TipoRetornoEvento::Nenhum;
    QString Id;               // the return's own id; empty = this part is absent
    QString perApur;
    IdeRecRetorno ideRecRetorno;
    InfoRecEv infoRecEv;
    QByteArray XML;           // the return document as received (Reinf element and below)

    bool presente() const { return !Id.isEmpty(); }
};

// retornoEventos/evento: the result of one event of the lot.
struct EventoRetorno {
    QString Id;               // evento/@Id = id of the event sent
    bool evtDupl = false;     // the receipt is of an event received earlier
    RetornoEvento evtTotal;   // R-9001
    RetornoEvento evtRet;     // R-9005
    RetornoEvento evtTotalContrib;   // R-9011 (also copied to RetConsulta_R9011)
    RetornoEvento evtRetCons;        // R-9015 (also copied to RetConsulta_R9015)
    QString rootNamespace;    // namespace and name of an unknown return, for diagnostics
    QString rootName;
    QByteArray XML;
};

struct RetEnvioLote {
    int tpInsc = 0;
    QString nrInsc;
    StatusLote Status;
    DadosRecepcaoLote dadosRecepcaoLote;
    QString versaoAplicativoProcessamentoLote;
    std::vector<EventoRetorno> evento;
};

struct RetConsultaR9011 {
    RetornoEvento evtTotalContrib;
};

struct RetConsultaR9015 {
    RetornoEvento evtRetCons;
};

// Everything one lot return carries, including the consolidated returns found among its events.
struct RetornoLoteLido {
    RetEnvioLote lote;
    RetConsultaR9011 r9011;
    RetConsultaR9015 r9015;
};

// Parses a lot return body. Throws reinf::Error (Portuguese) when the body is not XML, is
// truncated, or is not a retornoLoteEventosAssincrono document. Does not normalise the status:
// Status.cdStatus is left at -1 (see LoteStatus.h).
RetornoLoteLido lerRetornoLote(const QByteArray &xml);

// Reads one return document (Reinf/evtTotal …) on its own; used for the events of a lot.
RetornoEvento lerRetornoEvento(const QByteArray &xml);

// xs:dateTime with optional fraction and zone; invalid QDateTime when unreadable.
QDateTime lerDataHoraXsd(const QString &text);

} // namespace reinf::xml
