// Reads the lot return envelope and the per-event return documents it carries (libxml2 DOM).
#include "platform/reinfxml/LoteRetorno.h"

#include "platform/core/Error.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <memory>

namespace reinf::xml {

namespace {

using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
using BufferPtr = std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)>;

// The namespace the lot return's Reinf root must carry; a Reinf root in any other namespace makes
// lerRetornoLote throw instead of reading a retornoEvento tree.
const char *const kNsLote = "http://www.reinf.esocial.gov.br/schemas/retornoLoteEventosAssincrono/v1_00_00";

// The four return kinds, told apart by namespace and local name of the element under Reinf.
struct KindEntry {
    TipoRetornoEvento tipo;
    const char *ns;
    const char *name;
};
// Matching needs both the local name and the exact namespace URI, version included, so an evtTotal
// in a different schema version falls through to Desconhecido rather than being read with the
// wrong layout.
const KindEntry kKinds[] = {
    {TipoRetornoEvento::R9001, "http://www.reinf.esocial.gov.br/schemas/evtTotal/v2_01_02", "evtTotal"},
    {TipoRetornoEvento::R9005, "http://www.reinf.esocial.gov.br/schemas/evtRet/v2_01_02", "evtRet"},
    {TipoRetornoEvento::R9011, "http://www.reinf.esocial.gov.br/schemas/evtTotalContrib/v2_01_02", "evtTotalContrib"},
    {TipoRetornoEvento::R9015, "http://www.reinf.esocial.gov.br/schemas/evtRetCons/v2_01_02", "evtRetCons"},
};

// A null libxml2 string (absent content or attribute) becomes a null QString, so callers can pass
// lookups straight through without checking.
QString str(const xmlChar *s) { return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString(); }

// Compares the local name only; the namespace is checked separately with nsOf where it matters.
bool isNamed(const xmlNode *n, const char *name)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name);
}

QString nsOf(const xmlNode *n) { return n && n->ns ? str(n->ns->href) : QString(); }

