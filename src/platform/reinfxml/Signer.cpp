// Signing and verifying EFD-Reinf events with xmlsec1 (OpenSSL backend).
#include "platform/reinfxml/Signer.h"

#include "platform/core/Error.h"

#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>

namespace reinf::xml {

namespace {

// Null-terminated list for xmlSecAddIDs: attributes named "id" get registered as XML IDs, which is
// what lets a Reference URI such as "#ID1..." find the event element.
const xmlChar *kIdAttrs[] = {BAD_CAST "id", nullptr};

// The event is the first element child of the root; text and comment nodes (such as indentation)
// are skipped. Returns null when there is no root or the root has no element child.
xmlNode *eventElement(xmlDoc *doc)
{
    xmlNode *root = xmlDocGetRootElement(doc);
    if (!root)
        return nullptr;
    for (xmlNode *n = root->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// Deleters so that std::unique_ptr frees xmlsec contexts and key managers on every return and
// throw path.
struct DsigCtxDeleter { void operator()(xmlSecDSigCtx *c) const { xmlSecDSigCtxDestroy(c); } };
struct KeysMngrDeleter { void operator()(xmlSecKeysMngr *m) const { xmlSecKeysMngrDestroy(m); } };

// Joins, one per line, the xmlsec messages returned by takeXmlSecErrors; used as the detail of
// thrown errors and verification results.
QString joinErrors() { return takeXmlSecErrors().join(QLatin1Char('\n')); }

} // namespace

// xmlGetProp returns an allocated copy, so it is converted to QString before xmlFree. A missing
// event element or missing attribute both give an empty string.
QString idDoEvento(xmlDoc *doc)
{
    xmlNode *evt = eventElement(doc);
    if (!evt)
        return {};
    xmlChar *id = xmlGetProp(evt, BAD_CAST "id");
    QString out = id ? QString::fromUtf8(reinterpret_cast<const char *>(id)) : QString();
    xmlFree(id);
    return out;
}

// A null certificate throws at once. One key is built and put straight into the pool, so a key
// that xmlsec refuses fails here rather than on the first signature, and that first signature
// reuses it.
Signer::Signer(std::shared_ptr<const Certificate> certificado) : m_cert(std::move(certificado))
{
    if (!m_cert)
        throw Error(QStringLiteral("Certificado não informado para a assinatura! Verifique!"));
    ensureXmlLibraries();
    devolverChave(novaChave());   // fail early if xmlsec refuses the key
}

// Destroys the keys sitting in the pool; each one holds its own reference to the shared EVP_PKEY
// and its own X509 copies.
Signer::~Signer()
{
    for (xmlSecKeyPtr k : m_livres)
        xmlSecKeyDestroy(k);
}

// Ownership on each path: xmlSecOpenSSLEvpKeyAdopt takes over one reference, hence the up_ref
// before and EVP_PKEY_free when adoption fails; once xmlSecKeySetValue succeeds the key owns the
// data, and once xmlSecKeyAdoptData succeeds the key owns the X509 data. Each failure frees
// exactly what has not yet been adopted.
xmlSecKeyPtr Signer::novaChave() const
{
    // Every key shares the certificate's EVP_PKEY (reference counted; OpenSSL 3 signs with one
    // key object from several threads), so no private-key copy is made.
    EVP_PKEY *pkey = m_cert->privateKey();
    EVP_PKEY_up_ref(pkey);
    xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(pkey);
    if (!data) {
        EVP_PKEY_free(pkey);
        throw Error(QStringLiteral("Não foi possível usar a chave privada do certificado!"), joinErrors());
    }
    xmlSecKeyPtr key = xmlSecKeyCreate();
    if (!key || xmlSecKeySetValue(key, data) < 0) {
        xmlSecKeyDataDestroy(data);
        if (key)
            xmlSecKeyDestroy(key);
        throw Error(QStringLiteral("Não foi possível usar a chave privada do certificado!"), joinErrors());
    }
    // Key certificate AND the same leaf as a plain certificate: without the second the
    // template's X509Data comes out empty. Only the leaf: the authority's profile allows one.
    xmlSecKeyDataPtr x509 = xmlSecKeyDataCreate(xmlSecOpenSSLKeyDataX509Id);
    // Two separate copies of the leaf, because each adopt call takes ownership of the X509 it
    // receives.
    X509 *keyCert = X509_dup(m_cert->leaf());
    X509 *cert = X509_dup(m_cert->leaf());
    if (!x509 || xmlSecOpenSSLKeyDataX509AdoptKeyCert(x509, keyCert) < 0) {
        X509_free(keyCert);
        X509_free(cert);
        if (x509)
            xmlSecKeyDataDestroy(x509);
        xmlSecKeyDestroy(key);
        throw Error(QStringLiteral("Não foi possível usar o certificado na assinatura!"), joinErrors());
    }
    // Past this point keyCert belongs to x509, so only cert is freed here and destroying x509
    // releases keyCert.
    if (xmlSecOpenSSLKeyDataX509AdoptCert(x509, cert) < 0) {
        X509_free(cert);
        xmlSecKeyDataDestroy(x509);
        xmlSecKeyDestroy(key);
        throw Error(QStringLiteral("Não foi possível usar o certificado na assinatura!"), joinErrors());
    }
    if (xmlSecKeyAdoptData(key, x509) < 0) {
        xmlSecKeyDataDestroy(x509);
        xmlSecKeyDestroy(key);
        throw Error(QStringLiteral("Não foi possível usar o certificado na assinatura!"), joinErrors());
    }
    return key;
}

// The lock covers only the pool; a new key is built outside it, so threads that find the pool
// empty build keys concurrently. The pool therefore grows to the largest number of signatures that
// ran at the same time.
xmlSecKeyPtr Signer::emprestarChave() const
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_livres.empty()) {
            xmlSecKeyPtr k = m_livres.back();
            m_livres.pop_back();
            return k;
        }
    }
    return novaChave();
}

