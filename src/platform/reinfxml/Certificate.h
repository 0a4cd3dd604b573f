// The contributor's A1 certificate: a PKCS#12 file opened with OpenSSL, kept in memory for the
// signer (key + leaf) and for the TLS client (the still-encrypted PFX bytes and its password).
#pragma once

#include "platform/reinfxml/Configuracoes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace reinf::xml {

// Loads OpenSSL's legacy and default providers, once per process. Legacy PFX files (RC2-40) need
// the first; loading only "legacy" would switch the implicit default off, hence both.
void ensureCryptoProviders();

struct EvpPkeyDeleter { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct X509Deleter { void operator()(X509 *p) const { X509_free(p); } };
struct X509StackDeleter { void operator()(STACK_OF(X509) *p) const { sk_X509_pop_free(p, X509_free); } };
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// Immutable once loaded, so one instance may be shared by threads (OpenSSL objects are only read).
class Certificate {
public:
    // Errors (reinf::Error, Portuguese): "Certificado não encontrado (<path>)! Verifique!",
    // not a PFX, wrong password, unsupported algorithm.
    static std::shared_ptr<const Certificate> fromFile(const QString &path, const Segredo &senha);
    static std::shared_ptr<const Certificate> fromPfx(const QByteArray &pfx, const Segredo &senha,
                                                      const QString &nome = {});

    EVP_PKEY *privateKey() const { return m_key.get(); }
    X509 *leaf() const { return m_leaf.get(); }
    STACK_OF(X509) *chain() const { return m_chain.get(); }   // may be null (no CA certificates)

    // For CURLOPT_SSLCERT_BLOB (type "P12") + CURLOPT_KEYPASSWD: the file as read, still encrypted.
    const QByteArray &pfxBytes() const { return m_pfx; }
    const Segredo &senha() const { return m_senha; }

    QString subject() const;           // one-line subject, e.g. "C=BR, ..., CN=EMPRESA:12345678000195"
    QString commonName() const;
    QString cnpj() const;              // the 14 digits after ':' in the CN; empty when absent
    QDateTime notBefore() const { return m_notBefore; }   // UTC
    QDateTime notAfter() const { return m_notAfter; }     // UTC
    QByteArray leafPem() const;
    QByteArray leafDer() const;

    // Throws reinf::Error naming the validity dates (dd/mm/yyyy) when `agora` is outside them.
    void verificarValidade(const QDateTime &agora = QDateTime::currentDateTimeUtc()) const;

private:
    Certificate() = default;
    QByteArray m_pfx;
    Segredo m_senha;
    EvpPkeyPtr m_key;
    X509Ptr m_leaf;
    X509StackPtr m_chain;
    QDateTime m_notBefore;
    QDateTime m_notAfter;
};

} // namespace reinf::xml
