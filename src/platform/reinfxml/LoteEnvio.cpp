// Lot envelope. The events are pasted in as bytes, never re-serialised: a signed event that went
// through a DOM round trip may come out different (namespace placement, entities) and fail.
#include "platform/reinfxml/LoteEnvio.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "platform/reinfxml/TiposEvento.h"
#include "platform/reinfxml/XmlSupport.h"

#include <libxml/tree.h>

namespace reinf::xml {

namespace {

const char *const kNsEnvio = "http://www.reinf.esocial.gov.br/schemas/envioLoteEventosAssincrono/v1_00_00";

// Matches the four XML whitespace characters.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// toHtmlEscaped escapes &, <, > and ", so the value cannot close the Id attribute.
QByteArray escapeAttr(const QString &s)
{
    return s.toHtmlEscaped().toUtf8();   // & < > " — ids are "ID" + digits anyway
}

// Skips text and comment nodes. A null parent gives null, so calls can be chained without checks.
const xmlNode *firstElement(const xmlNode *parent)
{
    for (const xmlNode *c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

// Reads an attribute that has no namespace; an absent attribute or a null node gives a null
// QString.
QString attr(const xmlNode *n, const char *name)
{
    xmlChar *v = n ? xmlGetNoNsProp(n, BAD_CAST name) : nullptr;
    const QString s = v ? QString::fromUtf8(reinterpret_cast<const char *>(v)) : QString();
    xmlFree(v);
    return s;
}

} // namespace

// Keeps digits only. 14 digits (a CNPJ like 11.222.333/0001-44) give tpInsc 1 and the root
// 11222333. 8 digits are taken as a root already, and 11 digits as a CPF with tpInsc 2. Any other
// count throws.
IdeContribuinteLote ideContribuinteDe(const QString &idContribuinte)
{
    QString digits;
    for (QChar c : idContribuinte)
        if (c.isDigit())
            digits += c;
    IdeContribuinteLote ide;
    switch (digits.size()) {
    case 14: ide.tpInsc = 1; ide.nrInsc = digits.left(8); break;   // the CNPJ root identifies the company
    case 8: ide.tpInsc = 1; ide.nrInsc = digits; break;
    case 11: ide.tpInsc = 2; ide.nrInsc = digits; break;
    default:
        throw Error(QStringLiteral("Identificação do contribuinte inválida (\"%1\"): informe o CNPJ ou o CPF! Verifique!")
                        .arg(idContribuinte));
    }
    return ide;
}

// Strips a UTF-8 byte order mark, surrounding whitespace and one leading XML declaration, then
// requires the rest to start with the Reinf element. "<Reinf>" and "<Reinf " pass, while "<ReinfX"
// or a bare "<Reinf" throw.
QByteArray eventoSemDeclaracao(const QByteArray &xml)
{
    qsizetype b = 0;
    qsizetype e = xml.size();
    if (xml.startsWith("\xEF\xBB\xBF"))
        b = 3;
    while (b < e && isBlank(xml.at(b)))
        ++b;
    if (xml.mid(b, 5) == "<?xml") {
        const qsizetype end = xml.indexOf("?>", b);
        if (end < 0)
            throw Error(QStringLiteral("Evento assinado com declaração XML incompleta."));
        b = end + 2;
        while (b < e && isBlank(xml.at(b)))
            ++b;
    }
    while (e > b && isBlank(xml.at(e - 1)))
        --e;
    const QByteArray body = xml.mid(b, e - b);
    if (!body.startsWith("<Reinf") || body.size() < 7 || !(isBlank(body.at(6)) || body.at(6) == '>'))
        throw Error(QStringLiteral("O evento assinado não começa pelo elemento Reinf e não pode ser incluído no lote."),
                    QString::fromUtf8(body.left(80)));
    return body;
}

// Writes the envelope as text around the events' bytes. An empty list, or more than
// kMaxEventosPorLote events, throws before anything is built.
QByteArray montarLote(const IdeContribuinteLote &ide, const std::vector<EventoParaLote> &eventos)
{
    if (eventos.empty())
        throw Error(QStringLiteral("Nenhum evento assinado para enviar no lote."));
    if (eventos.size() > static_cast<size_t>(kMaxEventosPorLote))
        throw Error(QStringLiteral("Um lote pode conter no máximo %1 eventos (foram informados %2).")
                        .arg(kMaxEventosPorLote).arg(eventos.size()));

    QByteArray lote;
    // Reserves 4096 bytes per event only as a size hint; the array still grows if events are
    // larger.
    lote.reserve(512 + static_cast<qsizetype>(eventos.size()) * 4096);
    lote += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    lote += "<Reinf xmlns=\"";
    lote += kNsEnvio;
    lote += "\"><envioLoteEventos><ideContribuinte><tpInsc>";
    lote += QByteArray::number(ide.tpInsc);
    lote += "</tpInsc><nrInsc>";
    lote += ide.nrInsc.toUtf8();
    lote += "</nrInsc></ideContribuinte><eventos>";
    // Each event goes inside evento with its id as the Id attribute, which is the pairing
    // validarLote checks.
    for (const EventoParaLote &ev : eventos) {
        lote += "<evento Id=\"";
        lote += escapeAttr(ev.id);
        lote += "\">";
        lote += eventoSemDeclaracao(ev.xml);
        lote += "</evento>";
    }
    lote += "</eventos></envioLoteEventos></Reinf>";
    return lote;
}

// Parses the finished lot and validates it against the lot schema before comparing ids.
void validarLote(const QByteArray &lote, const QString &pathSchemas)
{
    const XmlDocPtr doc = parseXml(lote, QStringLiteral("lote de eventos"));
    const SchemaValidator validator(pathSchemas);
    validator.exigirValido(doc.get(), TipoEvento::LoteEnvio);

    // evento/@Id is how returns are matched to events: it must be the id of the event inside.
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    const xmlNode *eventos = nullptr;
    // Walks from the root Reinf to its first element, envioLoteEventos, whose children are
    // searched for eventos.
    for (const xmlNode *c = firstElement(firstElement(root)); c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "eventos"))
            eventos = c;
    for (const xmlNode *ev = eventos ? eventos->children : nullptr; ev; ev = ev->next) {
        if (ev->type != XML_ELEMENT_NODE)
            continue;
        const QString id = attr(ev, "Id");
        // The event's own id sits on the first element inside its Reinf root.
        const QString idEvento = attr(firstElement(firstElement(ev)), "id");
        if (id != idEvento)
            throw Error(QStringLiteral("O identificador do evento no lote (%1) difere do id do evento assinado (%2).")
                            .arg(id, idEvento));
    }
}

} // namespace reinf::xml
