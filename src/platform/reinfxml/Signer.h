// Enveloped XMLDSig of EFD-Reinf events with the contributor's certificate, and verification.
//
// Profile: Reinf/ds:Signature after the event element; Reference URI="#"+event id; transforms
// enveloped-signature + inclusive C14N 1.0; RSA-SHA256; SHA-256 digest; KeyInfo with exactly one
// X509Certificate, the leaf (never the chain).
//
// Thread safety: one Signer may sign from several threads at once. It keeps a pool of xmlsec keys
// that share the certificate's EVP_PKEY; each signature borrows one and gives it back, so no key
// is copied per signature. verificarAssinatura() is a free function, safe from any thread.
#pragma once

#include "platform/reinfxml/Certificate.h"
#include "platform/reinfxml/XmlSupport.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

struct _xmlSecKey;

namespace reinf::xml {

class Signer {
public:
    explicit Signer(std::shared_ptr<const Certificate> certificado);
    ~Signer();
    Signer(const Signer &) = delete;
    Signer &operator=(const Signer &) = delete;

    // Appends the signature template as the last child of the root (Reinf) referencing
    // "#"+idEvento, and registers the event's id attribute. Separate from assinarModelo() so that
    // the document can be validated with the template in place before the RSA work.
    static xmlNode *adicionarModelo(xmlDoc *doc, const QString &idEvento);
    // Fills the template made by adicionarModelo. Throws reinf::Error.
    void assinarModelo(xmlDoc *doc, xmlNode *modelo) const;
    // Both steps.
    void assinar(xmlDoc *doc, const QString &idEvento) const;
    // Parses an unsigned event, signs it (id taken from the event element) and serialises it.
    QByteArray assinar(const QByteArray &xmlSemAssinatura) const;

    const Certificate &certificado() const { return *m_cert; }

private:
    _xmlSecKey *emprestarChave() const;
    void devolverChave(_xmlSecKey *key) const;
    _xmlSecKey *novaChave() const;

    std::shared_ptr<const Certificate> m_cert;
    mutable std::mutex m_mutex;
    mutable std::vector<_xmlSecKey *> m_livres;
};

struct ResultadoVerificacao {
    bool ok = false;
    QString motivo;          // Portuguese reason when not ok
    QString detalhe;         // xmlsec's own messages
    explicit operator bool() const { return ok; }
};

// Verifies the signature of one event document (or a return event): the single ds:Signature under
// the root must reference the event element's id and match it. With a trusted certificate (PEM)
// the signer's certificate must be it or chain to it; without one, only the embedded key is used.
ResultadoVerificacao verificarAssinatura(const QByteArray &xml, const QByteArray &certificadoConfiavelPem = {});
ResultadoVerificacao verificarAssinatura(xmlDoc *doc, const QByteArray &certificadoConfiavelPem = {});

// The id attribute of the event element (first element child of the root), or empty.
QString idDoEvento(xmlDoc *doc);

} // namespace reinf::xml
