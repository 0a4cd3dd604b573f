// The band report engine written to PDF and read back: pages, what each page shows, the frame of
// an empty report, orientation and margins, groups, memos broken across pages, the lazy layout,
// and the message for a PDF that cannot be written.
#include "platform/core/Error.h"
#include "platform/report/Paginador.h"
#include "report/LeituraPdf.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::report;
using reinf::test::caixaPalavra;
using reinf::test::infoPdf;
using reinf::test::textoPdf;

namespace {

// Rows held in memory: fields by name, values already as text.
class FonteTabela : public Fonte {
public:
    // Column names: a field's position here is its index into every row of dados.
    QStringList campos;
    std::vector<QStringList> dados;
    // Row count as the Fonte sees it; zero when dados is empty.
    int linhas() const override { return static_cast<int>(dados.size()); }
    // The third argument is ignored because every value is already text.
    QString texto(int linha, const QString &campo, const QString &) const override
    {
        // A field name missing from campos yields an empty QString rather than an error; the row
        // index is used as given.
        const qsizetype i = campos.indexOf(campo);
        return i < 0 ? QString() : dados[static_cast<size_t>(linha)][i];
    }
};

// Builds n rows: COD is i, NOME is "Linha i", and GRUPO is one character of grupoDe picked by (i -
// 1) * size / n, so the characters split the rows into even runs. For n = 6 and "AB", rows 1 to 3
// get index 0 (row 3: 2 * 2 / 6 = 0) and rows 4 to 6 get index 1 (row 4: 3 * 2 / 6 = 1). An empty
// grupoDe leaves GRUPO empty, and n = 0 adds no rows, so the division never runs.
FonteTabela linhas(int n, const QString &grupoDe = {})
{
    FonteTabela f;
    f.campos = {QStringLiteral("COD"), QStringLiteral("NOME"), QStringLiteral("GRUPO")};
    for (int i = 1; i <= n; ++i)
        f.dados.push_back({QString::number(i), QStringLiteral("Linha %1").arg(i),
                           grupoDe.isEmpty() ? QString() : QString(grupoDe[(i - 1) * grupoDe.size() / n])});
    return f;
}

// The element builders use designated initialisers: only the named members are set, and the rest
// keep Elemento's defaults.
Elemento rotulo(const QString &texto, QRectF mm)
{
    return {.tipo = TipoElemento::Rotulo, .mm = mm, .texto = texto};
}

Elemento campo(const QString &nome, QRectF mm, TipoElemento tipo = TipoElemento::Campo)
{
    return {.tipo = tipo, .mm = mm, .campo = nome};
}

// antes is printed before the system value, as the "Pag.: " and "Emissão: " prefixes checked by
// the tests show.
Elemento sistema(DadoSistema dado, const QString &antes, QRectF mm)
{
    return {.tipo = TipoElemento::Sistema, .mm = mm, .texto = antes, .sistema = dado};
}

// Paper 297 mm, margins 10: a body of 251 mm, 243 on the first page (title): 48 rows of 5 mm on
// the first page, 50 on the others.
Definicao definicao()
{
    Definicao d;
    // Each band is its type, a name, its height in mm and its elements. Element rectangles are x,
    // y, width and height in mm inside the band, measured from the left margin, which
    // MarginsInMillimetresPlaceTheBands checks for "Nome" at x = 30.
    d.bandas = {
        {TipoBanda::CabecalhoPagina, QStringLiteral("QRBand2"), 12, {rotulo(QStringLiteral("Cabecalho"), {0, 0, 100, 12})}},
        {TipoBanda::Titulo, QStringLiteral("QRBand1"), 8, {rotulo(QStringLiteral("TITULO-PRIMEIRA"), {0, 0, 100, 8})}},
        {TipoBanda::CabecalhoColunas, QStringLiteral("QRBand3"), 6,
         {rotulo(QStringLiteral("Codigo"), {0, 0, 30, 6}), rotulo(QStringLiteral("Nome"), {30, 0, 100, 6})}},
        {TipoBanda::Detalhe, QStringLiteral("QRBand4"), 5,
         {campo(QStringLiteral("COD"), {0, 0, 30, 5}), campo(QStringLiteral("NOME"), {30, 0, 100, 5})}},
        {TipoBanda::Sumario, QStringLiteral("QRBand6"), 6, {rotulo(QStringLiteral("FIM-DO-RELATORIO"), {0, 0, 100, 6})}},
        {TipoBanda::RodapePagina, QStringLiteral("QRBand5"), 8,
         {sistema(DadoSistema::DataImpressao, QStringLiteral("Emissão: "), {0, 0, 60, 8}),
          sistema(DadoSistema::Pagina, QStringLiteral("Pag.: "), {150, 0, 40, 8})}},
    };
    return d;
}

// A fixed print time keeps the DataImpressao text the same on every run, so the tests can search
// for it.
const QDateTime kImpressao(QDate(2026, 12, 16), QTime(21, 30));

// paginas is what salvaPdf returns. caminho is the file it was asked to write, which does not
// exist when no page is written.
struct ResultadoPdf {
    int paginas = 0;
    QString caminho;
};

class RelatorioTest : public ::testing::Test {
protected:
    // Each call writes a new file (r1.pdf, r2.pdf and so on), so cases within one test never
    // overwrite one another. The Paginador is local and lives only for the save.
    ResultadoPdf gera(const Definicao &d, const Fonte &f)
    {
        Paginador p(d, f, kImpressao);
        const QString caminho = pasta.filePath(QStringLiteral("r%1.pdf").arg(++numero));
        return {salvaPdf(p, caminho), caminho};
    }
    // Every PDF goes here and is deleted along with the fixture.
    QTemporaryDir pasta;
    int numero = 0;
};

// One row of the table-driven PDF test. naPrimeira must appear on page 1, naUltima on the last
// page, and foraDaUltima must not appear on the last page. tamanhoPt is the expected page size in
// points, and ajusta, when set, changes the definition before the run.
struct CasoPdf {
    const char *nome;
    int linhas;
    std::function<void(Definicao &)> ajusta;
    int paginas;
    QStringList naPrimeira;
    QStringList naUltima;
    QStringList foraDaUltima;
    QSizeF tamanhoPt;
};

// A4 portrait in points, at 72 points per inch.
const QSizeF kA4(595.28, 841.89);

} // namespace

