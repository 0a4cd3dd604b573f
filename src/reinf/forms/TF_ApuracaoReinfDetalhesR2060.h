// The R-2060 editors: the establishment (its company and inscription type) with its economic
// activities, and one activity with its adjustments of the CPRB base and its CPRB suspended by
// processes. Both edit a row of their caller's data set in place; children are written at once.
#pragma once

#include "reinf/forms/EditorEstabelecimento.h"

class QComboBox;

namespace reinf::forms {

class TF_ApuracaoReinfDetalhesR2060 : public EditorEstabelecimento {
    Q_OBJECT
public:
    // `estabelecimentos`: the CPRB tab's rows of the assessment.
    TF_ApuracaoReinfDetalhesR2060(QWidget *pOwner, ConjuntoLancamentos &estabelecimentos);
    ~TF_ApuracaoReinfDetalhesR2060() override;

    ConjuntoLancamentos &qry2060Atividade() { return m_filhos; }
    data::DataSet &qryTipoInscricao() { return *m_tiposInscricao; }
    QComboBox *cmbTipoInscricao = nullptr;

    void FormShow() override;
    void qryTipoInscricaoAfterScroll();
    void btnAdicionarAtividadeClick() { adicionaFilho(); }
    void btnAlterarAtividadeClick() { alteraFilho(); }
    void btnRemoverAtividadeClick() { removeFilho(); }

protected:
    std::unique_ptr<framework::TF_DetailGrid5> criaEditorFilho() override;
    // Through the activity editor's delete (it asks first).
    void removeFilho() override;

private:
    std::unique_ptr<data::DataSet> m_tiposInscricao;
};

class TF_ApuracaoReinfDetalhesR2060Detalhes : public framework::TF_DetailGrid5 {
    Q_OBJECT
public:
    TF_ApuracaoReinfDetalhesR2060Detalhes(QWidget *pOwner, ConjuntoLancamentos &atividades);
    ~TF_ApuracaoReinfDetalhesR2060Detalhes() override;

    ConjuntoLancamentos &qry2060Ajustes() { return m_ajustes; }
    ConjuntoLancamentos &qry2060Processos() { return m_processos; }
    data::DataSet &qryTipoAjuste() { return *m_tiposAjuste; }
    grid::BandedGrid *grdAjuste = nullptr;
    grid::BandedGrid *grdProcesso = nullptr;

    void FormShow() override;
    void btnAdicionarComercializacaoClick();
    void btnRemoverComercializacaoClick();
    // The ellipsis of "Ajuste": the reason search.
    void grdAjusteDBBandedTableView1Column2PropertiesButtonClick();
    void SpeedButton2Click();
    void SpeedButton1Click();
    // The ellipsis of "Indicativo de Suspensão": the process search.
    void grdProcessoDBBandedTableView1Column1PropertiesButtonClick();
    void B_GravaClick() override;
    void B_SairClick() override;

private:
    void lerFilhos();
    // Posts the activity while it is being inserted, so that its children have a parent.
    void gravaAtividadeNova();
    void postaPendentes();

    ConjuntoLancamentos &m_atividades;
    ConjuntoLancamentos m_ajustes;
    ConjuntoLancamentos m_processos;
    std::unique_ptr<data::DataSet> m_tiposAjuste;
    framework::Binder *m_binder = nullptr;
};

} // namespace reinf::forms
