// Adapter over the component library (platform/reinfxml): its cached SchemaValidator, its
// signature verification and its Signer, the latter fed with the sandbox's own key.
#include "XmlServices.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/Certificate.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "platform/reinfxml/Signer.h"
#include "platform/reinfxml/XmlSupport.h"

#include <QFile>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <mutex>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace reinf::sandbox {

namespace {

// Reads the whole file into memory and throws a runtime_error naming the path when it cannot be
// opened; it serves both the anchor bundles and the sandbox's certificate and key.
QByteArray lerArquivo(const std::string &arq)
{
    QFile f(QString::fromStdString(arq));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("não foi possível ler " + arq);
    return f.readAll();
}

// Splits a PEM bundle into one PEM text per certificate.
std::vector<QByteArray> certificadosPem(const QByteArray &bundle)
{
    std::vector<QByteArray> out;
    const QByteArray ini = "-----BEGIN CERTIFICATE-----", fim = "-----END CERTIFICATE-----";
    qsizetype pos = 0;
    // Each pass starts at the next BEGIN marker, so any text between certificates, such as a key
    // block, is skipped; a BEGIN with no END after it stops the scan and that fragment is dropped.
    while ((pos = bundle.indexOf(ini, pos)) >= 0) {
        const qsizetype end = bundle.indexOf(fim, pos);
        if (end < 0)
            break;
        // The length `end + fim.size() - pos` runs through the end of the END marker. For example,
        // a bundle of two certificates yields two entries, each a complete PEM text ending in a
        // newline.
        out.push_back(bundle.mid(pos, end + fim.size() - pos) + '\n');
        pos = end + fim.size();
    }
    return out;
}

// The CN of the certificate carried in KeyInfo/X509Data/X509Certificate.
std::string cnDoAssinante(xmlDoc *doc)
{
    xmlNode *root = xmlDocGetRootElement(doc);
    // Only the root's direct children are searched, by local name without a namespace check, and
    // only the first Signature found is read.
    for (xmlNode *n = root ? root->children : nullptr; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "Signature") != 0)
            continue;
        // Signature/KeyInfo/X509Data/X509Certificate
        const char *passos[] = {"KeyInfo", "X509Data", "X509Certificate"};
        xmlNode *cur = n;
        for (const char *p : passos) {
            xmlNode *prox = nullptr;
            // Each step takes the first child element with that name; if any step is missing, the
            // CN is empty rather than an error.
            for (xmlNode *c = cur->children; c && !prox; c = c->next)
                if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST p) == 0)
                    prox = c;
            cur = prox;
            if (!cur)
                return {};
        }
        xmlChar *txt = xmlNodeGetContent(cur);
        const QByteArray der = QByteArray::fromBase64(QByteArray(reinterpret_cast<const char *>(txt)));
        xmlFree(txt);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
        // d2i_X509 parses the DER bytes; if they are not a certificate, it returns null and the CN
        // is empty.
        X509 *x = d2i_X509(nullptr, &p, der.size());
        if (!x)
            return {};
        // The buffer starts empty, so a subject without a CN gives an empty string, and a longer
        // CN is cut to the buffer's size.
        char cn[256] = "";
        X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
        X509_free(x);
        return cn;
    }
    return {};
}

} // namespace

// The component's verificarAssinatura builds a keys manager (and its X509 store) per call, which
// costs more than the check itself. Accepting goes through a pool of prepared managers holding
// every anchor; anything that does not pass there is decided, and explained, by the component.
class VerificadorRapido {
public:
    // The fast verifier keeps its own copy of the anchor PEM texts and loads them into every
    // manager it creates.
    explicit VerificadorRapido(std::vector<QByteArray> anchors) : m_anchors(std::move(anchors)) {}
    // Only managers sitting in the pool are destroyed here; valida always returns the manager it
    // borrowed before returning.
    ~VerificadorRapido()
    {
        for (auto *m : m_livres)
            xmlSecKeysMngrDestroy(m);
    }

