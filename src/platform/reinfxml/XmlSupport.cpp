// libxml2/xmlsec1 start-up and small helpers.
#include "platform/reinfxml/XmlSupport.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/Certificate.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <mutex>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmlsec.h>

namespace reinf::xml {

namespace {
// Each thread's collected xmlsec messages. The callback fills it and takeXmlSecErrors empties it,
// so threads that sign at the same time keep their errors apart.
thread_local QStringList t_xmlsecErrors;

// Builds one message: the library's text for the reason code, then the subject in brackets, then
// the detail after a colon. File, line, function and object are dropped.
void xmlsecErrorCallback(const char *file, int line, const char *func, const char *errorObject,
                         const char *errorSubject, int reason, const char *msg)
{
    Q_UNUSED(file);
    Q_UNUSED(line);
    Q_UNUSED(func);
    Q_UNUSED(errorObject);
    QString text;
    // Walks xmlsec's table of known codes until its null entry. When `reason` is not found, `text`
    // stays empty and only the subject and detail remain.
    for (xmlSecSize i = 0; i < XMLSEC_ERRORS_MAX_NUMBER && xmlSecErrorsGetMsg(i) != nullptr; ++i) {
        if (xmlSecErrorsGetCode(i) == reason) {
            text = QString::fromUtf8(xmlSecErrorsGetMsg(i));
            break;
        }
    }
    if (errorSubject)
        text += QStringLiteral(" [%1]").arg(QString::fromUtf8(errorSubject));
    if (msg && *msg)
        text += QStringLiteral(": ") + QString::fromUtf8(msg);
    // At most 20 messages are kept per thread between takes, so a long cascade of errors does not
    // grow the list without limit.
    if (t_xmlsecErrors.size() < 20)
        t_xmlsecErrors << text;
}

// libxml2's generic error handler would print to stderr; parse errors come from xmlGetLastError.
void silentGenericError(void *, const char *, ...) {}
} // namespace

void ensureXmlLibraries()
{
    static std::once_flag once;
    // Order of start-up: crypto providers before xmlsec's crypto back end, the parser before
    // xmlsec, the version check, then app init before crypto init, and the error callback last. If
    // a step throws, std::call_once leaves the flag unset, so a later call tries again.
    std::call_once(once, [] {
        ensureCryptoProviders();
        xmlInitParser();
        if (xmlSecInit() < 0)
            throw Error(QStringLiteral("Falha ao iniciar a biblioteca de assinatura XML."), QStringLiteral("xmlSecInit"));
        if (xmlSecCheckVersion() != 1)
            throw Error(QStringLiteral("Versão incompatível da biblioteca de assinatura XML."), QStringLiteral("xmlSecCheckVersion"));
        if (xmlSecCryptoAppInit(nullptr) < 0)
            throw Error(QStringLiteral("Falha ao iniciar a biblioteca de assinatura XML."), QStringLiteral("xmlSecCryptoAppInit"));
        if (xmlSecCryptoInit() < 0)
            throw Error(QStringLiteral("Falha ao iniciar a biblioteca de assinatura XML."), QStringLiteral("xmlSecCryptoInit"));
        xmlSecErrorsSetCallback(xmlsecErrorCallback);
    });
    // Per thread: keep libxml2 quiet on stderr (its handlers are thread-local).
    thread_local bool quiet = false;
    // libxml2's generic error function is per thread, so each thread that reaches here sets it
    // once.
    if (!quiet) {
        xmlSetGenericErrorFunc(nullptr, silentGenericError);
        quiet = true;
    }
}

XmlDocPtr parseXml(const QByteArray &xml, const QString &what)
{
    ensureXmlLibraries();
    // Clears any earlier error so that the message reported on failure belongs to this parse.
    xmlResetLastError();
    // XML_PARSE_NONET stops any network fetch, and the bytes are read as UTF-8.
    XmlDocPtr doc(xmlReadMemory(xml.constData(), xml.size(), nullptr, "UTF-8", XML_PARSE_NONET));
    // A result with no root element is rejected in the same way as a failed parse.
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        const xmlError *err = xmlGetLastError();
        QString det = err && err->message ? QString::fromUtf8(err->message).trimmed() : QString();
        if (err)
            det = QStringLiteral("linha %1: %2").arg(err->line).arg(det);
        throw Error(QStringLiteral("XML inválido (%1)! Verifique!").arg(what), det);
    }
    return doc;
}

QByteArray serializeXml(xmlDoc *doc, bool declaration)
{
    xmlBufferPtr buf = xmlBufferCreate();
    // Without a declaration, XML_SAVE_NO_DECL together with saving only the root tree leaves out
    // the XML declaration and anything outside the root.
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", declaration ? 0 : XML_SAVE_NO_DECL);
    if (declaration)
        xmlSaveDoc(save, doc);
    else
        xmlSaveTree(save, xmlDocGetRootElement(doc));
    xmlSaveClose(save);
    // The bytes are copied into the QByteArray before the buffer is freed.
    QByteArray out(reinterpret_cast<const char *>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    if (declaration) {
        // libxml2 writes encoding="UTF-8" in the declaration; keep one line feed after it only.
        while (out.endsWith('\n'))
            out.chop(1);
    }
    return out;
}

XmlDocPtr copiarComoDocumento(const xmlNode *elemento)
{
    ensureXmlLibraries();
    XmlDocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    // Deep copy (the 1) into the new document, so the source element and its document are not
    // changed. The const_cast is needed only because the libxml2 API is not const.
    xmlNodePtr copia = xmlDocCopyNode(const_cast<xmlNode *>(elemento), doc.get(), 1);
    if (!copia)
        throw Error(QStringLiteral("Falha ao copiar o evento do lote!"));
    xmlDocSetRootElement(doc.get(), copia);
    return doc;
}

QString nodePath(const xmlNode *node)
{
    QStringList parts;
    // Climbs parents up to the document node. Node types other than element and attribute add
    // nothing. An attribute's parent is its element, so "@name" comes last.
    for (const xmlNode *n = node; n && n->type != XML_DOCUMENT_NODE; n = n->parent) {
        if (n->type == XML_ATTRIBUTE_NODE)
            parts.prepend(QStringLiteral("@") + QString::fromUtf8(reinterpret_cast<const char *>(n->name)));
        else if (n->type == XML_ELEMENT_NODE)
            parts.prepend(QString::fromUtf8(reinterpret_cast<const char *>(n->name)));
    }
    return parts.join(QLatin1Char('/'));
}

QStringList takeXmlSecErrors()
{
    QStringList out;
    // Swapping hands over the list and leaves this thread's list empty, which also resets the cap
    // of 20.
    out.swap(t_xmlsecErrors);
    return out;
}

} // namespace reinf::xml
