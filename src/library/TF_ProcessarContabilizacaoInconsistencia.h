// The list of accounting inconsistencies an online-accounting error left, with the company and
// the period for its report.
#pragma once

#include "framework/TF_Single_Form5.h"
#include "platform/data/DataSet.h"
#include "platform/report/Relatorio.h"

#include <memory>

namespace reinf::grid {
class BandedGrid;
}

namespace reinf::library {

class TF_ProcessarContabilizacaoInconsistencia : public framework::TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget *parent = nullptr, data::Database *db = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    std::unique_ptr<data::DataSet> Q_Inconsistencia;
    grid::BandedGrid *Grade = nullptr;
    QString sEmpresaContabil;
    QString sPeriodoContabil;
    // "Relação Inconsistências Contabilização": the rows of Q_Inconsistencia with the full error
    // text as a stretching memo.
    report::Definicao Relatorio;

    void FormCreate() override;
    virtual void B_ImprimeClick();
    void RelatorioBeforePrint();
};

} // namespace reinf::library
