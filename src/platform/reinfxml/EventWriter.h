// XML of the events for layout 2.01.02, exactly in the order and form of the official XSDs.
#pragma once

#include "platform/reinfxml/Eventos.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace reinf::xml {

struct OpcoesEscrita {
    int tpAmb = 2;                 // 1 production, 2 restricted production
    bool retirarAcentos = true;
    QDateTime agora = QDateTime::currentDateTime();   // stamps the event id
};

// An unsigned event document (UTF-8, no declaration, no formatting characters).
struct XmlEvento {
    TipoEvento tipo;
    QString id;
    QByteArray xml;
};

// Throws reinf::Error when the event cannot be written as a valid document whatever the schema
// says (e.g. more than three natures in one R-4040).
XmlEvento escreverEvento(const EvtInfoContri &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtTabProcesso &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtServTom &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtComProd &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtAqProd &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtCPRB &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtReabreEvPer &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtFechaEvPer &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtRetPF &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtRetPJ &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtBenefNId &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtRetRec &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtFech &e, const OpcoesEscrita &o);
XmlEvento escreverEvento(const EvtExclusao &e, const OpcoesEscrita &o);

// Literals of the enumerations (exposed for tests and for the engine's screens).
QString literalIndSusp(TIndSusp v);
QString literalClassTrib(TClassTrib v);

} // namespace reinf::xml