TEST_F(RelatorioTest, PdfReadBackShowsEachPagesBands)
{
    // Trace for 200 rows: page 1 holds rows 1 to 48, pages 2 to 4 hold 50 each up to row 198, and
    // page 5 gets rows 199 and 200 plus the summary, so "Linha 198" must be absent from it. "Linha
    // 1\n" carries the newline so that "Linha 10" and longer numbers do not satisfy it. With 48
    // rows, page 1 uses 240 of its 243 mm; the 6 mm summary no longer fits and goes alone to page
    // 2, which has no row.
    const std::vector<CasoPdf> casos = {
        {"rows over five pages", 200, {}, 5,
         {"Cabecalho", "TITULO-PRIMEIRA", "Codigo", "Linha 1\n", "Linha 48", "Emissão: 16/12/2026", "Pag.: 1"},
         {"Cabecalho", "Codigo", "Linha 199", "Linha 200", "FIM-DO-RELATORIO", "Pag.: 5"},
         {"TITULO-PRIMEIRA", "Linha 198"}, kA4},
        {"exactly one full first page", 48, {}, 2, {"Linha 48", "Pag.: 1"}, {"FIM-DO-RELATORIO", "Pag.: 2"},
         {"Linha"}, kA4},
        {"empty data set prints its frame", 0, {}, 1,
         {"Cabecalho", "TITULO-PRIMEIRA", "Codigo", "Nome", "FIM-DO-RELATORIO", "Pag.: 1"}, {}, {"Linha"}, kA4},
        {"landscape", 10, [](Definicao &d) { d.orientacao = QPageLayout::Landscape; }, 1, {"Linha 10"}, {}, {},
         kA4.transposed()},
        {"page count after the page number", 200,
         [](Definicao &d) {
             // TotalPaginas needs the page count while page 1 is printed, so "de 5" on the first
             // page shows the count was known before any page was written.
             d.banda(TipoBanda::RodapePagina)->elementos.push_back(
                 sistema(DadoSistema::TotalPaginas, QStringLiteral("de "), {165, 0, 30, 8}));
         },
         5, {"Pag.: 1", "de 5"}, {"Pag.: 5", "de 5"}, {}, kA4},
        {"disabled element not printed", 3,
         [](Definicao &d) { d.banda(TipoBanda::Titulo)->elementos[0].habilitado = false; }, 1, {"Linha 3"}, {},
         {"TITULO-PRIMEIRA"}, kA4},
    };
    for (const CasoPdf &c : casos) {
        SCOPED_TRACE(c.nome);
        // A fresh definition per case keeps one case's ajusta from leaking into the next.
        Definicao d = definicao();
        if (c.ajusta)
            c.ajusta(d);
        const ResultadoPdf r = gera(d, linhas(c.linhas));
        // The count salvaPdf reports and the count read back from the file must agree with each
        // other and with the case.
        EXPECT_EQ(r.paginas, c.paginas);
        const test::InfoPdf info = infoPdf(r.caminho);
        EXPECT_EQ(info.paginas, c.paginas);
        // Sizes are compared within 1 pt to absorb the rounding of millimetres to points.
        EXPECT_NEAR(info.tamanhoPt.width(), c.tamanhoPt.width(), 1);
        EXPECT_NEAR(info.tamanhoPt.height(), c.tamanhoPt.height(), 1);
        const QString primeira = textoPdf(r.caminho, 1);
        // For one-page cases this reads page 1 again.
        const QString ultima = textoPdf(r.caminho, c.paginas);
        for (const QString &t : c.naPrimeira)
            EXPECT_TRUE(primeira.contains(t)) << t.toStdString() << "\n" << primeira.toStdString();
        for (const QString &t : c.naUltima)
            EXPECT_TRUE(ultima.contains(t)) << t.toStdString() << "\n" << ultima.toStdString();
        for (const QString &t : c.foraDaUltima)
            EXPECT_FALSE(ultima.contains(t)) << t.toStdString() << "\n" << ultima.toStdString();
    }
}

