// reinf-cli in-process: wrong usage exits 2 with one line and a hint, a failed operation 1, and the demo road through the
// program against the sandbox ends every month sent, twice; with the typed demo entries, both
// companies' roads take R-2050, R-2060, R-4040 and R-4080 to the authority.
#include "Cli.h"

#include "SandboxServer.h"
#include "TestCa.h"
#include "platform/core/Relogio.h"
#include "platform/data/Database.h"
#include "reinf/engine/TTransmissor.h"
#include "support/SandboxTeste.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace reinf::cli::test {
namespace {

// Runs the program in-process as a shell would: run expects the program name as its first
// argument, so it is prepended here and callers pass only the options; nothing is captured, so
// only the exit code can be checked.
int executar(QStringList args)
{
    args.prepend(QStringLiteral("reinf-cli"));
    return run(args);
}

TEST(CliUsage, WrongUsageExitsTwo)
{
    // Every case is wrong on the command line itself: no command, an unknown command or option,
    // two database options at once, a missing or unparsable month or company, a company together
    // with --all-companies, a kind the command does not take, an option missing its value, a stray
    // argument, and options that only go with another one (--demo-entries outside road,
    // --certificado-coligada without --demo or with a blank path, --follow with send, a
    // non-numeric or missing --timeout).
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
        {"demo-entries", "--month", "2024-01"},
        {"demo-entries", "--company", "1"},
        {"new", "--company", "1", "--month", "2024-01", "--demo-entries"},
        {"init", "--certificado-coligada", "/tmp/x.pfx"},
        {"init", "--demo", "--certificado-coligada"},
        {"init", "--demo", "--certificado-coligada", " "},
        {"send", "--company", "1", "--month", "2024-01", "--follow"},
        {"consult", "--company", "1", "--month", "2024-01", "--follow", "--kind", "R2010"},
        {"consult", "--company", "1", "--month", "2024-01", "--follow", "--timeout", "dez"},
        {"consult", "--company", "1", "--month", "2024-01", "--follow", "--timeout"},
    };
    // The joined arguments go into the failure message, so a failing case can be told apart from
    // the others in the loop.
    for (const QStringList &c : casos)
        EXPECT_EQ(executar(c), kUso) << c.join(' ').toStdString();
    // --help alone is not a usage error: it exits with kOk.
    EXPECT_EQ(executar({"--help"}), kOk);

    // The refusal says what is wrong, in Portuguese, in one line and a hint, not the whole help.
    ::testing::internal::CaptureStderr();
    // Standard error is captured around this one refused call only, so the whole text can be
    // compared exactly: the reason, then a hint naming the command's own help, each ending in a
    // newline.
    EXPECT_EQ(executar({"assess", "--company", "1", "--month", "2024-01", "--demo-entries"}), kUso);
    const std::string texto = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(texto, "A opção --demo-entries só vale para o comando road.\nAjuda: reinf-cli assess --help\n");
}

