// reinf-cli company and cert: a wrong option value is one Portuguese line and exit 2, a bad PFX
// its own message and exit 1, nothing is written by a failed command, and the certificate's
// password (from the environment or standard input) never appears in the output.
#include "Captura.h"
#include "Cli.h"

#include "TestCa.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace reinf::cli::test {
namespace {

// A password unlike any other text, so finding it anywhere in the output can only mean it was
// printed.
const char kSenha[] = "Zq9-segredo-unico";

class CliEmpresaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db = m_tmp.path() + QStringLiteral("/demo");
        // The database is seeded through the fixture's executar, which prepends --db and the
        // folder.
        ASSERT_EQ(executar({"init", "--demo"}).codigo, kOk);
        // A certificate of the head office's root with a password of its own.
        const sandbox::ArquivosCa ca = sandbox::garantirCa((m_tmp.path() + QStringLiteral("/ca")).toStdString());
        m_pfx = m_tmp.path() + QStringLiteral("/matriz.pfx");
        // This certificate carries the head office's CNPJ root and is protected by kSenha, not the
        // demo's password.
        sandbox::emitirCertificadoCliente(ca, "EMPRESA TESTE:12345678000195", (m_tmp.path() + "/matriz.pem").toStdString(),
                                          (m_tmp.path() + "/matriz.key").toStdString(), m_pfx.toStdString(), kSenha);
    }
    void TearDown() override { qunsetenv("REINF_SENHA_CERTIFICADO"); }

    // Every command in this fixture runs against the test's own database, with its output
    // captured.
    Saida executar(const QStringList &args) const { return capturar(QStringList{QStringLiteral("--db"), m_db} + args); }
    // Every kept row of the assessments and certificates.
    QString retrato() const
    {
        // Each call opens a connection under a new name, taken from a static counter shared by all
        // tests of the fixture.
        static int conexoes = 0;
        data::Database db = data::Database::openSqliteFolder(m_db, QStringLiteral("cli_empresa_%1").arg(++conexoes));
        QStringList r;
        // Every field of every row of the assessment and parameter tables, in key order, joined
        // into one string: two snapshots are equal only if no command changed those rows.
        for (const char *sql : {"SELECT * FROM PELIX_FIS.REINF_APURACAO ORDER BY ID_REINF_APURACAO",
                                "SELECT * FROM PELIX_NFE.PARAMETROS ORDER BY CODIGO_EMPRESA"}) {
            data::Query q(db);
            q.setSql(QString::fromLatin1(sql));
            q.open();
            for (; !q.eof(); q.next())
                for (int i = 0; i < q.fieldCount(); ++i)
                    r << q.field(i).asString();
        }
        return r.join(u'|');
    }
    static QString certificado(const char *nome) { return reinf::test::dataDir() + QStringLiteral("/certs/") + QLatin1String(nome); }
    QString primeiroMes() const
    {
        const QDate hoje = QDate::currentDate();
        return QDate(hoje.year(), hoje.month(), 1).addMonths(-3).toString(QStringLiteral("yyyy-MM"));
    }

    QTemporaryDir m_tmp;
    QString m_db;
    QString m_pfx;
};

TEST_F(CliEmpresaTest, WrongOptionValuesAreOneLineAndExitTwoWritingNothing)
{
    // One month is opened first, so the refusals are checked against a database that has an
    // assessment to change.
    ASSERT_EQ(executar({"new", "--company", "1", "--month", primeiroMes(), "--ambiente", "1", "--classificacao", "99"}).codigo, kOk);
    const QString antes = retrato();
    // Each case is refused on its options: a missing subcommand, company or password file; an
    // option or argument the subcommand does not take; a company that is unparsable, unknown or a
    // branch; set with nothing to change; or a value malformed or out of range.
    const QStringList casos[] = {
        {"company"},
        {"company", "list", "--company", "1"},
        {"company", "show"},
        {"company", "show", "--company", "x"},
        {"company", "show", "--company", "2"},
        {"company", "show", "--company", "999"},
        {"company", "show", "--company", "1", "--pfx", "a.pfx"},
        {"company", "show", "--company", "1", "extra"},
        {"company", "set", "--company", "1"},
        {"company", "set", "--company", "1", "--ambiente", "2"},
        {"company", "set", "--company", "1", "--ecd", "sim"},
        {"company", "set", "--company", "1", "--situacao-pj", "9"},
        {"company", "set", "--company", "1", "--validade-inicial", "2024-13"},
        {"company", "set", "--company", "1", "--responsavel", "abc"},
        {"company", "set", "--company", "1", "--responsavel", "999"},
        {"company", "set", "--company", "1", "--classificacao", "05"},
        {"company", "set", "--company", "1", "--contato-nome", "NOVO", "--contato-cpf", "123"},
        {"company", "set", "--company", "1", "--contato-fone"},
        {"cert"},
        {"cert", "remove", "--company", "1"},
        {"cert", "set", "--company", "1"},
        {"cert", "set", "--company", "1", "--pfx", "/nao/existe.pfx"},
        {"cert", "show", "--company", "1", "--pfx", certificado("com-cadeia.pfx")},
        {"cert", "show", "--company", "1", "--ambiente", "1"},
        {"cert", "check", "--company", "999"},
    };
    // For each case: exit kUso, exactly one line on standard error, nothing on standard output.
    for (const QStringList &c : casos) {
        const Saida s = executar(c);
        EXPECT_EQ(s.codigo, kUso) << c.join(' ').toStdString() << ": " << s.err.toStdString();
        EXPECT_EQ(s.err.count(u'\n'), 1) << c.join(' ').toStdString() << ": " << s.err.toStdString();
        EXPECT_TRUE(s.out.isEmpty()) << c.join(' ').toStdString();
    }
    // After all the refusals, the database is unchanged and --help exits kOk.
    EXPECT_EQ(retrato(), antes);
    EXPECT_EQ(executar({"company", "--help"}).codigo, kOk);
}