// With imprimeVazio off and no rows nothing is printed: zero pages and no file at all, not an
// empty PDF.
TEST_F(RelatorioTest, EmptyDataSetWithoutPrintIfEmptyWritesNoPages)
{
    Definicao d = definicao();
    d.imprimeVazio = false;
    const ResultadoPdf r = gera(d, linhas(0));
    EXPECT_EQ(r.paginas, 0);
    EXPECT_FALSE(QFile::exists(r.caminho));
}

TEST_F(RelatorioTest, MarginsInMillimetresPlaceTheBands)
{
    Definicao d = definicao();
    d.margensMm = QMarginsF(25, 30, 10, 10);
    const ResultadoPdf r = gera(d, linhas(3));
    // 72 points per inch over 25.4 mm per inch, about 2.835 pt per mm.
    const double ptPorMm = 72.0 / 25.4;
    const QRectF cabecalho = caixaPalavra(r.caminho, 1, QStringLiteral("Cabecalho"));
    ASSERT_FALSE(cabecalho.isNull());
    // The label sits at x = 0 in its band, so its left edge is the 25 mm left margin.
    EXPECT_NEAR(cabecalho.left(), 25 * ptPorMm, 2);
    // Vertically centred in its 12 mm band that starts at the 30 mm margin.
    EXPECT_NEAR(cabecalho.center().y(), 36 * ptPorMm, 3);
    const QRectF nome = caixaPalavra(r.caminho, 1, QStringLiteral("Nome"));
    // "Nome" is at x = 30 in the column header band, so it sits 25 + 30 mm from the paper edge.
    EXPECT_NEAR(nome.left(), (25 + 30) * ptPorMm, 2);
}

TEST_F(RelatorioTest, GroupsOpenAndCloseAroundTheirRows)
{
    Definicao d = definicao();
    // A group band is a 6 mm label plus the GRUPO value; campoGrupo names the field whose value
    // marks the group.
    auto grupo = [](TipoBanda tipo, const QString &texto) {
        Banda b{tipo, {}, 6, {rotulo(texto, {0, 0, 30, 6}), campo(QStringLiteral("GRUPO"), {30, 0, 30, 6})}};
        b.campoGrupo = QStringLiteral("GRUPO");
        return b;
    };
    // Index 3 is just after the column header and before the detail band. The footer then goes to
    // index 5, right after the detail band, which has moved to index 4.
    d.bandas.insert(d.bandas.begin() + 3, grupo(TipoBanda::CabecalhoGrupo, QStringLiteral("Grupo:")));
    d.bandas.insert(d.bandas.begin() + 5, grupo(TipoBanda::RodapeGrupo, QStringLiteral("Fim:")));
    // Rows 1 to 3 fall in group "A" and rows 4 to 6 in group "B" (see linhas()).
    const ResultadoPdf r = gera(d, linhas(6, QStringLiteral("AB")));
    // simplified() folds line breaks and runs of spaces into single spaces, so a label and its
    // value read as "Grupo: A".
    const QString t = textoPdf(r.caminho, 1).simplified();
    const QStringList ordem = {"Grupo: A", "Linha 1 ", "Linha 3 ", "Fim: A", "Grupo: B", "Linha 4 ", "Linha 6 ",
                               "Fim: B", "FIM-DO-RELATORIO"};
    // Each step must be found after the previous one. A missing first step gives -1, which is not
    // greater than the starting -1, so it fails too.
    qsizetype antes = -1;
    for (const QString &passo : ordem) {
        const qsizetype i = t.indexOf(passo);
        EXPECT_GT(i, antes) << passo.toStdString() << "\n" << t.toStdString();
        antes = i;
    }
    // One header per distinct group value, not one per row.
    EXPECT_EQ(t.count(QStringLiteral("Grupo:")), 2);
}

