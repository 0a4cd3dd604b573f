// The R-4040 and R-4080 entry dialogs: detail forms over the withholding tab's rows that add one
// row, laid out from a table of fields (code fields with their search and name, dates with
// "clear" and "today", amounts, a note), with the code fields' exit checks of the service.
#pragma once

#include "framework/TF_DetailGrid5.h"
#include "platform/data/Database.h"
#include "reinf/forms/ConjuntoLancamentos.h"
#include "reinf/forms/Pesquisa.h"

#include <span>

class QLineEdit;

namespace reinf::framework {
class Binder;
}

namespace reinf::forms {

// One field of a dialog, in tab order.
struct CampoRetencao {
    enum Tipo { Codigo, Data, Valor, Texto };
    const char *edit;            // "Edit_CodigoEmpresa"
    const char *campo;           // "CODIGO_EMPRESA"
    const char *rotulo;          // "Empresa"
    Tipo tipo;
    const char *botao = nullptr; // search button ("SpB_CodigoEmpresa")
    const char *nome = nullptr;  // the field shown beside a code ("RAZAO_SOCIAL")
};

class TF_ApuracaoReinfDetalhesRetencao : public framework::TF_DetailGrid5 {
    Q_OBJECT
public:
    QLineEdit *edit(const char *nome) const;

protected:
    TF_ApuracaoReinfDetalhesRetencao(QWidget *pOwner, ConjuntoLancamentos &conjunto, const QString &titulo,
                                     std::span<const CampoRetencao> campos);
    // A code field's search (the first column of the query is the code).
    void pesquisarCodigo(const char *editNome, PedidoPesquisa pedido);
    // Leaving a code field: its lookups; the name beside it follows.
    void saiCodigo(const CampoRetencao &c);
    bool FormKeyPress(QKeyEvent *event) override;
    // What a search or a search button of a field does (the kinds' own searches).
    virtual PedidoPesquisa pedidoDe(const CampoRetencao &c) = 0;

    ConjuntoLancamentos &m_conjunto;
    framework::Binder *m_binder = nullptr;
    std::span<const CampoRetencao> m_campos;

private:
    void montar();
};

class TF_ApuracaoReinfDetalhesR4040 : public TF_ApuracaoReinfDetalhesRetencao {
    Q_OBJECT
public:
    TF_ApuracaoReinfDetalhesR4040(QWidget *pOwner, ConjuntoLancamentos &conjunto);
    // Leaving the net value: the base becomes net ÷ 0.65.
    void Edt_ValorLiquidoExit();

protected:
    PedidoPesquisa pedidoDe(const CampoRetencao &c) override;
};

class TF_ApuracaoReinfDetalhesR4080 : public TF_ApuracaoReinfDetalhesRetencao {
    Q_OBJECT
public:
    TF_ApuracaoReinfDetalhesR4080(QWidget *pOwner, ConjuntoLancamentos &conjunto);

protected:
    PedidoPesquisa pedidoDe(const CampoRetencao &c) override;
};

} // namespace reinf::forms
