// Grid export: XLS read back with libfreexl, XLSX read back from its XML parts, the file choice
// with its question, and the refusals.
#include "platform/core/Error.h"
#include "platform/export/ExportaGrid.h"
#include "platform/export/Planilha.h"
#include "platform/grid/BandedGrid.h"
#include "platform/ui/InteracaoRoteiro.h"
#include "support/TestEnv.h"
#include "grid/GridFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <freexl.h>

using namespace reinf;
using namespace reinf::grid;
using reinf::test::GridFixture;
using reinf::ui::InteracaoRoteiro;

namespace {

// Five columns in two bands: ID and EMPRESA under band 0, and DATA, VALOR and NOTA under band 1.
// Band 0 spans two columns, so the second band caption lands in column 2. NOTA uses the Memo
// editor and column index 4, which is where the XLS test looks for its multi-line text.
std::vector<GridColumn> colunas()
{
    return {
        {.field = QStringLiteral("ID"), .caption = QStringLiteral("ID"), .band = 0},
        {.field = QStringLiteral("EMPRESA"), .caption = QStringLiteral("Emp."), .band = 0},
        {.field = QStringLiteral("DATA"), .caption = QStringLiteral("Data"), .band = 1,
         .displayFormat = QStringLiteral("dd/mm/yyyy")},
        {.field = QStringLiteral("VALOR"), .caption = QStringLiteral("Valor"), .band = 1},
        {.field = QStringLiteral("NOTA"), .caption = QStringLiteral("Observação"), .band = 1, .editor = CellEditor::Memo},
    };
}

// Every cell of an XLS file as text ("" for empty), sheet by sheet; numbers as %.2f, dates as
// "D:yyyy-mm-dd".
struct Xls {
    // Indexed as sheets[sheet][row][column]. Each entry of names belongs to the sheet at the same
    // position.
    std::vector<std::vector<std::vector<QString>>> sheets;
    QStringList names;
};

// On an open failure the test is marked failed and an empty Xls is returned. The callers'
// ASSERT_EQ on sheets.size() then stops the test instead of indexing into nothing.
Xls leXls(const QString &path)
{
    Xls out;
    const void *h = nullptr;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &h);
    EXPECT_EQ(rc, FREEXL_OK) << "freexl_open";
    if (rc != FREEXL_OK)
        return out;
    unsigned int count = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    // The counter is unsigned short because that is the type freexl takes for a sheet index.
    for (unsigned short s = 0; s < count; ++s) {
        const char *name = nullptr;
        freexl_get_worksheet_name(h, s, &name);
        out.names << QString::fromUtf8(name);
        // Dimension and cell reads act on the active worksheet, so each sheet must be selected
        // before they run.
        freexl_select_active_worksheet(h, s);
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_worksheet_dimensions(h, &rows, &cols);
        // The grid is pre-sized with empty strings. Cells that fail to read, and blank cells or
        // other types, stay "".
        std::vector<std::vector<QString>> sheet(rows, std::vector<QString>(cols));
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                    continue;
                switch (v.type) {
                case FREEXL_CELL_INT: sheet[r][c] = QString::number(v.value.int_value); break;
                // Doubles get two decimals with '.', so 2000.02 reads "2000.02" and an ID stored
                // as 2 reads "2.00".
                case FREEXL_CELL_DOUBLE: sheet[r][c] = QString::number(v.value.double_value, 'f', 2); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT: sheet[r][c] = QString::fromUtf8(v.value.text_value); break;
                case FREEXL_CELL_DATE:
                // The "D:" prefix lets a test tell a true date cell from text that merely looks
                // like a date.
                case FREEXL_CELL_DATETIME: sheet[r][c] = QStringLiteral("D:") + QString::fromUtf8(v.value.text_value); break;
                default: break;
                }
            }
        out.sheets.push_back(std::move(sheet));
    }
    freexl_close(h);
    return out;
}

