// The R-2050 editors: the establishment (its company and three contributions) with its kinds of
// commercialisation, and one commercialisation with the contributions suspended by processes.
// Both edit a row of their caller's data set in place; children are written at once.
#pragma once

#include "reinf/forms/EditorEstabelecimento.h"

namespace reinf::forms {

class TF_ApuracaoReinfDetalhesR2050 : public EditorEstabelecimento {
    Q_OBJECT
public:
    // `estabelecimentos`: the R-2050 tab's rows of the assessment; `pPermitirAlterar`: whether a
    // commercialisation may be saved.
    TF_ApuracaoReinfDetalhesR2050(QWidget *pOwner, ConjuntoLancamentos &estabelecimentos, bool pPermitirAlterar);

    ConjuntoLancamentos &qry2050Comercializacao() { return m_filhos; }

    void btnAdicionarComercializacaoClick() { adicionaFilho(); }
    void btnAlterarComercializacaoClick() { alteraFilho(); }
    void btnRemoverComercializacaoClick() { removeFilho(); }

protected:
    std::unique_ptr<framework::TF_DetailGrid5> criaEditorFilho() override;
    void removeFilho() override;

private:
    bool FPermiteAlteracao;
};

class TF_ApuracaoReinfDetalhesR2050Detalhes : public framework::TF_DetailGrid5 {
    Q_OBJECT
public:
    TF_ApuracaoReinfDetalhesR2050Detalhes(QWidget *pOwner, ConjuntoLancamentos &comercializacoes, bool pPermiteAlterar);
    ~TF_ApuracaoReinfDetalhesR2050Detalhes() override;

    ConjuntoLancamentos &qry2050Processos() { return m_processos; }
    grid::BandedGrid *grdProcesso = nullptr;

    void FormShow() override;
    void btnIndicadorClick();
    void edtIndicadorExit();
    void btnAdicionarComercializacaoClick();
    void btnRemoverComercializacaoClick();
    // The ellipsis of "Indicativo de Suspensão": the process search.
    void grdTipoDBBandedTableView1Column1PropertiesButtonClick();
    void B_GravaClick() override;
    void B_SairClick() override;

private:
    void lerProcessos();

    ConjuntoLancamentos &m_comercializacoes;
    ConjuntoLancamentos m_processos;
    bool FPermiteAlteracao;
    framework::Binder *m_binder = nullptr;
};

} // namespace reinf::forms
