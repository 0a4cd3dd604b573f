// Opening PKCS#12 files with OpenSSL 3 and telling their failures apart for the user.
#include "platform/reinfxml/Certificate.h"

#include "platform/core/CryptoProviders.h"
#include "platform/core/Error.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

namespace reinf::xml {

namespace {

// Deleters for the RAII wrappers, so any throw below frees the OpenSSL objects already made.
struct Pkcs12Deleter { void operator()(PKCS12 *p) const { PKCS12_free(p); } };
struct BioDeleter { void operator()(BIO *p) const { BIO_free(p); } };

// Drains OpenSSL's error queue into one technical line.
QString opensslErrors(unsigned long *firstCode = nullptr)
{
    QStringList parts;
    unsigned long code;
    bool first = true;
    // Pops every queued error, leaving the queue empty; firstCode gets the oldest one, which is
    // the one the callers classify.
    while ((code = ERR_get_error()) != 0) {
        if (first && firstCode)
            *firstCode = code;
        first = false;
        char buf[256];
        // ERR_error_string_n truncates to the buffer and always NUL-terminates.
        ERR_error_string_n(code, buf, sizeof buf);
        parts << QString::fromLatin1(buf);
    }
    return parts.join(QStringLiteral("; "));
}

QDateTime fromAsn1(const ASN1_TIME *t)
{
    struct tm tm {};
    // A null time or a failed conversion gives an invalid QDateTime.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0: tm_year 125 and tm_mon 0 give January
    // 2025; the result is marked UTC.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

QString nameEntry(X509_NAME *name, int nid)
{
    // Only the first entry with this NID is read.
    const int idx = X509_NAME_get_index_by_NID(name, nid, -1);
    if (idx < 0)
        return {};
    ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
    unsigned char *utf8 = nullptr;
    // Converts any ASN.1 string type to UTF-8 in a buffer OpenSSL allocates; it is copied into the
    // QString and then freed.
    const int len = ASN1_STRING_to_UTF8(&utf8, data);
    if (len < 0)
        return {};
    QString out = QString::fromUtf8(reinterpret_cast<const char *>(utf8), len);
    OPENSSL_free(utf8);
    return out;
}

// The day is taken in UTC, so it matches the stored validity dates.
QString fmtDate(const QDateTime &d) { return d.toUTC().date().toString(QStringLiteral("dd/MM/yyyy")); }

} // namespace

void ensureCryptoProviders()
{
    // A function-local static is constructed once, on the first call, with thread-safe
    // initialization, and lives until the process exits.
    static const CryptoProviders providers;
}

std::shared_ptr<const Certificate> Certificate::fromFile(const QString &path, const Segredo &senha)
{
    QFileInfo info(path);
    // An empty or blank path, a missing file and a directory all get the "não encontrado" message.
    if (path.trimmed().isEmpty() || !info.exists() || !info.isFile())
        throw Error(QStringLiteral("Certificado não encontrado (%1)! Verifique!").arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o certificado (%1)! Verifique!").arg(path),
                    f.errorString());
    // The path is passed as the name, so later messages identify the file.
    return fromPfx(f.readAll(), senha, path);
}

std::shared_ptr<const Certificate> Certificate::fromPfx(const QByteArray &pfx, const Segredo &senha,
                                                        const QString &nome)
{
    ensureCryptoProviders();
    const QString quem = nome.isEmpty() ? QStringLiteral("certificado") : nome;

    // Clearing the queue before each OpenSSL step makes the errors read afterwards belong to that
    // step alone.
    ERR_clear_error();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pfx.constData());
    std::unique_ptr<PKCS12, Pkcs12Deleter> p12(d2i_PKCS12(nullptr, &p, pfx.size()));
    // Failing here means the bytes are not DER PKCS#12 at all, which is reported apart from
    // password problems.
    if (!p12) {
        const QString det = opensslErrors();
        throw Error(QStringLiteral("O arquivo %1 não é um certificado PFX (PKCS#12) válido! Verifique!").arg(quem), det);
    }

