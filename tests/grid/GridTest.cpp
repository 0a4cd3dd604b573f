// The banded grid over a real DataSet: change notifications without resets, formats, footers,
// grouping, editors and the signals handed to the form.
#include "platform/grid/BandedGrid.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GridDelegate.h"
#include "platform/grid/GroupModel.h"
#include "platform/i18n/GridTexts.h"
#include "grid/GridFixture.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using namespace reinf;
using namespace reinf::grid;
using reinf::test::GridFixture;

namespace {

// Six columns in the SELECT's order. Columns 0–1 sit in band 0 and columns 2–5 in band 1. Only
// DATA and VALOR set readOnly to false. TIPO becomes a lookup from CODIGO to NOME when `tipos` is
// given, otherwise a button cell.
std::vector<GridColumn> notaColumns(data::DataSet *tipos = nullptr)
{
    std::vector<GridColumn> cols(6);
    // With the count format, three rows give the footer "Total:3" and an empty result gives
    // "Total:0".
    cols[0] = {.name = QStringLiteral("colId"), .field = QStringLiteral("ID"), .caption = QStringLiteral("ID"),
               .band = 0, .summary = Summary::Count, .summaryFormat = QStringLiteral("Total:,0")};
    cols[1] = {.name = QStringLiteral("colEmpresa"), .field = QStringLiteral("EMPRESA"), .caption = QStringLiteral("Emp."), .band = 0};
    cols[2] = {.name = QStringLiteral("colData"), .field = QStringLiteral("DATA"), .caption = QStringLiteral("Data"),
               .band = 1, .readOnly = false, .editor = CellEditor::Date, .displayFormat = QStringLiteral("dd/mm/yyyy")};
    cols[3] = {.name = QStringLiteral("colValor"), .field = QStringLiteral("VALOR"), .caption = QStringLiteral("Valor"),
               .band = 1, .readOnly = false, .summary = Summary::Sum, .summaryFormat = QStringLiteral("#,0.00")};
    // The memo keeps the default readOnly and sets the popup size the editor test checks.
    cols[4] = {.name = QStringLiteral("colNota"), .field = QStringLiteral("NOTA"), .caption = QStringLiteral("Observação"),
               .band = 1, .editor = CellEditor::Memo, .popupSize = QSize(450, 140)};
    cols[5] = {.name = QStringLiteral("colTipo"), .field = QStringLiteral("TIPO"), .caption = QStringLiteral("Tipo"),
               .band = 1, .editor = tipos ? CellEditor::Lookup : CellEditor::Button,
               .lookup = {tipos, QStringLiteral("CODIGO"), QStringLiteral("NOME")}};
    return cols;
}

std::vector<GridBand> notaBands()
{
    return {{QStringLiteral("Documento")}, {QStringLiteral("Valores")}};
}

} // namespace

class GridTest : public GridFixture {};