    // Returns true only for one exact shape: the root's first non-Signature element is the event,
    // exactly one Signature exists among the root's elements, the event has a non-empty id, and
    // the single signed reference points to that id. Any false answer sends the document to the
    // component's slower path, which also gives the reason.
    bool valida(xmlDoc *doc)
    {
        xmlNode *root = xmlDocGetRootElement(doc);
        xmlNode *evt = nullptr, *sig = nullptr;
        int assinaturas = 0;
        for (xmlNode *n = root ? root->children : nullptr; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE)
                continue;
            if (xmlSecCheckNodeName(n, xmlSecNodeSignature, xmlSecDSigNs)) {
                ++assinaturas;
                sig = n;
            } else if (!evt) {
                evt = n;
            }
        }
        // Zero signatures or more than one are left to the component, so that it can report them.
        if (!evt || assinaturas != 1)
            return false;
        xmlChar *idAttr = xmlGetNoNsProp(evt, BAD_CAST "id");
        const std::string id = idAttr ? reinterpret_cast<const char *>(idAttr) : "";
        xmlFree(idAttr);
        if (id.empty())
            return false;
        // Registers the `id` attributes under the root as XML IDs, so that the same-document
        // reference "#id" can resolve to the event.
        static const xmlChar *ids[] = {BAD_CAST "id", nullptr};
        xmlSecAddIDs(doc, root, ids);

        // A null result means a manager could not be built; answering false falls back to the
        // component instead of failing.
        xmlSecKeysMngrPtr mngr = emprestar();
        if (!mngr)
            return false;
        xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(mngr);
        bool ok = false;
        if (ctx) {
            // Only same-document reference URIs are allowed, so verification never dereferences
            // anything outside this document.
            ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
            // All three conditions must hold: the call succeeded, the signature checked out, and
            // SignedInfo has exactly one reference.
            if (xmlSecDSigCtxVerify(ctx, sig) == 0 && ctx->status == xmlSecDSigStatusSucceeded &&
                xmlSecPtrListGetSize(&ctx->signedInfoReferences) == 1) {
                auto *ref = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, 0));
                // The URI must equal "#" plus the event's id (for an id "ID1", the URI "#ID1"), so
                // that the signature is known to cover the event found above and not some other
                // element.
                ok = ref && ref->uri && "#" + id == reinterpret_cast<const char *>(ref->uri);
            }
            xmlSecDSigCtxDestroy(ctx);
        }
        // The context, which uses the manager, is destroyed first; the manager then goes back to
        // the pool whatever the outcome.
        devolver(mngr);
        return ok;
    }

private:
    // Pops a pooled manager under the lock; a new one is built outside the lock, so threads do not
    // wait while one is built. The pool grows to the peak number of concurrent verifications and
    // only shrinks in the destructor.
    xmlSecKeysMngrPtr emprestar()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_livres.empty()) {
                xmlSecKeysMngrPtr m = m_livres.back();
                m_livres.pop_back();
                return m;
            }
        }
        xmlSecKeysMngrPtr m = xmlSecKeysMngrCreate();
        if (!m || xmlSecCryptoAppDefaultKeysMngrInit(m) < 0) {
            if (m)
                xmlSecKeysMngrDestroy(m);
            return nullptr;
        }
        // Every anchor is loaded as trusted; a load's return value is not checked.
        for (const QByteArray &pem : m_anchors)
            xmlSecCryptoAppKeysMngrCertLoadMemory(m, reinterpret_cast<const xmlSecByte *>(pem.constData()),
                                                  static_cast<xmlSecSize>(pem.size()), xmlSecKeyDataFormatPem,
                                                  xmlSecKeyDataTypeTrusted);
        return m;
    }
    void devolver(xmlSecKeysMngrPtr m)
    {
        std::lock_guard lock(m_mutex);
        m_livres.push_back(m);
    }

    // PEM texts, one certificate each.
    std::vector<QByteArray> m_anchors;
    // Guards only m_livres; m_anchors is read-only after construction.
    std::mutex m_mutex;
    std::vector<xmlSecKeysMngrPtr> m_livres;
};