    // An empty password may have been applied as "no password" when the file was made.
    const QByteArray &pw = senha.reveal();
    const char *pass = pw.constData();
    int passLen = pw.size();
    ERR_clear_error();
    // Checking the MAC first tells a wrong password apart from other failures of PKCS12_parse.
    if (PKCS12_verify_mac(p12.get(), pass, passLen) != 1) {
        bool ok = false;
        // Only an empty password is retried as a null one; on success pass stays null, so
        // PKCS12_parse uses the same form.
        if (pw.isEmpty()) {
            ERR_clear_error();
            ok = PKCS12_verify_mac(p12.get(), nullptr, 0) == 1;
            if (ok)
                pass = nullptr;
        }
        if (!ok) {
            unsigned long code = 0;
            const QString det = opensslErrors(&code);
            // A reason of ERR_R_UNSUPPORTED is reported as an unsupported algorithm; any other
            // failure here is reported as a wrong password.
            if (ERR_GET_REASON(code) == ERR_R_UNSUPPORTED)
                throw Error(QStringLiteral("O certificado %1 usa um algoritmo não suportado! Verifique!").arg(quem), det);
            throw Error(QStringLiteral("Senha do certificado incorreta (%1)! Verifique!").arg(quem), det);
        }
    }

    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *ca = nullptr;
    ERR_clear_error();
    // On success PKCS12_parse hands ownership of key, cert and ca to the caller; each may be null.
    if (PKCS12_parse(p12.get(), pass, &key, &cert, &ca) != 1) {
        unsigned long code = 0;
        const QString det = opensslErrors(&code);
        if (ERR_GET_REASON(code) == ERR_R_UNSUPPORTED)
            throw Error(QStringLiteral("O certificado %1 usa um algoritmo não suportado! Verifique!").arg(quem), det);
        // A MAC failure can still surface here, and it keeps the wrong-password message.
        if (ERR_GET_LIB(code) == ERR_LIB_PKCS12 && ERR_GET_REASON(code) == PKCS12_R_MAC_VERIFY_FAILURE)
            throw Error(QStringLiteral("Senha do certificado incorreta (%1)! Verifique!").arg(quem), det);
        throw Error(QStringLiteral("Não foi possível abrir o certificado %1! Verifique!").arg(quem), det);
    }
    // The constructor is private, so std::make_shared cannot reach it; plain new is used instead.
    std::shared_ptr<Certificate> c(new Certificate);
    // Handing the outputs to their owners before the null check means the throw below frees
    // whatever the parse returned.
    c->m_key.reset(key);
    c->m_leaf.reset(cert);
    c->m_chain.reset(ca);
    if (!key || !cert)
        throw Error(QStringLiteral("O certificado %1 não contém a chave privada e o certificado! Verifique!").arg(quem));
    // The encrypted bytes and the password are kept for the TLS client; copying the Segredo gives
    // this object its own detached buffer.
    c->m_pfx = pfx;
    c->m_senha = senha;
    c->m_notBefore = fromAsn1(X509_get0_notBefore(cert));
    c->m_notAfter = fromAsn1(X509_get0_notAfter(cert));
    return c;
}

QString Certificate::subject() const
{
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(m_leaf.get()), 0,
                       XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    // The memory BIO owns the data, so it is copied into the QString before the BIO is freed.
    return QString::fromUtf8(data, static_cast<int>(len));
}

QString Certificate::commonName() const
{
    return nameEntry(X509_get_subject_name(m_leaf.get()), NID_commonName);
}

QString Certificate::cnpj() const
{
    // ICP-Brasil e-CNPJ: CN = "RAZAO SOCIAL:14digits".
    const QString cn = commonName();
    // The last colon is used, so a colon inside the company name is harmless: "EMPRESA
    // X:12345678000195" gives "12345678000195", while "EMPRESA:1234" or any non-digit gives empty.
    const int colon = cn.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    const QString digits = cn.mid(colon + 1).trimmed();
    if (digits.size() != 14)
        return {};
    for (QChar ch : digits)
        if (!ch.isDigit())
            return {};
    return digits;
}

QByteArray Certificate::leafPem() const
{
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), m_leaf.get());
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(len));
}

QByteArray Certificate::leafDer() const
{
    unsigned char *out = nullptr;
    // With a null *out, i2d_X509 allocates the buffer itself; it is copied and then freed, and a
    // failure gives an empty array.
    const int len = i2d_X509(m_leaf.get(), &out);
    if (len <= 0)
        return {};
    QByteArray r(reinterpret_cast<const char *>(out), len);
    OPENSSL_free(out);
    return r;
}

void Certificate::verificarValidade(const QDateTime &agora) const
{
    // Both bounds are inclusive: a time equal to notBefore or to notAfter passes.
    if (agora < m_notBefore)
        throw Error(QStringLiteral("Certificado ainda não é válido: válido de %1 até %2! Verifique!")
                        .arg(fmtDate(m_notBefore), fmtDate(m_notAfter)));
    if (agora > m_notAfter)
        throw Error(QStringLiteral("Certificado vencido em %2 (válido de %1 até %2)! Verifique!")
                        .arg(fmtDate(m_notBefore), fmtDate(m_notAfter)));
}

} // namespace reinf::xml
