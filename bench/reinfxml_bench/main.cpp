// Cost of the component's AssinarEventos (build, validate, sign, serialise) per event, against the
// raw library cost of the same work on already built documents with an already compiled schema.
#include "platform/reinfxml/Certificate.h"
#include "platform/reinfxml/Configuracoes.h"
#include "platform/reinfxml/EventWriter.h"
#include "platform/reinfxml/Eventos.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "platform/reinfxml/XmlSupport.h"
#include "reinfxml/Amostras.h"

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <libxml/xmlschemas.h>
#include <xmlsec/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

using namespace reinf::xml;
using Clock = std::chrono::steady_clock;

namespace {

// Events per batch. Every timing below is divided by it, so a 300 ms batch reads as 150 µs per
// event.
constexpr int kEventos = 2000;

// Converts any clock duration to fractional microseconds, so 2 ms gives 2000.0.
double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

QString shareDir()
{
    // A non-empty REINF_SHARE_DIR overrides the directory fixed at build time. When it is unset or
    // empty, REINF_BENCH_SHARE_DIR is used.
    const QByteArray env = qgetenv("REINF_SHARE_DIR");
    return env.isEmpty() ? QStringLiteral(REINF_BENCH_SHARE_DIR) : QString::fromLocal8Bit(env);
}

// The component: every event loaded, then one AssinarEventos. Returns µs per event.
double componente(TipoEvento tipo, Configuracoes &cfg, Eventos &ev)
{
    // main passes the same Eventos to every call, so it is emptied first. Without this the batch
    // would grow each round and the count check below would fail.
    ev.Clear();
    for (int i = 0; i < kEventos; ++i)
        amostras::preencher(ev, tipo, false, i + 1);
    // Only AssinarEventos is on the clock; filling the sample events is not.
    const auto t0 = Clock::now();
    const auto &assinados = ev.AssinarEventos(cfg);
    const auto t1 = Clock::now();
    if (static_cast<int>(assinados.size()) != kEventos) {
        std::fprintf(stderr, "unexpected result count\n");
        std::exit(1);
    }
    return micros(t1 - t0) / kEventos;
}

// Raw libraries: documents already parsed, schema already compiled, one key lent to every context.
double bruto(TipoEvento tipo, const Certificate &cert, xmlSchemaPtr schema)
{
    Eventos ev;
    for (int i = 0; i < kEventos; ++i)
        amostras::preencher(ev, tipo, false, i + 1);
    OpcoesEscrita o;
    std::vector<XmlEvento> xmls;
    for (const auto &it : ev.ReinfEventos.R2010)
        xmls.push_back(escreverEvento(it.evtServTom, o));
    for (const auto &it : ev.ReinfEventos.R4020)
        xmls.push_back(escreverEvento(it.evtRetPJ, o));
    std::vector<XmlDocPtr> docs;
    for (const auto &x : xmls)
        docs.push_back(parseXml(x.xml));

    // xmlSecOpenSSLEvpKeyAdopt takes over one reference to the private key, so one is added first.
    // The certificate keeps its own reference, and xmlSecKeyDestroy later drops only the adopted
    // one.
    EVP_PKEY_up_ref(cert.privateKey());
    xmlSecKeyPtr key = xmlSecKeyCreate();
    xmlSecKeySetValue(key, xmlSecOpenSSLEvpKeyAdopt(cert.privateKey()));
    xmlSecKeyDataPtr x509 = xmlSecKeyDataCreate(xmlSecOpenSSLKeyDataX509Id);
    // Each adopt call takes ownership of what it receives, so the leaf is duplicated twice. One
    // copy becomes the key's certificate and the other goes into the list written to KeyInfo.
    xmlSecOpenSSLKeyDataX509AdoptKeyCert(x509, X509_dup(cert.leaf()));
    xmlSecOpenSSLKeyDataX509AdoptCert(x509, X509_dup(cert.leaf()));
    xmlSecKeyAdoptData(key, x509);
    // A null-terminated list of attribute names. xmlSecAddIDs registers each "id" attribute as an
    // XML ID so that the "#..." reference URI below resolves to the event element.
    const xmlChar *ids[] = {BAD_CAST "id", nullptr};

    const auto t0 = Clock::now();
    for (size_t i = 0; i < docs.size(); ++i) {
        xmlDoc *doc = docs[i].get();
        xmlNode *root = xmlDocGetRootElement(doc);
        xmlSecAddIDs(doc, root, ids);
        xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha256Id, nullptr);
        // The signature is placed inside the root, which is why the reference carries the
        // enveloped transform: it leaves the Signature element out of the digest.
        xmlAddChild(root, sig);
        const QByteArray uri = "#" + xmls[i].id.toLatin1();
        xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha256Id, nullptr, BAD_CAST uri.constData(), nullptr);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
        // Adds an empty X509Certificate slot under KeyInfo, which signing fills from the key's
        // certificate.
        xmlSecTmplX509DataAddCertificate(xmlSecTmplKeyInfoAddX509Data(xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr)));
        xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
        // The key is lent, not given. It is cleared before the context is destroyed; otherwise the
        // context would free it and leave no key for the next document.
        ctx->signKey = key;
        const int rc = xmlSecDSigCtxSign(ctx, sig);
        ctx->signKey = nullptr;
        xmlSecDSigCtxDestroy(ctx);
        // Validation runs on the already signed document. Each document gets a fresh context over
        // the schema compiled once in main.
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
        const int vr = xmlSchemaValidateDoc(v, doc);
        xmlSchemaFreeValidCtxt(v);
        // A negative rc is a signing failure, and a non-zero vr covers both schema errors and
        // internal errors. Either one aborts the run.
        if (rc < 0 || vr != 0) {
            std::fprintf(stderr, "raw signing/validation failed (%d, %d)\n", rc, vr);
            std::exit(1);
        }
    }
    const auto t1 = Clock::now();
    // The key is destroyed after the clock stops, so freeing it is not counted.
    xmlSecKeyDestroy(key);
    return micros(t1 - t0) / kEventos;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ensureXmlLibraries();

    Configuracoes cfg;
    cfg.Certificados.ArquivoPFX = QStringLiteral(REINF_BENCH_PFX);
    cfg.Certificados.Senha = QStringLiteral("reinf-teste");
    cfg.Arquivos.PathSchemas = shareDir() + QStringLiteral("/schemas");
    const auto cert = cfg.certificado();

    // One-time cost: the first compile of each schema (cached afterwards).
    const SchemaValidator validator(cfg.Arquivos.pathSchemasEfetivo());
    // Each schema's first compile is timed on its own, so the component rounds below find it
    // already compiled.
    for (TipoEvento t : {TipoEvento::R2010, TipoEvento::R4020}) {
        const auto t0 = Clock::now();
        validator.precompilar(t);
        std::printf("schema compile %s (one time): %.0f us\n", qPrintable(codigoDe(t)), micros(Clock::now() - t0));
    }

    Eventos ev;
    struct Caso {
        TipoEvento tipo;
        const char *nome;
    };
    for (const Caso c : {Caso{TipoEvento::R2010, "reinfxml_r2010"}, Caso{TipoEvento::R4020, "reinfxml_r4020"}}) {
        // The raw path compiles its own copy of the same schema file, outside every timed section.
        const QByteArray xsd = QFile::encodeName(validator.arquivoSchema(c.tipo));
        xmlSchemaParserCtxtPtr pctx = xmlSchemaNewParserCtxt(xsd.constData());
        xmlSchemaPtr schema = xmlSchemaParse(pctx);
        xmlSchemaFreeParserCtxt(pctx);
        // Warm up both paths once, then keep the best of three rounds of each (the machine is shared).
        componente(c.tipo, cfg, ev);
        bruto(c.tipo, *cert, schema);
        // Both minimums start far above any real figure so the first round always replaces them.
        // Each round times both paths back to back.
        double comp = 1e18, raw = 1e18;
        for (int round = 0; round < 3; ++round) {
            comp = std::min(comp, componente(c.tipo, cfg, ev));
            raw = std::min(raw, bruto(c.tipo, *cert, schema));
        }
        xmlSchemaFree(schema);
        std::printf("%s component (build+validate+sign+serialise): %.1f us/event\n", qPrintable(codigoDe(c.tipo)), comp);
        std::printf("%s raw libxmlsec1 sign + libxml2 validate: %.1f us/event\n", qPrintable(codigoDe(c.tipo)), raw);
        // For example, 130 µs against 100 µs gives 1.30, exactly at the target.
        std::printf("ratio %s: %.2f (target <= 1.3)\n", c.nome, comp / raw);
    }
    return 0;
}
