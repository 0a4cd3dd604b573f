// libxml2 helpers of the sandbox.
#include "XmlUtil.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <cstring>

namespace reinf::sandbox {

// Each call uses its own parser context. The options forbid network access and keep libxml2 from
// printing errors and warnings; they do not strip blanks.
XmlDocPtr parseXml(std::string_view bytes, std::string *erro)
{
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        if (erro)
            *erro = "sem memória para o analisador XML";
        return nullptr;
    }
    xmlDoc *doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The error is filled in only when the parse fails and the caller asked for it.
    if (!doc && erro) {
        const xmlError *e = xmlCtxtGetLastError(ctxt);
        std::string msg = e && e->message ? e->message : "documento vazio";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        if (e)
            msg = "linha " + std::to_string(e->line) + ": " + msg;
        *erro = msg;
    }
    // The document does not depend on the context, so freeing it here is fine.
    xmlFreeParserCtxt(ctxt);
    return XmlDocPtr(doc);
}

xmlNode *rootElement(xmlDoc *doc) { return doc ? xmlDocGetRootElement(doc) : nullptr; }

xmlNode *firstElement(xmlNode *parent)
{
    if (!parent)
        return nullptr;
    for (xmlNode *n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// Matches `n->name`, which libxml2 stores without a prefix, so any namespace matches; the first
// match wins.
xmlNode *child(xmlNode *parent, const char *name)
{
    if (!parent)
        return nullptr;
    for (xmlNode *n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0)
            return n;
    return nullptr;
}

std::vector<xmlNode *> children(xmlNode *parent, const char *name)
{
    std::vector<xmlNode *> out;
    if (!parent)
        return out;
    for (xmlNode *n = parent->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0)
            out.push_back(n);
    return out;
}

// Depth-first, with each node pushed before its own descendants, which gives document order; the
// recursion goes as deep as the nesting.
static void collect(xmlNode *parent, const char *name, std::vector<xmlNode *> &out)
{
    for (xmlNode *n = parent->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (std::strcmp(reinterpret_cast<const char *>(n->name), name) == 0)
            out.push_back(n);
        collect(n, name, out);
    }
}

std::vector<xmlNode *> descendants(xmlNode *parent, const char *name)
{
    std::vector<xmlNode *> out;
    if (parent)
        collect(parent, name, out);
    return out;
}

// Splits on '/' and takes one child per step: "a/b" is child a, then its child b. Empty steps
// return `parent` itself, and a trailing slash is ignored.
xmlNode *path(xmlNode *parent, std::string_view steps)
{
    xmlNode *n = parent;
    while (n && !steps.empty()) {
        const size_t slash = steps.find('/');
        const std::string step(steps.substr(0, slash));
        n = child(n, step.c_str());
        steps = slash == std::string_view::npos ? std::string_view() : steps.substr(slash + 1);
    }
    return n;
}

// xmlNodeGetContent concatenates all descendant text, so an element with children gives their
// texts joined together.
std::string text(const xmlNode *node)
{
    if (!node)
        return {};
    xmlChar *c = xmlNodeGetContent(node);
    std::string s = c ? reinterpret_cast<const char *>(c) : "";
    xmlFree(c);
    return s;
}

std::string textAt(xmlNode *parent, std::string_view steps) { return text(path(parent, steps)); }

// Only attributes without a namespace match; an absent attribute gives the same empty string as an
// empty value.
std::string attribute(const xmlNode *node, const char *name)
{
    if (!node)
        return {};
    xmlChar *v = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar *>(name));
    std::string s = v ? reinterpret_cast<const char *>(v) : "";
    xmlFree(v);
    return s;
}

std::string namespaceOf(const xmlNode *node)
{
    return node && node->ns && node->ns->href ? reinterpret_cast<const char *>(node->ns->href) : "";
}

std::string localName(const xmlNode *node)
{
    return node && node->name ? reinterpret_cast<const char *>(node->name) : "";
}

// Level 0 and format 0 keep the node's bytes as they are, with no indentation added.
std::string dump(xmlDoc *doc, xmlNode *node)
{
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, doc, node, 0, 0);
    std::string s(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return s;
}

// All five predefined entities are escaped, so the result fits text content and attribute values
// in either quote style.
std::string escape(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Every character that is not a digit, the comma included, is skipped: "1234,56" gives 123456, and
// an empty string gives 0.
int64_t centavos(const std::string &valor)
{
    int64_t c = 0;
    for (char ch : valor)
        if (ch >= '0' && ch <= '9')
            c = c * 10 + (ch - '0');
    return c;
}

} // namespace reinf::sandbox