// Keys are never destroyed when returned; they stay pooled until the Signer is destroyed.
void Signer::devolverChave(xmlSecKeyPtr key) const
{
    std::lock_guard lock(m_mutex);
    m_livres.push_back(key);
}

// Template built: inclusive C14N and RSA-SHA256 for SignedInfo, one SHA-256 reference to
// "#"+idEvento (for id "ID1..." the URI is "#ID1...") with the enveloped transform before C14N,
// and KeyInfo/X509Data. Once xmlAddChild runs the template belongs to the document, so later
// throws leave it attached to doc.
xmlNode *Signer::adicionarModelo(xmlDoc *doc, const QString &idEvento)
{
    ensureXmlLibraries();
    xmlNode *root = xmlDocGetRootElement(doc);
    if (!root)
        throw Error(QStringLiteral("Documento XML vazio na assinatura!"));
    xmlSecAddIDs(doc, root, kIdAttrs);
    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha256Id, nullptr);
    if (!sig)
        throw Error(QStringLiteral("Falha ao montar a assinatura do evento!"), joinErrors());
    xmlAddChild(root, sig);
    const QByteArray uri = "#" + idEvento.toUtf8();
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha256Id, nullptr,
                                                     BAD_CAST uri.constData(), nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId))
        throw Error(QStringLiteral("Falha ao montar a assinatura do evento!"), joinErrors());
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNodePtr x509Data = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    // An explicit X509Certificate child: xmlsec then writes the certificate and nothing else.
    if (!x509Data || !xmlSecTmplX509DataAddCertificate(x509Data))
        throw Error(QStringLiteral("Falha ao montar a assinatura do evento!"), joinErrors());
    return sig;
}

// The id attributes are registered again here so that xmlSecDSigCtxSign can resolve the "#id"
// reference of the template.
void Signer::assinarModelo(xmlDoc *doc, xmlNode *modelo) const
{
    xmlSecAddIDs(doc, xmlDocGetRootElement(doc), kIdAttrs);
    // Called only for its effect of taking pending xmlsec messages, so the messages joined on
    // failure come from this signature.
    takeXmlSecErrors();
    // The context has no keys manager; the signing key is set directly on it.
    std::unique_ptr<xmlSecDSigCtx, DsigCtxDeleter> ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx)
        throw Error(QStringLiteral("Falha ao assinar o evento!"), joinErrors());
    // The key is lent: xmlSecDSigCtxDestroy would free it, so it is taken back before that.
    ctx->signKey = emprestarChave();
    const int rc = xmlSecDSigCtxSign(ctx.get(), modelo);
    // The key goes back to the pool whether signing succeeded or failed, and signKey is cleared
    // first so that the context deleter does not destroy a pooled key.
    xmlSecKeyPtr key = ctx->signKey;
    ctx->signKey = nullptr;
    if (key)
        devolverChave(key);
    if (rc < 0)
        throw Error(QStringLiteral("Falha ao assinar o evento!"), joinErrors());
}

// Adds the template and signs it in one call, with no validation between the two steps.
void Signer::assinar(xmlDoc *doc, const QString &idEvento) const
{
    assinarModelo(doc, adicionarModelo(doc, idEvento));
}

// The id comes from the event element, so the reference always points at the event that is signed;
// an event without an id throws before any template is added.
QByteArray Signer::assinar(const QByteArray &xmlSemAssinatura) const
{
    XmlDocPtr doc = parseXml(xmlSemAssinatura, QStringLiteral("evento a assinar"));
    const QString id = idDoEvento(doc.get());
    if (id.isEmpty())
        throw Error(QStringLiteral("O evento a assinar não tem o atributo id! Verifique!"));
    assinar(doc.get(), id);
    return serializeXml(doc.get(), true);
}

// Parse errors are not thrown: they become a not-ok result carrying the error's message and
// detail, the same way the document overload reports its failures.
ResultadoVerificacao verificarAssinatura(const QByteArray &xml, const QByteArray &certificadoConfiavelPem)
{
    XmlDocPtr doc;
    try {
        doc = parseXml(xml, QStringLiteral("evento assinado"));
    } catch (const Error &e) {
        ResultadoVerificacao r;
        r.motivo = e.message();
        r.detalhe = e.detail();
        return r;
    }
    return verificarAssinatura(doc.get(), certificadoConfiavelPem);
}

