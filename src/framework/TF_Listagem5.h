// The listing: a report built at run time from a grid's visible columns (captions, widths,
// alignment, display formats, footer totals) on the common frame, turned to landscape once when
// the columns do not fit a portrait page.
#pragma once

#include "framework/TF_Relatorio_Default5.h"
#include "platform/format/Formatter.h"
#include "platform/grid/GridColumns.h"

#include <vector>

namespace reinf::data {
class DataSet;
}
namespace reinf::grid {
class BandedGrid;
}

namespace reinf::framework {

class TF_Listagem5 : public TF_Relatorio_Default5 {
public:
    TF_Listagem5();

    // From the grid view (the banded grid): text and date-time columns are right-justified too,
    // as the view's overloads did.
    void CriaRelatorio(grid::BandedGrid &grade);
    // From a plain data grid: its columns over `ds`.
    void CriaRelatorio(data::DataSet &ds, const std::vector<grid::GridColumn> &colunas);

    // How much the footer's date and page number move when the page turns to landscape (328
    // screen units at 96 dpi).
    static constexpr double kDeslocamentoPaisagemMm = 328 * 25.4 / 96;

private:
    struct Coluna {
        QString campo;
        QString legenda;
        int largura; // pixels at 96 dpi
        QString formato;
        format::ColumnKind tipo;
        QString total; // the footer's text under the column; empty: none
    };
    void monta(data::DataSet &ds, const std::vector<Coluna> &colunas, bool visaoDaGrade);
};

} // namespace reinf::framework
