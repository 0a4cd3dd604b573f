// reinf-cli as a child process: usage errors are one line and a hint (exit 2, also as JSON); a
// first assessment without its environment and a production post without --producao are refused
// before anything is written; the road says where it posts and how many events ended each way;
// exclude lists every event it takes and sends nothing without --yes; the board hides the kinds
// without information unless --all; every --json output is one object with ok and erro.
#include "Cli.h"

#include "SandboxServer.h"
#include "TestCa.h"
#include "support/TestDb.h"
#include "support/SandboxTeste.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace reinf::cli::test {
namespace {

// Result of a child run. json() parses stdout and records a failure when it is not a single JSON
// object; an empty object is returned then.
struct Saida {
    int codigo = -1;
    QString out, err;
    QJsonObject json() const
    {
        QJsonParseError e{};
        const QJsonDocument d = QJsonDocument::fromJson(out.toUtf8(), &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << out.toStdString();
        EXPECT_TRUE(d.isObject()) << out.toStdString();
        return d.object();
    }
};

// The environment defaults to the system one. The fixture passes its own, which points the service
// URLs at the local sandbox. Waits up to ten minutes.
Saida executar(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(REINF_CLI_BIN), args);
    EXPECT_TRUE(p.waitForFinished(600000)) << args.join(' ').toStdString();
    Saida s;
    // A crash or kill is reported as -1 instead of being taken for an exit code.
    s.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    s.out = QString::fromUtf8(p.readAllStandardOutput());
    s.err = QString::fromUtf8(p.readAllStandardError());
    return s;
}

// Each case runs twice. Plain, stderr must be exactly the message and then the hint, each on its
// own line, with stdout empty. With --json appended, stdout must be exactly {"ok": false, "erro":
// message}, and the exit code is still the usage one.
TEST(CliSaida, UsageErrorsAreOneLineWithTheCommandsHint)
{
    const struct {
        QStringList args;
        const char *mensagem;
        const char *dica;
    } casos[] = {
        {{"voar"}, "Comando desconhecido: voar", "Ajuda: reinf-cli --help"},
        {{"help", "voar"}, "Comando desconhecido: voar", "Ajuda: reinf-cli --help"},
        {{"new", "--company", "1", "--month", "2024-01", "--ambiente", "3"},
         "Ambiente inválido: use 0 (produção) ou 1 (produção restrita).", "Ajuda: reinf-cli new --help"},
        {{"status", "--company", "0", "--month", "2024-01"}, "Valor inválido para --company: 0",
         "Ajuda: reinf-cli status --help"},
        {{"status", "--company", "1", "--month", "2024-01", "--producao"},
         "A opção --producao só vale para assess, send, road, exclude e reopen.", "Ajuda: reinf-cli status --help"},
        {{"events", "--company", "1", "--month", "2024-01", "--all"}, "A opção --all só vale para o comando status.",
         "Ajuda: reinf-cli events --help"},
        {{"exclude", "--event", "1", "--yes", "--dry-run"}, "Use --yes ou --dry-run, não os dois.",
         "Ajuda: reinf-cli exclude --help"},
        {{"send", "--company", "1", "--month", "2024-01", "--yes"}, "As opções --yes e --dry-run só valem para o comando exclude.",
         "Ajuda: reinf-cli send --help"},
        {{"road", "--all-companies", "--month", "2024-01", "--classificacao", "99"},
         "Com --all-companies cada empresa usa os dados da sua última apuração; informe os dados do contribuinte com "
         "--company N.",
         "Ajuda: reinf-cli road --help"},
        {{"send", "--company", "1", "--month", "2024-01", "--ambiente", "1"},
         "Os dados do contribuinte (--ambiente, --classificacao, --contato-…) só valem para new e road.",
         "Ajuda: reinf-cli send --help"},
    };
    for (const auto &c : casos) {
        const Saida s = executar(c.args);
        EXPECT_EQ(s.codigo, kUso) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.err, QStringLiteral("%1\n%2\n").arg(QString::fromUtf8(c.mensagem), QString::fromUtf8(c.dica)))
            << c.args.join(' ').toStdString();
        EXPECT_TRUE(s.out.isEmpty()) << s.out.toStdString();
        // --json is appended after the command's own options, so it is accepted at the end of the
        // line too.
        const Saida j = executar(QStringList(c.args) << QStringLiteral("--json"));
        EXPECT_EQ(j.codigo, kUso);
        // QJsonObject equality compares every key, so the object may hold nothing besides ok and
        // erro.
        EXPECT_EQ(j.json(), (QJsonObject{{"ok", false}, {"erro", QString::fromUtf8(c.mensagem)}}));
    }
}