// One part of an XLSX (a zip) through Python's zipfile, as the file's own XML.
QString parteXlsx(const QString &path, const QString &part)
{
    // Runs python3 to read one zip member and write it to stdout. If python3 is missing or the
    // part does not exist, stdout is empty, so every contains() check on the result fails. The
    // wait is at most 60 s.
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                        QStringLiteral("import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())"),
                                        path, part});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Each test runs with a scripted interaction installed in place of the current one. roteiro is a
// non-owning pointer to it, anterior keeps what was installed before, and pasta is a fresh
// temporary folder for output files.
class ExportTest : public GridFixture {
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        auto r = std::make_unique<InteracaoRoteiro>();
        // The raw pointer is taken before the move, because r is empty afterwards.
        roteiro = r.get();
        anterior = ui::instalarInteracao(std::move(r));
        pasta = reinf::test::tempDir();
    }
    void TearDown() override
    {
        // This check runs before the previous interaction is put back, while roteiro is still the
        // installed one.
        EXPECT_TRUE(roteiro->inesperadas().empty()) << "a question nobody expected";
        ui::instalarInteracao(std::move(anterior));
    }
    InteracaoRoteiro *roteiro = nullptr;
    std::unique_ptr<ui::Interacao> anterior;
    QString pasta;
};

// Expected layout, traced: row 0 holds the band captions, row 1 the column captions, row 2 the
// header of group 1, rows 3 and 4 its two data rows, row 5 the header of group 2, and rows 6 and 7
// its rows. That makes 2 + 2 + 4 rows.
TEST_P(ExportTest, XlsKeepsBandsGroupsNumbersAndDates)
{
    auto ds = notas(4);
    ds->open();
    BandedGrid grade(ds.get(), colunas(), {{QStringLiteral("Documento")}, {QStringLiteral("Valores")}});
    // Column index 1 is EMPRESA, so each group row reads "<caption> : <value>", for example "Emp.
    // : 1".
    grade.setGroupColumn(1);
    const QString arquivo = pasta + QStringLiteral("/grade.xls");
    // The file name is the only thing that chooses the format here; this one is read back with
    // freexl.
    exportacao::exportaGradeParaArquivo(grade, arquivo);
    const Xls x = leXls(arquivo);
    ASSERT_EQ(x.sheets.size(), 1u);
    const auto &s = x.sheets[0];
    ASSERT_EQ(s.size(), 2u + 2u + 4u) << "bands, captions, two group rows, four rows";
    EXPECT_EQ(s[0][0], QStringLiteral("Documento"));
    EXPECT_EQ(s[0][2], QStringLiteral("Valores"));
    EXPECT_EQ(s[1][4], QStringLiteral("Observação"));
    EXPECT_EQ(s[2][0], QStringLiteral("Emp. : 1"));
    EXPECT_EQ(s[3][0], QStringLiteral("2.00"));
    // The "D:" prefix proves DATA was written as a date cell, not as the text of its display
    // format.
    EXPECT_EQ(s[3][2], QStringLiteral("D:2024-03-03"));
    EXPECT_EQ(s[3][3], QStringLiteral("2000.02"));
    EXPECT_EQ(s[3][4], QStringLiteral("linha um 2\nlinha dois")) << "a memo goes whole";
    EXPECT_EQ(s[5][0], QStringLiteral("Emp. : 2"));
}