TEST_F(CliEmpresaTest, CompanySetChangesWhatTheNextAssessmentCopies)
{
    // Before any assessment exists, company set has nothing to change and fails with kFalha.
    EXPECT_EQ(executar({"company", "set", "--company", "1", "--contato-nome", "BRUNO"}).codigo, kFalha)
        << "no assessment yet: the data go with new";
    ASSERT_EQ(executar({"new", "--company", "1", "--month", primeiroMes(), "--ambiente", "1", "--classificacao", "99",
                        "--contato-nome", "ANA PAULA RESPONSAVEL", "--contato-cpf", "15350946056", "--contato-fone",
                        "1133334444", "--contato-email", "ana@empresa.com.br", "--validade-inicial", primeiroMes()})
                  .codigo,
              kOk);
    // The change is made on the open assessment, and the output echoes the new classification.
    const Saida set = executar({"company", "set", "--company", "1", "--classificacao", "01", "--contato-celular",
                                "(11) 98888-7777", "--responsavel", "601", "--situacao-pj", "2"});
    ASSERT_EQ(set.codigo, kOk) << set.err.toStdString();
    EXPECT_TRUE(set.out.contains(QStringLiteral("Classificação tributária: 01"))) << set.out.toStdString();

    const Saida show = executar({"--json", "company", "show", "--company", "1"});
    ASSERT_EQ(show.codigo, kOk);
    const QJsonObject j = QJsonDocument::fromJson(show.out.toUtf8()).object();
    EXPECT_TRUE(j.value(QStringLiteral("ok")).toBool()) << show.out.toStdString();
    EXPECT_TRUE(j.value(QStringLiteral("erro")).isNull());
    EXPECT_EQ(j.value(QStringLiteral("classificacao")).toString(), QStringLiteral("01"));
    // The mobile number is kept as digits only: "(11) 98888-7777" comes back as "11988887777".
    EXPECT_EQ(j.value(QStringLiteral("contato_celular")).toString(), QStringLiteral("11988887777"));
    EXPECT_EQ(j.value(QStringLiteral("situacao_pj")).toInt(), 2);
    // The environment and the responsible code are read back as numbers, the environment still the
    // 1 given to new.
    EXPECT_EQ(j.value(QStringLiteral("ambiente")).toInt(), 1);
    EXPECT_EQ(j.value(QStringLiteral("responsavel")).toInt(), 601);

    // A closed month keeps its data: the refusal is the assessment's, exit 1.
    ASSERT_EQ(executar({"assess", "--company", "1", "--month", primeiroMes()}).codigo, kOk);
    // Once the month is closed, set is refused by the assessment itself: kFalha, ok false in the
    // JSON, the reason in erro, and no row changed.
    ASSERT_EQ(executar({"close", "--company", "1", "--month", primeiroMes()}).codigo, kOk);
    const QString antes = retrato();
    const Saida fechada = executar({"--json", "company", "set", "--company", "1", "--contato-nome", "OUTRO"});
    EXPECT_EQ(fechada.codigo, kFalha);
    const QJsonObject jf = QJsonDocument::fromJson(fechada.out.toUtf8()).object();
    EXPECT_FALSE(jf.value(QStringLiteral("ok")).toBool(true));
    EXPECT_TRUE(jf.value(QStringLiteral("erro")).toString().contains(QStringLiteral("não podem ser alterados"))) << fechada.out.toStdString();
    EXPECT_EQ(retrato(), antes);
}

