// The banded grid on 100 000 rows next to a plain QTableView over a QSqlQueryModel of the same
// rows, in the same run: opening and painting the first screen, scrolling to the end and back,
// grouping by a column of 1 000 values, and exporting to XLSX (next to a bare libxlsxwriter loop
// writing the same cells) and to XLS; the filter dialog's re-query of the 100 000 rows next to
// reopening the same data set with the same WHERE written by hand. SQLite; offscreen.
#include "Cronometro.h"
#include "VistaSimples.h"
#include "framework/TF_FiltroGlobal2.h"
#include "platform/core/Money.h"
#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "platform/export/ExportaGrid.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/GroupModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <xlsxwriter.h>

using namespace reinf;

namespace {

constexpr int kRows = 100000;
const QString kSelect = QStringLiteral("SELECT ID, EMPRESA, DATA, VALOR, NOME FROM PELIX_FIS.GRADE ORDER BY ID");

// Resident set size in KiB. The second field of statm counts resident pages, and multiplying by 4
// turns pages into KiB for 4 KiB pages. When the file can't be read it returns 0, and every memory
// delta then reads 0.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

// Creates the table with the dialect's column types and fills it with kRows rows in one
// transaction, through one prepared statement. On the first failed insert it prints the error and
// ends the process. For example, i = 1500 gives EMPRESA 500, DATA 2024-01-01 plus 40 days
// (2024-02-10) and VALOR 55500 cents (555.00).
void fill(data::Database &db)
{
    const data::Dialect &d = db.dialect();
    db.execute(QStringLiteral("CREATE TABLE PELIX_FIS.GRADE (ID %1 PRIMARY KEY, EMPRESA %2, DATA %3, VALOR %4, NOME %5)")
                   .arg(d.columnType(data::ColumnType::Id), d.columnType(data::ColumnType::Integer),
                        d.columnType(data::ColumnType::Date), d.columnType(data::ColumnType::Money),
                        d.columnType(data::ColumnType::Text, 60)));
    db.startTransaction();
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("INSERT INTO PELIX_FIS.GRADE VALUES (?, ?, ?, ?, ?)"));
    for (int i = 1; i <= kRows; ++i) {
        q.bindValue(0, i);
        // i % 1000 gives EMPRESA 1 000 distinct values (0 to 999); the grouping step groups by
        // these.
        q.bindValue(1, i % 1000);
        q.bindValue(2, d.toDbValue(QDate(2024, 1, 1).addDays(i % 365)));
        // The cast to qint64 comes before the multiplication. The cents are i*37 taken modulo 10
        // 000 000.
        q.bindValue(3, Money::fromCents(qint64(i) * 37 % 10000000).toDecimalString());
        q.bindValue(4, QStringLiteral("Fornecedor de serviços número %1").arg(i));
        if (!q.exec()) {
            std::fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
            std::exit(1);
        }
    }
    db.commit();
}

// Band indexes 0 and 1 refer to the two GridBand captions passed when the grid is built. The ID
// column carries a count summary and VALOR a sum.
std::vector<grid::GridColumn> colunas()
{
    return {{.field = QStringLiteral("ID"), .caption = QStringLiteral("ID"), .band = 0, .summary = grid::Summary::Count,
             .summaryFormat = QStringLiteral("Total:,0")},
            {.field = QStringLiteral("EMPRESA"), .caption = QStringLiteral("Emp."), .band = 0},
            {.field = QStringLiteral("DATA"), .caption = QStringLiteral("Data"), .band = 1,
             .displayFormat = QStringLiteral("dd/mm/yyyy")},
            {.field = QStringLiteral("VALOR"), .caption = QStringLiteral("Valor"), .band = 1, .summary = grid::Summary::Sum},
            {.field = QStringLiteral("NOME"), .caption = QStringLiteral("Nome"), .band = 1, .width = 250}};
}

// The repaint happens synchronously, and processEvents then runs the events it queued, so the
// timed work includes them.
void paint(QWidget *w)
{
    w->repaint();
    QApplication::processEvents();
}

// Visits 41 scroll positions down and then 41 back up, repainting the viewport at each one. Each
// position is maximum*k/40 with integer division, so k = 20 is the midpoint.
void scrollThrough(QAbstractItemView *v)
{
    QScrollBar *s = v->verticalScrollBar();
    constexpr int kSteps = 40;
    for (int k = 0; k <= kSteps; ++k) {
        s->setValue(s->maximum() * k / kSteps);
        v->viewport()->repaint();
    }
    for (int k = kSteps; k >= 0; --k) {
        s->setValue(s->maximum() * k / kSteps);
        v->viewport()->repaint();
    }
}