// Rows are numbered 1..70000. The first sheet holds 65536 rows, the XLS limit: 1 caption row plus
// 65535 data rows. The second sheet holds the 70000 − 65535 = 4465 remaining rows plus its own
// caption row, 4466 in all. Its last row is ID 70000 and VALOR 70000 × 0.01 = 700.00.
TEST_P(ExportTest, XlsContinuesOnNewSheetsPast65536Rows)
{
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, EMPRESA, VALOR) SELECT i, 1, i * 0.01 FROM "
                                "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) "
                                "SELECT i FROM n) x"));
    auto ds = notas(0);
    ds->open();
    BandedGrid grade(ds.get(), colunas());
    // With bands hidden, each sheet has exactly one header row, which is what the row counts below
    // assume.
    grade.setBandsVisible(false);
    const QString arquivo = pasta + QStringLiteral("/grande.xls");
    exportacao::exportaGradeParaArquivo(grade, arquivo);
    const Xls x = leXls(arquivo);
    ASSERT_EQ(x.sheets.size(), 2u);
    // A continuation sheet takes the first sheet's name plus " (2)".
    EXPECT_EQ(x.names, (QStringList{QStringLiteral("Planilha1"), QStringLiteral("Planilha1 (2)")}));
    ASSERT_EQ(x.sheets[0].size(), 65536u);
    ASSERT_EQ(x.sheets[1].size(), 1u + 70000u - 65535u);
    EXPECT_EQ(x.sheets[1][0][3], QStringLiteral("Valor")) << "each sheet repeats the captions";
    EXPECT_EQ(x.sheets[1].back()[0], QStringLiteral("70000.00"));
    EXPECT_EQ(x.sheets[1].back()[3], QStringLiteral("700.00"));
}

TEST_P(ExportTest, XlsxWritesMoneyAsNumbersWithTheirFormat)
{
    auto ds = notas(3);
    ds->open();
    BandedGrid grade(ds.get(), colunas(), {{QStringLiteral("Documento")}, {QStringLiteral("Valores")}});
    // The upper-case extension checks that the extension is matched regardless of case.
    const QString arquivo = pasta + QStringLiteral("/grade.XLSX");
    exportacao::exportaGradeParaArquivo(grade, arquivo);
    const QString styles = parteXlsx(arquivo, QStringLiteral("xl/styles.xml"));
    const QString sheet = parteXlsx(arquivo, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"#,##0.00\""))) << styles.toStdString();
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"dd/mm/yyyy\"")));
    // A <v> element with the bare value shows VALOR was stored as a number, not as shared text.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<v>3000.03</v>"))) << "money is a number";
    // 45355 is the spreadsheet day serial counted from 1899-12-30. 2024-01-01 is 45292, plus 31
    // days of January and 29 of February gives 45352 for March 1, so March 4 is 45355.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<v>45355</v>"))) << "2024-03-04 is a date serial";
    EXPECT_TRUE(sheet.contains(QStringLiteral("Valores")));
}

// Covers the existing-file question (No keeps the old bytes, Yes replaces them and shows the
// closing message), a cancelled choice, and three refusals. Questions the script did not expect
// are caught by TearDown.
TEST_P(ExportTest, ChoosingTheFileAsksBeforeReplacingAndRefusesOtherExtensions)
{
    auto ds = notas(2);
    ds->open();
    BandedGrid grade(ds.get(), colunas());
    const QString existente = pasta + QStringLiteral("/existe.xlsx");
    {
        QFile f(existente);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("antigo");
    }
    // No: nothing is written, no message.
    roteiro->escolheArquivo(existente).responde(ui::mrNo, QStringLiteral("Arquivo já existe. Deseja substituí-lo?"));
    exportacao::ExportaGridExcel(&grade);
    QFile f(existente);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("antigo"));
    f.close();
    // Yes: replaced, then the closing message.
    roteiro->escolheArquivo(existente)
        .responde(ui::mrYes, QStringLiteral("Arquivo já existe. Deseja substituí-lo?"))
        .responde(ui::mrOk, QStringLiteral("Exportação do grid concluída."));
    exportacao::ExportaGridExcel(&grade);
    EXPECT_TRUE(roteiro->roteiroCumprido());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // "PK" is the zip signature, so the old six bytes were replaced by an XLSX.
    EXPECT_TRUE(f.readAll().startsWith("PK"));
    f.close();
    // The first recorded question is the file chooser, identified by its title.
    EXPECT_EQ(roteiro->perguntas().front().texto, QStringLiteral("Exportar dados do grid"));

    // Cancelled: nothing at all.
    roteiro->escolheArquivo(QString());
    exportacao::ExportaGridExcel(&grade);

    const struct {
        QString arquivo;
        QString mensagem;
    } recusas[] = {
        {pasta + QStringLiteral("/sem.Null"), QStringLiteral("Extensão de arquivo não suportada!")},
        {pasta + QStringLiteral("/texto.csv"), QStringLiteral("Extensão de arquivo não suportada!")},
        {pasta + QStringLiteral("/nao/existe/grade.xls"),
         QStringLiteral("Não é possível gravar na pasta \"%1/nao/existe\". Escolha outra pasta.").arg(pasta)},
    };
    for (const auto &r : recusas) {
        roteiro->escolheArquivo(r.arquivo);
        try {
            exportacao::ExportaGridExcel(&grade);
            // Reached only if no Error was thrown; the offending path is reported.
            ADD_FAILURE() << r.arquivo.toStdString();
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), r.mensagem);
        }
        // A refusal must leave no file behind, not even an empty one.
        EXPECT_FALSE(QFile::exists(r.arquivo));
    }
}

