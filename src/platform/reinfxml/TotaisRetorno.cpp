// Reader of the totals groups of the four returns; amounts are checked as the layouts write them.
#include "platform/reinfxml/TotaisRetorno.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/XmlSupport.h"

#include <QRegularExpression>

namespace reinf::xml {

namespace {

// libxml2 keeps the local name in name and the prefix apart, so namespaced and unprefixed elements
// compare the same way. A null node gives an empty name.
QString nome(const xmlNode *n) { return n ? QString::fromUtf8(reinterpret_cast<const char *>(n->name)) : QString(); }

// Direct element children only, matched by local name whatever their namespace; a null local keeps
// every element, and a null parent gives an empty list, so calls can be chained on missing nodes.
std::vector<xmlNode *> filhos(xmlNode *pai, const char *local)
{
    std::vector<xmlNode *> out;
    for (xmlNode *c = pai ? pai->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (!local || nome(c) == QLatin1String(local)))
            out.push_back(c);
    return out;
}

// First match or null; because filhos accepts a null parent, filho(filho(evt, "a"), "b") is null
// when "a" is missing.
xmlNode *filho(xmlNode *pai, const char *local)
{
    const auto v = filhos(pai, local);
    return v.empty() ? nullptr : v.front();
}

// The content of the first child element with that name, trimmed; xmlNodeGetContent joins the text
// of all its descendants. A missing element and an empty one both give an empty string.
QString texto(xmlNode *pai, const QString &local)
{
    for (xmlNode *c : filhos(pai, nullptr))
        if (nome(c) == local) {
            xmlChar *t = xmlNodeGetContent(c);
            const QString s = QString::fromUtf8(reinterpret_cast<const char *>(t)).trimmed();
            xmlFree(t);
            return s;
        }
    return {};
}

// "1234,56"; absent is empty (nullopt); anything else is an unreadable return.
std::optional<Money> valor(xmlNode *pai, const QString &local)
{
    const QString t = texto(pai, local);
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,12},[0-9]{2}$"));
    if (!re.match(t).hasMatch())
        throw Error(QStringLiteral("O valor \"%1\" de %2 não está no formato do leiaute.").arg(t, local));
    return Money::parse(QString(t).replace(u',', u'.'));
}

// A missing code element gives empty text, which fails the 4-to-6-digit pattern, so a missing code
// throws instead of being skipped.
QString codigo(xmlNode *pai, const QString &local)
{
    const QString c = texto(pai, local);
    static const QRegularExpression re(QStringLiteral("^[0-9]{4,6}$"));
    if (!re.match(c).hasMatch())
        throw Error(QStringLiteral("O código de receita \"%1\" de %2 não é válido.").arg(c, local));
    return c;
}

// infoCRTom, RComl, RAquis, RCPRB: code, value and suspended value.
void codigos2000(xmlNode *pai, const char *grupo, const QString &sufixo, const QString &inscricao,
                 std::optional<Money> base, std::vector<LinhaTotalRetorno> &out)
{
    for (xmlNode *g : filhos(pai, grupo)) {
        LinhaTotalRetorno l;
        l.inscricao = inscricao;
        l.codigoReceita = codigo(g, QStringLiteral("CR") + sufixo);
        l.valor = valor(g, QStringLiteral("vlrCR") + sufixo).value_or(Money());
        l.suspenso = valor(g, QStringLiteral("vlrCR") + sufixo + QStringLiteral("Susp")).value_or(Money());
        // RTom's base belongs to the provider; it goes with the first code only.
        l.base = base;
        base.reset();
        out.push_back(l);
    }
}

// Lines come out as every RTom first (each carrying its cnpjPrestador), then RComl, RAquis and
// RCPRB without inscription or base. value_or makes an RTom without vlrTotalBaseRet still carry a
// base of Money().
void grupos2000(xmlNode *pai, std::vector<LinhaTotalRetorno> &out)
{
    for (xmlNode *rtom : filhos(pai, "RTom"))
        codigos2000(rtom, "infoCRTom", QStringLiteral("Tom"), texto(rtom, QStringLiteral("cnpjPrestador")),
                    valor(rtom, QStringLiteral("vlrTotalBaseRet")).value_or(Money()), out);
    codigos2000(pai, "RComl", QStringLiteral("Coml"), {}, std::nullopt, out);
    codigos2000(pai, "RAquis", QStringLiteral("Aquis"), {}, std::nullopt, out);
    codigos2000(pai, "RCPRB", QStringLiteral("CPRB"), {}, std::nullopt, out);
}

// totApurMen … totApurDia of R-9005 (with base and the tribute's own group) or R-9015.
void grupos4000(xmlNode *pai, bool r9015, const QString &inscricao, std::vector<LinhaTotalRetorno> &out)
{
    for (const char *x : {"Men", "Qui", "Dec", "Sem", "Dia"}) {
        const QString s = QString::fromLatin1(x);
        for (xmlNode *g : filhos(pai, QStringLiteral("totApur%1").arg(s).toLatin1().constData())) {
            LinhaTotalRetorno l;
            l.inscricao = inscricao;
            l.codigoReceita = codigo(g, QStringLiteral("CR") + s);
            l.natRend = texto(g, QStringLiteral("natRend"));
            // When the tribute child is missing, trib is null, texto finds nothing, and both
            // amounts become Money().
            xmlNode *trib = r9015 ? g : filho(g, QStringLiteral("totApurTrib%1").arg(s).toLatin1().constData());
            if (!r9015)
                l.base = valor(g, QStringLiteral("vlrBaseCR") + s).value_or(Money());
            l.valor = valor(trib, QStringLiteral("vlrCR%1Inf").arg(s)).value_or(Money());
            l.suspenso = valor(trib, QStringLiteral("vlrCR%1SuspInf").arg(s)).value_or(Money());
            out.push_back(l);
        }
    }
}

// Maps the event element under the root to the return kind and to the short name without a hyphen.
const struct { TipoRetornoEvento tipo; const char *elemento; const char *nome; } kRetornos[] = {
    {TipoRetornoEvento::R9001, "evtTotal", "R9001"},
    {TipoRetornoEvento::R9005, "evtRet", "R9005"},
    {TipoRetornoEvento::R9011, "evtTotalContrib", "R9011"},
    {TipoRetornoEvento::R9015, "evtRetCons", "R9015"},
};

} // namespace

