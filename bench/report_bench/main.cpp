// The listing of 10 000 rows written to PDF next to a bare QPdfWriter loop drawing the same text
// cells in the same run (pages per second), and the preview's first page of a 1 000-page report
// next to one page's layout. SQLite; offscreen.
#include "framework/TF_Listagem5.h"
#include "framework/TF_Preview.h"
#include "framework/Visualizador.h"
#include "platform/core/Money.h"
#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "platform/data/Dialect.h"
#include "platform/report/Paginador.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace reinf;

namespace {

// Each reported figure is the fastest of this many runs.
constexpr int kRuns = 3;

// Returns the wall time of one call of f in seconds, converted from QElapsedTimer's nanoseconds.
double seconds(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

double best(const std::function<void()> &f)
{
    // Starts far above any real time so the first run is always kept.
    double b = 1e99;
    for (int i = 0; i < kRuns; ++i)
        b = std::min(b, seconds(f));
    return b;
}

// Creates PELIX_FIS.<tabela> with column types taken from the database's dialect. It then inserts
// rows 1..linhas through one prepared statement inside a single transaction.
void fill(data::Database &db, const QString &tabela, int linhas)
{
    const data::Dialect &d = db.dialect();
    db.execute(QStringLiteral("CREATE TABLE PELIX_FIS.%1 (ID %2 PRIMARY KEY, EMPRESA %3, DATA %4, VALOR %5, NOME %6)")
                   .arg(tabela, d.columnType(data::ColumnType::Id), d.columnType(data::ColumnType::Integer),
                        d.columnType(data::ColumnType::Date), d.columnType(data::ColumnType::Money),
                        d.columnType(data::ColumnType::Text, 60)));
    db.startTransaction();
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("INSERT INTO PELIX_FIS.%1 VALUES (?, ?, ?, ?, ?)").arg(tabela));
    for (int i = 1; i <= linhas; ++i) {
        q.bindValue(0, i);
        // Values are deterministic: company is i mod 1000, the date cycles through 365 days from
        // 2024-01-01, and the amount is i*37 cents modulo 10 000 000 (row 100 gives 37.00). The
        // name carries i, so text widths vary.
        q.bindValue(1, i % 1000);
        q.bindValue(2, d.toDbValue(QDate(2024, 1, 1).addDays(i % 365)));
        q.bindValue(3, Money::fromCents(qint64(i) * 37 % 10000000).toDecimalString());
        q.bindValue(4, QStringLiteral("Fornecedor de serviços número %1").arg(i));
        // Any failed insert ends the program with status 1 rather than timing a partial table.
        if (!q.exec()) {
            std::fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
            std::exit(1);
        }
    }
    db.commit();
}

std::vector<grid::GridColumn> colunas()
{
    return {{.field = QStringLiteral("ID"), .caption = QStringLiteral("ID"), .width = 60},
            {.field = QStringLiteral("EMPRESA"), .caption = QStringLiteral("Emp."), .width = 50},
            {.field = QStringLiteral("DATA"), .caption = QStringLiteral("Data"), .width = 80,
             .displayFormat = QStringLiteral("dd/mm/yyyy")},
            {.field = QStringLiteral("VALOR"), .caption = QStringLiteral("Valor"), .width = 100},
            {.field = QStringLiteral("NOME"), .caption = QStringLiteral("Nome"), .width = 300}};
}

std::unique_ptr<data::DataSet> abre(data::Database &db, const QString &tabela)
{
    auto ds = std::make_unique<data::DataSet>(db);
    // Rows are ordered by ID so both PDF paths see the same sequence.
    ds->sql() << QStringLiteral("SELECT ID, EMPRESA, DATA, VALOR, NOME FROM PELIX_FIS.%1 ORDER BY ID").arg(tabela);
    ds->open();
    return ds;
}

// The listing's cells drawn straight onto a QPdfWriter: the same texts (the data set's display
// texts), the same boxes and font, the same rows per page; no bands, no pager.
int barePdf(const QString &caminho, data::DataSet &ds, const framework::TF_Listagem5 &modelo, int linhasPorPagina)
{
    // The detail band of a listing built by CriaRelatorio supplies each cell's field, its box in
    // millimetres, its alignment and the row height.
    const report::Banda &detalhe = *const_cast<framework::TF_Listagem5 &>(modelo).QuickRep.banda(report::TipoBanda::Detalhe);
    QPdfWriter pdf(caminho);
    // At 600 dpi with zero margins, one millimetre is about 23.6 device pixels, so the band's
    // millimetre coordinates map straight onto the page.
    pdf.setResolution(600);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p(&pdf);
    const double ppmm = pdf.logicalDpiX() / 25.4;
    QFont f = QApplication::font();
    // 9 points is 3.175 mm, and at about 23.6 px/mm that is a pixel size of 75.
    f.setPixelSize(qRound(9 * 25.4 / 72 * ppmm));
    p.setFont(f);
    const QFontMetricsF fm(f);
    std::vector<int> colunasDs;
    // Field positions are looked up once here instead of once per cell.
    for (const report::Elemento &e : detalhe.elementos)
        colunasDs.push_back(ds.fieldIndex(e.campo));
    int paginas = 1;
    // Rows start 30 mm from the top of each page, and cells are drawn 10 mm to the right of their
    // band position.
    double y = 30;
    for (int r = 0; r < ds.recordCount(); ++r) {
        // Row 0 never triggers a break because the writer already has its first page. With 50 rows
        // per page, rows 50, 100, ... open pages 2, 3, ...
        if (r > 0 && r % linhasPorPagina == 0) {
            pdf.newPage();
            ++paginas;
            y = 30;
        }
        for (size_t c = 0; c < detalhe.elementos.size(); ++c) {
            const report::Elemento &e = detalhe.elementos[c];
            QString texto = ds.displayText(r, colunasDs[c]);
            const QRectF caixa((10 + e.mm.x()) * ppmm, y * ppmm, e.mm.width() * ppmm, e.mm.height() * ppmm);
            // Text wider than its box is cut with an ellipsis; shorter text is drawn unchanged.
            if (fm.horizontalAdvance(texto) > caixa.width())
                texto = fm.elidedText(texto, Qt::ElideRight, caixa.width());
            p.drawText(caixa, int(e.alinhamento) | Qt::TextSingleLine, texto);
        }
        y += detalhe.alturaMm;
    }
    return paginas;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is used only when the caller has not chosen one.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // One fixed font is set for the whole run, and the bare loop reads it back through
    // QApplication::font().
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QTemporaryDir dir;
    data::Database db = data::Database::openSqliteFolder(dir.path(), QStringLiteral("report_bench"));
    fill(db, QStringLiteral("LISTA"), 10000);
    fill(db, QStringLiteral("LONGA"), 54000);
    fill(db, QStringLiteral("CURTA"), 50);

    // Listing of 10 000 rows to PDF.
    auto lista = abre(db, QStringLiteral("LISTA"));
    int paginas = 0;
    const QString arquivo = dir.filePath(QStringLiteral("listagem.pdf"));
    // Each run builds a fresh listing, so report construction is timed together with the PDF.
    // paginas keeps the page count of the last run.
    const double tListagem = best([&] {
        framework::TF_Listagem5 l;
        l.CriaRelatorio(*lista, colunas());
        l.QuickRep.elemento(QStringLiteral("QRLabel1"))->texto = QStringLiteral("Listagem");
        paginas = report::salvaPdf(l.paginador(), arquivo);
    });
    // A second listing, built outside the timing and used only for its detail band.
    framework::TF_Listagem5 modelo;
    modelo.CriaRelatorio(*lista, colunas());
    // Average rows per page, rounded up: 200 pages gives (10000 + 199) / 200 = 50 rows per page.
    const int porPagina = (10000 + paginas - 1) / paginas;
    int paginasBare = 0;
    const double tBare = best([&] { paginasBare = barePdf(dir.filePath(QStringLiteral("bare.pdf")), *lista, modelo, porPagina); });
    std::printf("listing 10000 rows to PDF: %d pages in %.3f s (%.1f pages/s); bare QPdfWriter loop: %d pages in "
                "%.3f s (%.1f pages/s)\n",
                paginas, tListagem, paginas / tListagem, paginasBare, tBare, paginasBare / tBare);
    // For example, 4 s for the listing against 2 s for the bare loop gives 2.00, exactly at the
    // target.
    std::printf("ratio report_listing_pdf: %.2f (target <= 2)\n", tListagem / tBare);

    // The preview's first page: a 1 000-page report against a one-page one, on the same window.
    auto longa = abre(db, QStringLiteral("LONGA"));
    auto curta = abre(db, QStringLiteral("CURTA"));
    // Builds the listing and a 1000x800 preview over its pager. The explicit repaint and
    // processEvents make sure the first page is painted before the call returns.
    const auto primeiraPagina = [&](data::DataSet &ds, int *total) {
        framework::TF_Listagem5 l;
        l.CriaRelatorio(ds, colunas());
        framework::TF_Preview preview;
        preview.resize(1000, 800);
        preview.setRelatorio(&l.paginador());
        preview.show();
        preview.ppViewer1->viewport()->repaint();
        QApplication::processEvents();
        // The page count is read only when asked for, so the timed calls do not pay for it.
        if (total)
            *total = l.paginador().totalPaginas();
    };
    const double tPrimeira = best([&] { primeiraPagina(*longa, nullptr); });
    const double tUma = best([&] { primeiraPagina(*curta, nullptr); });
    int total = 0;
    // An untimed run whose only purpose is to learn the long report's page count for the printout.
    primeiraPagina(*longa, &total);
    // Times building the listing plus asking the pager for its total page count, printed beside
    // the first-page time.
    double tTodas = best([&] {
        framework::TF_Listagem5 l;
        l.CriaRelatorio(*longa, colunas());
        l.paginador().totalPaginas();
    });
    std::printf("preview first page of a %d-page report: %.3f s; of a one-page report: %.3f s; laying out all %d "
                "pages: %.3f s\n",
                total, tPrimeira, tUma, total, tTodas);
    // The first page of the long report passes when it opens at most three times slower than a
    // one-page report.
    std::printf("ratio preview_first_page: %.2f (target <= 3)\n", tPrimeira / tUma);
    return 0;
}