struct XmlServices::Impl {
    std::unique_ptr<xml::SchemaValidator> validador;
    std::vector<QByteArray> confiaveis;
    std::unique_ptr<xml::Signer> assinador;
    std::unique_ptr<VerificadorRapido> rapido;
};

// The order matters: the library initialisation runs first, then the schemas, the anchors and the
// fast verifier, and last the signer, which must wait for the key to be wrapped.
XmlServices::XmlServices(const std::string &pathSchemas, const std::vector<std::string> &confiaveis,
                         const std::string &certificadoPem, const std::string &chavePem)
    : d(std::make_unique<Impl>())
{
    xml::ensureCryptoProviders();
    xml::ensureXmlLibraries();
    try {
        // The component's errors become runtime_errors that carry both its message and its detail;
        // the same translation recurs below.
        d->validador = std::make_unique<xml::SchemaValidator>(QString::fromStdString(pathSchemas));
    } catch (const reinf::Error &e) {
        throw std::runtime_error(e.message().toStdString() + " " + e.detail().toStdString());
    }
    // Every certificate of every file is kept; an unreadable file throws, and a file without
    // certificates adds nothing.
    for (const auto &arq : confiaveis)
        for (QByteArray &pem : certificadosPem(lerArquivo(arq)))
            d->confiaveis.push_back(std::move(pem));

    d->rapido = std::make_unique<VerificadorRapido>(d->confiaveis);

    // The component's Signer takes a PKCS#12; wrap the sandbox key in one that never leaves memory.
    const QByteArray certBytes = lerArquivo(certificadoPem), chaveBytes = lerArquivo(chavePem);
    // Memory BIOs over the file bytes; the sizes are narrowed to int.
    BIO *bc = BIO_new_mem_buf(certBytes.constData(), static_cast<int>(certBytes.size()));
    BIO *bk = BIO_new_mem_buf(chaveBytes.constData(), static_cast<int>(chaveBytes.size()));
    // Either parse may give null; both are freed unconditionally below, and a PKCS#12 is built
    // only when both parsed.
    X509 *cert = PEM_read_bio_X509(bc, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bk, nullptr, nullptr, nullptr);
    BIO_free(bc);
    BIO_free(bk);
    unsigned char rnd[18];
    // The password is fresh random bytes in base64: 18 bytes, a multiple of 3, give 24 characters
    // with no padding. It exists only in memory, between PKCS12_create and fromPfx.
    RAND_bytes(rnd, sizeof rnd);
    const QByteArray senha = QByteArray(reinterpret_cast<const char *>(rnd), sizeof rnd).toBase64();
    // The zero arguments leave the algorithms and iteration counts at OpenSSL's defaults; the
    // friendly name matches the one given to fromPfx.
    PKCS12 *p12 = cert && key ? PKCS12_create(senha.constData(), "reinf-sandbox", key, cert, nullptr, 0, 0, 0, 0, 0)
                              : nullptr;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!p12)
        throw std::runtime_error("não foi possível carregar a chave da sandbox (" + certificadoPem + ")");
    unsigned char *der = nullptr;
    // With a null output pointer, i2d_PKCS12 allocates the buffer and returns its length; the
    // bytes are copied into the QByteArray before the buffer is freed.
    const int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    const QByteArray pfx(reinterpret_cast<const char *>(der), n);
    OPENSSL_free(der);
    try {
        d->assinador = std::make_unique<xml::Signer>(
            xml::Certificate::fromPfx(pfx, xml::Segredo(QString::fromLatin1(senha)), QStringLiteral("reinf-sandbox")));
    } catch (const reinf::Error &e) {
        throw std::runtime_error(e.message().toStdString() + " " + e.detail().toStdString());
    }
}

