// The browse base: a main query listed in a grid, the toolbar Novo / Altera / Exclui / Localiza /
// Filtro / Imprime / Sair mirrored by PopupMenu1, the user's permissions, button enabling by
// permission and data, the filter criteria kept per showing, and title-click sorting.
#pragma once

#include "framework/Comum.h"
#include "framework/FormBase.h"
#include "platform/data/DataSet.h"
#include "platform/data/UpdateSQL.h"

#include <functional>
#include <memory>

class QMenu;

namespace reinf::grid {
class BandedGrid;
}

namespace reinf::framework {

class TF_EntryGrid5 : public FormBase {
    Q_OBJECT
public:
    // `db`: the connection the queries use (the data module's Data_Base when null).
    explicit TF_EntryGrid5(QWidget *parent = nullptr, data::Database *db = nullptr);
    ~TF_EntryGrid5() override;

    QMenu *PopupMenu1 = nullptr;
    QWidget *Template_Panel1 = nullptr;
    data::UpdateSQL UPD_MainTable;
    data::UpdateSQL Upd_Criterio;
    std::unique_ptr<data::DataSet> MainTable;
    std::unique_ptr<data::DataSet> Q_Criterio_Filtro2;
    // Set by the descendant to the grid that shows MainTable (printing and title clicks).
    grid::BandedGrid *cxGridBandTV = nullptr;
    grid::BandedGrid *cxGridTV = nullptr;

    bool NO_Insert = false;
    bool NO_Update = false;
    bool NO_Delete = false;

    // The filter dialog (Part of the filter and listing forms): it gets the criteria, filters
    // MainTable and answers whether the user confirmed. The listing builds and previews a report
    // from a grid under a title. Both are installed by the layer that brings those forms.
    using DialogoFiltro = std::function<bool(TF_EntryGrid5 &form, data::DataSet &criterios)>;
    using Listagem = std::function<void(TF_EntryGrid5 &form, grid::BandedGrid &grade, const QString &titulo)>;
    static void instalaFiltro(DialogoFiltro dialogo);
    static void instalaListagem(Listagem listagem);

    virtual void FormCreate() {}
    virtual void FormShow();
    virtual void FormClose();
    virtual void B_NovoClick() {}
    virtual void B_AlteraClick() {}
    virtual void B_ExcluiClick() {}
    virtual void B_LocalizaClick();
    virtual void B_FiltroClick();
    virtual void B_PrintClick();
    virtual void B_SairClick();
    void Ativa_Desativa_Botoes();
    // Title click on a grid: re-sorts MainTable, toggling ASC / DESC on the same column.
    void CliqueTituloCxGrid(grid::BandedGrid *pGrid, int column);
    // Title click on a plain grid: re-sorts the grid's query by the column, with no direction
    // (the database's ascending) and no sort indicator.
    void CliqueTitulo(grid::BandedGrid *pGrid, int column);

    // Where a descendant places its grid.
    void setGrade(grid::BandedGrid *grade);

protected:
    bool FormKeyPress(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    data::Database &m_db;
    bool m_showing = false;
};

} // namespace reinf::framework