// The same cells as the export writes, straight through libxlsxwriter.
void bareXlsx(const QString &path, data::DataSet &ds)
{
    // In constant_memory mode rows are streamed to the file as written, so the cells below are
    // written row by row in increasing order.
    lxw_workbook_options o{};
    o.constant_memory = LXW_TRUE;
    const QByteArray p = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(p.constData(), &o);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Planilha1");
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format *money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    // Row 0 holds each band caption over the first column of its band, and row 1 holds the column
    // captions. Data therefore starts at row 2.
    const char *bands[] = {"Documento", nullptr, "Valores", nullptr, nullptr};
    const char *caps[] = {"ID", "Emp.", "Data", "Valor", "Nome"};
    for (int c = 0; c < 5; ++c) {
        if (bands[c])
            worksheet_write_string(ws, 0, lxw_col_t(c), bands[c], bold);
        worksheet_write_string(ws, 1, lxw_col_t(c), caps[c], bold);
    }
    // Excel date serials count days from 1899-12-30; for example, 2024-01-01 becomes 45292.
    const QDate base(1899, 12, 30);
    for (int r = 0; r < ds.recordCount(); ++r) {
        const lxw_row_t row = lxw_row_t(r + 2);
        worksheet_write_number(ws, row, 0, ds.value(r, 0).toDouble(), nullptr);
        worksheet_write_number(ws, row, 1, ds.value(r, 1).toDouble(), nullptr);
        worksheet_write_number(ws, row, 2, double(base.daysTo(ds.value(r, 2).toDateTime().date())), date);
        worksheet_write_number(ws, row, 3, Money::fromVariant(ds.value(r, 3)).toDouble(), money);
        worksheet_write_string(ws, row, 4, ds.value(r, 4).toString().toUtf8().constData(), nullptr);
    }
    workbook_close(wb);
}

} // namespace

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless the caller already chose one, so the benchmark needs no
    // display.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    data::Database db = data::Database::openSqliteFolder(dir.path(), QStringLiteral("grid_bench"));
    fill(db);
    const QSize tela(1000, 700);

    // Open + first screen.
    long rss0 = rssKb();
    // RSS is read before and after, so plainKb is the growth left once the plain view has been
    // opened and painted.
    VistaSimples plain;
    const double plainOpen = best([&] { plain.abrir(kSelect, db.connection(), tela); });
    QTableView *plainView = plain.view.get();
    const long plainKb = rssKb() - rss0;

    rss0 = rssKb();
    std::unique_ptr<data::DataSet> ds;
    std::unique_ptr<grid::BandedGrid> grade;
    const double gridOpen = best([&] {
        // The old grid is destroyed before ds is replaced, because the grid holds the raw pointer
        // of the DataSet being freed.
        grade.reset();
        ds = std::make_unique<data::DataSet>(db);
        ds->setSql(kSelect);
        ds->open();
        grade = std::make_unique<grid::BandedGrid>(ds.get(), colunas(),
                                                   std::vector<grid::GridBand>{{QStringLiteral("Documento")},
                                                                               {QStringLiteral("Valores")}});
        grade->resize(tela);
        grade->show();
        paint(grade.get());
    });
    const long gridKb = rssKb() - rss0;
    std::printf("open+paint 100k: grid %.3f s, plain view %.3f s\n", gridOpen, plainOpen);
    std::printf("ratio grid_open_100k: %.2f (target <= 1.5)\n", gridOpen / plainOpen);
    std::printf("memory of the open grid: %ld KiB, plain view: %ld KiB\n", gridKb, plainKb);

    // Both scrolls run on the views left open by the opening step.
    const double plainScroll = best([&] { scrollThrough(plainView); });
    const double gridScroll = best([&] { scrollThrough(grade->view()); });
    std::printf("scroll to the end and back: grid %.3f s, plain view %.3f s\n", gridScroll, plainScroll);
    std::printf("ratio grid_scroll_100k: %.2f (target <= 1.5)\n", gridScroll / plainScroll);

    const double group = best([&] {
        // Ungrouping first makes each timed call group from the ungrouped grid.
        grade->setGroupColumn(-1);
        grade->setGroupColumn(1);
        paint(grade.get());
    });
    // With EMPRESA as computed in fill, the group count should be 1 000.
    std::printf("group by a column of %d values: %.3f s, %.0f rows/s\n", grade->groupModel()->groupCount(), group,
                kRows / group);
    // Returns the grid to ungrouped rows before the exports, which are compared with bareXlsx's
    // flat rows.
    grade->setGroupColumn(-1);

    const QString xlsx = dir.path() + QStringLiteral("/grade.xlsx");
    const QString bare = dir.path() + QStringLiteral("/bare.xlsx");
    // The bare writer reads the same DataSet that the grid shows.
    const double bareTime = best([&] { bareXlsx(bare, *ds); });
    const double exportTime = best([&] { exportacao::exportaGradeParaArquivo(*grade, xlsx); });
    std::printf("export XLSX 100k: grid %.3f s, bare libxlsxwriter %.3f s\n", exportTime, bareTime);
    std::printf("ratio export_xlsx_100k: %.2f (target <= 1.3)\n", exportTime / bareTime);
    const double xls = best([&] { exportacao::exportaGradeParaArquivo(*grade, dir.path() + QStringLiteral("/grade.xls")); });
    std::printf("export XLS 100k: %.3f s, %.0f rows/s\n", xls, kRows / xls);
    // Frees the grid; ds stays alive until main returns.
    grade.reset();

    // The filter dialog on a browse query of the 100 000 rows: criteria that keep every row, so
    // the re-query costs what reopening the whole query costs, plus the dialog's test query.
    const QStringList semFiltro = {QStringLiteral("SELECT ID, EMPRESA, DATA, VALOR, NOME FROM PELIX_FIS.GRADE"),
                                   QStringLiteral("/* Clausula WHERE */"), QStringLiteral("/* Clausula ORDER BY */"),
                                   QStringLiteral("ORDER BY ID")};
    // WHERE 1 = 0 yields the five typed criteria columns with no rows. Cached updates keep the
    // appended rows in the data set.
    data::DataSet criterios(db);
    criterios.setSql(QStringLiteral("SELECT CAST(NULL AS VARCHAR(2)) AS CONECTOR, CAST(NULL AS VARCHAR(30)) AS CAMPO, "
                                    "CAST(NULL AS VARCHAR(15)) AS OPERADOR, CAST(NULL AS VARCHAR(40)) AS VALOR1, "
                                    "CAST(NULL AS VARCHAR(40)) AS VALOR2 WHERE 1 = 0"));
    criterios.setCachedUpdates(true);
    criterios.open();
    // Both criteria keep every row: all dates fall in 2024, within 2000 to 2099, and every VALOR
    // is at least 0.
    const QStringList valores[] = {{QStringLiteral("E"), QStringLiteral("DATA"), QStringLiteral("ENTRE"),
                                    QStringLiteral("01/01/2000"), QStringLiteral("31/12/2099")},
                                   {QStringLiteral("E"), QStringLiteral("VALOR"), QStringLiteral("MAIOR IGUAL"),
                                    QStringLiteral("0"), QString()}};
    for (const QStringList &v : valores) {
        criterios.append();
        for (int i = 0; i < 5; ++i)
            criterios.field(i).setValue(v[i]);
        criterios.post();
    }
    data::DataSet principal(db);
    const double filtro = best([&] {
        principal.close();
        principal.sql().setLines(semFiltro);
        principal.open();
        framework::TF_FiltroGlobal2 dialogo(criterios);
        // A zero-time timer clicks OK once the dialog runs its event loop, so Filtro finishes with
        // no user input.
        QTimer::singleShot(0, &dialogo, [&dialogo] { dialogo.B_OK->click(); });
        // Since the criteria keep every row, a rejected dialog or any count other than kRows ends
        // the run.
        if (!dialogo.Filtro(principal) || principal.recordCount() != kRows) {
            std::fprintf(stderr, "filter: %d rows\n", principal.recordCount());
            std::exit(1);
        }
    });
    // The hand-written WHERE applies the same two criteria to the bare SELECT, with the dates
    // written as stored text.
    const QStringList aMao = semFiltro.mid(0, 1)
                             + QStringList{QStringLiteral("WHERE DATA BETWEEN '2000-01-01 00:00:00' AND '2099-12-31 00:00:00'"),
                                           QStringLiteral("AND VALOR >= 0"), QStringLiteral("ORDER BY ID")};
    // Opens the unfiltered query first, then the filtered one, just as the timed dialog run opens
    // semFiltro before its re-query. Both timings therefore include the initial open.
    const double reabre = best([&] {
        principal.close();
        principal.sql().setLines(semFiltro);
        principal.open();
        principal.close();
        principal.sql().setLines(aMao);
        principal.open();
    });
    std::printf("filter dialog re-query 100k: %.3f s, the same reopening by hand %.3f s\n", filtro, reabre);
    // A ratio near 1 means the dialog's re-query and test query cost about as much as reopening by
    // hand.
    std::printf("ratio filter_requery_100k: %.2f (target <= 1.3)\n", filtro / reabre);
    return 0;
}
