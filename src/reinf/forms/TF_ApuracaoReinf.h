// The module's first screen: the assessments of the company chosen at the top, newest period
// first; new, open and delete go through the detail form on this list's own main query.
#pragma once

#include "framework/TF_EntryGrid5.h"
#include "reinf/service/ApuracaoService.h"

#include <QPointer>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;

namespace reinf::forms {

class TF_ApuracaoReinf : public framework::TF_EntryGrid5 {
    Q_OBJECT
public:
    explicit TF_ApuracaoReinf(QWidget *parent = nullptr, data::Database *db = nullptr);
    ~TF_ApuracaoReinf() override;

    QWidget *pnlTop = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *cmbEmpresa = nullptr;
    grid::BandedGrid *grdPrincipal = nullptr;

    void FormShow() override;
    void B_NovoClick() override;
    void B_AlteraClick() override;
    void B_ExcluiClick() override;
    void B_LocalizaClick() override;
    void qryEmpresaAfterScroll();
    void MainTableAfterInsert(data::DataSet &DataSet);
    void MainTableBeforePost(data::DataSet &DataSet);
    void MainTableAfterPost(data::DataSet &DataSet);
    void MainTableAfterOpen(data::DataSet &DataSet);
    void grdPrincipalDBTableView1DblClick();

    // The company chosen in the combo (0 before the list of companies is read).
    qint64 empresaCorrente() const;
    service::ApuracaoService &servico() { return *m_servico; }

private:
    bool ExisteApuracaoNoPeriodo(const QDate &data, qint64 empresa);

    std::unique_ptr<service::ApuracaoService> m_servico;
    std::vector<service::Empresa> m_empresas;
    bool m_lendoEmpresas = false;
};

// The global instance other screens read (the R-4040 and R-4080 dialogs take the company of
// the assessment open in the detail form from its MainTable).
extern QPointer<TF_ApuracaoReinf> F_ApuracaoReinf;

} // namespace reinf::forms
