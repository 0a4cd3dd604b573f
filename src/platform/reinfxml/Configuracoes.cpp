// Effective values of the component's settings (endpoints, schema folder) and the certificate cache.
#include "platform/reinfxml/Configuracoes.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/Certificate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstring>

namespace reinf::xml {

namespace {
// The official endpoints, chosen by Ambiente when neither the explicit setting nor the environment
// variable gives a URL.
const char *const kRecepcaoProducao = "https://reinf.receita.economia.gov.br/recepcao/lotes";
const char *const kRecepcaoRestrita = "https://pre-reinf.receita.economia.gov.br/recepcao/lotes";
const char *const kConsultaProducao = "https://reinf.receita.economia.gov.br/consulta/lotes";
const char *const kConsultaRestrita = "https://pre-reinf.receita.economia.gov.br/consulta/lotes";

QString envOr(const QString &explicitValue, const char *var)
{
    // A setting of only whitespace counts as unset; an unset variable gives an empty string.
    if (!explicitValue.trimmed().isEmpty())
        return explicitValue.trimmed();
    return QString::fromLocal8Bit(qgetenv(var)).trimmed();
}
} // namespace

QString versaoTexto(TVersaoReinf v)
{
    // The underscore form is what callers get; exigirLeiaute2 swaps underscores for dots before
    // showing it, e.g. "2.01.02".
    switch (v) {
    case TVersaoReinf::v1_03_00: return QStringLiteral("1_03_00");
    case TVersaoReinf::v1_03_02: return QStringLiteral("1_03_02");
    case TVersaoReinf::v1_04_00: return QStringLiteral("1_04_00");
    case TVersaoReinf::v1_05_00: return QStringLiteral("1_05_00");
    case TVersaoReinf::v1_05_01: return QStringLiteral("1_05_01");
    case TVersaoReinf::v2_01_01: return QStringLiteral("2_01_01");
    case TVersaoReinf::v2_01_02: return QStringLiteral("2_01_02");
    }
    // Reached only for a value outside the enumerators, which gives an empty string.
    return {};
}

TVersaoReinf versaoFromOrdinal(int ordinal)
{
    // Valid ordinals are the contiguous 0..6; e.g. -1 or 7 throw instead of producing an enum
    // value with no name.
    if (ordinal < 0 || ordinal > static_cast<int>(TVersaoReinf::v2_01_02))
        throw Error(QStringLiteral("Versão do leiaute da EFD-Reinf desconhecida (%1)! Verifique!").arg(ordinal));
    return static_cast<TVersaoReinf>(ordinal);
}

Segredo &Segredo::operator=(const Segredo &o)
{
    // Without the guard, self-assignment would wipe the source before copying it.
    if (this != &o) {
        wipe();
        m_value = o.m_value;
        // Detaching gives this copy its own buffer, so its later wipe() really overwrites the
        // bytes instead of skipping a shared buffer.
        m_value.detach();
    }
    return *this;
}

Segredo &Segredo::operator=(const QString &value)
{
    // The old value is zeroed before the new UTF-8 bytes replace it.
    wipe();
    m_value = value.toUtf8();
    return *this;
}

void Segredo::wipe()
{
    // Only a buffer we own alone is overwritten; writing into a shared one would detach first.
    if (!m_value.isEmpty() && m_value.isDetached())
        std::memset(m_value.data(), 0, static_cast<size_t>(m_value.size()));
    // clear() runs in every case, so after wipe() the secret is empty even when its shared buffer
    // could not be zeroed.
    m_value.clear();
}

void ConfigSSL::DescarregarCertificado()
{
    // This is the same mutex certificado() holds, so unloading cannot interleave with a load.
    std::lock_guard lock(m_mutex);
    m_certificado.reset();
    m_carregadoDe.clear();
}

QString ConfigWebServices::urlRecepcao() const
{
    const QString v = envOr(URLRecepcao, "REINF_URL_RECEPCAO");
    if (!v.isEmpty())
        return v;
    // Ambiente 0 selects production; any other value selects restricted production.
    return QString::fromLatin1(Ambiente == 0 ? kRecepcaoProducao : kRecepcaoRestrita);
}

QString ConfigWebServices::urlConsulta(const QString &protocolo) const
{
    QString base = envOr(URLConsulta, "REINF_URL_CONSULTA");
    if (base.isEmpty())
        base = QString::fromLatin1(Ambiente == 0 ? kConsultaProducao : kConsultaRestrita);
    // Trailing slashes are dropped and the protocol trimmed: a base ending in "lotes//" and " 123
    // " give ".../lotes/123".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1Char('/') + protocolo.trimmed();
}

QString ConfigWebServices::arquivoCA() const
{
    return envOr(ArquivoCA, "REINF_CA_FILE");
}

QString pathSchemasPadrao()
{
    const QByteArray env = qgetenv("REINF_SHARE_DIR");
    // A set REINF_SHARE_DIR gives <dir>/schemas and skips the executable-relative default.
    if (!env.isEmpty())
        return QDir(QString::fromLocal8Bit(env)).filePath(QStringLiteral("schemas"));
    // applicationDirPath needs a QCoreApplication instance; without one the current directory is
    // used.
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                        : QDir::currentPath();
    // cleanPath resolves the "..": an executable in /opt/app/bin gives
    // /opt/app/share/reinf/schemas.
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/reinf/schemas"));
}

QString ConfigArquivos::pathSchemasEfetivo() const
{
    return PathSchemas.trimmed().isEmpty() ? pathSchemasPadrao() : PathSchemas.trimmed();
}

std::shared_ptr<const Certificate> Configuracoes::certificado()
{
    std::shared_ptr<const Certificate> cert;
    {
        std::lock_guard lock(SSL.m_mutex);
        // The load runs under the lock, so concurrent callers read the file once. Only the path is
        // compared, so a new password with the same path keeps the loaded certificate until
        // DescarregarCertificado.
        if (!SSL.m_certificado || SSL.m_carregadoDe != Certificados.ArquivoPFX) {
            SSL.m_certificado = Certificate::fromFile(Certificados.ArquivoPFX, Certificados.Senha);
            SSL.m_carregadoDe = Certificados.ArquivoPFX;
        }
        // The shared_ptr is copied under the lock, so a concurrent unload cannot free the
        // certificate this caller returns.
        cert = SSL.m_certificado;
    }
    // The validity check runs on every call, against the current UTC time; a failure throws, but
    // the certificate stays cached.
    if (Certificados.VerificarValidade)
        cert->verificarValidade();
    return cert;
}

void Configuracoes::exigirLeiaute2() const
{
    // 1.x layouts get the first message; 2.01.01 passes it and is refused by the second check.
    if (!versaoAssincrona(Geral.VersaoDF))
        throw Error(QStringLiteral("A versão %1 do leiaute da EFD-Reinf não é suportada: somente os leiautes 2.x são gerados. Verifique!")
                        .arg(versaoTexto(Geral.VersaoDF).replace(QLatin1Char('_'), QLatin1Char('.'))));
    if (Geral.VersaoDF != TVersaoReinf::v2_01_02)
        throw Error(QStringLiteral("A versão %1 do leiaute da EFD-Reinf não é suportada: somente o leiaute 2.01.02 é gerado. Verifique!")
                        .arg(versaoTexto(Geral.VersaoDF).replace(QLatin1Char('_'), QLatin1Char('.'))));
}

} // namespace reinf::xml
