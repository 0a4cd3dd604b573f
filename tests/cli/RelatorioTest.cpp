// reinf-cli report run as a child process: the CSV and XLSX of an assessed demo month, their
// encoding and columns, and the one-line refusals of wrong options and unwritable files.
#include "Captura.h"
#include "Cli.h"

#include "platform/data/Database.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace reinf::cli::test {
namespace {

// The exit code and both output streams of a child run. codigo stays -1 when the child did not
// exit normally.
struct Execucao {
    int codigo = -1;
    QByteArray saida, erro;
};

// Runs the built binary as a separate process, so the exact bytes on stdout and stderr can be
// compared. It waits up to two minutes.
Execucao executarFilho(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(REINF_CLI_BIN), args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(u' ').toStdString();
    // A crash or kill maps to -1, so it is not read as a normal exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// In-process run for the setup steps, where only the exit code matters.
int executar(QStringList args)
{
    args.prepend(QStringLiteral("reinf-cli"));
    return run(args);
}

// One part of an XLSX (a zip) through Python's zipfile.
QString parteXlsx(const QString &path, const QString &part)
{
    // Python's zipfile reads one member of the archive and writes it decoded as UTF-8. If python3
    // or the member is missing, the result is empty, and every later contains check on it fails.
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())"),
             path, part});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Each wrong option must exit with the usage code and print a single stderr line: the message plus
// a hint to the command's help. Nothing may go to stdout.
TEST(CliRelatorioUsage, WrongOptionsGiveOneLineAndExitTwo)
{
    const struct {
        QStringList args;
        const char *mensagem;
    } casos[] = {
        {{"report", "--company", "1"}, "Informe --format csv ou --format xlsx."},
        {{"report", "--format", "pdf", "--company", "1"}, "Formato inválido: pdf (use csv ou xlsx)."},
        {{"report", "--format", "csv", "--company", "abc"}, "Valor inválido para --company: abc"},
        {{"report", "--format", "csv"}, "Informe --company N ou --all-companies."},
        {{"report", "--format", "csv", "--company", "1", "--all-companies"}, "Use --company ou --all-companies, não os dois."},
        {{"report", "--format", "csv", "--all-companies", "--month", "2024-13"}, "Competência inválida: 2024-13 (use AAAA-MM)."},
        {{"report", "--format", "xlsx", "--all-companies"}, "Informe --out ARQUIVO para o formato xlsx."},
        {{"--json", "report", "--format", "csv", "--all-companies"}, "Com --json, informe o arquivo do relatório em --out."},
        {{"report", "--format", "csv", "--all-companies", "--mes", "2024-01"}, "Opção desconhecida: --mes"},
    };
    for (const auto &c : casos) {
        const Saida s = capturar(c.args);
        EXPECT_EQ(s.codigo, kUso) << c.mensagem;
        // The hint is appended on the same line, after a space, and ends in exactly one newline.
        EXPECT_EQ(s.err, QString::fromUtf8(c.mensagem) + QStringLiteral(" (reinf-cli report --help)\n"));
        EXPECT_TRUE(s.out.isEmpty()) << s.out.toStdString();
    }
}

