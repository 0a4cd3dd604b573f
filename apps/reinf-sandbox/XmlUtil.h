// Small libxml2 helpers of the sandbox: parsing received bytes, walking by local name, escaping.
#pragma once

#include <libxml/tree.h>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace reinf::sandbox {

struct XmlDocDeleter { void operator()(xmlDoc *d) const { xmlFreeDoc(d); } };
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Parses without network access and without touching blanks (signed bytes must stay as sent).
// Returns null and fills `erro` (first libxml2 message) when the bytes are not well-formed XML.
XmlDocPtr parseXml(std::string_view bytes, std::string *erro = nullptr);

xmlNode *rootElement(xmlDoc *doc);
xmlNode *firstElement(xmlNode *parent);
xmlNode *child(xmlNode *parent, const char *localName);
std::vector<xmlNode *> children(xmlNode *parent, const char *localName);
// Every descendant element (document order) with this local name.
std::vector<xmlNode *> descendants(xmlNode *parent, const char *localName);
// "a/b/c" below `parent`, by local names; null when any step is missing.
xmlNode *path(xmlNode *parent, std::string_view steps);

std::string text(const xmlNode *node);                       // empty for null
std::string textAt(xmlNode *parent, std::string_view steps); // text(path(...))
std::string attribute(const xmlNode *node, const char *name);
std::string namespaceOf(const xmlNode *node);
std::string localName(const xmlNode *node);

// The element and its subtree as bytes, without an XML declaration and without re-indenting.
std::string dump(xmlDoc *doc, xmlNode *node);

// Text content and attribute values escaped for XML.
std::string escape(std::string_view s);

// A layout amount ("1234,56", already checked by the schema) in cents; an absent one is zero.
int64_t centavos(const std::string &valor);

} // namespace reinf::sandbox