TEST(CliSaida, HelpPerCommandAndVersion)
{
    const Saida versao = executar({"--version"});
    EXPECT_EQ(versao.codigo, kOk);
    // The version output is just "reinf-cli X.Y.Z" and one newline.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^reinf-cli \\d+\\.\\d+\\.\\d+\n$")).match(versao.out).hasMatch()) << versao.out.toStdString();
    // Both ways of asking give the command's own text, not the general one.
    for (const char *comando : {"send", "events", "exclude", "road"}) {
        const Saida a = executar({"help", comando});
        const Saida b = executar({comando, "--help"});
        EXPECT_EQ(a.codigo, kOk);
        EXPECT_EQ(b.codigo, kOk);
        EXPECT_EQ(a.out, b.out) << comando;
        EXPECT_TRUE(a.out.startsWith(QStringLiteral("Uso: reinf-cli %1").arg(QLatin1String(comando)))) << a.out.toStdString();
    }
    // Each command's help carries its own details, such as the state legend, --producao and
    // --dry-run.
    EXPECT_TRUE(executar({"help", "events"}).out.contains(QStringLiteral("P   em processamento")));
    EXPECT_TRUE(executar({"help", "send"}).out.contains(QStringLiteral("--producao")));
    EXPECT_TRUE(executar({"help", "exclude"}).out.contains(QStringLiteral("--dry-run")));
    const Saida geral = executar({"--help"});
    EXPECT_EQ(geral.codigo, kOk);
    // The general help points to the per-command help form.
    EXPECT_TRUE(geral.out.contains(QStringLiteral("reinf-cli help COMANDO")));
}

// Each test starts a local sandbox server and points the child's environment at it through
// REINF_URL_RECEPCAO, REINF_URL_CONSULTA and REINF_CA_FILE. It then creates a fresh database on
// the parameter's backend and seeds the demo into it through the CLI itself.
class CliSaidaTest : public ::testing::TestWithParam<reinf::test::Backend> {
protected:
    void SetUp() override
    {
        m_sandbox = reinf::test::iniciarSandbox(0);
        const QString url = QString::fromStdString(m_sandbox->url());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("REINF_URL_RECEPCAO"), url + QStringLiteral("/recepcao/lotes"));
        m_env.insert(QStringLiteral("REINF_URL_CONSULTA"), url + QStringLiteral("/consulta/lotes"));
        m_env.insert(QStringLiteral("REINF_CA_FILE"), QString::fromStdString(m_sandbox->arquivoCa()));
        // The reception URL is kept so the test can compare it with the posting target that road
        // prints in text and JSON.
        m_recepcao = url + QStringLiteral("/recepcao/lotes");
        m_banco = std::make_unique<reinf::test::TestDb>(GetParam());
        const QDate hoje = QDate::currentDate();
        // The first day of the month three months back; periodo formats it as yyyy-MM.
        m_mes = QDate(hoje.year(), hoje.month(), 1).addMonths(-3);
        ASSERT_EQ(cli({"init", "--demo"}).codigo, kOk);
    }
    void TearDown() override
    {
        // Stops the sandbox, then releases the test database.
        m_sandbox->parar();
        m_banco.reset();
    }
    // Chooses --db for SQLite and --pg otherwise, then runs the binary with the sandbox
    // environment.
    Saida cli(const QStringList &args) const
    {
        QStringList a;
        if (GetParam() == reinf::test::Backend::Sqlite)
            a << QStringLiteral("--db") << m_banco->location();
        else
            a << QStringLiteral("--pg") << m_banco->location();
        return executar(a + args, m_env);
    }
    QStringList periodo(const QDate &mes) const
    {
        return {"--company", "1", "--month", mes.toString(QStringLiteral("yyyy-MM"))};
    }
    // The road of company 1's first month with its contributor data, but no environment.
    QStringList road() const
    {
        return QStringList{"road"} + periodo(m_mes) +
               QStringList{"--wait-ms", "1", "--aguardar-consulta-ms", "0", "--classificacao", "99", "--contato-nome",
                           "ANA PAULA RESPONSAVEL", "--contato-cpf", "15350946056", "--contato-fone", "1133334444",
                           "--contato-email", "ana@empresa.com.br", "--responsavel", "601", "--validade-inicial", "2024-01"};
    }
    // Reads a single value straight from the test database, outside the CLI, as an integer count.
    qint64 contar(const QString &sql) const { return m_banco->db().scalar(sql).toLongLong(); }

    QTemporaryDir m_tmp;
    std::unique_ptr<sandbox::SandboxServer> m_sandbox;
    std::unique_ptr<reinf::test::TestDb> m_banco;
    QProcessEnvironment m_env;
    QString m_recepcao;
    QDate m_mes;
};

