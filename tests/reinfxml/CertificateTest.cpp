// Opening PFX files: the good ones (modern and legacy RC2-40/3DES), and every failure told apart
// in Portuguese.
#include "platform/core/Error.h"
#include "platform/reinfxml/Certificate.h"
#include "reinfxml/TestConfig.h"

#include <QDebug>
#include <gtest/gtest.h>
#include <ostream>
#include <type_traits>

using namespace reinf;
using namespace reinf::xml;
using reinf::xml::teste::certDir;

namespace {

// Returns the message of the Error thrown while opening, or an empty string if the file opened.
// Each case can then be checked with one contains().
QString falhaAoAbrir(const QString &arquivo, const QString &senha)
{
    try {
        Certificate::fromFile(arquivo, Segredo(senha));
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

// The password type cannot be streamed, so it cannot end up in a log by accident.
template <typename S, typename T, typename = void>
struct Streamable : std::false_type {};
// This specialisation is chosen only when `s << t` compiles, through void_t substitution failure.
// Otherwise the false primary template applies.
template <typename S, typename T>
struct Streamable<S, T, std::void_t<decltype(std::declval<S &>() << std::declval<const T &>())>> : std::true_type {};
// These are compile-time checks: Segredo cannot be written to std::ostream or QDebug, and cannot
// turn implicitly into QString.
static_assert(!Streamable<std::ostream, Segredo>::value);
static_assert(!Streamable<QDebug, Segredo>::value);
static_assert(!std::is_convertible_v<Segredo, QString>);

TEST(Certificate, PasswordCopiesAreIndependentAndClearable)
{
    // Clearing the original after the copy leaves the copy's bytes intact.
    Segredo a(QStringLiteral("reinf-teste"));
    Segredo b = a;
    a.clear();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(b.reveal(), QByteArray("reinf-teste"));
}

TEST(Certificate, LoadsTheTestPfxWithSubjectCnpjAndValidity)
{
    // The check at 2030, inside the validity window, must not throw.
    auto c = Certificate::fromFile(teste::pfxTeste(), Segredo(QStringLiteral("reinf-teste")));
    EXPECT_EQ(c->cnpj(), QStringLiteral("12345678000195"));
    EXPECT_EQ(c->commonName(), QStringLiteral("EMPRESA TESTE LTDA:12345678000195"));
    EXPECT_EQ(c->notBefore(), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(c->notAfter(), QDateTime(QDate(2036, 12, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(c->pfxBytes(), teste::lerArquivo(teste::pfxTeste()));
    EXPECT_EQ(c->senha().reveal(), QByteArray("reinf-teste"));
    EXPECT_NE(c->privateKey(), nullptr);
    EXPECT_TRUE(c->leafPem().startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_NO_THROW(c->verificarValidade(QDateTime(QDate(2030, 1, 1), QTime(), Qt::UTC)));
}

TEST(Certificate, LoadsLegacyRc2And3desPfx)
{
    auto c = Certificate::fromFile(certDir() + QStringLiteral("/legado-rc2-3des.pfx"), Segredo(QStringLiteral("teste")));
    EXPECT_EQ(c->cnpj(), QStringLiteral("12345678000195"));
    EXPECT_NE(c->privateKey(), nullptr);
}

TEST(Certificate, FailuresAreToldApartInPortuguese)
{
    struct Caso {
        const char *nome;
        QString arquivo;
        QString senha;
        QString contem;
    };
    const QString faltando = certDir() + QStringLiteral("/nao-existe.pfx");
    // Each case pairs a file and password with a fragment the message must contain. An empty path
    // gives empty parentheses in the message.
    const std::vector<Caso> casos = {
        {"missing file names the path", faltando, QStringLiteral("x"),
         QStringLiteral("Certificado não encontrado (") + faltando + QStringLiteral(")! Verifique!")},
        {"empty path", QString(), QStringLiteral("x"), QStringLiteral("Certificado não encontrado ()")},
        {"not a PFX", certDir() + QStringLiteral("/nao-e-pfx.pfx"), QStringLiteral("x"), QStringLiteral("não é um certificado PFX")},
        {"a PEM is not a PFX", teste::pemTeste(), QStringLiteral("x"), QStringLiteral("não é um certificado PFX")},
        {"wrong password", teste::pfxTeste(), QStringLiteral("errada"), QStringLiteral("Senha do certificado incorreta")},
        {"empty password", teste::pfxTeste(), QString(), QStringLiteral("Senha do certificado incorreta")},
        {"legacy PFX with wrong password", certDir() + QStringLiteral("/legado-rc2-3des.pfx"), QStringLiteral("errada"),
         QStringLiteral("Senha do certificado incorreta")},
    };
    for (const auto &c : casos) {
        const QString msg = falhaAoAbrir(c.arquivo, c.senha);
        EXPECT_TRUE(msg.contains(c.contem)) << c.nome << ": " << msg.toStdString();
        // The password never shows up in a message.
        if (c.senha.size() > 3) {
            // Passwords of three characters or fewer, such as "x" or empty, are skipped because
            // they could occur in any message.
            EXPECT_FALSE(msg.contains(c.senha)) << c.nome;
        }
    }
}

TEST(Certificate, OutsideValidityIsRefusedNamingTheDates)
{
    // The validity check runs through certificado() when VerificarValidade is set. The message
    // names both validity dates.
    Configuracoes cfg;
    cfg.Certificados.Senha = QStringLiteral("teste");
    struct Caso {
        const char *arquivo;
        const char *mensagem;
    };
    const Caso casos[] = {
        {"/expirado.pfx", "Certificado vencido em 31/12/2021 (válido de 01/01/2020 até 31/12/2021)! Verifique!"},
        {"/futuro.pfx", "Certificado ainda não é válido: válido de 01/01/2090 até 31/12/2095! Verifique!"},
    };
    for (const auto &c : casos) {
        cfg.Certificados.ArquivoPFX = certDir() + QString::fromLatin1(c.arquivo);
        cfg.Certificados.VerificarValidade = true;
        try {
            cfg.certificado();
            ADD_FAILURE() << c.arquivo << " accepted";
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.mensagem));
        }
        // With the check off, the same out-of-range file loads.
        cfg.Certificados.VerificarValidade = false;
        EXPECT_NE(cfg.certificado(), nullptr) << c.arquivo;
    }
}

TEST(Certificate, SettingsCacheTheCertificateUntilUnloaded)
{
    Configuracoes cfg;
    teste::configurar(cfg);
    // certificado() returns the same cached pointer until DescarregarCertificado(). After that,
    // and also after the file changes, it returns a new object.
    auto a = cfg.certificado();
    EXPECT_EQ(cfg.certificado(), a);
    cfg.SSL.DescarregarCertificado();
    auto b = cfg.certificado();
    EXPECT_NE(b, a);
    // A different file replaces the cached one even without unloading.
    cfg.Certificados.ArquivoPFX = certDir() + QStringLiteral("/legado-rc2-3des.pfx");
    cfg.Certificados.Senha = QStringLiteral("teste");
    EXPECT_NE(cfg.certificado(), b);
}

TEST(Configuracoes, EndpointsFollowEnvironmentAndOverrides)
{
    ConfigWebServices ws;
    // The variables are cleared first so the defaults are visible. Ambiente 0 gives tpAmb 1 and
    // the production host; Ambiente 1 gives tpAmb 2 and the pre-production host.
    qunsetenv("REINF_URL_RECEPCAO");
    qunsetenv("REINF_URL_CONSULTA");
    qunsetenv("REINF_CA_FILE");
    ws.Ambiente = 0;
    EXPECT_EQ(ws.tpAmb(), 1);
    EXPECT_EQ(ws.urlRecepcao(), QStringLiteral("https://reinf.receita.economia.gov.br/recepcao/lotes"));
    ws.Ambiente = 1;
    EXPECT_EQ(ws.tpAmb(), 2);
    EXPECT_EQ(ws.urlConsulta(QStringLiteral("2.202405.1234567")),
              QStringLiteral("https://pre-reinf.receita.economia.gov.br/consulta/lotes/2.202405.1234567"));
    qputenv("REINF_URL_RECEPCAO", "https://127.0.0.1:8443/recepcao/lotes");
    qputenv("REINF_URL_CONSULTA", "https://127.0.0.1:8443/consulta/lotes/");
    qputenv("REINF_CA_FILE", "/tmp/ca.pem");
    // The environment variables override the defaults, and an explicit URLRecepcao overrides the
    // variable.
    EXPECT_EQ(ws.urlRecepcao(), QStringLiteral("https://127.0.0.1:8443/recepcao/lotes"));
    EXPECT_EQ(ws.urlConsulta(QStringLiteral("1.2")), QStringLiteral("https://127.0.0.1:8443/consulta/lotes/1.2"));
    EXPECT_EQ(ws.arquivoCA(), QStringLiteral("/tmp/ca.pem"));
    ws.URLRecepcao = QStringLiteral("https://outro/recepcao");
    EXPECT_EQ(ws.urlRecepcao(), QStringLiteral("https://outro/recepcao"));
    // The variables are cleared at the end so later tests see the defaults.
    qunsetenv("REINF_URL_RECEPCAO");
    qunsetenv("REINF_URL_CONSULTA");
    qunsetenv("REINF_CA_FILE");
}

TEST(Configuracoes, LayoutsBefore2010102AreRefused)
{
    Configuracoes cfg;
    // Ordinals 0 to 5 are refused, 6 is accepted, and 7 already throws in the conversion.
    for (int ordinal = 0; ordinal <= 5; ++ordinal) {
        cfg.Geral.VersaoDF = versaoFromOrdinal(ordinal);
        try {
            cfg.exigirLeiaute2();
            ADD_FAILURE() << ordinal;
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("não é suportada"))) << e.message().toStdString();
        }
    }
    cfg.Geral.VersaoDF = versaoFromOrdinal(6);
    EXPECT_NO_THROW(cfg.exigirLeiaute2());
    EXPECT_THROW(versaoFromOrdinal(7), Error);
}

} // namespace
