// Compiled-schema cache, validation with structured errors, Portuguese messages.
#include "platform/reinfxml/SchemaValidator.h"

#include "platform/core/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <libxml/xmlschemas.h>
#include <map>
#include <memory>
#include <mutex>

namespace reinf::xml {

namespace {

// Shared by the cache and by each validation using it; the compiled schema is freed when its last
// owner goes.
struct CompiledSchema {
    xmlSchemaPtr schema = nullptr;
    XmlDocPtr source;   // the XSD text, for element documentation in messages
    ~CompiledSchema() { if (schema) xmlSchemaFree(schema); }
};

// Keyed by the file path as built by arquivoSchema. The mutex is held across both lookup and
// compilation, so two threads asking for the same file compile it once. Nothing in this file
// removes entries.
std::mutex g_cacheMutex;
std::map<QString, std::shared_ptr<CompiledSchema>> g_cache;

struct ValidationCollector {
    std::vector<ErroSchema> erros;
};

// Serves both schema parsing and validation contexts. It collects at most 100 errors and drops the
// rest. The node path is split at its last slash: "a/b/c" gives tag "c" and tagNivel "a/b", and a
// path without a slash is all tag with an empty level.
void structuredError(void *user, xmlErrorPtr err)
{
    auto *c = static_cast<ValidationCollector *>(user);
    if (!err || c->erros.size() >= 100)
        return;
    ErroSchema e;
    // A null libxml message becomes an empty string.
    e.original = QString::fromUtf8(err->message ? err->message : "").trimmed();
    e.linha = err->line;
    const xmlNode *node = static_cast<const xmlNode *>(err->node);
    if (node) {
        e.caminho = nodePath(node);
        const qsizetype slash = e.caminho.lastIndexOf(QLatin1Char('/'));
        e.tag = slash >= 0 ? e.caminho.mid(slash + 1) : e.caminho;
        e.tagNivel = slash >= 0 ? e.caminho.left(slash) : QString();
    }
    c->erros.push_back(std::move(e));
}

// Returns the cached schema, or compiles and caches it. Throws Error when the file is missing, or
// when parsing fails, with the parser's collected messages as detail.
std::shared_ptr<CompiledSchema> compiled(const QString &file)
{
    std::lock_guard lock(g_cacheMutex);
    auto it = g_cache.find(file);
    if (it != g_cache.end())
        return it->second;
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("Schema da EFD-Reinf não encontrado (%1)! Verifique!").arg(file));
    ensureXmlLibraries();
    // From the file, so that the relative import of xmldsig-core-schema.xsd resolves.
    const QByteArray local = QFile::encodeName(file);
    xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(local.constData());
    ValidationCollector col;
    xmlSchemaSetParserStructuredErrors(pctx, structuredError, &col);
    xmlSchemaPtr schema = xmlSchemaParse(pctx);
    // Freed whether or not parsing succeeded, before the result is checked.
    xmlSchemaFreeParserCtxt(pctx);
    if (!schema) {
        QStringList det;
        for (const auto &e : col.erros)
            det << e.original;
        throw Error(QStringLiteral("Não foi possível carregar o schema da EFD-Reinf (%1)! Verifique!").arg(file),
                    det.join(QLatin1Char('\n')));
    }
    auto c = std::make_shared<CompiledSchema>();
    c->schema = schema;
    // The XSD is read again as a plain document only for documentationOf. If that read fails,
    // source stays empty and messages simply carry no description. XML_PARSE_NONET forbids network
    // fetches, and NOBLANKS drops whitespace-only text nodes.
    c->source.reset(xmlReadFile(local.constData(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS));
    g_cache.emplace(file, c);
    return c;
}

// Requires the XML Schema namespace as well as the local name, so a same-named element in another
// namespace is not taken for a declaration.
bool isXsElement(const xmlNode *n, const char *local)
{
    return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST local) && n->ns &&
           xmlStrEqual(n->ns->href, BAD_CAST "http://www.w3.org/2001/XMLSchema");
}

// Breadth-first search for <xs:element name="..."> below `from`, through inline types only.
const xmlNode *findDeclaration(const xmlNode *from, const QByteArray &name)
{
    // Goes level by level, so the shallowest match wins. xs:complexType, xs:sequence and similar
    // wrappers are walked through, but a type referenced by a type attribute is not followed.
    std::vector<const xmlNode *> level{from};
    while (!level.empty()) {
        std::vector<const xmlNode *> next;
        for (const xmlNode *n : level) {
            for (const xmlNode *ch = n->children; ch; ch = ch->next) {
                if (ch->type != XML_ELEMENT_NODE)
                    continue;
                if (isXsElement(ch, "element")) {
                    xmlChar *nm = xmlGetProp(ch, BAD_CAST "name");
                    // A declaration without a name attribute, such as one using ref, has a null
                    // name and never matches.
                    const bool match = nm && name == reinterpret_cast<const char *>(nm);
                    xmlFree(nm);
                    if (match)
                        return ch;
                    continue;   // do not descend into another element's declaration
                }
                next.push_back(ch);
            }
        }
        level.swap(next);
    }
    return nullptr;
}

// Resolves each path step as a declaration nested under the previous step's, starting at the
// schema root. Any failed step yields an empty description.
QString documentationOf(const CompiledSchema &cs, const QString &path)
{
    if (!cs.source || path.isEmpty())
        return {};
    const xmlNode *decl = xmlDocGetRootElement(cs.source.get());
    const QStringList steps = path.split(QLatin1Char('/'));
    for (const QString &step : steps) {
        // An attribute step ends the walk, so the description is that of the element that owns the
        // attribute.
        if (step.startsWith(QLatin1Char('@')))
            break;
        // Elements of imported schemas (ds:Signature) and anything not found have no text here.
        const xmlNode *found = findDeclaration(decl, step.toUtf8());
        if (!found)
            return {};
        decl = found;
    }
    // When the walk never moved off the schema root, there is no element to document.
    if (!decl || !isXsElement(decl, "element"))
        return {};
    for (const xmlNode *a = decl->children; a; a = a->next)
        if (isXsElement(a, "annotation"))
            for (const xmlNode *d = a->children; d; d = d->next)
                if (isXsElement(d, "documentation")) {
                    xmlChar *t = xmlNodeGetContent(d);
                    // The first xs:documentation found is returned with its whitespace collapsed
                    // by simplified.
                    QString s = QString::fromUtf8(reinterpret_cast<const char *>(t)).simplified();
                    xmlFree(t);
                    return s;
                }
    return {};
}

// Example: "{urn:x:y}tag" becomes "tag". "{14}" survives because a letter must open the brace, and
// "{'1', '2'}" survives because a quote opens it.
QString stripNs(QString s)
{
    // Only "{namespace-uri}" prefixes, not pattern quantifiers like "{14}" or enumeration sets.
    static const QRegularExpression ns(QStringLiteral("\\{[A-Za-z][A-Za-z0-9+.-]*:[^}']*\\}"));
    return s.replace(ns, QString());
}

} // namespace