// An ISO 8601 date-time with seconds and an explicit zone, either Z or an offset such as -03:00. A
// time without a zone does not match.
const QRegularExpression kDataComFuso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)$"));

TEST_P(CliSaidaTest, FirstAssessmentAndProductionAreRefusedBeforeAnythingIsWritten)
{
    const QString apuracoes = QStringLiteral("select count(*) from pelix_fis.reinf_apuracao");
    const QString lotes = QStringLiteral("select count(*) from pelix_fis.reinf_lote");
    // Three refusals: new without --ambiente, road without it, and road with --ambiente 0 but no
    // --producao. Only the last one has already printed the production target on stdout before
    // refusing.
    const struct {
        QStringList args;
        const char *texto;   // in standard error
        const char *antes;   // in standard output ("" none)
    } casos[] = {
        {QStringList{"new"} + periodo(m_mes), "Informe --ambiente 0 (produção) ou 1 (produção restrita).", ""},
        {road(), "Informe --ambiente 0 (produção) ou 1 (produção restrita).", ""},
        {road() << "--ambiente" << "0", "Confirme com --producao.", "Ambiente: produção (tpAmb 1) – "},
    };
    for (const auto &c : casos) {
        const Saida s = cli(c.args);
        EXPECT_EQ(s.codigo, kUso) << c.args.join(' ').toStdString();
        EXPECT_TRUE(s.err.contains(QString::fromUtf8(c.texto))) << s.err.toStdString();
        // Only the production case has a stdout prefix to check. That prefix must be followed
        // directly by the sandbox reception URL.
        if (*c.antes) {
            EXPECT_TRUE(s.out.startsWith(QString::fromUtf8(c.antes) + m_recepcao)) << s.out.toStdString();
        }
        // No assessment and no batch rows exist after any refusal, which shows that each check ran
        // before any write.
        EXPECT_EQ(contar(apuracoes), 0) << c.args.join(' ').toStdString();
        EXPECT_EQ(contar(lotes), 0);
    }
    // In JSON, top-level ok is false. The period carries ambiente 1, which is the tpAmb that
    // --ambiente 0 maps to, the reception URL, and an error naming --producao.
    const QJsonObject j = cli(road() << "--ambiente" << "0" << "--json").json();
    EXPECT_FALSE(j[QStringLiteral("ok")].toBool());
    const QJsonObject p = j[QStringLiteral("periodos")].toArray().at(0).toObject();
    EXPECT_EQ(p[QStringLiteral("ambiente")].toInt(), 1);
    EXPECT_EQ(p[QStringLiteral("urlRecepcao")].toString(), m_recepcao);
    EXPECT_TRUE(p[QStringLiteral("erro")].toString().contains(QStringLiteral("--producao")));
    EXPECT_EQ(contar(apuracoes), 0);
}

