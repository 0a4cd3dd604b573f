// reinf-cli entries on both backends: usage errors exit 2, a file with a bad line names it and
// writes nothing, a good file is listed and its rows deleted one by one.
#include "Cli.h"

#include "support/TestDb.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace reinf::cli::test {
namespace {

using reinf::test::Backend;

// Runs the CLI in-process. run expects the program name first, as argv[0] would hold it, so it is
// prepended before the real arguments.
int executar(QStringList args)
{
    args.prepend(QStringLiteral("reinf-cli"));
    return run(args);
}

// Each test gets a fresh database on the parameter's backend, seeded with init --demo, with an
// assessment already opened for company 1 in mes(). Every command the test runs starts with
// m_banco.
class EntradasCliTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        m_test = std::make_unique<reinf::test::TestDb>(GetParam());
        // Postgres is addressed with --pg and SQLite with --db. Both take the location that TestDb
        // gives.
        m_banco = GetParam() == Backend::Postgres ? QStringList{"--pg", m_test->location()}
                                                  : QStringList{"--db", m_test->location()};
        // ASSERT in SetUp stops the test when seeding fails, so the body never runs against a
        // database without the demo or the open month.
        ASSERT_EQ(executar(m_banco + QStringList{"init", "--demo"}), kOk);
        ASSERT_EQ(executar(m_banco + QStringList{"new", "--company", "1", "--month", mes(), "--ambiente", "1"}), kOk);
    }
    // The demo's first month (three months back), where the demo's natures and firms apply.
    static QDate inicio()
    {
        const QDate hoje = QDate::currentDate();
        // Counting from the first day of the current month keeps addMonths from clamping a day.
        // Run on a 31st, it still lands on the 1st three months earlier.
        return QDate(hoje.year(), hoje.month(), 1).addMonths(-3);
    }
    static QString mes() { return inicio().toString(QStringLiteral("yyyy-MM")); }
    QString arquivo(const QByteArray &conteudo)
    {
        // The counter gives every call its own name (linhas1.csv, linhas2.csv, …) in the temporary
        // directory, so a later file never overwrites one an earlier command was given.
        const QString nome = m_tmp.filePath(QStringLiteral("linhas%1.csv").arg(++m_arquivos));
        QFile f(nome);
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed
        // open is recorded, and the name is still returned.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
        return nome;
    }
    // The keys `entries list --json` shows.
    QList<qint64> listar()
    {
        ::testing::internal::CaptureStdout();
        // With --json placed before the subcommand, list prints a JSON array. Standard output is
        // captured around the call because run writes to this process's own stdout.
        const int r = executar(m_banco + QStringList{"--json", "entries", "list", "--kind", "R4040", "--company", "1", "--month", mes()});
        const QByteArray saida = QByteArray::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(r, kOk);
        QList<qint64> chaves;
        // Output that is not an array parses to an empty array, which gives an empty list.
        for (const QJsonValue &v : QJsonDocument::fromJson(saida).array())
            chaves << v.toObject().value("chave").toInteger();
        return chaves;
    }

    std::unique_ptr<reinf::test::TestDb> m_test;
    QStringList m_banco;
    QTemporaryDir m_tmp;
    int m_arquivos = 0;
};

TEST_P(EntradasCliTest, ImportListAndDeleteR4040Rows)
{
    // Every set here is a usage error: no subcommand, an unknown verb, a kind other than R4040,
    // list without --month, delete without --id, import with no file, and import with two files.
    const QStringList usos[] = {
        {"entries"},
        {"entries", "voar", "--kind", "R4040"},
        {"entries", "list", "--kind", "R2010", "--company", "1", "--month", mes()},
        {"entries", "list", "--kind", "R4040", "--company", "1"},
        {"entries", "delete", "--kind", "R4040"},
        {"entries", "import", "--kind", "R4040", "--company", "1", "--month", mes()},
        {"entries", "import", "--kind", "R4040", "--company", "1", "--month", mes(), "a.csv", "b.csv"},
    };
    for (const QStringList &u : usos)
        EXPECT_EQ(executar(m_banco + u), kUso) << u.join(' ').toStdString();

    const QByteArray cab =
        "empresa;natureza;data_fato_gerador;valor_liquido;valor_base_ir;valor_ir;descricao_pagamento;data_escrituracao\n";
    const QByteArray dia = inicio().addDays(4).toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
    // A valid row with decimal commas, an empty IR base and an empty bookkeeping date. Its fact
    // date is the fifth day of the assessed month.
    const QByteArray boa = "1;19009;" + dia + ";65,00;;35,00;BRINDES;\n";
    const QStringList importar{"entries", "import", "--kind", "R4040", "--company", "1", "--month", mes()};

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(executar(m_banco + importar + QStringList{arquivo(cab + boa + "1;19009;" + dia + ";0;;35,00;X;\n" + boa)}), kFalha);
    const std::string erros = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(erros.find("Linha 3: Atenção! O Campo Valor Líquido Deve ser maior que zero!"), std::string::npos) << erros;
    EXPECT_TRUE(listar().isEmpty()) << "nothing of a refused file is written";

    // Two identical good rows still import as two rows with distinct keys.
    ASSERT_EQ(executar(m_banco + importar + QStringList{arquivo(cab + boa + boa)}), kOk);
    const QList<qint64> chaves = listar();
    ASSERT_EQ(chaves.size(), 2);
    // Deleting the first key leaves exactly the second one. The same delete then fails because
    // that row no longer exists.
    EXPECT_EQ(executar(m_banco + QStringList{"entries", "delete", "--kind", "R4040", "--id", QString::number(chaves[0])}), kOk);
    EXPECT_EQ(listar(), QList<qint64>{chaves[1]});
    EXPECT_EQ(executar(m_banco + QStringList{"entries", "delete", "--kind", "R4040", "--id", QString::number(chaves[0])}), kFalha)
        << "already gone";
    // list on a month with no assessment fails, instead of printing an empty array.
    EXPECT_EQ(executar(m_banco + QStringList{"entries", "list", "--kind", "R4040", "--company", "1", "--month", "2001-01"}), kFalha)
        << "no assessment in that month";
}

} // namespace

REINF_INSTANTIATE_BACKENDS(EntradasCliTest);

} // namespace reinf::cli::test