// Each %NAME% placeholder is filled in by formatar.
QString SchemaValidator::formatoAlertaPadrao()
{
    return QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
}

// Folder problems are caught here, so later failures can only come from missing or broken schema
// files.
SchemaValidator::SchemaValidator(const QString &pathSchemas, bool emPortugues, const QString &formatoAlerta)
    : m_path(QDir::cleanPath(pathSchemas)), m_portugues(emPortugues),
      m_formato(formatoAlerta.isEmpty() ? formatoAlertaPadrao() : formatoAlerta)
{
    const QFileInfo info(m_path);
    if (pathSchemas.trimmed().isEmpty() || !info.isDir())
        throw Error(QStringLiteral("Pasta de schemas da EFD-Reinf não encontrada (%1)! Verifique!").arg(pathSchemas));
    // A directory must be executable to be entered, so it is needed to open the files inside it.
    if (!info.isReadable() || !info.isExecutable())
        throw Error(QStringLiteral("Pasta de schemas da EFD-Reinf sem permissão de leitura (%1)! Verifique!").arg(pathSchemas));
}

QString SchemaValidator::arquivoSchema(TipoEvento tipo) const
{
    // The folder was cleaned in the constructor, so one slash joins it to the event type's XSD
    // name.
    return m_path + QLatin1Char('/') + QString::fromLatin1(infoTipo(tipo).xsd);
}

void SchemaValidator::precompilar(TipoEvento tipo) const
{
    // Fills the cache ahead of time, so the first validation does not pay for parsing. It throws
    // the same errors compiled does.
    compiled(arquivoSchema(tipo));
}