TEST_P(CliSaidaTest, RoadTellsWhereAndWhatThenExcludeListsEveryEventItTakes)
{
    // --ambiente 1 (restricted production) is announced as tpAmb 2, followed by the reception URL.
    const Saida texto = cli(road() << "--ambiente" << "1");
    ASSERT_EQ(texto.codigo, kOk) << texto.err.toStdString();
    EXPECT_TRUE(texto.out.startsWith(QStringLiteral("Ambiente: produção restrita (tpAmb 2) – ") + m_recepcao)) << texto.out.toStdString();
    const QStringList linhas = texto.out.trimmed().split(u'\n');
    // The last line gives counts for each outcome, the assessment state and the next step. Only
    // the authorised count may vary.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Resultado: \\d+ autorizado\\(s\\), 0 recusado\\(s\\), 0 em processamento, 0 não "
                                                  "enviado\\(s\\); apuração \"Enviado\". Próximo passo: nenhum: apuração enviada.$"))
                    .match(linhas.last())
                    .hasMatch())
        << linhas.last().toStdString();
    // Progress counts each event once, up to the total.
    EXPECT_TRUE(texto.err.contains(QRegularExpression(QStringLiteral("Enviando 1 de (\\d+) – R-1000"))));

    // The finished road again: the same outcome as JSON, one object with the period inside.
    const QJsonObject j = cli(road() << "--json").json();
    EXPECT_TRUE(j[QStringLiteral("ok")].toBool());
    EXPECT_TRUE(j[QStringLiteral("erro")].isNull());
    const QJsonObject p = j[QStringLiteral("periodos")].toArray().at(0).toObject();
    EXPECT_EQ(p[QStringLiteral("ambiente")].toInt(), 2);
    const QJsonObject r = p[QStringLiteral("resultado")].toObject();
    // Every event row in the database must be counted as authorised, so the road sent all of them.
    const qint64 correntes = contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento"));
    EXPECT_EQ(r[QStringLiteral("autorizados")].toInt(), correntes);
    EXPECT_EQ(r[QStringLiteral("recusados")].toInt() + r[QStringLiteral("emProcessamento")].toInt() +
                  r[QStringLiteral("naoEnviados")].toInt(),
              0);
    const QJsonObject a = p[QStringLiteral("apuracao")].toObject();
    // JSON gives the state as the code EV where the text line says "Enviado". The ambiente is
    // again tpAmb 2, and the transmission time must carry a zone.
    EXPECT_EQ(a[QStringLiteral("situacao")].toString(), QStringLiteral("EV"));
    EXPECT_EQ(a[QStringLiteral("ambiente")].toInt(), 2);
    EXPECT_TRUE(kDataComFuso.match(a[QStringLiteral("dataTransmissao")].toString()).hasMatch())
        << a[QStringLiteral("dataTransmissao")].toString().toStdString();

    // The board: kinds in layout order, those without information only with --all; amounts of
    // the assessment next to the authority's.
    const Saida quadro = cli(QStringList{"status"} + periodo(m_mes));
    EXPECT_EQ(quadro.codigo, kOk);
    EXPECT_FALSE(quadro.out.contains(QStringLiteral("Sem Informação")));
    // The kinds appear in the order R-1000, then R-2010, then R-4020.
    EXPECT_LT(quadro.out.indexOf(QStringLiteral("R-1000")), quadro.out.indexOf(QStringLiteral("R-2010")));
    EXPECT_LT(quadro.out.indexOf(QStringLiteral("R-2010")), quadro.out.indexOf(QStringLiteral("R-4020")));
    EXPECT_TRUE(quadro.out.contains(QRegularExpression(QStringLiteral("R-2010 .*\n +apurado: base [0-9.,]+, retido [0-9.,]+ +Receita: base"))))
        << quadro.out.toStdString();
    EXPECT_TRUE(cli(QStringList{"status", "--all"} + periodo(m_mes)).out.contains(QStringLiteral("Sem Informação")));
    // The JSON board has all 17 kinds, with R1000 first, even without --all. Only the text board
    // hides the kinds without information.
    const QJsonArray painel =
        cli(QStringList{"status", "--json"} + periodo(m_mes)).json()[QStringLiteral("periodos")].toArray().at(0).toObject()[QStringLiteral("quadro")].toArray();
    ASSERT_EQ(painel.size(), 17);
    EXPECT_EQ(painel.at(0).toObject()[QStringLiteral("evento")].toString(), QStringLiteral("R1000"));
    const Saida lista = cli(QStringList{"events"} + periodo(m_mes));
    // The second line of the listing holds the column header. value(1) returns an empty string
    // when there are fewer lines, so the check fails instead of crashing.
    EXPECT_TRUE(lista.out.split(u'\n').value(1).contains(QStringLiteral("Evento  Tipo"))) << lista.out.toStdString();

    // The R-2010s are excluded together: all of them are named, nothing goes without --yes.
    ASSERT_EQ(cli(QStringList{"reopen"} + periodo(m_mes)).codigo, kOk);
    const qint64 r2010 = contar(QStringLiteral("select min(id_reinf_evento) from pelix_fis.reinf_evento where tipo_evento = 'R2010'"));
    const qint64 quantos = contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where tipo_evento = 'R2010'"));
    // More than one R2010 is needed to show that a single --event id brings in all of them.
    ASSERT_GT(quantos, 1);
    const QString exclusoes = QStringLiteral("select count(*) from pelix_fis.reinf_evento where tipo_evento = 'R9000'");
    const QString evento = QString::number(r2010);
    // Without --yes or --dry-run, exclude exits with the usage code. It lists every R2010 with its
    // receipt on stdout and asks for --yes on stderr.
    const Saida sem = cli({"exclude", "--event", evento});
    EXPECT_EQ(sem.codigo, kUso);
    EXPECT_EQ(sem.out.count(QStringLiteral("R-2010  recibo")), quantos) << sem.out.toStdString();
    EXPECT_TRUE(sem.err.contains(QStringLiteral("--yes")));
    // The dry run succeeds and lists every R2010 with excluidos false, and no R9000 row is
    // created.
    const QJsonObject simulada = cli({"exclude", "--event", evento, "--dry-run", "--json"}).json();
    EXPECT_TRUE(simulada[QStringLiteral("ok")].toBool());
    EXPECT_EQ(simulada[QStringLiteral("eventos")].toArray().size(), quantos);
    EXPECT_FALSE(simulada[QStringLiteral("excluidos")].toBool());
    EXPECT_EQ(contar(exclusoes), 0);
    // With --yes, one R9000 event is created for each R2010.
    const Saida feita = cli({"exclude", "--event", evento, "--yes"});
    EXPECT_EQ(feita.codigo, kOk) << feita.err.toStdString();
    EXPECT_EQ(contar(exclusoes), quantos);
    EXPECT_TRUE(feita.out.trimmed().split(u'\n').last().startsWith(QStringLiteral("Resultado: "))) << feita.out.toStdString();
}

