// libxml2/xmlsec1 plumbing shared by the component: one-time library start-up, RAII owners,
// parsing and serialising without touching the bytes of signed content.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <libxml/tree.h>

namespace reinf::xml {

struct XmlDocDeleter { void operator()(xmlDoc *d) const { xmlFreeDoc(d); } };
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// libxml2 + xmlsec1 (OpenSSL) start-up, once per process, after the OpenSSL providers.
// Safe to call from any thread, any number of times.
void ensureXmlLibraries();

// Parses a document (no network access, no entity expansion, blanks kept). Throws reinf::Error
// "XML inválido (<what>)" with the parser's message as detail.
XmlDocPtr parseXml(const QByteArray &xml, const QString &what = QStringLiteral("documento"));

// Serialises the document as UTF-8 without reformatting. With `declaration` false the bytes are
// the root element alone, ready to be embedded in a lot.
QByteArray serializeXml(xmlDoc *doc, bool declaration = true);

// A standalone document holding a copy of `elemento` (e.g. an event's Reinf embedded in a lot),
// so that it is validated and its signature verified on its own: inside the lot the lot's
// evento/@Id would be the registered ID and the signature would not resolve.
XmlDocPtr copiarComoDocumento(const xmlNode *elemento);

// Local names from the root to `node` joined by '/', e.g. "Reinf/evtServTom/ideEvento/perApur";
// an attribute ends with "/@id".
QString nodePath(const xmlNode *node);

// xmlsec1 reports errors through a process-wide callback; this collects the ones raised by the
// calling thread since the last call.
QStringList takeXmlSecErrors();

} // namespace reinf::xml
