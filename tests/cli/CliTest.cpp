// reinf-cli in-process: wrong usage exits 2, a failed operation 1, and the demo road through the
// program against the sandbox ends every month sent, twice.
#include "Cli.h"

#include "SandboxServer.h"
#include "reinf/engine/TTransmissor.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace reinf::cli::test {
namespace {

int executar(QStringList args)
{
    args.prepend(QStringLiteral("reinf-cli"));
    return run(args);
}

TEST(CliUsage, WrongUsageExitsTwo)
{
    const QStringList casos[] = {
        {},
        {"voar"},
        {"status", "--bogus"},
        {"--db", "/tmp/x", "--pg", "host=x", "companies"},
        {"status", "--month", "2024-01"},
        {"status", "--company", "1"},
        {"status", "--company", "1", "--month", "2024-13"},
        {"status", "--company", "abc", "--month", "2024-01"},
        {"status", "--company", "1", "--all-companies", "--month", "2024-01"},
        {"assess", "--company", "1", "--month", "2024-01", "--kind", "R2050"},
        {"consult", "--company", "1", "--month", "2024-01", "--kind", "R7777"},
        {"exclude"},
        {"xml", "--returned"},
        {"companies", "--company"},
        {"init", "extra"},
    };
    for (const QStringList &c : casos)
        EXPECT_EQ(executar(c), kUso) << c.join(' ').toStdString();
    EXPECT_EQ(executar({"--help"}), kOk);
}

class CliRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sandbox::SandboxConfig c;
        c.caDir = (m_tmp.path() + QStringLiteral("/ca")).toStdString();
        c.clientCas = {(reinf::test::dataDir() + QStringLiteral("/certs/teste-12345678000195-cert.pem")).toStdString(),
                       c.caDir + "/ca.pem"};
        c.pathSchemas = (reinf::test::shareDir() + QStringLiteral("/schemas")).toStdString();
        c.delayMs = 0;
        c.logRequisicoes = false;
        m_sandbox = std::make_unique<sandbox::SandboxServer>(c);
        m_sandbox->iniciar();
        const QByteArray url = QByteArray::fromStdString(m_sandbox->url());
        qputenv("REINF_URL_RECEPCAO", url + "/recepcao/lotes");
        qputenv("REINF_URL_CONSULTA", url + "/consulta/lotes");
        qputenv("REINF_CA_FILE", QByteArray::fromStdString(m_sandbox->arquivoCa()));
        engine::TTransmissor::getInstance().setEspera([](int) {});
        m_db = m_tmp.path() + QStringLiteral("/demo");
    }
    void TearDown() override
    {
        engine::TTransmissor::getInstance().componente().fecharConexao();
        m_sandbox->parar();
        qunsetenv("REINF_URL_RECEPCAO");
        qunsetenv("REINF_URL_CONSULTA");
        qunsetenv("REINF_CA_FILE");
        engine::TTransmissor::getInstance().setEspera({});
    }
    QStringList road() const
    {
        return {"--db", m_db, "road", "--company", "1", "--demo-months", "--wait-ms", "1", "--aguardar-consulta-ms", "0", "--ambiente", "1",
                "--classificacao", "99", "--contato-nome", "ANA PAULA RESPONSAVEL", "--contato-cpf", "15350946056",
                "--contato-fone", "1133334444", "--contato-email", "ana@empresa.com.br", "--responsavel", "601", "--validade-inicial", "2024-01"};
    }

    QTemporaryDir m_tmp;
    QString m_db;
    std::unique_ptr<sandbox::SandboxServer> m_sandbox;
};

TEST_F(CliRoadTest, DemoRoadTwiceThenStatusAndFailures)
{
    EXPECT_EQ(executar({"--db", m_db, "status", "--company", "1", "--month", "2024-01"}), kFalha) << "no database yet";
    ASSERT_EQ(executar({"--db", m_db, "init", "--demo"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "init", "--demo"}), kOk) << "init is repeatable";
    EXPECT_EQ(executar({"--db", m_db, "--json", "companies"}), kOk);
    // A closed month exports its signed events without sending them; the road then sends them.
    // (The demo's first month is three months back.)
    const QDate hoje = QDate::currentDate();
    const QString primeiro = QDate(hoje.year(), hoje.month(), 1).addMonths(-3).toString(QStringLiteral("yyyy-MM"));
    QStringList nova = road();
    nova[2] = QStringLiteral("new");
    const qsizetype meses = nova.indexOf(QStringLiteral("--demo-months"));
    nova[meses] = QStringLiteral("--month");
    nova.insert(meses + 1, primeiro);
    ASSERT_EQ(executar(nova), kOk);
    ASSERT_EQ(executar({"--db", m_db, "assess", "--company", "1", "--month", primeiro}), kOk);
    ASSERT_EQ(executar({"--db", m_db, "close", "--company", "1", "--month", primeiro}), kOk);
    const QString saida = m_tmp.path() + QStringLiteral("/xml");
    ASSERT_EQ(executar({"--db", m_db, "export-xml", "--out", saida, "--company", "1", "--month", primeiro}), kOk);
    QStringList arquivos;
    for (const QFileInfo &d : QDir(saida).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        arquivos << QDir(d.filePath()).entryList({"*.xml"});
    EXPECT_GE(arquivos.size(), 10);
    EXPECT_TRUE(arquivos.filter("R2010").size() >= 3);
    EXPECT_EQ(executar({"--db", m_db, "xml", "--event", "1"}), kFalha) << "exported is not sent";
    EXPECT_EQ(executar({"--db", m_db, "export-xml", "--company", "1", "--demo-months"}), kUso);
    ASSERT_EQ(executar(road()), kOk);
    EXPECT_EQ(executar(road()), kOk) << "a finished road stays finished";
    EXPECT_EQ(executar({"--db", m_db, "--json", "status", "--company", "1", "--demo-months"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "events", "--company", "1", "--demo-months"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "xml", "--event", "1"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "xml", "--event", "1", "--returned"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "xml", "--event", "999999"}), kFalha);
    EXPECT_EQ(executar({"--db", m_db, "send", "--company", "1", "--demo-months"}), kFalha) << "already sent";
    EXPECT_EQ(executar({"--db", m_db, "new", "--company", "1", "--demo-months"}), kFalha) << "one per month";
    EXPECT_EQ(executar({"--db", m_db, "status", "--company", "2", "--month", "2024-01"}), kFalha) << "a branch";
}

} // namespace
} // namespace reinf::cli::test