// Every test gets a SQLite folder seeded with the demo. Company 1's month three months back is
// opened in ambiente 1 with contributor data and then assessed. Finally, one R2010 event is marked
// authorised directly in the database.
class CliRelatorioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db = m_tmp.path() + QStringLiteral("/demo");
        ASSERT_EQ(executar({"--db", m_db, "init", "--demo"}), kOk);
        const QDate hoje = QDate::currentDate();
        // The first day of the current month, minus three months, formatted as yyyy-MM.
        m_mes = QDate(hoje.year(), hoje.month(), 1).addMonths(-3).toString(QStringLiteral("yyyy-MM"));
        ASSERT_EQ(executar({"--db", m_db, "new", "--company", "1", "--month", m_mes, "--ambiente", "1", "--classificacao", "99",
                            "--contato-nome", "ANA PAULA RESPONSAVEL", "--contato-cpf", "15350946056", "--contato-fone",
                            "1133334444", "--contato-email", "ana@empresa.com.br", "--responsavel", "601",
                            "--validade-inicial", "2024-01"}),
                  kOk);
        // assess must create the events before one of them can be picked and edited below.
        ASSERT_EQ(executar({"--db", m_db, "assess", "--company", "1", "--month", m_mes}), kOk);
        // One R-2010 event as the authority's answer leaves it: authorised, with protocol and receipt.
        static int conexoes = 0;
        data::Database db = data::Database::openSqliteFolder(m_db, QStringLiteral("cli_relatorio_%1").arg(++conexoes));
        // Takes the smallest R2010 id. ASSERT_GT confirms that assess created at least one.
        m_evento = db.scalar(QStringLiteral("select min(id_reinf_evento) from pelix_fis.reinf_evento where tipo_evento = 'R2010'"))
                       .toLongLong();
        ASSERT_GT(m_evento, 0);
        // Sets state 'A', a protocol, a receipt and a fixed transmission time. This lets the CSV
        // columns be compared with exact strings, and the time comes back as dd/MM/yyyy HH:mm:ss.
        db.execute(QStringLiteral("update pelix_fis.reinf_evento set situacao_rfb = 'A', numero_protocolo = '1.2.202409.0000000000000000001',"
                                  " numero_recibo = '12345-67-8901-2345-678', data_transmissao = :d where id_reinf_evento = :e"),
                   {{QStringLiteral("d"), QDateTime(QDate(2024, 10, 2), QTime(14, 30, 5))}, {QStringLiteral("e"), m_evento}});
    }
    // Report of company 1 in the fixture month, written to arquivo. Callers either strip --out or
    // prepend --json.
    QStringList relatorio(const char *formato, const QString &arquivo) const
    {
        return {"--db", m_db, "report", "--format", formato, "--out", arquivo, "--company", "1", "--month", m_mes};
    }

    QTemporaryDir m_tmp;
    QString m_db, m_mes;
    qint64 m_evento = 0;
};