std::vector<ErroSchema> SchemaValidator::validar(xmlDoc *doc, TipoEvento tipo) const
{
    // The compiled schema comes from the cache, while the validation context is created and freed
    // on each call.
    const auto cs = compiled(arquivoSchema(tipo));
    xmlSchemaValidCtxtPtr vctx = xmlSchemaNewValidCtxt(cs->schema);
    ValidationCollector col;
    xmlSchemaSetValidStructuredErrors(vctx, structuredError, &col);
    const int rc = xmlSchemaValidateDoc(vctx, doc);
    xmlSchemaFreeValidCtxt(vctx);
    // A nonzero rc with nothing reported still yields one entry, so a failed validation never
    // returns an empty list. For example, rc -1 gives "validation failed (-1)".
    if (rc != 0 && col.erros.empty()) {
        ErroSchema e;
        e.original = QStringLiteral("validation failed (%1)").arg(rc);
        col.erros.push_back(e);
    }
    for (auto &e : col.erros) {
        e.descricao = documentationOf(*cs, e.caminho);
        e.mensagem = m_portugues ? traduzir(e.original) : stripNs(e.original);
        // A negative rc is an internal failure. Entries with no node behind them get a fixed
        // message instead of libxml's text.
        if (e.tag.isEmpty() && rc < 0)
            e.mensagem = QStringLiteral("Falha interna ao validar o documento");
    }
    return std::move(col.erros);
}

std::vector<ErroSchema> SchemaValidator::validar(const QByteArray &xml, TipoEvento tipo) const
{
    XmlDocPtr doc = parseXml(xml, codigoDe(tipo).isEmpty() ? QStringLiteral("lote") : codigoDe(tipo));
    return validar(doc.get(), tipo);
}

QString SchemaValidator::formatar(const ErroSchema &e, const QString &idEvento) const
{
    // Trailing periods are removed because the default format ends with its own ".": "...
    // ausente(s)." becomes "... ausente(s)" before "%MSG%." is filled.
    QString msg = e.mensagem;
    while (msg.endsWith(QLatin1Char('.')))
        msg.chop(1);
    QString out = m_formato;
    out.replace(QStringLiteral("%TAGNIVEL%"), e.tagNivel);
    out.replace(QStringLiteral("%ID%"), idEvento);
    out.replace(QStringLiteral("%TAG%"), e.tag);
    out.replace(QStringLiteral("%DESCRICAO%"), e.descricao);
    out.replace(QStringLiteral("%MSG%"), msg);
    return out;
}

// Throws one Error with one formatted line per entry, and puts each entry's line number and raw
// libxml text in the detail.
void SchemaValidator::exigirValido(xmlDoc *doc, TipoEvento tipo, const QString &idEvento) const
{
    const auto erros = validar(doc, tipo);
    if (erros.empty())
        return;
    QStringList linhas, originais;
    for (const auto &e : erros) {
        linhas << formatar(e, idEvento);
        originais << QStringLiteral("linha %1: %2").arg(e.linha).arg(e.original);
    }
    throw Error(linhas.join(QLatin1Char('\n')), originais.join(QLatin1Char('\n')));
}