TEST_F(RelatorioTest, MemoStretchesAndBreaksAcrossPagesWithoutLosingALine)
{
    Definicao d = definicao();
    Banda &detalhe = *d.banda(TipoBanda::Detalhe);
    // Only the NOME element becomes a memo; COD stays a plain field.
    detalhe.elementos[1] = campo(QStringLiteral("NOME"), {30, 0, 100, 5}, TipoElemento::Memo);
    FonteTabela f = linhas(3);
    QStringList palavras;
    // Zero-padded to four digits, every word has the same length and none is the start of another,
    // so count() below counts each word exactly.
    for (int i = 1; i <= 1500; ++i)
        palavras << QStringLiteral("w%1").arg(i, 4, 10, QChar(u'0'));
    // Row 2's NOME gets 1500 words and then a separate last line, which shows that the memo's end
    // survives the page breaks.
    f.dados[1][1] = palavras.join(u' ') + QStringLiteral("\nFIM-MEMO");
    const ResultadoPdf r = gera(d, f);
    ASSERT_GE(r.paginas, 2);
    QString tudo;
    for (int p = 1; p <= r.paginas; ++p)
        tudo += textoPdf(r.caminho, p) + u'\n';
    // Exactly once: a line lost at a break gives 0, and a line repeated on the next page gives 2.
    for (const QString &w : palavras)
        EXPECT_EQ(tudo.count(w), 1) << w.toStdString();
    EXPECT_EQ(tudo.count(QStringLiteral("FIM-MEMO")), 1);
    // The memo starts on the same page as its row instead of being pushed whole to the next page.
    EXPECT_TRUE(textoPdf(r.caminho, 1).contains(QStringLiteral("w0001")));
    const QString ultima = textoPdf(r.caminho, r.paginas);
    EXPECT_TRUE(ultima.contains(QStringLiteral("FIM-MEMO")));
    // Row 3 follows the end of the memo on the last page.
    EXPECT_TRUE(ultima.contains(QStringLiteral("Linha 3")));
    // The row's other fields print once, with the memo's first part.
    EXPECT_EQ(tudo.count(QRegularExpression(QStringLiteral("(^|\\s)2\\s+w0001"))), 1);
}

TEST_F(RelatorioTest, FirstPageOfALongReportIsLaidOutAlone)
{
    const Definicao d = definicao();
    // 50000 rows make about a thousand pages; only the first is drawn here.
    const FonteTabela f = linhas(50000);
    Paginador p(d, f, kImpressao);
    // About 2 pixels per mm of an A4 page.
    QImage imagem(210 * 2, 297 * 2, QImage::Format_RGB32);
    imagem.fill(Qt::white);
    {
        QPainter painter(&imagem);
        p.desenha(painter, 1, 2);
    }
    // Drawing page 1 lays out only that page; the rest of the report is still pending.
    EXPECT_EQ(p.paginasProntas(), 1);
    EXPECT_FALSE(p.completo());
    bool pintou = false;
    // Any pixel that is not white shows that page 1 was actually drawn.
    for (int y = 0; y < imagem.height() && !pintou; ++y)
        for (int x = 0; x < imagem.width() && !pintou; ++x)
            pintou = imagem.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(pintou);
    EXPECT_EQ(p.totalPaginas(), 1001); // 48 + 999 × 50 rows, then the last two and the summary
    // Asking for totalPaginas() ran the remaining layout, so the Paginador is now complete.
    EXPECT_TRUE(p.completo());
}

TEST_F(RelatorioTest, UnwritablePdfPathGivesAPortugueseMessage)
{
    const Definicao d = definicao();
    const FonteTabela f = linhas(2);
    // Two paths that cannot be written: a file under a folder that does not exist, and the
    // temporary folder's own path, which is a directory.
    for (const QString &caminho : {QStringLiteral("/proc/nao-existe/relatorio.pdf"), pasta.path()}) {
        SCOPED_TRACE(caminho.toStdString());
        Paginador p(d, f, kImpressao);
        try {
            salvaPdf(p, caminho);
            // Reached only when salvaPdf returns instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            // The message quotes the path exactly as given; detail must carry something beyond it.
            EXPECT_EQ(e.message(), QStringLiteral("Não foi possível gravar o arquivo PDF \"%1\". Verifique se a pasta "
                                                  "existe e se há permissão de escrita.")
                                       .arg(caminho));
            EXPECT_FALSE(e.detail().isEmpty());
        }
    }
}
