// reinf-cli init --demo --certificado-coligada: company 5's own certificate applied on a database
// seeded before, or refused with its reason and nothing written; on a new database a refused
// certificate leaves no demo behind.
#include "Captura.h"
#include "Cli.h"

#include "TestCa.h"
#include "platform/data/Database.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

namespace reinf::cli::test {
namespace {

// Each test gets an empty database folder and company 5's own certificate, issued by a test CA
// created in the temporary directory.
class CliDemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db = m_tmp.path() + QStringLiteral("/demo");
        const sandbox::ArquivosCa ca = sandbox::garantirCa((m_tmp.path() + QStringLiteral("/ca")).toStdString());
        m_coligada = m_tmp.path() + QStringLiteral("/coligada.pfx");
        sandbox::emitirCertificadoCliente(ca, "AGROPECUARIA TESTE LTDA:45678912000191",
                                          (m_tmp.path() + "/coligada.pem").toStdString(),
                                          (m_tmp.path() + "/coligada.key").toStdString(), m_coligada.toStdString(),
                                          "reinf-teste");
    }
    // The tests set the password variable per case, so it is removed here so it cannot reach a
    // later test.
    void TearDown() override { qunsetenv("REINF_SENHA_CERTIFICADO"); }

    // Without a certificate, init runs with --demo alone; the output is captured for the checks on
    // its messages.
    Saida init(const QString &certificado) const
    {
        QStringList args{"--db", m_db, "init", "--demo"};
        if (!certificado.isEmpty())
            args << "--certificado-coligada" << certificado;
        return capturar(args);
    }
    // "company:path" of every kept certificate, and the number of companies.
    QString certificados() const
    {
        static int conexoes = 0;
        data::Database db = data::Database::openSqliteFolder(m_db, QStringLiteral("cli_demo_%1").arg(++conexoes));
        QStringList r{db.scalar(QStringLiteral("select count(*) from pelix_fis.empresa")).toString()};
        for (qint64 e = 1; e <= 5; ++e)
            r << db.scalar(QStringLiteral("select acbr_caminho_certificado from pelix_nfe.parametros where codigo_empresa = :e"),
                           {{QStringLiteral("e"), e}})
                     .toString();
        return r.join(u'|');
    }
    static QString dado(const char *nome) { return reinf::test::dataDir() + QStringLiteral("/certs/") + QLatin1String(nome); }

    QTemporaryDir m_tmp;
    QString m_db, m_coligada;
};

TEST_F(CliDemoTest, AffiliateCertificateOnASeededDatabaseOrItsReason)
{
    ASSERT_EQ(init({}).codigo, kOk);
    const QString antes = certificados();
    ASSERT_FALSE(antes.contains(m_coligada));

    const struct {
        QString arquivo;
        const char *senha;   // REINF_SENHA_CERTIFICADO; null: the demo's
        const char *motivo;
    } recusas[] = {
        {m_tmp.path() + QStringLiteral("/nao-existe.pfx"), nullptr, "Certificado da coligada não encontrado"},
        {dado("nao-e-pfx.pfx"), nullptr, "não é um certificado PFX"},
        {m_coligada, "outra-senha", "Senha do certificado incorreta"},
        {dado("expirado.pfx"), "teste", "Certificado vencido"},
        {dado("teste-12345678000195.pfx"), nullptr, "é da raiz de CNPJ 12345678 e a empresa 5 é da raiz 45678912"},
    };
    // Before each refusal the password variable is set or removed; every refusal must exit kFalha,
    // give its reason in exactly one line on standard error and leave the kept certificates as
    // they were.
    for (const auto &c : recusas) {
        if (c.senha)
            qputenv("REINF_SENHA_CERTIFICADO", c.senha);
        else
            qunsetenv("REINF_SENHA_CERTIFICADO");
        const Saida s = init(c.arquivo);
        EXPECT_EQ(s.codigo, kFalha) << c.motivo;
        EXPECT_TRUE(s.err.contains(QString::fromUtf8(c.motivo))) << s.err.toStdString();
        EXPECT_EQ(s.err.count(u'\n'), 1) << s.err.toStdString();
        EXPECT_EQ(certificados(), antes) << c.motivo;
    }
    qunsetenv("REINF_SENHA_CERTIFICADO");

    // With the variable removed, the certificate issued in SetUp is accepted.
    Saida s = init(m_coligada);
    ASSERT_EQ(s.codigo, kOk) << s.err.toStdString();
    EXPECT_TRUE(s.out.contains(QStringLiteral("Certificado próprio da empresa 5 aplicado: %1 (AGROPECUARIA TESTE LTDA").arg(m_coligada)))
        << s.out.toStdString();
    EXPECT_TRUE(s.out.contains(QStringLiteral("raiz do CNPJ 45678912"))) << s.out.toStdString();
    QStringList esperado = antes.split(u'|');
    // Only index 5 changes: company 5's path becomes the new certificate.
    esperado[5] = m_coligada;
    EXPECT_EQ(certificados(), esperado.join(u'|')) << "only company 5 changes";

    // Applying the same certificate again still exits kOk and says company 5 already signed with
    // it.
    s = init(m_coligada);
    EXPECT_EQ(s.codigo, kOk);
    EXPECT_TRUE(s.out.contains(QStringLiteral("A empresa 5 já assinava com %1").arg(m_coligada))) << s.out.toStdString();
}

TEST_F(CliDemoTest, RefusedCertificateOnANewDatabaseLeavesNoDemo)
{
    // On a database that does not exist yet, the refused certificate leaves it with 0 companies:
    // the string starts "0|".
    const Saida s = init(dado("teste-12345678000195.pfx"));
    EXPECT_EQ(s.codigo, kFalha);
    EXPECT_TRUE(s.err.contains(QStringLiteral("raiz de CNPJ 12345678"))) << s.err.toStdString();
    EXPECT_TRUE(certificados().startsWith(QStringLiteral("0|"))) << "the demo was not seeded";
    // A valid certificate then seeds the demo and applies it, so the last element, company 5's
    // path, is that file.
    ASSERT_EQ(init(m_coligada).codigo, kOk);
    EXPECT_TRUE(certificados().endsWith(u'|' + m_coligada));
}

} // namespace
} // namespace reinf::cli::test