QString SchemaValidator::traduzir(const QString &mensagemLibxml)
{
    struct Regra { QRegularExpression re; QString pt; };
    // Patterns of libxml2 2.9's XML Schema messages, after the "Element 'x': " prefix.
    static const std::vector<Regra> regras = [] {
        std::vector<Regra> r;
        auto add = [&r](const char *re, const char *pt) {
            r.push_back({QRegularExpression(QString::fromUtf8(re), QRegularExpression::DotMatchesEverythingOption),
                         QString::fromUtf8(pt)});
        };
        add("^Missing child element\\(s\\)\\. Expected is one of \\( (.*) \\)\\.?$", "Elemento(s) filho(s) obrigatório(s) ausente(s). Esperado um de: %1");
        add("^Missing child element\\(s\\)\\. Expected is \\( (.*) \\)\\.?$", "Elemento(s) filho(s) obrigatório(s) ausente(s). Esperado: %1");
        add("^Missing child element\\(s\\)\\.?$", "Elemento(s) filho(s) obrigatório(s) ausente(s)");
        add("^This element is not expected\\. Expected is one of \\( (.*) \\)\\.?$", "Elemento não esperado nesta posição. Esperado um de: %1");
        add("^This element is not expected\\. Expected is \\( (.*) \\)\\.?$", "Elemento não esperado nesta posição. Esperado: %1");
        add("^This element is not expected\\.?$", "Elemento não esperado nesta posição");
        add("^\\[facet 'pattern'\\] The value '(.*)' is not accepted by the pattern '(.*)'\\.?$", "O valor '%1' não atende ao formato exigido (padrão '%2')");
        add("^\\[facet 'enumeration'\\] The value '(.*)' is not an element of the set \\{(.*)\\}\\.?$", "O valor '%1' não está entre os valores permitidos {%2}");
        add("^\\[facet 'maxLength'\\] The value has a length of '(\\d+)'; this exceeds the allowed maximum length of '(\\d+)'\\.?$", "O valor tem %1 caracteres; o máximo permitido é %2");
        add("^\\[facet 'minLength'\\] The value has a length of '(\\d+)'; this underruns the allowed minimum length of '(\\d+)'\\.?$", "O valor tem %1 caracteres; o mínimo exigido é %2");
        add("^\\[facet 'length'\\] The value has a length of '(\\d+)'; this differs from the allowed length of '(\\d+)'\\.?$", "O valor tem %1 caracteres; o tamanho exigido é %2");
        add("^\\[facet 'totalDigits'\\] The value '(.*)' has more digits than are allowed \\('(\\d+)'\\)\\.?$", "O valor '%1' tem mais dígitos que o permitido (%2)");
        add("^\\[facet '(\\w+)'\\] The value '(.*)' .*$", "O valor '%2' não atende à restrição '%1'");
        add("^'(.*)' is not a valid value of the local atomic type\\.?$", "Valor inválido: '%1'");
        add("^'(.*)' is not a valid value of the local union type\\.?$", "Valor inválido: '%1'");
        add("^'(.*)' is not a valid value of the atomic type '(.*)'\\.?$", "Valor inválido: '%1' (tipo %2)");
        add("^'(.*)' is not a valid value of the (.*)\\.?$", "Valor inválido: '%1'");
        add("^The attribute '(.*)' is required but missing\\.?$", "O atributo obrigatório '%1' não foi informado");
        add("^The attribute '(.*)' is not allowed\\.?$", "O atributo '%1' não é permitido");
        add("^Character content other than whitespace is not allowed because the content type is 'element-only'\\.?$", "Texto não permitido: este elemento só contém outros elementos");
        add("^Element content is not allowed, because the content type is a simple type definition\\.?$", "Elementos filhos não são permitidos neste campo");
        add("^No matching global declaration available for the validation root\\.?$", "O elemento raiz ou o namespace do documento não correspondem ao schema");
        add("^'(.*)' is not a valid value of the atomic type 'xs:ID'\\.?$", "Identificador inválido: '%1'");
        return r;
    }();

    // Namespaces are stripped first, then the "Element 'x'" prefix is cut off. Only an attribute
    // name is kept, as a "atributo '...': " lead, because the element is reported separately
    // through TAG.
    QString text = stripNs(mensagemLibxml).trimmed();
    QString where;
    static const QRegularExpression prefix(QStringLiteral("^Element '([^']*)'(?:, attribute '([^']*)')?: (.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const auto pm = prefix.match(text);
    if (pm.hasMatch()) {
        if (!pm.captured(2).isEmpty())
            where = QStringLiteral("atributo '%1': ").arg(pm.captured(2));
        text = pm.captured(3).trimmed();
    }
    // The first matching rule in list order wins. Example: "[facet 'length'] The value has a
    // length of '13'; this differs from the allowed length of '14'." becomes "O valor tem 13
    // caracteres; o tamanho exigido é 14".
    for (const auto &regra : regras) {
        const auto m = regra.re.match(text);
        if (!m.hasMatch())
            continue;
        QString out = regra.pt;
        // Captures are replaced from the highest index down, so %1 can never eat the start of %10.
        for (int i = m.lastCapturedIndex(); i >= 1; --i)
            out.replace(QStringLiteral("%") + QString::number(i), m.captured(i));
        return where + out;
    }
    // A message that no rule matches is returned in English, with namespaces already stripped.
    return where + text;
}

} // namespace reinf::xml