TEST_P(CliSaidaTest, AllCompaniesTakeEachCompanysOwnDataOrAskForIt)
{
    // Company 1 first gets its own month with --ambiente 1. The next month is then opened for
    // every company with no contributor data given.
    ASSERT_EQ(cli(QStringList{"new", "--ambiente", "1", "--classificacao", "99"} + periodo(m_mes)).codigo, kOk);
    const Saida s = cli({"new", "--all-companies", "--month", m_mes.addMonths(1).toString(QStringLiteral("yyyy-MM")), "--json"});
    // The run as a whole fails, yet company 1's period is written.
    EXPECT_EQ(s.codigo, kFalha) << "one company's month was written";
    const QJsonObject j = s.json();
    EXPECT_FALSE(j[QStringLiteral("ok")].toBool());
    int comDados = 0, semDados = 0;
    for (const QJsonValue &v : j[QStringLiteral("periodos")].toArray()) {
        const QJsonObject p = v.toObject();
        // Company 1 reuses its last assessment's data, so its new month has tpAmb 2. Every other
        // company has no earlier assessment and is asked for --ambiente.
        if (p[QStringLiteral("empresa")].toInt() == 1) {
            ++comDados;
            EXPECT_TRUE(p[QStringLiteral("ok")].toBool()) << p[QStringLiteral("erro")].toString().toStdString();
            EXPECT_EQ(p[QStringLiteral("apuracao")].toObject()[QStringLiteral("ambiente")].toInt(), 2);
        } else {
            ++semDados;
            EXPECT_FALSE(p[QStringLiteral("ok")].toBool());
            EXPECT_TRUE(p[QStringLiteral("erro")].toString().contains(QStringLiteral("--ambiente")));
        }
    }
    EXPECT_EQ(comDados, 1);
    EXPECT_GE(semDados, 1);
    // Exactly two assessments exist, both for company 1, so no other company got a partial month.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao")), 2);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao where codigo_empresa <> 1")), 0);
}