// Cells are buffered and written only by fechar(). The output starts with a UTF-8 byte-order mark
// and uses ';' between fields and CRLF line ends. Text holding ';', '"' or a newline is quoted,
// with inner quotes doubled. Numbers use a decimal comma and no grouping: 1234567.5 under
// "#,##0.00" becomes "1234567,50". The column width leaves no trace in the output.
TEST(EscritorCsvTest, SemicolonsBomDecimalCommaAndQuotedText)
{
    const QString pasta = reinf::test::tempDir();
    const QString arquivo = pasta + QStringLiteral("/relatorio.csv");
    auto e = exportacao::escritorCsv(arquivo);
    e->texto(0, 0, QStringLiteral("Fornecedor"), true);
    e->texto(0, 1, QStringLiteral("Valor"), true);
    e->texto(0, 2, QStringLiteral("Data"), true);
    e->larguraColuna(0, 40);
    const struct {
        QString texto;
        double valor;
        QString formato;
        QDateTime data;
    } linhas[] = {
        {QStringLiteral("AÇÚCAR; CIA"), 1234567.5, QStringLiteral("#,##0.00"), QDateTime(QDate(2024, 3, 4), QTime(0, 0))},
        {QStringLiteral("diz \"olá\"\nde novo"), -0.05, QStringLiteral("#,##0.00"), QDateTime(QDate(2024, 12, 31), QTime(23, 5, 9))},
        {QStringLiteral("sem formato"), 42, QString(), {}},
    };
    // Data rows start at 1, under the title row.
    int r = 1;
    for (const auto &l : linhas) {
        e->texto(r, 0, l.texto);
        e->numero(r, 1, l.valor, l.formato);
        if (l.data.isValid())
            e->data(r, 2, l.data, r == 1 ? QStringLiteral("dd/mm/yyyy") : QStringLiteral("dd/mm/yyyy hh:mm:ss"));
        ++r;
    }
    // After the loop r is 4, so this text goes to row 5. Row 4 stays empty and is written as a
    // bare line end. Row 5 is padded to the title row's three fields: ";depois de uma linha
    // vazia;".
    e->texto(r + 1, 1, QStringLiteral("depois de uma linha vazia"));
    EXPECT_FALSE(QFile::exists(arquivo)) << "written only when closed";
    e->fechar();
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "Excel reads UTF-8 only with its mark";
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)),
              QStringLiteral("Fornecedor;Valor;Data\r\n"
                             "\"AÇÚCAR; CIA\";1234567,50;04/03/2024\r\n"
                             "\"diz \"\"olá\"\"\nde novo\";-0,05;31/12/2024 23:05:09\r\n"
                             "sem formato;42;\r\n"
                             "\r\n"
                             ";depois de uma linha vazia;\r\n"))
        << "every row keeps the title row's separators";

    // A missing folder is refused when the writer is created, not when it is closed.
    EXPECT_THROW(exportacao::escritorCsv(pasta + QStringLiteral("/nao/existe/relatorio.csv")), Error) << "refused up front";
    EXPECT_THROW(exportacao::escritorXlsx(pasta, QStringLiteral("x")), Error) << "a folder is no file";
}

REINF_INSTANTIATE_BACKENDS(ExportTest);