XmlServices::~XmlServices() = default;

// Compiles each listed schema in turn; the first failure throws and the remaining schemas are not
// compiled.
void XmlServices::precompilar() const
{
    using xml::TipoEvento;
    for (TipoEvento t : {TipoEvento::R1000, TipoEvento::R1070, TipoEvento::R2010, TipoEvento::R2050,
                         TipoEvento::R2055, TipoEvento::R2060, TipoEvento::R2098, TipoEvento::R2099,
                         TipoEvento::R4010, TipoEvento::R4020, TipoEvento::R4040, TipoEvento::R4080,
                         TipoEvento::R4099, TipoEvento::R9000, TipoEvento::LoteEnvio}) {
        try {
            d->validador->precompilar(t);
        } catch (const reinf::Error &e) {
            throw std::runtime_error(e.message().toStdString() + " " + e.detail().toStdString());
        }
    }
}

// A failure of the validator itself becomes a single occurrence that carries the error's message
// and no location; otherwise each schema error becomes one occurrence.
std::vector<Ocorrencia> XmlServices::validar(const std::string &xml, xml::TipoEvento tipo,
                                             const char *codigoOcorrencia) const
{
    std::vector<Ocorrencia> out;
    std::vector<xml::ErroSchema> erros;
    try {
        erros = d->validador->validar(QByteArray::fromStdString(xml), tipo);
    } catch (const reinf::Error &e) {
        out.push_back({1, codigoOcorrencia, e.message().toStdString(), {}});
        return out;
    }
    // The message names the offending tag, and the error's path becomes the occurrence's location.
    for (const auto &e : erros)
        out.push_back({1, codigoOcorrencia,
                       "Erro de estrutura (XSD) em " + e.tag.toStdString() + ": " + e.mensagem.toStdString(),
                       e.caminho.toStdString()});
    return out;
}

// A document that does not parse returns at once with the parse message and no CN. Otherwise the
// CN is read before any check, so it is reported even for a signature that fails.
Assinatura XmlServices::verificar(const std::string &xml) const
{
    Assinatura a;
    xml::XmlDocPtr doc;
    try {
        doc = xml::parseXml(QByteArray::fromStdString(xml), QStringLiteral("evento"));
    } catch (const reinf::Error &e) {
        a.erro = e.message().toStdString();
        return a;
    }
    a.titularCn = cnDoAssinante(doc.get());
    if (d->confiaveis.empty()) {
        a.erro = "nenhum certificado confiável configurado para verificar assinaturas";
        return a;
    }
    // The pooled fast path is tried first; only documents it rejects go through the component, one
    // anchor at a time.
    if (d->rapido->valida(doc.get())) {
        a.valida = true;
        return a;
    }
    // Each verification registers ids and builds its own context, so one parse serves every anchor.
    for (const QByteArray &anchor : d->confiaveis) {
        const xml::ResultadoVerificacao r = xml::verificarAssinatura(doc.get(), anchor);
        if (r.ok) {
            a.valida = true;
            a.erro.clear();
            return a;
        }
        // The reason is overwritten at each anchor, so on failure only the last anchor's reason is
        // returned.
        a.erro = r.motivo.toStdString();
    }
    return a;
}

std::string XmlServices::assinar(const std::string &xmlTexto) const
{
    try {
        xml::XmlDocPtr doc = xml::parseXml(QByteArray::fromStdString(xmlTexto), QStringLiteral("retorno"));
        // Signs the element whose id idDoEvento finds, using the key wrapped in the constructor;
        // errors are rethrown with a prefix naming the signing step.
        d->assinador->assinar(doc.get(), xml::idDoEvento(doc.get()));
        return xml::serializeXml(doc.get(), false).toStdString();
    } catch (const reinf::Error &e) {
        throw std::runtime_error("falha ao assinar o retorno: " + e.message().toStdString() + " " +
                                 e.detail().toStdString());
    }
}

} // namespace reinf::sandbox
