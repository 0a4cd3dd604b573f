// Test CA with OpenSSL 3: RSA-2048 keys, SHA-256 signatures, X.509 v3 extensions.
#include "TestCa.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace reinf::sandbox {

namespace {

// These deleters free every OpenSSL object and FILE on every way out of a function, including the
// exceptions that falhar throws.
struct KeyDel { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct X509Del { void operator()(X509 *p) const { X509_free(p); } };
struct FileDel { void operator()(FILE *f) const { std::fclose(f); } };
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDel>;
using CertPtr = std::unique_ptr<X509, X509Del>;
using FilePtr = std::unique_ptr<FILE, FileDel>;

// Adds the text of the oldest error in OpenSSL's error queue to the Portuguese message and throws.
// Callers put no code after a call to it.
[[noreturn]] void falhar(const std::string &oque)
{
    char buf[256] = "";
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error("certificados da sandbox: " + oque + " (" + buf + ")");
}

KeyPtr novaChave()
{
    // EVP_RSA_gen returns null on failure rather than throwing, so the null check is the only
    // error path.
    KeyPtr k(EVP_RSA_gen(2048));
    if (!k)
        falhar("geração de chave RSA");
    return k;
}

void adicionarExt(X509 *cert, X509 *emissor, int nid, const char *valor)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Setting the issuer and subject lets "hash" take the certificate's own public key and "keyid"
    // take the issuer's subject key identifier. For this reason emitir sets the public key before
    // it adds any extension.
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!ext)
        falhar("extensão X.509");
    // X509_add_ext stores its own copy, so the local extension is freed right after it is added.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

enum class Papel { Ca, Servidor, Cliente };

CertPtr emitir(EVP_PKEY *chave, const std::string &cn, X509 *emissor, EVP_PKEY *chaveEmissor, Papel papel)
{
    CertPtr cert(X509_new());
    // The version field is zero-based, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit random serial positive when it is encoded as an ASN.1
    // INTEGER.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The certificate becomes valid one day in the past, so a peer whose clock lags by up to a day
    // still accepts it. It stays valid for ten years.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), chave);
    X509_NAME *nome = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("REINF SANDBOX TESTE"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    X509 *iss = emissor ? emissor : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
    adicionarExt(cert.get(), iss, NID_subject_key_identifier, "hash");
    switch (papel) {
    case Papel::Ca:
        adicionarExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        adicionarExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case Papel::Servidor:
        adicionarExt(cert.get(), iss, NID_authority_key_identifier, "keyid");
        adicionarExt(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        adicionarExt(cert.get(), iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        adicionarExt(cert.get(), iss, NID_ext_key_usage, "serverAuth");
        adicionarExt(cert.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        break;
    case Papel::Cliente:
        adicionarExt(cert.get(), iss, NID_authority_key_identifier, "keyid");
        adicionarExt(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
        adicionarExt(cert.get(), iss, NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
        adicionarExt(cert.get(), iss, NID_ext_key_usage, "clientAuth,emailProtection");
        break;
    }
    if (!X509_sign(cert.get(), chaveEmissor ? chaveEmissor : chave, EVP_sha256()))
        falhar("assinatura do certificado");
    return cert;
}

FilePtr abrir(const std::string &arq, bool secreto)
{
    // A 077 umask creates secret files as owner-only. Because umask is process-wide, the previous
    // mask is restored right after fopen.
    const mode_t antes = secreto ? umask(077) : umask(022);
    FilePtr f(std::fopen(arq.c_str(), "wb"));
    umask(antes);
    if (!f)
        throw std::runtime_error("certificados da sandbox: não foi possível gravar " + arq);
    return f;
}

void gravarCert(const std::string &arq, X509 *c)
{
    FilePtr f = abrir(arq, false);
    // The file is closed when f leaves scope, on success and on the throw alike.
    if (!PEM_write_X509(f.get(), c))
        falhar("gravação de " + arq);
}

void gravarChave(const std::string &arq, EVP_PKEY *k)
{
    FilePtr f = abrir(arq, true);
    if (!PEM_write_PrivateKey(f.get(), k, nullptr, nullptr, 0, nullptr, nullptr))
        falhar("gravação de " + arq);
}

CertPtr lerCert(const std::string &arq)
{
    FilePtr f(std::fopen(arq.c_str(), "rb"));
    if (!f)
        throw std::runtime_error("certificados da sandbox: não foi possível ler " + arq);
    // No passphrase callback is given, so this reads the first PEM certificate in the file.
    CertPtr c(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    if (!c)
        falhar("leitura de " + arq);
    return c;
}

KeyPtr lerChave(const std::string &arq)
{
    FilePtr f(std::fopen(arq.c_str(), "rb"));
    if (!f)
        throw std::runtime_error("certificados da sandbox: não foi possível ler " + arq);
    // Only unencrypted keys can be read here; gravarChave writes keys without a cipher, so the two
    // match.
    KeyPtr k(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
    if (!k)
        falhar("leitura de " + arq);
    return k;
}

} // namespace

ArquivosCa garantirCa(const std::string &dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Errors are collected in ec and not thrown. The is_directory check below decides whether the
    // call failed.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir))
        throw std::runtime_error("certificados da sandbox: não foi possível criar a pasta " + dir);
    ArquivosCa a{dir, dir + "/ca.pem", dir + "/ca-key.pem", dir + "/server.pem", dir + "/server-key.pem"};

    bool novaCa = false;
    // The CA is regenerated if either its certificate or its key is missing, so the pair on disk
    // always matches.
    if (!fs::exists(a.ca) || !fs::exists(a.caChave)) {
        KeyPtr k = novaChave();
        CertPtr c = emitir(k.get(), "REINF SANDBOX AC DE TESTE", nullptr, nullptr, Papel::Ca);
        gravarChave(a.caChave, k.get());
        gravarCert(a.ca, c.get());
        novaCa = true;
    }
    // The old server certificate was signed by the previous CA, so a new CA forces a new server
    // certificate. The CA is read back from disk in both cases, so only one path exists.
    if (novaCa || !fs::exists(a.servidor) || !fs::exists(a.servidorChave)) {
        CertPtr ca = lerCert(a.ca);
        KeyPtr caKey = lerChave(a.caChave);
        KeyPtr k = novaChave();
        CertPtr c = emitir(k.get(), "localhost", ca.get(), caKey.get(), Papel::Servidor);
        gravarChave(a.servidorChave, k.get());
        gravarCert(a.servidor, c.get());
    }
    return a;
}

// Needs the CA files that garantirCa creates. Every call makes a new key pair and overwrites the
// target files.
void emitirCertificadoCliente(const ArquivosCa &a, const std::string &cn, const std::string &certPem,
                              const std::string &chavePem, const std::string &pfx, const std::string &senha)
{
    CertPtr ca = lerCert(a.ca);
    KeyPtr caKey = lerChave(a.caChave);
    KeyPtr k = novaChave();
    CertPtr c = emitir(k.get(), cn, ca.get(), caKey.get(), Papel::Cliente);
    gravarChave(chavePem, k.get());
    gravarCert(certPem, c.get());
    if (!pfx.empty()) {
        // The PFX carries the key and the certificate under the friendly name cn. The zeros select
        // OpenSSL's default algorithms and iteration counts, and no chain certificates are added.
        PKCS12 *p12 = PKCS12_create(senha.c_str(), cn.c_str(), k.get(), c.get(), nullptr, 0, 0, 0, 0, 0);
        if (!p12)
            falhar("criação do PFX");
        FilePtr f = abrir(pfx, true);
        // The PKCS#12 structure is written as DER. It is freed before the result is checked, so
        // nothing leaks on failure.
        const int ok = i2d_PKCS12_fp(f.get(), p12);
        PKCS12_free(p12);
        if (!ok)
            falhar("gravação de " + pfx);
    }
}

} // namespace reinf::sandbox
