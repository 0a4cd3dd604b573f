// The listing built from a grid (columns, alignment, landscape, formats, totals) read back from
// its PDF, the preview's navigation, zoom and printing, the browse form's Imprime reaching the
// preview, and the inconsistency form's report sent to the printer.
#include "framework/Impressao.h"
#include "framework/TF_EntryGrid5.h"
#include "framework/TF_Listagem5.h"
#include "framework/TF_Preview.h"
#include "framework/Visualizador.h"
#include "library/Listagem.h"
#include "library/TF_ProcessarContabilizacaoInconsistencia.h"
#include "platform/grid/BandedGrid.h"
#include "platform/report/Paginador.h"
#include "framework/FormFixture.h"
#include "report/LeituraPdf.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace reinf;
using namespace reinf::framework;
using reinf::test::FormFixture;

namespace {

// Converts screen pixels at 96 dpi into millimetres: one pixel is about 0.2646 mm, so the 60 px ID
// column is 15.875 mm wide in the listing.
constexpr double kMmPorPx = 25.4 / 96;

// The print dialog answered by the test: prints to `arquivo` (or is cancelled when empty).
class ImpressoraDeTeste {
public:
    // The lambda captures this and reads m_arquivo only when the dialog is called, so it sees the
    // moved-in path even though m_anterior is initialised before m_arquivo.
    explicit ImpressoraDeTeste(QString arquivo)
        : m_anterior(instalaDialogoImpressao([this](QPrinter &p, QWidget *) {
              // Every call is counted, cancelled ones included, so each test can check that the
              // dialog was reached exactly once.
              ++chamadas;
              // An empty path answers false, which the printing code receives as the dialog being
              // cancelled.
              if (m_arquivo.isEmpty())
                  return false;
              // The printer is turned into a PDF writer on the given file, so the printed pages
              // can be read back with the PDF helpers.
              p.setOutputFormat(QPrinter::PdfFormat);
              p.setOutputFileName(m_arquivo);
              return true;
          })),
          m_arquivo(std::move(arquivo))
    {
    }
    // Puts back the handler that was in effect before, so tests that follow are not answered by
    // this object's lambda after it is gone.
    ~ImpressoraDeTeste() { instalaDialogoImpressao(std::move(m_anterior)); }
    int chamadas = 0;

private:
    // The handler returned by instalaDialogoImpressao when this one was installed.
    DialogoImpressao m_anterior;
    QString m_arquivo;
};

// The listing installed for one test and removed afterwards (a later monkey must not open it).
struct ListagemInstalada {
    ListagemInstalada() { library::instalaListagem(); }
    // Installing an empty handler on TF_EntryGrid5 undoes the library's installation from the
    // constructor.
    ~ListagemInstalada() { TF_EntryGrid5::instalaListagem({}); }
};

// Six columns with widths in pixels: ID carries a count summary and VALOR a sum, DATA a date
// display format; index 4 is NOME, the text column from the join, which the browse test erases.
std::vector<grid::GridColumn> colunasNotas()
{
    return {{.field = QStringLiteral("ID"), .caption = QStringLiteral("Nota"), .width = 60, .summary = grid::Summary::Count,
             .summaryFormat = QStringLiteral("Total:,0")},
            {.field = QStringLiteral("EMPRESA"), .caption = QStringLiteral("Emp."), .width = 50},
            {.field = QStringLiteral("DATA"), .caption = QStringLiteral("Emissão"), .width = 90,
             .displayFormat = QStringLiteral("dd/mm/yyyy")},
            {.field = QStringLiteral("VALOR"), .caption = QStringLiteral("Valor"), .width = 110,
             .summary = grid::Summary::Sum, .summaryFormat = QStringLiteral("#,0.00")},
            {.field = QStringLiteral("NOME"), .caption = QStringLiteral("Tipo"), .width = 100},
            {.field = QStringLiteral("NOTA"), .caption = QStringLiteral("Observação"), .width = 200}};
}

// A report's first page at 150 dpi in build/default/screens/<nome>.png.
void fotoPagina(report::Paginador &relatorio, const QString &nome)
{
    // 150 dpi expressed per millimetre, about 5.906 dots; a 210 × 297 mm page would become an
    // image of about 1240 × 1754 pixels.
    constexpr double kPontosPorMm = 150 / 25.4;
    const QSizeF papel = relatorio.definicao().paginaMm() * kPontosPorMm;
    QImage pagina(papel.toSize(), QImage::Format_RGB32);
    // A Format_RGB32 image starts with undefined pixels, so it is filled white before the page is
    // drawn on it.
    pagina.fill(Qt::white);
    {
        // The painter lives only in this block, so all drawing has ended before the image is
        // saved.
        QPainter p(&pagina);
        p.setRenderHint(QPainter::Antialiasing);
        // Draws page 1 with the dots-per-millimetre factor as the scale.
        relatorio.desenha(p, 1, kPontosPorMm);
    }
    // Creates the screens folder when it is missing, so the save below does not fail on a fresh
    // build tree.
    QDir().mkpath(QStringLiteral(REINF_BINARY_DIR "/screens"));
    EXPECT_TRUE(pagina.save(QStringLiteral(REINF_BINARY_DIR "/screens/") + nome + QStringLiteral(".png")));
}

} // namespace