// Checks run in order and stop at the first failure: root and event present, exactly one
// ds:Signature among the root's element children, a non-empty event id, keys manager ready,
// optional trusted certificate loaded, signature verified, and finally the reference pointing at
// this event.
ResultadoVerificacao verificarAssinatura(xmlDoc *doc, const QByteArray &certificadoConfiavelPem)
{
    ensureXmlLibraries();
    takeXmlSecErrors();
    ResultadoVerificacao r;
    xmlNode *root = xmlDocGetRootElement(doc);
    xmlNode *evt = eventElement(doc);
    if (!root || !evt) {
        r.motivo = QStringLiteral("Documento sem evento");
        return r;
    }
    int assinaturas = 0;
    xmlNode *sig = nullptr;
    // Only direct children of the root are counted, so a signature nested deeper is neither found
    // nor counted. Example: two sibling ds:Signature elements give 2 and the "more than one
    // signature" reason.
    for (xmlNode *n = root->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlSecCheckNodeName(n, xmlSecNodeSignature, xmlSecDSigNs)) {
            ++assinaturas;
            sig = n;
        }
    if (assinaturas != 1) {
        r.motivo = assinaturas == 0 ? QStringLiteral("Assinatura digital não encontrada")
                                    : QStringLiteral("O documento tem mais de uma assinatura");
        return r;
    }
    const QString id = idDoEvento(doc);
    if (id.isEmpty()) {
        r.motivo = QStringLiteral("O evento não tem o atributo id");
        return r;
    }
    // Every parse forgets which attributes are IDs.
    xmlSecAddIDs(doc, root, kIdAttrs);

    std::unique_ptr<xmlSecKeysMngr, KeysMngrDeleter> mngr(xmlSecKeysMngrCreate());
    if (!mngr || xmlSecCryptoAppDefaultKeysMngrInit(mngr.get()) < 0) {
        r.motivo = QStringLiteral("Falha interna ao preparar a verificação");
        r.detalhe = joinErrors();
        return r;
    }
    // An empty PEM skips loading; with a PEM, a certificate that xmlsec cannot load gives its own
    // reason instead of a verification failure.
    if (!certificadoConfiavelPem.isEmpty() &&
        xmlSecCryptoAppKeysMngrCertLoadMemory(mngr.get(),
                                              reinterpret_cast<const xmlSecByte *>(certificadoConfiavelPem.constData()),
                                              static_cast<xmlSecSize>(certificadoConfiavelPem.size()),
                                              xmlSecKeyDataFormatPem, xmlSecKeyDataTypeTrusted) < 0) {
        r.motivo = QStringLiteral("Certificado confiável inválido");
        r.detalhe = joinErrors();
        return r;
    }
    std::unique_ptr<xmlSecDSigCtx, DsigCtxDeleter> ctx(xmlSecDSigCtxCreate(mngr.get()));
    // Without a trusted certificate the embedded certificate's chain is not checked, so only the
    // signature value against the embedded key is tested.
    if (certificadoConfiavelPem.isEmpty())
        ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    // Only the authority's profile: one reference, same-document, SHA-256, RSA-SHA256.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    // rc < 0 means xmlsec could not carry out the verification; a completed check that does not
    // match is reported through ctx->status below.
    const int rc = xmlSecDSigCtxVerify(ctx.get(), sig);
    if (rc < 0) {
        r.detalhe = joinErrors();
        // The reason is chosen by looking for "issuer" or "verify" in xmlsec's messages; any other
        // failure text gets the generic reason.
        r.motivo = r.detalhe.contains(QLatin1String("issuer")) || r.detalhe.contains(QLatin1String("verify"))
                       ? QStringLiteral("Certificado da assinatura não é confiável ou está fora da validade")
                       : QStringLiteral("Não foi possível verificar a assinatura");
        return r;
    }
    // Verification ran to the end but the digest or signature value did not match.
    if (ctx->status != xmlSecDSigStatusSucceeded) {
        r.motivo = QStringLiteral("Assinatura inválida: o documento foi alterado depois de assinado");
        r.detalhe = joinErrors();
        return r;
    }
    // A valid signature over something else proves nothing about this event.
    const xmlSecSize refs = xmlSecPtrListGetSize(&ctx->signedInfoReferences);
    // Exactly one reference is accepted and its URI must equal "#"+id. Example: with id "ID1...",
    // a single reference "#ID1..." passes; two references fail even if one of them matches.
    bool cobreEvento = false;
    for (xmlSecSize i = 0; i < refs; ++i) {
        auto *ref = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
        if (ref && ref->uri && QString::fromUtf8(reinterpret_cast<const char *>(ref->uri)) == QLatin1Char('#') + id)
            cobreEvento = true;
    }
    if (refs != 1 || !cobreEvento) {
        r.motivo = QStringLiteral("A assinatura não se refere ao evento %1").arg(id);
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace reinf::xml
