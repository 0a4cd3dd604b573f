// The listing built from a grid.
#include "framework/TF_Listagem5.h"

#include "platform/data/DataSet.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/DataSetModel.h"

#include <QHeaderView>

namespace reinf::framework {

using namespace report;

namespace {
// Millimetres per screen pixel at 96 dpi, since an inch is 25.4 mm: a 150-pixel column becomes
// about 39.7 mm on paper.
constexpr double kMmPorPixel = 25.4 / 96;
// Trimmed from each side of a column's box, so an element is 1.6 mm narrower than its column while
// the columns themselves still abut.
constexpr double kFolgaMm = 0.8;
// The footer elements shifted right when the page turns to landscape; the loop in monta
// dereferences each by name, so all four must exist in the common frame.
const char *const kMovidosNaPaisagem[] = {"QRLabel5", "QRSysData1", "QRLabel6", "QRSysData2"};
} // namespace

TF_Listagem5::TF_Listagem5()
{
    // Puts the column header, detail and summary bands right after the frame's first band, heights
    // in millimetres; monta later finds each by its type, not by its position.
    QuickRep.bandas.insert(QuickRep.bandas.begin() + 1,
                           {{TipoBanda::CabecalhoColunas, QStringLiteral("QRBand3"), 6, {}},
                            {TipoBanda::Detalhe, QStringLiteral("QRBand4"), 4.5, {}},
                            {TipoBanda::Sumario, QStringLiteral("QRBand6"), 6, {}}});
}

void TF_Listagem5::CriaRelatorio(grid::BandedGrid &grade)
{
    data::DataSet *ds = grade.dataSet();
    if (!ds)
        return;
    const grid::DataSetModel &modelo = *grade.model();
    const QHeaderView &cabecalho = *grade.view()->header();
    std::vector<Coluna> colunas;
    // Walks the header in visual order so the report follows the columns as the user arranged
    // them; logicalIndex maps each position back to a model column, and hidden or out-of-range
    // columns are skipped.
    for (int visual = 0; visual < cabecalho.count(); ++visual) {
        const int c = cabecalho.logicalIndex(visual);
        if (c < 0 || c >= modelo.columnCount() || cabecalho.isSectionHidden(c))
            continue;
        const grid::GridColumn &g = modelo.column(c);
        colunas.push_back({g.field, modelo.headerData(c, Qt::Horizontal).toString(), cabecalho.sectionSize(c),
                           modelo.columnFormat(c), modelo.kind(c),
                           grade.footerVisible() ? grade.footerText(c) : QString()});
    }
    monta(*ds, colunas, true);
}

// Fields absent from `ds` are skipped; an empty caption falls back to the field's display label
// and an empty format to the data set's own; these columns never carry totals.
void TF_Listagem5::CriaRelatorio(data::DataSet &ds, const std::vector<grid::GridColumn> &colunas)
{
    std::vector<Coluna> lista;
    for (const grid::GridColumn &g : colunas) {
        const int i = ds.fieldIndex(g.field);
        if (i < 0)
            continue;
        lista.push_back({g.field, g.caption.isEmpty() ? ds.field(i).displayLabel() : g.caption, g.width,
                         g.displayFormat.isEmpty() ? ds.columnFormat(i) : g.displayFormat, ds.columnKind(i), {}});
    }
    monta(ds, lista, false);
}

// Places the columns left to right from x = 0 mm, each as an element in the header, detail and
// (with a total) summary bands; `esquerda` is the running right edge.
void TF_Listagem5::monta(data::DataSet &ds, const std::vector<Coluna> &colunas, bool visaoDaGrade)
{
    setFonte(std::make_unique<FonteDataSet>(ds));
    Banda &cabecalho = *QuickRep.banda(TipoBanda::CabecalhoColunas);
    Banda &detalhe = *QuickRep.banda(TipoBanda::Detalhe);
    Banda &sumario = *QuickRep.banda(TipoBanda::Sumario);
    double esquerda = 0;
    for (const Coluna &c : colunas) {
        // Numbers right; the grid view's overloads also right-justify text and date-time.
        using format::ColumnKind;
        const bool direita = format::isNumeric(c.tipo) ||
                             (visaoDaGrade && (c.tipo == ColumnKind::Text || c.tipo == ColumnKind::DateTime));
        const Qt::Alignment alinhamento = (direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        const double largura = c.largura * kMmPorPixel;
        // True while this column's right edge stays within the usable width; the 1e-6 absorbs
        // floating-point rounding from the pixel conversion.
        const auto cabe = [&] { return esquerda + largura <= QuickRep.larguraUtilMm() + 1e-6; };
        // Only the first column that overflows a portrait page turns it; after that the
        // orientation test fails, so the footer is shifted once, and the same column is retested
        // against the wider page.
        if (!cabe() && QuickRep.orientacao == QPageLayout::Portrait) {
            QuickRep.orientacao = QPageLayout::Landscape;
            for (const char *nome : kMovidosNaPaisagem)
                QuickRep.elemento(QString::fromLatin1(nome))->mm.translate(kDeslocamentoPaisagemMm, 0);
            // The title stays centred on the wider page.
            QuickRep.elemento(QStringLiteral("QRLabel1"))->mm.setWidth(QuickRep.larguraUtilMm() - 84);
        }
        // A skipped column does not advance `esquerda`, so a later, narrower column can still take
        // the space left.
        if (!cabe())
            continue; // left out: does not fit even in landscape
        // A little air on each side so that neighbouring columns do not run together.
        const QRectF caixa(esquerda + kFolgaMm, 0, largura - 2 * kFolgaMm, 0);
        cabecalho.elementos.push_back({.nome = QStringLiteral("QRLabel_%1").arg(c.campo),
                                       .mm = caixa.adjusted(0, 0, 0, cabecalho.alturaMm), .texto = c.legenda,
                                       .alinhamento = alinhamento, .negrito = true});
        detalhe.elementos.push_back({.tipo = TipoElemento::Campo, .nome = QStringLiteral("QRDBText_%1").arg(c.campo),
                                     .mm = caixa.adjusted(0, 0, 0, detalhe.alturaMm), .campo = c.campo,
                                     .formato = c.formato, .alinhamento = alinhamento});
        if (!c.total.isEmpty())
            sumario.elementos.push_back({.nome = QStringLiteral("QRTotal_%1").arg(c.campo),
                                         .mm = caixa.adjusted(0, 0, 0, sumario.alturaMm), .texto = c.total,
                                         .alinhamento = alinhamento, .negrito = true, .reticencias = false});
        esquerda += largura;
    }
    // Rules under the column titles and above the totals, as wide as the columns.
    const auto regua = [&](Banda &b, double y) {
        // The rule spans 0 to `esquerda`, the width of the columns actually placed, not the page.
        b.elementos.push_back({.tipo = TipoElemento::Linha, .mm = QRectF(0, y, esquerda, 0)});
    };
    regua(cabecalho, cabecalho.alturaMm - 0.3);
    // Without any total the summary band shrinks to zero height so it leaves no empty space.
    if (sumario.elementos.empty())
        sumario.alturaMm = 0;
    else
        regua(sumario, 0.3);
}

} // namespace reinf::framework