// Record numbers count from 1, so record 3 is model row 2. Its 12345 cents show as "123,45" in
// column 3. Appending and posting inserts one row, removing drops one, and only closing the data
// set resets the model.
TEST_P(GridTest, OneEditIsOneDataChangedNeverAReset)
{
    auto ds = notas(5);
    ds->open();
    BandedGrid grid(ds.get(), notaColumns());
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(grid.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(grid.model(), &QAbstractItemModel::rowsRemoved);

    ds->setRecNo(3);
    ds->edit();
    ds->field(QStringLiteral("VALOR")).setMoney(Money::fromCents(12345));
    ds->post();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_GE(changed.count(), 1);
    for (const auto &args : changed) {
        EXPECT_EQ(args.at(0).toModelIndex().row(), 2) << "only the edited row is repainted";
        EXPECT_EQ(args.at(1).toModelIndex().row(), 2);
    }
    EXPECT_EQ(grid.model()->index(2, 3).data().toString(), QStringLiteral("123,45"));

    ds->append();
    ds->field(QStringLiteral("ID")).setValue(99);
    ds->post();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(grid.model()->rowCount(), 6);
    ds->remove();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 5);

    ds->close();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

// The table starts with 2 rows. Three appends make 5, and removing record 1 leaves 4. last() moves
// the cursor to view row 3, whose ID is 12.
TEST_P(GridTest, AFillWithControlsDisabledIsOneReset)
{
    auto ds = notas(2);
    ds->open();
    BandedGrid grid(ds.get(), notaColumns());
    QSignalSpy aboutToReset(grid.model(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(grid.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(grid.model(), &QAbstractItemModel::rowsRemoved);
    {
        // The guards nest, so the single reset comes when the outer one ends. Inside them, nothing
        // is signalled row by row.
        const data::ControlesDesligados fora(*ds);
        {
            const data::ControlesDesligados dentro(*ds);
            for (int id : {10, 11, 12}) {
                ds->append();
                ds->field(QStringLiteral("ID")).setValue(id);
                ds->post();
            }
        }
        EXPECT_EQ(resets.count(), 0) << "only the outermost guard ends the reset";
        ds->setRecNo(1);
        ds->remove();
        ds->last();
    }
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(changed.count() + inserted.count() + removed.count(), 0) << "no change was told row by row";
    EXPECT_EQ(grid.groupModel()->rowCount(), 4);
    EXPECT_EQ(grid.view()->currentIndex().row(), 3) << "the view follows the data set's cursor";
    EXPECT_EQ(grid.model()->index(3, 0).data().toString(), QStringLiteral("12"));

    { const data::ControlesDesligados nada(*ds); }
    EXPECT_EQ(resets.count(), 1) << "nothing changed: no reset";
    ds->edit();
    ds->field(QStringLiteral("ID")).setValue(13);
    ds->post();
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(resets.count(), 1) << "enabled again, an edit is a dataChanged";
}

// Row 0 is i = 1, so the date 2024-03-02 shows as "02/03/2024". Row 1 is i = 2, so VALOR shows as
// "2.000,02", right-aligned. EMPRESA has no summary, so its footer is empty.
TEST_P(GridTest, FormatsFootersAndAnEmptyGrid)
{
    auto ds = notas(3);
    ds->open();
    BandedGrid grid(ds.get(), notaColumns(), notaBands());
    const DataSetModel *m = grid.model();
    EXPECT_EQ(m->index(0, 2).data().toString(), QStringLiteral("02/03/2024"));
    EXPECT_EQ(m->index(1, 3).data().toString(), QStringLiteral("2.000,02"));
    EXPECT_EQ(m->index(1, 3).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(m->index(1, 4).data().toString(), QStringLiteral("linha um 2")) << "a memo shows its first line";
    EXPECT_EQ(grid.footerText(0), QStringLiteral("Total:3"));
    EXPECT_EQ(grid.footerText(3), QStringLiteral("6.000,06")) << "1000.01 + 2000.02 + 3000.03, exact";
    EXPECT_TRUE(grid.footerText(1).isEmpty());

    ds->close();
    ds->sql().clear();
    // WHERE 1 = 0 reopens with no rows, so the footers show a zero count and a zero sum. The grab
    // checks that an empty grid still paints.
    ds->sql() << QStringLiteral("SELECT ID, EMPRESA, DATA, VALOR, NOTA, TIPO FROM PELIX_FIS.NOTA WHERE 1 = 0");
    ds->open();
    grid.resize(600, 200);
    grid.show();
    EXPECT_EQ(grid.footerText(0), QStringLiteral("Total:0"));
    EXPECT_EQ(grid.footerText(3), QStringLiteral("0,00"));
    EXPECT_TRUE(grid.footerVisible());
    EXPECT_FALSE(grid.grab().isNull());
    EXPECT_TRUE(grid.header()->bandsVisible());
}

// The empty grid's text comes from the grid's text table (the translation file fills it).
TEST_P(GridTest, AnEmptyGridPaintsItsTranslatableText)
{
    auto ds = notas(0);
    ds->open();
    BandedGrid grid(ds.get(), notaColumns());
    grid.resize(600, 200);
    grid.show();
    // The text function gets two strings, the second being the built-in text. Each call replaces
    // the table and regrabs the viewport, so the two images differ only by the painted text.
    const auto paintWith = [&](const QString &text) {
        i18n::setGridTexts([&](const QString &, const QString &) { return text; });
        return grid.view()->viewport()->grab().toImage();
    };
    const QImage blank = paintWith(QString());
    const QImage translated = paintWith(QStringLiteral("<Sem registros>"));
    EXPECT_EQ(grid.view()->noDataText(), QStringLiteral("<Sem registros>"));
    EXPECT_NE(blank, translated) << "the text is painted in the data area";
    // Passing the built-in text through restores the default for the tests that follow.
    i18n::setGridTexts([](const QString &, const QString &builtIn) { return builtIn; });
    EXPECT_EQ(grid.view()->noDataText(), QStringLiteral("<Nenhum dado para exibir>"));
}

// Grouping is on column 1, EMPRESA = 1 + i % 2. Rows 1, 3 and 5 (i even) have company 1 and come
// first. Rows 0, 2 and 4 form company 2, which gives the order {1, 3, 5, 0, 2, 4}.
TEST_P(GridTest, GroupsAreExpandedAndRegroupOnlyWhenTheirValueChanges)
{
    auto ds = notas(6);
    ds->open();
    BandedGrid grid(ds.get(), notaColumns());
    grid.setGroupColumn(1);
    const GroupModel *g = grid.groupModel();
    ASSERT_EQ(g->groupCount(), 2);
    EXPECT_EQ(g->index(0, 0).data().toString(), QStringLiteral("Emp. : 1"));
    for (int i = 0; i < g->groupCount(); ++i) {
        EXPECT_TRUE(grid.view()->isExpanded(g->index(i, 0))) << i;
        EXPECT_EQ(g->rowCount(g->index(i, 0)), 3);
    }
    EXPECT_EQ(g->rowsInOrder(), (std::vector<int>{1, 3, 5, 0, 2, 4}));

    QSignalSpy regrouped(g, &GroupModel::regrouped);
    QSignalSpy changed(g, &QAbstractItemModel::dataChanged);
    // Record 2 is source row 1. Changing its amount keeps the group, so only a dataChanged is seen
    // and it maps back to source row 1.
    ds->setRecNo(2);
    ds->edit();
    ds->field(QStringLiteral("VALOR")).setMoney(Money::fromCents(1));
    ds->post();
    EXPECT_EQ(regrouped.count(), 0);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(g->sourceRow(changed.last().at(0).toModelIndex()), 1);

    // Company 3 has no group yet, so exactly one regroup adds a third one, expanded.
    ds->edit();
    ds->field(QStringLiteral("EMPRESA")).setValue(3);
    ds->post();
    EXPECT_EQ(regrouped.count(), 1);
    ASSERT_EQ(g->groupCount(), 3);
    EXPECT_TRUE(grid.view()->isExpanded(g->index(2, 0))) << "a new group opens expanded too";

    // A column of -1 removes grouping and leaves the six rows flat.
    grid.setGroupColumn(-1);
    EXPECT_EQ(g->rowCount(), 6);
}

// In column 1 (EMPRESA) cells refuse edits, while VALOR cells accept them. setData on row 1 moves
// the cursor to record 2, edits, posts and leaves the update pending. The new footer is 1000.01 +
// 10.50 + 3000.03 = 4010.54.
TEST_P(GridTest, EditableCellsWriteTheDataSetReadOnlyCellsRefuse)
{
    auto ds = notas(3);
    ds->open();
    BandedGrid grid(ds.get(), notaColumns());
    GroupModel *g = grid.groupModel();
    EXPECT_FALSE(g->flags(g->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(g->flags(g->index(0, 3)) & Qt::ItemIsEditable);
    EXPECT_TRUE(g->flags(g->index(0, 4)) & Qt::ItemIsEditable) << "a read-only memo still opens to be read";
    EXPECT_FALSE(g->setData(g->index(0, 1), 7));
    EXPECT_TRUE(g->setData(g->index(1, 3), QStringLiteral("10.50")));
    EXPECT_EQ(ds->recNo(), 2);
    EXPECT_EQ(ds->state(), data::DataSetState::Browse) << "the edit is posted";
    EXPECT_EQ(ds->field(QStringLiteral("VALOR")).asMoney(), Money::fromCents(1050));
    EXPECT_TRUE(ds->updatesPending());
    EXPECT_EQ(grid.footerText(3), QStringLiteral("4.010,54"));
}

// Row 0 has TIPO 1 + 1 % 2 = 2, which the lookup shows as "Produto". The memo popup on row 1 shows
// both lines, read-only, at the column's popup size. The last check converts the column's mask
// into Qt's input mask format.
TEST_P(GridTest, EditorsOpenAsTheColumnsSay)
{
    auto ds = notas(3);
    auto tipos = this->tipos();
    tipos->open();
    ds->open();
    BandedGrid grid(ds.get(), notaColumns(tipos.get()));
    grid.resize(900, 300);
    grid.show();
    GroupModel *g = grid.groupModel();
    EXPECT_EQ(g->index(0, 5).data().toString(), QStringLiteral("Produto")) << "lookup shows the list's text";

    grid.view()->setCurrentIndex(g->index(1, 4));
    grid.view()->edit(g->index(1, 4));
    auto *memo = grid.view()->findChild<QPlainTextEdit *>(QStringLiteral("MemoPopup"));
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("linha um 2\nlinha dois"));
    EXPECT_EQ(memo->size(), QSize(450, 140));

    EXPECT_EQ(GridDelegate::qtInputMask(QStringLiteral("99.999.999/9999-99;0;_")), QStringLiteral("00.000.000/0000-00;_"));
}

// A click in row 2's button in column 5 emits (2, 5) and moves the data set to record 3. The
// header click lands five pixels above the header's bottom edge, over column 3.
TEST_P(GridTest, ButtonTitleAndCursorAreHandedOver)
{
    auto ds = notas(4);
    ds->open();
    BandedGrid grid(ds.get(), notaColumns(), notaBands());
    grid.resize(900, 300);
    grid.show();
    GridView *v = grid.view();
    QSignalSpy buttons(&grid, &BandedGrid::buttonClicked);
    const QRect cell = v->visualRect(grid.groupModel()->index(2, 5));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, GridDelegate::buttonRect(cell).center());
    ASSERT_EQ(buttons.count(), 1);
    EXPECT_EQ(buttons.first().at(0).toInt(), 2);
    EXPECT_EQ(buttons.first().at(1).toInt(), 5);
    EXPECT_EQ(ds->recNo(), 3) << "a click moves the data set's cursor";

    QSignalSpy titles(&grid, &BandedGrid::titleClicked);
    const int x = grid.header()->sectionViewportPosition(3) + 10;
    QTest::mouseClick(grid.header()->viewport(), Qt::LeftButton, {}, QPoint(x, grid.header()->height() - 5));
    ASSERT_EQ(titles.count(), 1);
    EXPECT_EQ(titles.first().at(0).toInt(), 3);
    grid.setSortIndicator(3, Qt::AscendingOrder);
    EXPECT_TRUE(grid.isSortedAscending(3));

    ds->setRecNo(1);
    EXPECT_EQ(v->currentIndex().row(), 0) << "the view follows the data set";
    v->setCurrentIndex(grid.groupModel()->index(0, 5));
    // From column 5, the last one, the cursor wraps to column 0 and stays in the same row.
    v->moveToNextColumn();
    EXPECT_EQ(v->currentIndex().column(), 0) << "from the last column back to the first, same row";
    EXPECT_EQ(v->currentIndex().row(), 0);

    // With this on, Return moves the cursor from column 1 to column 2.
    v->setEnterMovesToNextCell(true);
    v->setCurrentIndex(grid.groupModel()->index(0, 1));
    QTest::keyClick(v, Qt::Key_Return);
    EXPECT_EQ(v->currentIndex().column(), 2);
}

// Runs every GridTest once for each backend parameter the macro supplies.
REINF_INSTANTIATE_BACKENDS(GridTest);