// Adds to the form fixture a data set of invoices with their kind name and a temporary folder for
// the PDFs each test writes.
class RelatorioFormsTest : public FormFixture {
protected:
    // Invoices with the name of their kind (a text column).
    std::unique_ptr<data::DataSet> notasComTipo(int linhas)
    {
        // The data set from notas is kept but its query is replaced; the LEFT JOIN adds T.NOME
        // while keeping invoices whose kind has no row.
        auto ds = notas(linhas);
        ds->sql().clear();
        ds->sql() << QStringLiteral("SELECT N.ID, N.EMPRESA, N.DATA, N.VALOR, T.NOME, N.NOTA FROM PELIX_FIS.NOTA N")
                  << QStringLiteral("LEFT JOIN PELIX_FIS.TIPO_NOTA T ON T.CODIGO = N.TIPO ORDER BY N.ID");
        // Opened after the SQL change so the rows carry the six selected fields in ID order.
        ds->open();
        return ds;
    }
    // Full path of a file inside the temporary folder.
    QString pdf(const QString &nome) { return pasta.filePath(nome); }
    // Removed with the fixture, so each test's PDFs go away with it.
    QTemporaryDir pasta;
};

TEST_P(RelatorioFormsTest, ListingTakesTheVisibleColumnsWithTheirWidthsAndAlignment)
{
    auto ds = notasComTipo(3);
    const std::vector<grid::GridColumn> declaradas = colunasNotas();
    struct Caso {
        const char *nome;
        bool daGrade; // from the grid view, else from a plain data grid
        QStringList campos;
        std::vector<Qt::Alignment> alinhamentos;
    };
    // Expected horizontal alignment per field in each case; the grid view right-aligns the NOME
    // text column while the plain data grid left-aligns it.
    const Qt::Alignment dir = Qt::AlignRight, esq = Qt::AlignLeft;
    const std::vector<Caso> casos = {
        // The view right-justifies text too; EMPRESA is hidden in the grid.
        {"grid view", true, {"ID", "DATA", "VALOR", "NOME", "NOTA"}, {dir, esq, dir, dir, esq}},
        {"plain data grid", false, {"ID", "EMPRESA", "DATA", "VALOR", "NOME", "NOTA"}, {dir, dir, esq, dir, esq, esq}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        TF_Listagem5 l;
        std::unique_ptr<grid::BandedGrid> grade;
        if (c.daGrade) {
            grade = std::make_unique<grid::BandedGrid>(ds.get(), colunasNotas());
            // Hides header section 1, EMPRESA, so the grid case expects five fields where the
            // plain data grid expects six.
            grade->view()->header()->setSectionHidden(1, true);
            l.CriaRelatorio(*grade);
        } else {
            // The overload without a view has no hidden columns and takes every declared column.
            l.CriaRelatorio(*ds, colunasNotas());
        }
        std::vector<report::Elemento> rotulos; // the column titles (the header also has its rule)
        for (const report::Elemento &e : l.QuickRep.banda(report::TipoBanda::CabecalhoColunas)->elementos)
            if (e.tipo == report::TipoElemento::Rotulo)
                rotulos.push_back(e);
        const report::Banda &det = *l.QuickRep.banda(report::TipoBanda::Detalhe);
        // One detail element per expected field and one bold label per element, matched by
        // position below.
        ASSERT_EQ(det.elementos.size(), static_cast<size_t>(c.campos.size()));
        ASSERT_EQ(rotulos.size(), det.elementos.size());
        // Running left edge in mm of the current column; only columns present in the detail band
        // add to it.
        double esquerda = 0;
        for (size_t i = 0; i < det.elementos.size(); ++i) {
            const report::Elemento &texto = det.elementos[i];
            const report::Elemento &rotulo = rotulos[i];
            SCOPED_TRACE(texto.campo.toStdString());
            EXPECT_EQ(texto.campo, c.campos[static_cast<qsizetype>(i)]);
            const auto coluna = std::find_if(declaradas.begin(), declaradas.end(),
                                             [&](const grid::GridColumn &g) { return g.field == texto.campo; });
            EXPECT_EQ(rotulo.texto, coluna->caption);
            EXPECT_TRUE(rotulo.negrito);
            // The column's box, less a little air on each side.
            EXPECT_NEAR(rotulo.mm.left(), esquerda + 0.8, 0.01);
            // Each box is inset by 0.8 mm per side: ID at 60 px gives left 0.8 and width 15.875 −
            // 1.6 = 14.275 mm, and the next column starts at 15.875 + 0.8 = 16.675 mm.
            EXPECT_NEAR(rotulo.mm.width(), coluna->width * kMmPorPx - 1.6, 0.01);
            EXPECT_EQ(texto.mm.left(), rotulo.mm.left());
            EXPECT_EQ(texto.mm.width(), rotulo.mm.width());
            // Only the horizontal bits are compared, since a vertical flag may be combined with
            // them.
            EXPECT_EQ(texto.alinhamento & Qt::AlignHorizontal_Mask, c.alinhamentos[i]);
            EXPECT_EQ(rotulo.alinhamento, texto.alinhamento);
            esquerda += coluna->width * kMmPorPx;
        }
        // The declared widths total 610 px, about 161.4 mm, so neither case turns the page.
        EXPECT_EQ(l.QuickRep.orientacao, QPageLayout::Portrait);
    }
}

TEST_P(RelatorioFormsTest, WideGridTurnsLandscapeOnceAndLeavesOutColumnsThatStillDoNotFit)
{
    auto ds = notasComTipo(2);
    // 250 px = 66 mm: the third column passes the portrait width (190 mm), the fifth even the
    // landscape one (277 mm); the narrow sixth still fits after it.
    std::vector<grid::GridColumn> colunas;
    // Five columns of 250 px, about 66.1 mm each: after three they reach 198.4 mm, past 190, so
    // the page turns; four reach 264.6 mm and a fifth would reach 330.7 mm, past 277.
    for (const char *campo : {"ID", "EMPRESA", "DATA", "VALOR", "NOME"})
        colunas.push_back({.field = QString::fromLatin1(campo), .caption = QString::fromLatin1(campo), .width = 250});
    // The 40 px NOTA, about 10.6 mm, brings the four kept columns to 275.2 mm, within 277, so it
    // is listed after the dropped NOME.
    colunas.push_back({.field = QStringLiteral("NOTA"), .caption = QStringLiteral("NOTA"), .width = 40});
    grid::BandedGrid grade(ds.get(), colunas);
    TF_Listagem5 l;
    // Position taken before CriaRelatorio so the shift caused by the landscape page can be
    // measured.
    const QRectF antes = l.QuickRep.elemento(QStringLiteral("QRSysData2"))->mm;
    l.CriaRelatorio(grade);
    EXPECT_EQ(l.QuickRep.orientacao, QPageLayout::Landscape);
    QStringList campos;
    for (const report::Elemento &e : l.QuickRep.banda(report::TipoBanda::Detalhe)->elementos)
        campos << e.campo;
    EXPECT_EQ(campos, QStringList({"ID", "EMPRESA", "DATA", "VALOR", "NOTA"}));
    for (const char *nome : {"QRLabel5", "QRSysData1", "QRLabel6", "QRSysData2"})
        EXPECT_GT(l.QuickRep.elemento(QString::fromLatin1(nome))->mm.left(), 80) << nome;
    // The element moves right by exactly 328 px, about 86.78 mm.
    EXPECT_NEAR(l.QuickRep.elemento(QStringLiteral("QRSysData2"))->mm.left() - antes.left(), 328 * kMmPorPx, 0.01);
    const reinf::test::InfoPdf info = [&] {
        // A title is set before the report is saved as a PDF.
        l.QuickRep.elemento(QStringLiteral("QRLabel1"))->texto = QStringLiteral("Largo");
        report::salvaPdf(l.paginador(), pdf(QStringLiteral("largo.pdf")));
        return test::infoPdf(pdf(QStringLiteral("largo.pdf")));
    }();
    // A page wider than tall in points shows the PDF was written in landscape.
    EXPECT_GT(info.tamanhoPt.width(), info.tamanhoPt.height());
}

TEST_P(RelatorioFormsTest, ListingPdfShowsTitleFormattedValuesAndTotals)
{
    // A fixed "now" makes the footer print "Emissão: 16/12/2026" in every case.
    roteiro->setAgora(QDateTime(QDate(2026, 12, 16), QTime(22, 0)));
    struct Caso {
        const char *nome;
        int linhas;
        int paginas;
        QStringList naPrimeira;
        QStringList naUltima;
    };
    const std::vector<Caso> casos = {
        {"two pages", 60, 2,
         {"Listagem Notas", "Nota", "Emissão", "Valor", "Tipo", "Observação", "02/03/2024", "1.000,01", "Produto",
          "linha um 1", "Emissão: 16/12/2026", "Pag.: 1"},
         {"linha um 60", "Total:60 1.830.018,30", "Pag.: 2"}},
        {"empty data set prints its frame", 0, 1,
         {"Listagem Notas", "Nota", "Valor", "Observação", "Total:0", "Emissão: 16/12/2026", "Pag.: 1"}, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Rows left from the previous case are deleted before notas builds this case's invoices.
        db().execute(QStringLiteral("DELETE FROM PELIX_FIS.NOTA"));
        auto ds = notasComTipo(c.linhas);
        grid::BandedGrid grade(ds.get(), colunasNotas());
        // The footer row holds the column summaries; the last page is expected to show the ID
        // count and the VALOR sum.
        grade.setFooterVisible(true);
        TF_Listagem5 l;
        l.CriaRelatorio(grade);
        l.QuickRep.elemento(QStringLiteral("QRLabel1"))->texto = QStringLiteral("Listagem Notas");
        // Each case writes its own file, named by its row count, for example 60.pdf.
        const QString arquivo = pdf(QStringLiteral("%1.pdf").arg(c.linhas));
        // salvaPdf's returned page count must agree with the count read back from the file.
        EXPECT_EQ(report::salvaPdf(l.paginador(), arquivo), c.paginas);
        EXPECT_EQ(reinf::test::infoPdf(arquivo).paginas, c.paginas);
        // simplified() collapses line breaks and runs of spaces, so texts such as "Total:60
        // 1.830.018,30" match across layout gaps.
        const QString primeira = reinf::test::textoPdf(arquivo, 1).simplified();
        const QString ultima = reinf::test::textoPdf(arquivo, c.paginas).simplified();
        for (const QString &t : c.naPrimeira)
            EXPECT_TRUE(primeira.contains(t)) << t.toStdString() << "\n" << primeira.toStdString();
        for (const QString &t : c.naUltima)
            EXPECT_TRUE(ultima.contains(t)) << t.toStdString() << "\n" << ultima.toStdString();
        // The observation field has more than one line, and the listing prints only the first one.
        EXPECT_FALSE(primeira.contains(QStringLiteral("linha dois"))) << "a field prints its first line";
    }
}

TEST_P(RelatorioFormsTest, PreviewNavigatesZoomsAndPrints)
{
    // 300 invoices give more than five pages, enough for next, previous, typed and clamped
    // navigation.
    auto ds = notasComTipo(300);
    grid::BandedGrid grade(ds.get(), colunasNotas());
    TF_Listagem5 l;
    l.CriaRelatorio(grade);
    l.QuickRep.elemento(QStringLiteral("QRLabel1"))->texto = QStringLiteral("Listagem Notas");
    report::Paginador &relatorio = l.paginador();
    const QString arquivo = pdf(QStringLiteral("impresso.pdf"));
    ImpressoraDeTeste impressora(arquivo);
    TF_Preview preview;
    int total = 0;
    // The body runs while the preview's modal loop is open; Execute below returns only after
    // B_Sair is clicked inside it.
    quandoModal([&] {
        Visualizador &v = *preview.ppViewer1;
        EXPECT_TRUE(preview.Executed);
        EXPECT_EQ(preview.windowTitle(), QStringLiteral("Visualização"));
        EXPECT_EQ(preview.AdrockComboBox1->currentText(), QStringLiteral("Largura da Página"));
        EXPECT_EQ(v.pagina(), 1);
        EXPECT_EQ(preview.NumEdit1->text(), QStringLiteral("1"));
        EXPECT_TRUE(preview.L_Status->text().startsWith(QStringLiteral("Página 1"))) << preview.L_Status->text().toStdString();
        // Pages are laid out lazily, so completo() is still false when the first page appears.
        EXPECT_FALSE(relatorio.completo()) << "the first page is shown before the others are laid out";
        preview.resize(900, 700);
        QApplication::processEvents();
        foto(&preview, QStringLiteral("TF_Preview-listagem"));

        // Buttons, the page box and its keys.
        const auto clica = [&](const char *nome) { preview.findChild<QToolButton *>(QString::fromLatin1(nome))->click(); };
        const auto tecla = [&](Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(preview.NumEdit1, k, m); };
        const auto digita = [&](const QString &n) {
            preview.NumEdit1->setFocus();
            // Selecting all first makes the typed number replace the page shown instead of being
            // appended to it.
            preview.NumEdit1->selectAll();
            QTest::keyClicks(preview.NumEdit1, n);
            tecla(Qt::Key_Return);
        };
        struct Passo {
            const char *nome;
            std::function<void()> faz;
            // Negative means one before the last, the page "previous" reaches from the last.
            int pagina; // 0: the last
        };
        const std::vector<Passo> passos = {
            {"next", [&] { clica("SpeedButton5"); }, 2},
            {"last", [&] { clica("SpeedButton6"); }, 0},
            {"previous", [&] { clica("SpeedButton4"); }, -1},
            {"first", [&] { clica("SpeedButton3"); }, 1},
            {"typed 5 and Enter", [&] { digita(QStringLiteral("5")); }, 5},
            {"Ctrl+Home", [&] { tecla(Qt::Key_Home, Qt::ControlModifier); }, 1},
            {"Ctrl+End", [&] { tecla(Qt::Key_End, Qt::ControlModifier); }, 0},
            {"typed beyond the end", [&] { digita(QStringLiteral("999")); }, 0},
            {"Home without Ctrl only scrolls", [&] { tecla(Qt::Key_Home, Qt::ShiftModifier); }, 0},
            {"typed 3", [&] { digita(QStringLiteral("3")); }, 3},
            {"Page Down at the bottom goes to the next page's top", [&] { v.fundo(); tecla(Qt::Key_PageDown); }, 4},
            {"Page Up at the top goes to the previous page's bottom", [&] { tecla(Qt::Key_PageUp); }, 3},
        };
        total = relatorio.paginasProntas();
        for (const Passo &p : passos) {
            SCOPED_TRACE(p.nome);
            p.faz();
            // Keeps the count of laid-out pages once pagination has finished, otherwise the
            // previous value.
            total = relatorio.completo() ? relatorio.paginasProntas() : total;
            // With, for example, 12 pages in total, 0 maps to 12, −1 to 11 and any positive value
            // to itself.
            const int esperada = p.pagina == 0 ? relatorio.totalPaginas() : p.pagina < 0 ? relatorio.totalPaginas() - 1 : p.pagina;
            EXPECT_EQ(v.pagina(), esperada);
            EXPECT_EQ(preview.NumEdit1->text(), QString::number(esperada));
        }
        // Page Up from the top of page 4 landed on page 3 scrolled to its bottom.
        EXPECT_TRUE(v.noFundo()) << "Page Up showed the previous page's bottom";
        EXPECT_TRUE(preview.L_Status->text().startsWith(QStringLiteral("Página 3 de %1 ").arg(relatorio.totalPaginas())))
            << preview.L_Status->text().toStdString();

        // The zoom box: each item and the zoom it sets.
        struct Zoom {
            const char *item;
            Visualizador::Zoom modo;
            double percentual; // 0: not fixed
        };
        const std::vector<Zoom> zooms = {
            {"Página Inteira", Visualizador::Zoom::PaginaInteira, 0}, {"Tamanho Normal", Visualizador::Zoom::Percentual, 100},
            {"10%", Visualizador::Zoom::Percentual, 10},              {"25%", Visualizador::Zoom::Percentual, 25},
            {"50%", Visualizador::Zoom::Percentual, 50},              {"75%", Visualizador::Zoom::Percentual, 75},
            {"100%", Visualizador::Zoom::Percentual, 100},            {"150%", Visualizador::Zoom::Percentual, 150},
            {"Largura da Página", Visualizador::Zoom::LarguraPagina, 0},
        };
        for (const Zoom &z : zooms) {
            SCOPED_TRACE(z.item);
            preview.AdrockComboBox1->setCurrentText(QString::fromUtf8(z.item));
            // The change handler is called directly after the text is set, as the combo box would
            // trigger it.
            preview.AdrockComboBox1Change();
            EXPECT_EQ(v.zoom(), z.modo);
            if (z.percentual > 0) {
                // Fixed percentages match exactly; the fitted modes depend on the window's size
                // and are checked only by their mode.
                EXPECT_DOUBLE_EQ(v.percentualEfetivo(), z.percentual);
            }
        }
        preview.AdrockComboBox1->setCurrentText(QStringLiteral("Página Inteira"));
        preview.AdrockComboBox1Change();
        // The whole page fits the window; page width is wider.
        const double inteira = v.percentualEfetivo();
        // The A4 page in pixels at 96 dpi scaled by the zoom must fit the viewport in both
        // directions.
        EXPECT_LE(210 * 96 / 25.4 * inteira / 100, v.viewport()->width());
        EXPECT_LE(297 * 96 / 25.4 * inteira / 100, v.viewport()->height());
        preview.AdrockComboBox1->setCurrentText(QStringLiteral("Largura da Página"));
        preview.AdrockComboBox1Change();
        EXPECT_GT(v.percentualEfetivo(), inteira);

        // Printing from the preview: every page, the same layout.
        preview.findChild<QToolButton *>(QStringLiteral("B_Imprime"))->click();
        preview.findChild<QToolButton *>(QStringLiteral("B_Sair"))->click();
    });
    preview.Execute(relatorio);
    EXPECT_EQ(impressora.chamadas, 1);
    const int paginas = relatorio.totalPaginas();
    // The page count is read after printing, which required every page.
    EXPECT_GT(paginas, 5);
    EXPECT_EQ(reinf::test::infoPdf(arquivo).paginas, paginas);
    // The last page's footer carries its own number, showing that printing paginated to the end.
    EXPECT_TRUE(reinf::test::textoPdf(arquivo, paginas).simplified().contains(QStringLiteral("Pag.: %1").arg(paginas)));
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();

    // The listing's first page as the printer gets it, for the eye.
    fotoPagina(relatorio, QStringLiteral("TF_Listagem5-pagina1"));
}

TEST_P(RelatorioFormsTest, BrowseFormsImprimePreviewsTheGridsListing)
{
    // Installs the library listing for this test only, so B_Print has a listing to open.
    const ListagemInstalada instalada;
    TF_EntryGrid5 form(nullptr, &db());
    // Four invoices, so the listing fits one page.
    notas(4);
    form.setWindowTitle(QStringLiteral("Notas"));
    form.MainTable->sql() << QStringLiteral("SELECT ID, EMPRESA, DATA, VALOR, NOTA FROM PELIX_FIS.NOTA")
                          << QStringLiteral("/* Clausula WHERE */") << QStringLiteral("/* Clausula ORDER BY */")
                          << QStringLiteral("ORDER BY ID");
    std::vector<grid::GridColumn> colunas = colunasNotas();
    // Removes NOME, index 4, since this query has no join to the kind table.
    colunas.erase(colunas.begin() + 4); // no kind name here
    // The grid is parented to the form, which owns and deletes it.
    form.setGrade(new grid::BandedGrid(form.MainTable.get(), colunas, {}, &form));
    form.MainTable->open();
    QString titulo;
    int paginas = 0;
    bool visto = false;
    quandoModal([&] {
        // The modal widget must be the preview, or the callback stops at the assertion.
        auto *preview = qobject_cast<TF_Preview *>(QApplication::activeModalWidget());
        ASSERT_NE(preview, nullptr);
        visto = true;
        report::Paginador *r = preview->ppViewer1->paginador();
        ASSERT_NE(r, nullptr);
        // The title is read from the report definition that the preview was given.
        titulo = r->definicao().elemento(QStringLiteral("QRLabel1"))->texto;
        paginas = r->totalPaginas();
        preview->close();
    });
    // The window title "Notas" is expected to appear in the listing title as "Listagem Notas".
    form.findChild<QToolButton *>(QStringLiteral("B_Print"))->click();
    EXPECT_TRUE(visto);
    EXPECT_EQ(titulo, QStringLiteral("Listagem Notas"));
    EXPECT_EQ(paginas, 1);
    EXPECT_TRUE(erros.empty());
}

TEST_P(RelatorioFormsTest, InconsistencyFormPrintsItsReportOnThePrinter)
{
    QStringList palavras;
    // 400 words p1 to p400 joined by spaces make an 1891-character description.
    for (int i = 1; i <= 400; ++i)
        palavras << QStringLiteral("p%1").arg(i);
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.INCONSISTENCIA_CONTABILIZACAO (CODIGO_EMPRESA, DATA, CHAVE, "
                                "ESPECIE, DOCUMENTO, DESCRICAO_ERRO) VALUES (7, :D, 'NF-000123', 'NFE', '123', :E)"),
                 {{QStringLiteral("D"), QDate(2024, 3, 8)}, {QStringLiteral("E"), palavras.join(u' ')}});
    library::TF_ProcessarContabilizacaoInconsistencia form(nullptr, &db());
    // Header values the report is expected to print beside "Empresa:" and "Período:".
    form.sEmpresaContabil = QStringLiteral("EMPRESA DEMONSTRAÇÃO LTDA");
    form.sPeriodoContabil = QStringLiteral("16/12/2026 a 16/12/2026");
    form.Q_Inconsistencia->open();
    QToolButton *imprime = form.findChild<QToolButton *>(QStringLiteral("B_Imprime"));

    struct Caso {
        const char *nome;
        QString arquivo; // empty: the dialog is cancelled
        bool imprime;
        QString erro;
    };
    const QString bom = pdf(QStringLiteral("inconsistencias.pdf"));
    // A path under /proc cannot be created, so printing there fails and the form reports the
    // error.
    const QString ruim = QStringLiteral("/proc/nao-existe/inconsistencias.pdf");
    const std::vector<Caso> casos = {
        {"cancelled", {}, false, {}},
        {"printer that fails", ruim, false,
         QStringLiteral("Não foi possível imprimir o relatório em \"%1\". Verifique a impressora e tente novamente.").arg(ruim)},
        {"printed", bom, true, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Cleared per case so only the message of the current case is compared.
        erros.clear();
        ImpressoraDeTeste impressora(c.arquivo);
        imprime->click();
        EXPECT_EQ(impressora.chamadas, 1);
        EXPECT_EQ(erros.empty() ? QString() : erros.front(), c.erro);
        // The good file exists only after the "printed" case, which is why it comes last in the
        // list.
        EXPECT_EQ(QFile::exists(bom), c.imprime);
    }
    const QString t = reinf::test::textoPdf(bom, 1).simplified();
    for (const QString &esperado : {QStringLiteral("Relação Inconsistências Contabilização"), QStringLiteral("Empresa:"),
                                    QStringLiteral("EMPRESA DEMONSTRAÇÃO LTDA"), QStringLiteral("Período:"),
                                    QStringLiteral("16/12/2026 a 16/12/2026"), QStringLiteral("Descrição"),
                                    QStringLiteral("NF-000123"), QStringLiteral("08/03/2024"), QStringLiteral("Pag.: 1"),
                                    QStringLiteral("Emissão:")})
        EXPECT_TRUE(t.contains(esperado)) << esperado.toStdString() << "\n" << t.toStdString();
    // The whole error text, not the grid's 250 characters, wrapped in its column.
    for (const QString &p : palavras)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\b%1\\b").arg(p)).match(t).hasMatch()) << p.toStdString();

    // The printed page, for the eye.
    const report::FonteDataSet fonte(*form.Q_Inconsistencia);
    // A Paginador built directly from the form's report and data set, with the fixture's fixed
    // time, draws the page for the picture.
    report::Paginador paginador(form.Relatorio, fonte, roteiro->agora());
    fotoPagina(paginador, QStringLiteral("TF_ProcessarContabilizacaoInconsistencia-relatorio"));
}

// Runs every test of the suite on each backend the macro provides.
REINF_INSTANTIATE_BACKENDS(RelatorioFormsTest);