// Gives "R9005", not "R-9005"; a kind that is not in the table gives an empty string.
QString nomeRetorno(TipoRetornoEvento t)
{
    for (const auto &r : kRetornos)
        if (r.tipo == t)
            return QString::fromLatin1(r.nome);
    return {};
}

// The return is recognised by the first element child of the root. R-9001 and R-9005 have totals
// only when infoTotal/ideEstab exists, and temTotais is then true even when no line is found.
// R-9011 and R-9015 take temTotais from indExistInfo, but their lines are read whenever the info
// group exists.
TotaisRetorno lerTotaisRetorno(const QByteArray &xml)
{
    ensureXmlLibraries();
    XmlDocPtr doc = parseXml(xml, QStringLiteral("retorno do evento"));
    xmlNode *raiz = xmlDocGetRootElement(doc.get());
    xmlNode *evt = filhos(raiz, nullptr).empty() ? nullptr : filhos(raiz, nullptr).front();
    TotaisRetorno t;
    for (const auto &r : kRetornos)
        if (nome(evt) == QLatin1String(r.elemento))
            t.tipo = r.tipo;
    // Thrown when the event element matches none of the four rows; the message names the element
    // that was found, which is empty when the root has no element child.
    if (t.tipo == TipoRetornoEvento::Nenhum)
        throw Error(QStringLiteral("O documento (%1) não é um retorno R-9001, R-9005, R-9011 ou R-9015.").arg(nome(evt)));

    switch (t.tipo) {
    case TipoRetornoEvento::R9001:
    case TipoRetornoEvento::R9005:
        if (xmlNode *estab = filho(filho(evt, "infoTotal"), "ideEstab")) {
            t.temTotais = true;
            if (t.tipo == TipoRetornoEvento::R9001)
                grupos2000(estab, t.linhas);
            else
                grupos4000(estab, false, texto(estab, QStringLiteral("nrInscBenef")), t.linhas);
        }
        break;
    case TipoRetornoEvento::R9011:
    case TipoRetornoEvento::R9015: {
        xmlNode *info = filho(evt, t.tipo == TipoRetornoEvento::R9011 ? "infoTotalContrib" : "infoCR_CNR");
        // indExistInfo 1: there are bases or tributes; 2 and 3 say there are none.
        t.temTotais = info && texto(info, QStringLiteral("indExistInfo")) == QLatin1String("1");
        if (info && t.tipo == TipoRetornoEvento::R9011)
            grupos2000(info, t.linhas);
        else if (info)
            grupos4000(info, true, {}, t.linhas);
        break;
    }
    default:
        break;
    }
    return t;
}

} // namespace reinf::xml
