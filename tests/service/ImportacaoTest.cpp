// CSV import of typed rows: bad files give line-numbered messages and write nothing; good files
// write every row (R-2050/R-2060 lines of one company become one establishment).
#include "ServiceFixture.h"

#include "platform/data/Dialect.h"
#include "platform/data/Field.h"
#include "reinf/service/Importacao.h"

namespace reinf::service::test {
namespace {

// Checks CSV import into the January 2024 head-office assessment opened by SetUp.
// Importacao::importar either writes a whole file or throws ErroImportacao listing refused lines.
// recusa turns that list into "N: message" strings, empty when the file was taken. linhas counts a
// table's rows to prove nothing was written. Accepted rows are read back through Lancamentos to
// compare stored amounts, dates and texts. The tests cover bad files, a large file, good files of
// four grids, amount and code forms, and a closed assessment. kCab4040 is the R-4040 header and
// kBom4040 one valid row reused throughout.
const char *const kCab4040 =
    "empresa;natureza;data_fato_gerador;valor_liquido;valor_base_ir;valor_ir;descricao_pagamento;data_escrituracao\n";
// Leaves the IR base and the bookkeeping date empty; its fact date falls inside the January
// assessment.
const char *const kBom4040 = "1;19009;05/01/2024;65,00;;35,00;BRINDES;\n";

class ImportacaoTest : public ServiceTest {
protected:
    // Every test gets its own open assessment, whose key importar passes on.
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    }
    // A new Importacao is built per call on the fixture's database.
    ResultadoImportacao importar(Grade g, const QByteArray &csv) { return Importacao(db()).importar(g, m_id, csv); }
    // The refusal's lines as "N: message", or empty when the file was taken.
    QStringList recusa(Grade g, const QByteArray &csv)
    {
        // Only ErroImportacao is caught; other errors reach the test, as the closed-assessment
        // test relies on.
        try {
            importar(g, csv);
        } catch (const ErroImportacao &e) {
            QStringList r;
            for (const ErroLinha &l : e.erros())
                r << QStringLiteral("%1: %2").arg(l.linha).arg(l.mensagem);
            return r;
        }
        return {};
    }
    // Counts the whole table, not only the fixture's assessment.
    qint64 linhas(const char *tabela) { return contar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.%1").arg(QLatin1String(tabela))); }

    qint64 m_id = 0;
};

struct CasoRuim {
    const char *nome;
    Grade grade;
    QByteArray csv;
    // Only the first refused line is checked, and only as a prefix.
    const char *esperado;   // the first refused line, "N: message" (a prefix)
};

TEST_P(ImportacaoTest, BadFilesNameTheirLinesAndWriteNothing)
{
    const QByteArray cab = kCab4040;
    const CasoRuim casos[] = {
        {"empty file", Grade::R4040, "", "1: falta o cabeçalho"},
        {"header only", Grade::R4040, cab, "0: O arquivo não tem linhas de dados."},
        {"wrong header", Grade::R4040, "empresa;natureza\n1;19009\n", "1: cabeçalho inválido; esperado: empresa;natureza;"},
        {"missing column", Grade::R4040, cab + kBom4040 + "1;19009;05/01/2024;65,00;100,00;35,00;X\n",
         "3: esperadas 8 colunas, encontradas 7"},
        {"letters in a code", Grade::R4040, cab + "1a;19009;05/01/2024;65,00;;35,00;X;\n",
         "2: coluna empresa: número inteiro inválido \"1a\""},
        {"three decimals", Grade::R4040, cab + "1;19009;05/01/2024;1.2345;;35,00;X;\n",
         "2: coluna valor_liquido: valor inválido \"1.2345\""},
        {"bad date", Grade::R4040, cab + "1;19009;31/02/2024;65,00;;35,00;X;\n",
         "2: coluna data_fato_gerador: data inválida \"31/02/2024\""},
        {"one-digit day", Grade::R4040, cab + "1;19009;5/01/2024;65,00;;35,00;X;\n",
         "2: coluna data_fato_gerador: data inválida \"5/01/2024\""},
        {"month thirteen, ISO", Grade::R4040, cab + "1;19009;2024-13-01;65,00;;35,00;X;\n",
         "2: coluna data_fato_gerador: data inválida \"2024-13-01\""},
        {"letters in a date", Grade::R4040, cab + "1;19009;05/O1/2024;65,00;;35,00;X;\n",
         "2: coluna data_fato_gerador: data inválida \"05/O1/2024\""},
        {"open quote", Grade::R4040, cab + "1;19009;05/01/2024;65,00;;35,00;\"X;\n", "2: aspas não fechadas"},
        {"latin-1 text", Grade::R4040, cab + kBom4040 + "1;19009;05/01/2024;65,00;;35,00;Descri\xe7\xe3o;\n",
         "3: o texto não está em UTF-8"},
        {"form check: month", Grade::R4040, cab + "1;19009;01/02/2024;65,00;;35,00;X;\n",
         "2: Atenção! A Data Fato Gerador deve estar compreendida no período de apuração.!"},
        {"form check: the day before the month", Grade::R4040, cab + "1;19009;31/12/2023;65,00;;35,00;X;\n",
         "2: Atenção! A Data Fato Gerador deve estar compreendida no período de apuração.!"},
        {"form check: nature group", Grade::R4040, cab + "1;20010;05/01/2024;65,00;;35,00;X;\n",
         "2: Atenção! A Natureza informada para este evento não pertente ao Grupo 19"},
        {"form check: other firm", Grade::R4040, cab + "3;19009;05/01/2024;65,00;;35,00;X;\n",
         "2: Atenção! Empresa 3 inválida ou não cadastrada."},
        {"form check: empty tax", Grade::R4040, cab + kBom4040 + kBom4040 + "1;19009;05/01/2024;65,00;;;X;\n",
         "4: Atenção! O Campo Valor IR Deve ser informado!"},
        {"R-4080 individual as source", Grade::R4080,
         "empresa;fonte_pagadora;natureza;data_recebimento;valor_bruto;valor_base_ir;valor_ir;observacao\n"
         "1;601;20010;2024-01-15;1000.00;1000.00;15.00;\n",
         "2: Atenção! Fonte Pagadora \""},
        {"R-2050 unknown kind", Grade::R2050,
         "empresa;contribuicao;contribuicao_gilrat;contribuicao_senar;indicativo_comercializacao;valor_receita_bruta\n"
         "2;10;1;2;77;1000\n",
         "2: Não foi encontrado o Indicativo de Comercialização informado!"},
        {"R-2050 establishment values differ", Grade::R2050,
         "empresa;contribuicao;contribuicao_gilrat;contribuicao_senar;indicativo_comercializacao;valor_receita_bruta\n"
         "2;10;1;2;1;1000\n2;11;1;2;1;500\n",
         "3: os valores do estabelecimento da empresa 2 diferem dos da linha 2"},
        {"R-2060 activity without revenue", Grade::R2060,
         "empresa;tipo_inscricao;atividade_economica;valor_receita_atividade;valor_cprb\n1;1;30059090;;25\n",
         "2: Não foi informado o valor da receita da atividade"},
        {"R-2060 inscription type", Grade::R2060,
         "empresa;tipo_inscricao;atividade_economica;valor_receita_atividade;valor_cprb\n1;2;30059090;1000;25\n",
         "2: tipo de inscrição 2 inválido"},
    };
    // A failed ASSERT ends the test, so a taken file stops the remaining cases.
    for (const CasoRuim &c : casos) {
        SCOPED_TRACE(c.nome);
        const QStringList r = recusa(c.grade, c.csv);
        ASSERT_FALSE(r.isEmpty()) << "the file was taken";
        EXPECT_TRUE(r.front().startsWith(QString::fromUtf8(c.esperado))) << r.join(u'\n').toStdString();
    }
    // After every refusal, no table of any grid holds a row: nothing is written in part.
    for (const char *t : {"REINF_4040", "REINF_4080", "REINF_2050", "REINF_2050_COMERCIALIZACAO", "REINF_2060",
                          "REINF_2060_ATIVIDADE"})
        EXPECT_EQ(linhas(t), 0) << t;
}

TEST_P(ImportacaoTest, EveryBadLineIsListedAndTheMessageStaysShort)
{
    // 100 000 lines, every tenth thousand without its tax: all are named, none written.
    QByteArray csv = kCab4040;
    for (int i = 1; i <= 100000; ++i)
        csv += i % 10000 == 0 ? "1;19009;05/01/2024;65,00;;;X;\n" : kBom4040;
    try {
        importar(Grade::R4040, csv);
        FAIL() << "the file was taken";
    } catch (const ErroImportacao &e) {
        // All ten bad lines are listed, none dropped for the file's size.
        ASSERT_EQ(e.erros().size(), 10u);
        EXPECT_EQ(e.erros().front().texto(), "Linha 10001: Atenção! O Campo Valor IR Deve ser informado!");
        EXPECT_EQ(e.erros().back().linha, 100001);
        // The message opens with the summary, then lines prefixed "Linha".
        EXPECT_TRUE(e.message().startsWith("O arquivo não foi importado; nada foi gravado.\nLinha 10001: "));
    }
    EXPECT_EQ(linhas("REINF_4040"), 0);
}

TEST_P(ImportacaoTest, GoodFilesWriteEveryRowAsTheEditorsWould)
{
    // R-4040: an empty base is net ÷ 0.65, pt-BR and plain numbers alike, a BOM and CRLF.
    const ResultadoImportacao r4040 = importar(
        Grade::R4040, QByteArray("\xEF\xBB\xBF") + QByteArray(kCab4040).replace("\n", "\r\n") +
                          "1;19009;05/01/2024;1.300,00;;350,00;\"BRINDES; FEIRA\";31/01/2024\r\n"
                          "2;12052;2024-01-31;65.00;120.00;35.00;OUTROS;\r\n\r\n");
    // Two rows: the blank CRLF line at the end is not counted.
    EXPECT_EQ(r4040.linhas, 2);
    ASSERT_EQ(r4040.chaves.size(), 2u);
    const Registro a = Lancamentos(db()).linha(Grade::R4040, r4040.chaves[0]);
    // Net 1.300,00 with no base: 1300 ÷ 0,65 = 2000,00, i.e. 200000 cents.
    EXPECT_EQ(data::Field({}, a.value("VALOR_BASE_IR")).asMoney(), Money::fromCents(200000));
    // The quoted field keeps its semicolon instead of splitting the row.
    EXPECT_EQ(a.value("DESCRICAO_PAGAMENTO").toString(), "BRINDES; FEIRA");
    const Registro b = Lancamentos(db()).linha(Grade::R4040, r4040.chaves[1]);
    // The second row's own base, 120.00, is kept rather than derived.
    EXPECT_EQ(data::Field({}, b.value("VALOR_BASE_IR")).asMoney(), Money::fromCents(12000));
    // One statement writes every row: the first line's values do not stay bound for the next.
    EXPECT_EQ(data::Dialect::dateFromDb(a.value("DATA_ENCERRAMENTO")), QDate(2024, 1, 31));
    // The second row left the closing date empty, so the stored date must be invalid.
    EXPECT_FALSE(data::Dialect::dateFromDb(b.value("DATA_ENCERRAMENTO")).isValid());
    EXPECT_EQ(b.value("DESCRICAO_PAGAMENTO").toString(), "OUTROS");

    // The comma-delimited file quotes "1,000.00" so its comma stays in one cell.
    const ResultadoImportacao r4080 = importar(
        Grade::R4080, "empresa,fonte_pagadora,natureza,data_recebimento,valor_bruto,valor_base_ir,valor_ir,observacao\n"
                      "1,501,20010,15/01/2024,\"1,000.00\",1000,15,RECEBIMENTO\n");
    ASSERT_EQ(r4080.chaves.size(), 1u);
    // Paying source 501 in the file is stored as the entity key kFontePagadora.
    EXPECT_EQ(contar("SELECT ID_ENTIDADE_FONTE_PAGADORA FROM PELIX_FIS.REINF_4080"), demo().kFontePagadora);

    // R-2050: two lines of company 2 are one establishment with two commercialisations.
    const ResultadoImportacao r2050 = importar(
        Grade::R2050, "empresa;contribuicao;contribuicao_gilrat;contribuicao_senar;indicativo_comercializacao;valor_receita_bruta\n"
                      "2;10,00;1,00;2,00;1;1000,00\n2;10,00;1,00;2,00;1;500,00\n");
    EXPECT_EQ(r2050.linhas, 2);
    // Two lines yield one key: one establishment. Its gross revenue is 1000 + 500 = 1500,00, i.e.
    // 150000 cents.
    ASSERT_EQ(r2050.chaves.size(), 1u);
    const Registro e = Lancamentos(db()).linha(Grade::R2050, r2050.chaves[0]);
    EXPECT_EQ(data::Field({}, e.value("VALOR_RECEITA_BRUTA")).asMoney(), Money::fromCents(150000));
    // The inscription is not in the file; it comes from company 2's registration.
    EXPECT_EQ(e.value("NUMERO_INSCRICAO").toString(), "12345678000276");
    // The same company again is refused: the establishment is edited on the screen.
    EXPECT_TRUE(recusa(Grade::R2050, "empresa;contribuicao;contribuicao_gilrat;contribuicao_senar;"
                                     "indicativo_comercializacao;valor_receita_bruta\n2;10;1;2;1;1\n")
                    .front()
                    .startsWith("2: a empresa 2 já tem estabelecimento"));

    const ResultadoImportacao r2060 = importar(
        Grade::R2060, "empresa;tipo_inscricao;atividade_economica;valor_receita_atividade;valor_cprb\n"
                      "1;1;30059090;1000,00;25,00\n1;1;30059091;200,00;5,00\n");
    // Two activity lines of company 1 give one establishment holding both activities.
    ASSERT_EQ(r2060.chaves.size(), 1u);
    EXPECT_EQ(Lancamentos(db()).linhas(Grade::R2060Atividade, r2060.chaves[0]).size(), 2u);
}

TEST_P(ImportacaoTest, AmountsAndCodesAreReadInTheirFormsOnly)
{
    // The net amount of one line each: pt-BR and English grouping in threes, one or two
    // decimals, sixteen whole digits at most (thirteen fit the columns).
    const struct {
        const char *texto;
        qint64 centavos;
    } aceitos[] = {
        {"1234,56", 123456},         {"1234.5", 123450},   {"1.234,56", 123456}, {"1,234.56", 123456},
        {"1.234", 123400},           {"1,234", 123400},    {"12.345.678,9", 1234567890},
        {"1,234,567", 123456700},    {"123,45", 12345},    {"0,01", 1},          {"007", 700},
        {"1234567890123", 123456789012300},
    };
    // Every accepted line carries base 100,00 and IR 35,00, so only the net amount varies.
    QByteArray bom = kCab4040;
    for (const auto &a : aceitos)
        bom += QByteArray("1;19009;05/01/2024;") + a.texto + ";100,00;35,00;X;\n";
    // Worked cases: "12.345.678,9" reads 12345678,90 = 1234567890 cents. "1,234" reads as
    // grouping, 1234,00, while "123,45" has two decimals. The thirteen-digit value becomes
    // 123456789012300 cents.
    const ResultadoImportacao r = importar(Grade::R4040, bom);
    ASSERT_EQ(r.chaves.size(), std::size(aceitos));
    for (size_t i = 0; i < std::size(aceitos); ++i) {
        const Registro l = Lancamentos(db()).linha(Grade::R4040, r.chaves[i]);
        EXPECT_EQ(data::Field({}, l.value("VALOR_LIQUIDO")).asMoney(), Money::fromCents(aceitos[i].centavos))
            << aceitos[i].texto;
    }

    // Each line refused for its cell, line by line.
    // An amount's refusal ends with the forms it takes.
    const QString dica = QStringLiteral(" (use 1234,56 ou 1234.56, com até duas casas decimais)");
    // Each line is refused for one cell; the "-5" line fails the positive-amount form check
    // instead of parsing.
    const struct {
        const char *linha;
        const char *mensagem;
    } recusados[] = {
        {"1;19009;05/01/2024;1,2345;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1,2345\""},
        {"1;19009;05/01/2024;1234.567;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1234.567\""},
        {"1;19009;05/01/2024;1234.567,89;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1234.567,89\""},
        {"1;19009;05/01/2024;1.23.456;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1.23.456\""},
        {"1;19009;05/01/2024;1.234.56;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1.234.56\""},
        {"1;19009;05/01/2024;\"1,234,56\";100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1,234,56\""},
        {"1;19009;05/01/2024;1.234,567;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1.234,567\""},
        {"1;19009;05/01/2024;1.234.567.8;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1.234.567.8\""},
        {"1;19009;05/01/2024;12345678901234567;100,00;35,00;X;",
         "coluna valor_liquido: valor inválido \"12345678901234567\""},
        {"1;19009;05/01/2024;.5;100,00;35,00;X;", "coluna valor_liquido: valor inválido \".5\""},
        {"1;19009;05/01/2024;5.;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"5.\""},
        {"1;19009;05/01/2024;+5;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"+5\""},
        {"1;19009;05/01/2024;-;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"-\""},
        {"1;19009;05/01/2024;1 234;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"1 234\""},
        {"1;19009;05/01/2024;\xd9\xa3;100,00;35,00;X;", "coluna valor_liquido: valor inválido \"\xd9\xa3\""},
        {"1;19009;05/01/2024;-5;100,00;35,00;X;", "Atenção! O Campo Valor Líquido Deve ser maior que zero!"},
        {"1;1234567890123456;05/01/2024;65;100,00;35,00;X;",
         "coluna natureza: número inteiro inválido \"1234567890123456\""},
        {"-1;19009;05/01/2024;65;100,00;35,00;X;", "coluna empresa: número inteiro inválido \"-1\""},
        {"\xd9\xa1;19009;05/01/2024;65;100,00;35,00;X;", "coluna empresa: número inteiro inválido \"\xd9\xa1\""},
    };
    QByteArray ruim = kCab4040;
    QStringList esperado;
    // Every line is refused, so the n-th expected entry is file line n + 1. Only "valor inválido"
    // messages get the hint appended.
    for (const auto &c : recusados) {
        ruim += QByteArray(c.linha) + '\n';
        const QString m = QString::fromUtf8(c.mensagem);
        esperado << QStringLiteral("%1: %2").arg(esperado.size() + 2).arg(m.contains(u"valor inválido") ? m + dica : m);
    }
    // The whole list is compared in order, so every refused line must appear and no other.
    EXPECT_EQ(recusa(Grade::R4040, ruim).join(u'\n').toStdString(), esperado.join(u'\n').toStdString());
    // The refused file adds nothing: the table holds only the rows accepted above.
    EXPECT_EQ(linhas("REINF_4040"), qint64(std::size(aceitos)));
}

TEST_P(ImportacaoTest, OnlyAnOpenAssessmentTakesAFile)
{
    // Assessing then closing leaves the assessment in the closed situation that importing must
    // refuse.
    svc().apurar(m_id, TipoApuracao::Todos);
    svc().fechar(m_id);
    // ErroImportacao is caught first, so a per-line refusal fails the test instead of counting as
    // the expected Error.
    try {
        importar(Grade::R4040, QByteArray(kCab4040) + kBom4040);
        FAIL() << "a closed assessment took the file";
    } catch (const ErroImportacao &) {
        FAIL() << "refused per line instead of as a whole";
    } catch (const Error &e) {
        // The refusal names the assessment's situation in quotes.
        EXPECT_TRUE(e.message().contains("\"Fechado\"")) << e.message().toStdString();
    }
    EXPECT_EQ(linhas("REINF_4040"), 0);
}

} // namespace

// Runs every test of the fixture once per database backend.
REINF_INSTANTIATE_BACKENDS(ImportacaoTest);

} // namespace reinf::service::test