TEST_F(CliEmpresaTest, EachBadCertificateHasItsOwnMessageAndExitOne)
{
    const struct {
        QString arquivo;
        const char *senha;
        const char *empresa;
        const char *mensagem;
    } casos[] = {
        {certificado("nao-e-pfx.pfx"), "teste", "1", "não é um certificado PFX"},
        {m_pfx, "outra-senha", "1", "Senha do certificado incorreta"},
        {certificado("expirado.pfx"), "teste", "1", "Certificado vencido"},
        {m_pfx, kSenha, "5", "é da raiz de CNPJ 12345678 e a empresa 5 é da raiz 45678912"},
    };
    const QString antes = retrato();
    // Each bad certificate goes through both set and check, with the password handed in by the
    // environment.
    for (const auto &c : casos)
        for (const char *acao : {"set", "check"}) {
            qputenv("REINF_SENHA_CERTIFICADO", c.senha);
            const Saida s = executar({"cert", acao, "--company", c.empresa, "--pfx", c.arquivo});
            EXPECT_EQ(s.codigo, kFalha) << acao << " " << c.mensagem << ": " << s.err.toStdString();
            EXPECT_TRUE(s.err.contains(QString::fromUtf8(c.mensagem))) << acao << ": " << s.err.toStdString();
            // The password must not appear on standard output or standard error, whether or not it
            // was correct.
            EXPECT_FALSE((s.out + s.err).contains(QLatin1String(c.senha))) << "the password is never shown";
        }
    // None of the failed calls wrote anything.
    EXPECT_EQ(retrato(), antes);
}

TEST_F(CliEmpresaTest, CertSetKeepsItThenShowAndCheckReadTheKeptOne)
{
    // The demo gives company 5 the head office's certificate: show tells why it does not serve.
    const Saida show5 = executar({"--json", "cert", "show", "--company", "5"});
    // The demo gives company 5 the head office's certificate: show still exits kOk and explains
    // why in its "problema" field, while check fails with kFalha.
    EXPECT_EQ(show5.codigo, kOk);
    EXPECT_TRUE(QJsonDocument::fromJson(show5.out.toUtf8()).object().value(QStringLiteral("problema")).toString().contains(
        QStringLiteral("raiz de CNPJ")))
        << show5.out.toStdString();
    EXPECT_EQ(executar({"cert", "check", "--company", "5"}).codigo, kFalha);

    // The password is handed in only for set; it is removed again before show and check.
    qputenv("REINF_SENHA_CERTIFICADO", kSenha);
    const Saida set = executar({"cert", "set", "--company", "1", "--pfx", m_pfx});
    ASSERT_EQ(set.codigo, kOk) << set.err.toStdString();
    EXPECT_TRUE(set.out.contains(QStringLiteral("Raiz do CNPJ: 12345678"))) << set.out.toStdString();
    qunsetenv("REINF_SENHA_CERTIFICADO");

    // With the variable removed, show and check both succeed on the kept certificate, reporting
    // its file and holder without the password.
    for (const char *acao : {"show", "check"}) {
        const Saida s = executar({"--json", "cert", acao, "--company", "1"});
        EXPECT_EQ(s.codigo, kOk) << acao << ": " << s.err.toStdString();
        const QJsonObject j = QJsonDocument::fromJson(s.out.toUtf8()).object();
        EXPECT_TRUE(j.value(QStringLiteral("ok")).toBool()) << s.out.toStdString();
        EXPECT_EQ(j.value(QStringLiteral("arquivo")).toString(), m_pfx);
        EXPECT_EQ(j.value(QStringLiteral("titular")).toString(), QStringLiteral("EMPRESA TESTE:12345678000195"));
        EXPECT_FALSE(s.out.contains(QLatin1String(kSenha)));
    }
}

// The real program reads the password from standard input when it is no terminal, and neither
// prints nor echoes it.
TEST_F(CliEmpresaTest, PasswordFromStandardInputIsNeverPrinted)
{
    // The built program runs as a separate process, with the password variable removed so standard
    // input is its only source; the right password must exit kOk and a wrong one kFalha.
    for (const char *senha : {kSenha, "errada"}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("REINF_SENHA_CERTIFICADO"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(REINF_CLI_BIN), {"--db", m_db, "cert", "set", "--company", "1", "--pfx", m_pfx});
        ASSERT_TRUE(p.waitForStarted());
        // The password and a newline are written, then the write channel is closed, so the program
        // reads end of input after one line.
        p.write(QByteArray(senha) + "\n");
        p.closeWriteChannel();
        // Each run may take up to 120 seconds before the test gives up.
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString tudo = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), QByteArray(senha) == kSenha ? kOk : kFalha) << tudo.toStdString();
        // Neither password may appear in anything the program wrote to standard output or standard
        // error.
        EXPECT_FALSE(tudo.contains(QLatin1String(senha))) << tudo.toStdString();
    }
}

} // namespace
} // namespace reinf::cli::test