TEST_F(CliRelatorioTest, CsvAndXlsxOfAnAssessedMonth)
{
    const QString csv = m_tmp.path() + QStringLiteral("/eventos.csv");
    Execucao r = executarFilho(relatorio("csv", csv));
    ASSERT_EQ(r.codigo, kOk) << r.erro.toStdString();
    EXPECT_TRUE(r.saida.startsWith("Relatório gravado em ")) << r.saida.toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The CSV starts with the UTF-8 byte order mark, which is skipped before decoding, and its
    // lines end in CRLF.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList linhas = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(linhas.size(), 3);
    EXPECT_EQ(linhas.front(), QStringLiteral("Empresa;Competência;Apuração;Evento;Tipo;Situação;Protocolo;Recibo;"
                                             "Data de transmissão;Excluído pelo evento;Exclui o evento;CNPJ/CPF;"
                                             "Fornecedor/beneficiário;Valor bruto;Base;Valor retido"));
    // The pattern spans the Evento, Tipo and Situação columns, so it matches only the edited
    // event's row.
    const QStringList autorizado = linhas.filter(QStringLiteral(";%1;R2010;A;").arg(m_evento));
    ASSERT_EQ(autorizado.size(), 1) << "one supplier per R-2010 event";
    const QStringList campos = autorizado.front().split(u';');
    // Sixteen fields, as in the header, shows that no value contains a semicolon.
    ASSERT_EQ(campos.size(), 16);
    EXPECT_EQ(campos[0], QStringLiteral("1"));
    EXPECT_EQ(campos[1], m_mes);
    EXPECT_EQ(campos[6], QStringLiteral("1.2.202409.0000000000000000001"));
    EXPECT_EQ(campos[7], QStringLiteral("12345-67-8901-2345-678"));
    EXPECT_EQ(campos[8], QStringLiteral("02/10/2024 14:30:05"));
    EXPECT_FALSE(campos[12].isEmpty()) << "the supplier's name";
    // Gross, base and retained use a decimal comma with exactly two decimals, e.g. 1234,50 or
    // -0,75. The pattern admits no thousands separator.
    for (int i : {13, 14, 15})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?\\d+,\\d\\d$")).match(campos[i]).hasMatch())
            << "decimal comma: " << campos[i].toStdString();
    EXPECT_FALSE(linhas.filter(QStringLiteral(";R4020;NE;")).isEmpty()) << "the events not sent yet are there too";
    QStringList semArquivo = relatorio("csv", {});
    // Drops --out and its value (two entries), so the report goes to stdout. That output must then
    // equal the file byte for byte, BOM included.
    semArquivo.remove(semArquivo.indexOf(QStringLiteral("--out")), 2);
    r = executarFilho(semArquivo);
    EXPECT_EQ(r.codigo, kOk);
    EXPECT_EQ(r.saida, bytes) << "without --out the same CSV on standard output, nothing else";

    const QString xlsx = m_tmp.path() + QStringLiteral("/eventos.xlsx");
    // --json goes before the command. The run answers with one object on stdout, and its "linhas"
    // counts data rows: the CSV lines minus the header.
    r = executarFilho(QStringList{"--json"} + relatorio("xlsx", xlsx));
    ASSERT_EQ(r.codigo, kOk) << r.erro.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.saida).object();
    EXPECT_TRUE(j.value(QStringLiteral("ok")).toBool()) << r.saida.toStdString();
    EXPECT_TRUE(j.value(QStringLiteral("erro")).isNull());
    EXPECT_EQ(j.value(QStringLiteral("linhas")).toInt(), linhas.size() - 1) << "the same lines as the CSV";
    // sheet1.xml is the first worksheet of the zip and workbook.xml names the sheets. The sheet
    // must be called Eventos.
    const QString planilha = parteXlsx(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QString livro = parteXlsx(xlsx, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(livro.contains(QStringLiteral("name=\"Eventos\""))) << livro.toStdString();
    for (const QString &t : {QStringLiteral("Fornecedor/beneficiário"), QStringLiteral("1.2.202409.0000000000000000001"),
                             campos[12]})
        EXPECT_TRUE(planilha.contains(t)) << t.toStdString();
    // Amounts are numbers, not text.
    const double retido = QString(campos[15]).replace(u',', u'.').toDouble();
    EXPECT_TRUE(planilha.contains(QStringLiteral("<v>%1</v>").arg(QString::number(retido, 'g', 15)))) << retido;
}

TEST_F(CliRelatorioTest, UnwritableFileFailsWithOneLineAndWritesNothing)
{
    // For each format, a path inside directories that do not exist must fail with a single line
    // naming the file. Nothing may go to stdout, and no file may be left behind.
    for (const char *formato : {"csv", "xlsx"}) {
        const QString arquivo = m_tmp.path() + QStringLiteral("/nao/existe/eventos.") + QLatin1String(formato);
        const Execucao r = executarFilho(relatorio(formato, arquivo));
        EXPECT_EQ(r.codigo, kFalha) << formato;
        EXPECT_EQ(QString::fromUtf8(r.erro), QStringLiteral("Não foi possível gravar o arquivo \"%1\".\n").arg(arquivo)) << formato;
        EXPECT_TRUE(r.saida.isEmpty()) << r.saida.toStdString();
        EXPECT_FALSE(QFile::exists(arquivo));
    }
    // With --json, an unknown company fails as an object with ok false and an error naming the
    // company, before any report file is created.
    const Execucao r = executarFilho({"--db", m_db, "--json", "report", "--format", "csv", "--out",
                                      m_tmp.path() + QStringLiteral("/x.csv"), "--company", "2"});
    EXPECT_EQ(r.codigo, kFalha) << "a branch is assessed by its head office";
    const QJsonObject j = QJsonDocument::fromJson(r.saida).object();
    EXPECT_FALSE(j.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(j.value(QStringLiteral("erro")).toString().startsWith(QStringLiteral("A empresa 2 não existe")));
    EXPECT_FALSE(QFile::exists(m_tmp.path() + QStringLiteral("/x.csv")));
}

} // namespace
} // namespace reinf::cli::test