// Each test gets a freshly started sandbox authority, the program pointed at it through the
// environment, and a database folder that does not exist yet.
class CliRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sandbox is started first because the URLs and the CA file set below are read from
        // the running server.
        m_sandbox = reinf::test::iniciarSandbox(0);
        const QByteArray url = QByteArray::fromStdString(m_sandbox->url());
        // The reception and consultation URLs and the CA file reach the in-process run through
        // environment variables, so it sends to and consults the sandbox and trusts its CA.
        qputenv("REINF_URL_RECEPCAO", url + "/recepcao/lotes");
        qputenv("REINF_URL_CONSULTA", url + "/consulta/lotes");
        qputenv("REINF_CA_FILE", QByteArray::fromStdString(m_sandbox->arquivoCa()));
        // The installed hook ignores its int argument; TearDown installs an empty function again,
        // so the hook stays within this test.
        Relogio::instalar([](int) {});
        // The folder is inside the temporary directory, so every test starts without a database;
        // the first status call of the first test relies on that.
        m_db = m_tmp.path() + QStringLiteral("/demo");
    }
    void TearDown() override
    {
        // The transmitter is a singleton that outlives each test, so its connection is closed
        // here, before the server it points at is stopped.
        engine::TTransmissor::getInstance().componente().fecharConexao();
        m_sandbox->parar();
        // The variables are removed so later tests in the same process do not point at a stopped
        // server.
        qunsetenv("REINF_URL_RECEPCAO");
        qunsetenv("REINF_URL_CONSULTA");
        qunsetenv("REINF_CA_FILE");
        Relogio::instalar({});
    }
    // The demo road of `empresa` under classification `classificacao`, typing the demo entries.
    QStringList roadDe(const char *empresa, const char *classificacao) const
    {
        // Values are rewritten in place: each option's value is the element right after it, so
        // indexOf + 1 finds it; in road() "--company" is at index 3, so index 4, "1", becomes
        // `empresa`. --demo-entries is appended at the end.
        QStringList r = road();
        r[r.indexOf(QStringLiteral("--company")) + 1] = QString::fromLatin1(empresa);
        r[r.indexOf(QStringLiteral("--classificacao")) + 1] = QString::fromLatin1(classificacao);
        r << QStringLiteral("--demo-entries");
        return r;
    }
    // Company 5's own certificate (its CNPJ root differs from the head office's), issued by the
    // sandbox's test CA.
    QString certificadoColigada() const
    {
        // The folder holding the sandbox's CA file is passed to garantirCa, so the new certificate
        // is issued by the CA the sandbox trusts.
        const QString caPem = QString::fromStdString(m_sandbox->arquivoCa());
        const sandbox::ArquivosCa ca = sandbox::garantirCa(QFileInfo(caPem).absolutePath().toStdString());
        const QString base = m_tmp.path() + QStringLiteral("/coligada");
        // The pem, key and pfx are written side by side under one base name; only the pfx path is
        // returned, since that is what --certificado-coligada takes.
        sandbox::emitirCertificadoCliente(ca, "AGROPECUARIA TESTE LTDA:45678912000191", (base + ".pem").toStdString(),
                                          (base + ".key").toStdString(), (base + ".pfx").toStdString(), "reinf-teste");
        return base + QStringLiteral(".pfx");
    }
    qint64 contar(const QString &sql) const
    {
        // The static counter gives every call, across all tests of the fixture, a connection name
        // not used before: cli_test_contar_1, cli_test_contar_2, and so on.
        static int conexoes = 0;
        data::Database db = data::Database::openSqliteFolder(m_db, QStringLiteral("cli_test_contar_%1").arg(++conexoes));
        return db.scalar(sql).toLongLong();
    }
    QStringList road() const
    {
        // The tests build their other commands by editing this list by position: index 2 is the
        // command and each option's value follows it, so the order of the elements matters.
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
    // Before init there is no database, so even a well-formed status call fails with kFalha, not
    // kUso.
    EXPECT_EQ(executar({"--db", m_db, "status", "--company", "1", "--month", "2024-01"}), kFalha) << "no database yet";
    ASSERT_EQ(executar({"--db", m_db, "init", "--demo"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "init", "--demo"}), kOk) << "init is repeatable";
    EXPECT_EQ(executar({"--db", m_db, "--json", "companies"}), kOk);
    // A closed month exports its signed events without sending them; the road then sends them.
    // (The demo's first month is three months back.)
    const QDate hoje = QDate::currentDate();
    // The first day of the current month, moved back three months; run in January, this gives
    // October of the year before, since addMonths crosses the year.
    const QString primeiro = QDate(hoje.year(), hoje.month(), 1).addMonths(-3).toString(QStringLiteral("yyyy-MM"));
    QStringList nova = road();
    // The road becomes new for one month: index 2 becomes "new", "--demo-months" becomes "--month"
    // with the month inserted right after it, and the remaining options (ambiente, classificacao,
    // contact data) stay as new's options.
    nova[2] = QStringLiteral("new");
    const qsizetype meses = nova.indexOf(QStringLiteral("--demo-months"));
    nova[meses] = QStringLiteral("--month");
    nova.insert(meses + 1, primeiro);
    ASSERT_EQ(executar(nova), kOk);
    // The month is assessed and closed before the export, which writes its signed events without
    // sending them.
    ASSERT_EQ(executar({"--db", m_db, "assess", "--company", "1", "--month", primeiro}), kOk);
    ASSERT_EQ(executar({"--db", m_db, "close", "--company", "1", "--month", primeiro}), kOk);
    const QString saida = m_tmp.path() + QStringLiteral("/xml");
    ASSERT_EQ(executar({"--db", m_db, "export-xml", "--out", saida, "--company", "1", "--month", primeiro}), kOk);
    QStringList arquivos;
    // The export puts its XML files in subfolders of the output folder; the file names of every
    // subfolder are gathered into one list.
    for (const QFileInfo &d : QDir(saida).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        arquivos << QDir(d.filePath()).entryList({"*.xml"});
    EXPECT_GE(arquivos.size(), 10);
    EXPECT_TRUE(arquivos.filter("R2010").size() >= 3);
    // Event 1 has only been exported, not sent, so there is no sent XML to show yet; the same call
    // succeeds once the road has sent it.
    EXPECT_EQ(executar({"--db", m_db, "xml", "--event", "1"}), kFalha) << "exported is not sent";
    // export-xml does not take --demo-months: a usage error, exit 2.
    EXPECT_EQ(executar({"--db", m_db, "export-xml", "--company", "1", "--demo-months"}), kUso);
    ASSERT_EQ(executar(road()), kOk);
    // A second road over months already sent still exits kOk.
    EXPECT_EQ(executar(road()), kOk) << "a finished road stays finished";
    EXPECT_EQ(executar({"--db", m_db, "--json", "status", "--company", "1", "--demo-months"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "events", "--company", "1", "--demo-months"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "xml", "--event", "1"}), kOk);
    EXPECT_EQ(executar({"--db", m_db, "xml", "--event", "1", "--returned"}), kOk);
    // An event id that does not exist fails with kFalha.
    EXPECT_EQ(executar({"--db", m_db, "xml", "--event", "999999"}), kFalha);
    // Sending months already sent and opening a second assessment for a month both fail with
    // kFalha; so does status for company 2, a branch.
    EXPECT_EQ(executar({"--db", m_db, "send", "--company", "1", "--demo-months"}), kFalha) << "already sent";
    EXPECT_EQ(executar({"--db", m_db, "new", "--company", "1", "--demo-months"}), kFalha) << "one per month";
    EXPECT_EQ(executar({"--db", m_db, "status", "--company", "2", "--month", "2024-01"}), kFalha) << "a branch";
}

TEST_F(CliRoadTest, DemoEntriesTypedThenBothCompaniesRoadsEndSentTwice)
{
    // Company 5 is given its own certificate at seeding, so its road can sign with a certificate
    // of its own CNPJ root.
    ASSERT_EQ(executar({"--db", m_db, "init", "--demo", "--certificado-coligada", certificadoColigada()}), kOk);
    const QDate hoje = QDate::currentDate();
    const QDate primeiro = QDate(hoje.year(), hoje.month(), 1).addMonths(-3);
    const QString mes1 = primeiro.toString(QStringLiteral("yyyy-MM"));
    const QString mes2 = primeiro.addMonths(1).toString(QStringLiteral("yyyy-MM"));
    // The rows of the four typed tables, summed into one number, so a single count shows whether
    // anything was typed.
    const QString digitadas = QStringLiteral(
        "select (select count(*) from pelix_fis.reinf_2050) + (select count(*) from pelix_fis.reinf_2060) +"
        " (select count(*) from pelix_fis.reinf_4040) + (select count(*) from pelix_fis.reinf_4080)");

    // Typing entries needs an open assessment for the month; before new there is none, so the call
    // fails with kFalha.
    EXPECT_EQ(executar({"--db", m_db, "demo-entries", "--company", "1", "--month", mes1}), kFalha) << "no assessment yet";
    // A user opens the first month and types its entries: one R-2060, two R-4040 rows, one R-4080.
    QStringList nova = road();
    nova[2] = QStringLiteral("new");
    const qsizetype meses = nova.indexOf(QStringLiteral("--demo-months"));
    nova[meses] = QStringLiteral("--month");
    nova.insert(meses + 1, mes1);
    ASSERT_EQ(executar(nova), kOk);
    // Typing the demo entries into the open month writes 4 rows; a second call exits kOk and
    // leaves the count at 4.
    ASSERT_EQ(executar({"--db", m_db, "--json", "demo-entries", "--company", "1", "--month", mes1}), kOk);
    EXPECT_EQ(contar(digitadas), 4);
    EXPECT_EQ(executar({"--db", m_db, "demo-entries", "--company", "1", "--month", mes1}), kOk);
    EXPECT_EQ(contar(digitadas), 4) << "typing again writes nothing";

    qint64 eventos = 0;
    // Both companies' roads run twice, company 5 with classification 07; the count of events after
    // the first pass is kept and the second pass must match it.
    for (int vez = 0; vez < 2; ++vez) {
        ASSERT_EQ(executar(roadDe("1", "99")), kOk) << vez;
        ASSERT_EQ(executar(roadDe("5", "07")), kOk) << vez;
        const qint64 agora = contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento"));
        if (vez == 1) {
            EXPECT_EQ(agora, eventos) << "a second run changes nothing";
        }
        eventos = agora;
    }
    // Every month of both companies sent, every event authorised; the typed kinds once per month
    // with movement, on the company whose regime allows them; the quiet month got no entries.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao where codigo_empresa in (1, 5)")), 6);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao where situacao <> 'EV'")), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where situacao_rfb <> 'A'")), 0);
    // The 4 rows typed by hand remain and the roads' --demo-entries bring the total to 10; the
    // second pass adds none.
    EXPECT_EQ(contar(digitadas), 10);
    const struct {
        const char *tipo;
        int empresa;
    } autorizados[] = {{"R2050", 5}, {"R2060", 1}, {"R4040", 1}, {"R4080", 1}};
    for (const auto &k : autorizados) {
        const QString sql = QStringLiteral("select count(*) from pelix_fis.reinf_evento e join pelix_fis.reinf_apuracao a"
                                           " on a.id_reinf_apuracao = e.id_reinf_apuracao where e.tipo_evento = '%1'"
                                           " and e.situacao_rfb = 'A' and a.codigo_empresa = %2")
                                .arg(QLatin1String(k.tipo))
                                .arg(k.empresa);
        EXPECT_EQ(contar(sql), 2) << k.tipo;
    }

    // The quiet month is sent: nothing can be typed into it any more.
    ::testing::internal::CaptureStderr();
    // The second month had no entries and has been sent, so typing into it fails with kFalha and
    // the reason on standard error.
    EXPECT_EQ(executar({"--db", m_db, "demo-entries", "--company", "1", "--month", mes2}), kFalha);
    const std::string texto = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(texto.find("lançamentos só podem ser digitados numa apuração aberta"), std::string::npos) << texto;
    // A typed month already sent says so and writes nothing.
    EXPECT_EQ(executar({"--db", m_db, "demo-entries", "--company", "5", "--month", mes1}), kOk);
    // Company 5's first month is already sent: demo-entries exits kOk but the typed count stays at
    // 10.
    EXPECT_EQ(contar(digitadas), 10);
}

} // namespace
} // namespace reinf::cli::test