// Skips text, comment and whitespace nodes; returns nullptr for a null parent or one with no
// element child.
const xmlNode *firstElement(const xmlNode *parent)
{
    for (const xmlNode *c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

// Null-tolerant like the other helpers, so chains such as child(child(evt, "a"), "b") yield
// nullptr instead of crashing when a level is missing.
const xmlNode *child(const xmlNode *parent, const char *name)
{
    for (const xmlNode *c = parent ? parent->children : nullptr; c; c = c->next)
        if (isNamed(c, name))
            return c;
    return nullptr;
}

std::vector<const xmlNode *> children(const xmlNode *parent, const char *name)
{
    std::vector<const xmlNode *> out;
    for (const xmlNode *c = parent ? parent->children : nullptr; c; c = c->next)
        if (isNamed(c, name))
            out.push_back(c);
    return out;
}

QString text(const xmlNode *n)
{
    if (!n)
        return {};
    // xmlNodeGetContent concatenates the text of every descendant and hands back a buffer the
    // caller must free with xmlFree.
    xmlChar *c = xmlNodeGetContent(n);
    QString s = str(c);
    xmlFree(c);
    // Trimming drops the indentation a pretty-printed return puts around values, so "  0 " reads
    // as "0".
    return s.trimmed();
}

QString text(const xmlNode *parent, const char *name) { return text(child(parent, name)); }

// Empty or non-numeric text gives the fallback: intOr("", -1) and intOr("abc", -1) both return -1.
int intOr(const QString &s, int fallback)
{
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? v : fallback;
}

QString attr(const xmlNode *n, const char *name)
{
    // Only attributes without a namespace are looked up, which is how Id, id and evtDupl appear in
    // the return.
    xmlChar *v = xmlGetNoNsProp(n, BAD_CAST name);
    QString s = str(v);
    xmlFree(v);
    return s;
}

// The element and its subtree as text. Dumped in place rather than copied into a new document:
// reconciling namespaces on a copy invents prefixed declarations (xmlns:default=…), and a return
// document declares its own namespaces anyway, so its signature keeps verifying.
QByteArray serialize(const xmlNode *n)
{
    BufferPtr buf(xmlBufferCreate(), xmlBufferFree);
    // Level 0 and format 0 add no indentation or line breaks, so the subtree's text stays as the
    // parser held it.
    xmlNodeDump(buf.get(), n->doc, const_cast<xmlNode *>(n), 0, 0);
    return QByteArray(reinterpret_cast<const char *>(xmlBufferContent(buf.get())), xmlBufferLength(buf.get()));
}

DocPtr parse(const QByteArray &xml, const QString &what)
{
    // A body of only whitespace is reported as empty instead of reaching the parser, which would
    // give a less useful error.
    int start = 0;
    while (start < xml.size() && QChar::isSpace(static_cast<unsigned char>(xml.at(start))))
        ++start;
    if (start == xml.size())
        throw Error(QStringLiteral("%1 veio vazia.").arg(what));

    ParserCtxtPtr ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctxt)
        throw Error(QStringLiteral("Memória insuficiente para ler %1.").arg(what.toLower()));
    // No network, no entity substitution, no DTD loading: the body comes from outside.
    DocPtr doc(xmlCtxtReadMemory(ctxt.get(), xml.constData(), static_cast<int>(xml.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc);
    // NOERROR and NOWARNING keep libxml2 from printing, so the message comes from the context's
    // last error instead.
    if (!doc || !ctxt->wellFormed) {
        const xmlError *e = xmlCtxtGetLastError(ctxt.get());
        const QString detail = e && e->message
            ? QStringLiteral("linha %1: %2").arg(e->line).arg(QString::fromUtf8(e->message).trimmed())
            : QString();
        // The first non-blank byte decides between "not well formed" and "not XML"; for the latter
        // the first 200 characters are shown.
        const bool looksXml = xml.at(start) == '<';
        const bool premature = e && (e->code == XML_ERR_DOCUMENT_END || e->code == XML_ERR_TAG_NOT_FINISHED
                                     || e->code == XML_ERR_GT_REQUIRED || e->code == XML_ERR_LTSLASH_REQUIRED);
        // Cut mid-document: the parser ran out of input, and the text does not end a tag.
        const bool cortado = premature && !xml.trimmed().endsWith('>');
        if (looksXml && cortado)
            throw Error(QStringLiteral("%1 está truncada: o XML termina antes do fim do documento.").arg(what), detail);
        if (looksXml)
            throw Error(QStringLiteral("%1 não é um XML bem formado.").arg(what), detail);
        throw Error(QStringLiteral("%1 não é XML.").arg(what),
                    QString::fromUtf8(xml.left(200)).simplified());
    }
    // The parse options do not forbid a DOCTYPE, so a document with either subset is refused here
    // after parsing.
    if (doc->intSubset || doc->extSubset)
        throw Error(QStringLiteral("%1 foi recusada: contém uma declaração DTD.").arg(what));
    return doc;
}

// Absent elements leave empty strings and invalid dates; only cdRetorno marks its absence, with
// -1, and a missing tpOcorr reads as 0.
void readEventReturn(const xmlNode *evt, TipoRetornoEvento tipo, RetornoEvento &out)
{
    out.tipo = tipo;
    out.Id = attr(evt, "id");
    out.perApur = text(child(evt, "ideEvento"), "perApur");

    const xmlNode *ideStatus = child(child(evt, "ideRecRetorno"), "ideStatus");
    IdeStatus &st = out.ideRecRetorno.ideStatus;
    st.cdRetorno = intOr(text(ideStatus, "cdRetorno"), -1);
    st.descRetorno = text(ideStatus, "descRetorno");
    for (const xmlNode *r : children(ideStatus, "regOcorrs")) {
        RegOcorrs o;
        o.tpOcorr = intOr(text(r, "tpOcorr"), 0);
        o.localErroAviso = text(r, "localErroAviso");
        o.codResp = text(r, "codResp");
        o.dscResp = text(r, "dscResp");
        st.regOcorrs.push_back(std::move(o));
    }

    const xmlNode *info = child(evt, "infoRecEv");
    InfoRecEv &i = out.infoRecEv;
    i.nrRecArqBase = text(info, "nrRecArqBase");
    i.nrProtEntr = text(info, "nrProtEntr");
    i.nrProtLote = text(info, "nrProtLote");
    i.dhRecepcao = lerDataHoraXsd(text(info, "dhRecepcao"));
    i.dhProcess = lerDataHoraXsd(text(info, "dhProcess"));
    i.tpEv = text(info, "tpEv");
    i.idEv = text(info, "idEv");
    i.hash = text(info, "hash");
    i.fechRet = text(info, "fechRet");
}

// `reinfRoot` is the Reinf element of a return document. Returns the kind found (Desconhecido
// when the element under Reinf is none of the four).
TipoRetornoEvento readReturnDocument(const xmlNode *reinfRoot, RetornoEvento &out, QString *ns, QString *name)
{
    // Accepts either the Reinf wrapper or the return element itself, so a retornoEvento child
    // without a Reinf wrapper is still recognised.
    const xmlNode *evt = isNamed(reinfRoot, "Reinf") ? firstElement(reinfRoot) : reinfRoot;
    // Namespace and name are reported for every document, recognised or not, so callers can
    // describe an unknown one.
    if (ns)
        *ns = nsOf(evt);
    if (name)
        *name = evt ? str(evt->name) : QString();
    for (const KindEntry &k : kKinds) {
        if (evt && xmlStrEqual(evt->name, BAD_CAST k.name) && nsOf(evt) == QLatin1String(k.ns)) {
            readEventReturn(evt, k.tipo, out);
            // The serialised XML is the wrapper when there is one, and is set only for a
            // recognised kind.
            out.XML = serialize(reinfRoot);
            return k.tipo;
        }
    }
    return TipoRetornoEvento::Desconhecido;
}

} // namespace

QDateTime lerDataHoraXsd(const QString &textIn)
{
    // yyyy-mm-ddThh:mm:ss[.f+][Z|±hh:mm]; Qt wants at most milliseconds.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})?$)"));
    const auto m = re.match(textIn.trimmed());
    if (!m.hasMatch())
        return {};
    // The fraction is padded then cut to three digits: ".5" becomes "500" and ".123456" becomes
    // "123", which QDateTime's zzz accepts.
    const QString frac = (m.captured(2) + QStringLiteral("000")).left(3);
    QDateTime dt = QDateTime::fromString(m.captured(1) + QLatin1Char('.') + frac,
                                         QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Regex-valid but impossible values, such as month 13 or hour 25, still fail here.
    if (!dt.isValid())
        return {};
    const QString zone = m.captured(3);
    // Without a zone the value keeps QDateTime's default local time.
    if (zone == QLatin1String("Z")) {
        dt.setTimeZone(QTimeZone::utc());
    } else if (!zone.isEmpty()) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        // Hours are characters 1–2 and minutes 4–5 of "±hh:mm": "-03:00" gives -1 × (3 × 3600 + 0)
        // = -10800 seconds.
        const int secs = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60);
        dt.setTimeZone(QTimeZone(secs));
    }
    return dt;
}

RetornoEvento lerRetornoEvento(const QByteArray &xml)
{
    const DocPtr doc = parse(xml, QStringLiteral("A resposta do evento"));
    RetornoEvento out;
    QString ns, name;
    // Unlike a lot event, a standalone return of unknown kind is an error, with its name and
    // namespace in the message.
    if (readReturnDocument(xmlDocGetRootElement(doc.get()), out, &ns, &name) == TipoRetornoEvento::Desconhecido)
        throw Error(QStringLiteral("Retorno de evento desconhecido: %1 (%2).").arg(name, ns));
    return out;
}

RetornoLoteLido lerRetornoLote(const QByteArray &xml)
{
    const QString what = QStringLiteral("A resposta do serviço");
    const DocPtr doc = parse(xml, what);
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    const xmlNode *ret = isNamed(root, "Reinf") && nsOf(root) == QLatin1String(kNsLote)
        ? child(root, "retornoLoteEventosAssincrono") : nullptr;
    if (!ret)
        throw Error(QStringLiteral("A resposta do serviço não é um retorno de lote da EFD-Reinf (elemento raiz %1, namespace \"%2\").")
                        .arg(root ? str(root->name) : QString(), nsOf(root)));
    const xmlNode *status = child(ret, "status");
    // The status code is the one required part; without it nothing else is read.
    if (!status || !child(status, "cdResposta"))
        throw Error(QStringLiteral("A resposta do serviço não traz o status do lote (status/cdResposta)."));

    RetornoLoteLido out;
    RetEnvioLote &lote = out.lote;
    const xmlNode *ide = child(ret, "ideContribuinte");
    lote.tpInsc = intOr(text(ide, "tpInsc"), 0);
    lote.nrInsc = text(ide, "nrInsc");

    const QString cd = text(status, "cdResposta");
    bool ok = false;
    // The response code has no fallback: a non-integer stops parsing, since the lot's meaning
    // depends on it.
    lote.Status.cdResposta = cd.toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("A resposta do serviço traz um código de resposta inválido (\"%1\").").arg(cd));
    lote.Status.descRetorno = text(status, "descResposta");
    // A missing ocorrencias element gives an empty list, because children tolerates a null parent.
    for (const xmlNode *o : children(child(status, "ocorrencias"), "ocorrencia")) {
        OcorrenciaLote oc;
        oc.Codigo = text(o, "codigo");
        oc.Descricao = text(o, "descricao");
        oc.Tipo = intOr(text(o, "tipo"), 0);
        oc.Localizacao = text(o, "localizacao");
        lote.Status.Ocorrencias.push_back(std::move(oc));
    }

    // Reception data is optional; when absent the fields keep their defaults, with an invalid
    // dhRecepcao.
    if (const xmlNode *rec = child(ret, "dadosRecepcaoLote")) {
        lote.dadosRecepcaoLote.dhRecepcao = lerDataHoraXsd(text(rec, "dhRecepcao"));
        lote.dadosRecepcaoLote.versaoAplicativoRecepcao = text(rec, "versaoAplicativoRecepcao");
        lote.dadosRecepcaoLote.protocoloEnvio = text(rec, "protocoloEnvio");
    }
    lote.versaoAplicativoProcessamentoLote =
        text(child(ret, "dadosProcessamentoLote"), "versaoAplicativoProcessamentoLote");

    for (const xmlNode *ev : children(child(ret, "retornoEventos"), "evento")) {
        EventoRetorno er;
        er.Id = attr(ev, "Id");
        const QString dupl = attr(ev, "evtDupl").trimmed();
        // Both xs:boolean spellings of true are accepted; anything else, including absence, is
        // false.
        er.evtDupl = dupl == QLatin1String("true") || dupl == QLatin1String("1");
        const xmlNode *doc2 = firstElement(child(ev, "retornoEvento"));
        if (doc2) {
            // The raw XML is kept even when the kind is unknown, for diagnostics.
            er.XML = serialize(doc2);
            RetornoEvento r;
            switch (readReturnDocument(doc2, r, &er.rootNamespace, &er.rootName)) {
            case TipoRetornoEvento::R9001: er.evtTotal = std::move(r); break;
            case TipoRetornoEvento::R9005: er.evtRet = std::move(r); break;
            case TipoRetornoEvento::R9011:
                // The consolidated copy is overwritten by each later R-9011, so with several in
                // one lot the last one is kept.
                out.r9011.evtTotalContrib = r;
                er.evtTotalContrib = std::move(r);
                break;
            case TipoRetornoEvento::R9015:
                out.r9015.evtRetCons = r;
                er.evtRetCons = std::move(r);
                break;
            default: break;
            }
        }
        // Every evento is recorded, even one without a retornoEvento, so the list matches the
        // lot's events one for one.
        lote.evento.push_back(std::move(er));
    }
    return out;
}

} // namespace reinf::xml