TEST_P(CliSaidaTest, LocalValidationFailureIsKeptOnTheEventAndCounted)
{
    // The contributor data here is complete enough to open the month, assess it and close it.
    ASSERT_EQ(cli(QStringList{"new", "--ambiente", "1", "--classificacao", "99", "--contato-nome", "ANA", "--contato-cpf",
                              "15350946056", "--contato-fone", "1133334444", "--responsavel", "601"} +
                  periodo(m_mes))
                  .codigo,
              kOk);
    ASSERT_EQ(cli(QStringList{"assess"} + periodo(m_mes)).codigo, kOk);
    ASSERT_EQ(cli(QStringList{"close"} + periodo(m_mes)).codigo, kOk);
    // A contact CPF the layout's pattern refuses, as a hand edit of the row would leave it.
    m_banco->db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set contato_cpf = 'ABCDEFGHIJK'"));
    const Saida envio = cli(QStringList{"send"} + periodo(m_mes));
    EXPECT_EQ(envio.codigo, kFalha);
    // The send fails. One event is refused by local validation, the rest count as not sent, and
    // the next step points to the reasons.
    EXPECT_TRUE(envio.out.contains(QRegularExpression(QStringLiteral("\\nResultado: 0 autorizado\\(s\\), 1 recusado\\(s\\), 0 em "
                                                                     "processamento, \\d+ não enviado\\(s\\);.* Próximo passo: veja os motivos"))))
        << envio.out.toStdString();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_lote")), 0) << "nothing was posted";
    const QJsonArray eventos =
        cli(QStringList{"events", "--json"} + periodo(m_mes)).json()[QStringLiteral("periodos")].toArray().at(0).toObject()[QStringLiteral("eventos")].toArray();
    int comMotivo = 0;
    // Only the R1000 event keeps a reason, which names the cpfCtt field, and its state is NE.
    // Every other event must have a null mensagem.
    for (const QJsonValue &v : eventos) {
        const QJsonObject e = v.toObject();
        if (e[QStringLiteral("tipo")].toString() == QLatin1String("R1000")) {
            EXPECT_EQ(e[QStringLiteral("situacaoRfb")].toString(), QStringLiteral("NE"));
            EXPECT_TRUE(e[QStringLiteral("mensagem")].toString().contains(QStringLiteral("cpfCtt"))) << e[QStringLiteral("mensagem")].toString().toStdString();
            ++comMotivo;
        } else {
            EXPECT_TRUE(e[QStringLiteral("mensagem")].isNull()) << e[QStringLiteral("tipo")].toString().toStdString();
        }
    }
    EXPECT_EQ(comMotivo, 1);
    // The text listing shows the same refusal on the R-1000 line, prefixed "recusado: ".
    EXPECT_TRUE(cli(QStringList{"events"} + periodo(m_mes)).out.contains(QStringLiteral("R-1000   NE   -                         -                         recusado: ")));
}

REINF_INSTANTIATE_BACKENDS(CliSaidaTest);

} // namespace
} // namespace reinf::cli::test
