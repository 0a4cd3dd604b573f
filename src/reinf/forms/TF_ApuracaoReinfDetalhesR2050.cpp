// The R-2050 editors.
#include "reinf/forms/TF_ApuracaoReinfDetalhesR2050.h"

#include "framework/Binder.h"
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/grid/BandedGrid.h"
#include "platform/ui/Interacao.h"
#include "reinf/forms/Pesquisa.h"
#include "reinf/service/Validacao.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace reinf::forms {

using namespace editor;

// --- establishment ---------------------------------------------------------------------------

TF_ApuracaoReinfDetalhesR2050::TF_ApuracaoReinfDetalhesR2050(QWidget *pOwner, ConjuntoLancamentos &estabelecimentos,
                                                             bool pPermitirAlterar)
    : EditorEstabelecimento(pOwner, estabelecimentos, service::Grade::R2050Comercializacao, pPermitirAlterar),
      FPermiteAlteracao(pPermitirAlterar)
{
    setObjectName(QStringLiteral("F_ApuracaoReinfDetalhesR2050"));
    setWindowTitle(QStringLiteral("R-2050 - Informações do Estabelecimento"));
    QWidget *a = areaTrabalho();
    QFormLayout *topo = camposDoTopo();
    montaEmpresa(topo);
    // The company fields from montaEmpresa go into the work area before the contributions group is
    // added, so they sit above it.
    a->layout()->addItem(topo);

    auto *contribuicoes = new QGroupBox(QStringLiteral("Contribuições"), a);
    contribuicoes->setObjectName(QStringLiteral("grpContribuicoes"));
    auto *form = new QFormLayout(contribuicoes);
    // valores and campos are parallel arrays. Entry i of one pairs with entry i of the other, so
    // edtContribGILRAT at index 1 is bound to VALOR_CONTRIBUICAO_GILRAT.
    const std::pair<const char *, const char *> valores[] = {{"edtContribPrevidenciaria", "Previdenciária"},
                                                             {"edtContribGILRAT", "Previdenciária GILRAT"},
                                                             {"edtContribSENAR", "Previdenciária SENAR"}};
    const char *campos[] = {"VALOR_CONTRIBUICAO", "VALOR_CONTRIBUICAO_GILRAT", "VALOR_CONTRIBUICAO_SENAR"};
    // The bound 3 has to match both arrays. A new contribution needs an entry in each array and a
    // larger bound.
    for (int i = 0; i < 3; ++i) {
        QLineEdit *e = campo(contribuicoes, valores[i].first, 140);
        e->setAlignment(Qt::AlignRight);
        // The label is named "lbl" plus the edit name, for example lbledtContribSENAR. The
        // temporary std::string lives until the end of the full statement, so its c_str() stays
        // valid during the rotulo call.
        form->addRow(rotulo(contribuicoes, (std::string("lbl") + valores[i].first).c_str(), valores[i].second), e);
        // The binder carries the value both ways; nothing in this form reads these edits back.
        m_binder->bind(e, QLatin1String(campos[i]));
    }
    a->layout()->addWidget(contribuicoes);

    // Each column's band indexes the caption list after the columns: band 0 is "Tipo de
    // Comercialização" and band 1, holding the three suspended amounts, is "Total Suspensões por
    // Processos". The three button names are passed in remove, add, alter order.
    montaFilhos(QStringLiteral("Tipos de Comercialização"),
                new grid::BandedGrid(
                    &m_filhos.ds(),
                    {{.name = "cxGridDBBandedColumn1", .field = "DESCRICAO_INDICATIVO_COMERC", .caption = "Ind. de Comercialização", .band = 0, .width = 260},
                     {.name = "cxGridDBBandedColumn2", .field = "VALOR_RECEITA_BRUTA", .caption = "Valor Comercialização", .band = 0, .width = 150,
                      .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"},
                     {.name = "cxGridDBBandedColumn3", .field = "VALOR_CONTRIB_SUSPENSA", .caption = "Contrib. Previdenciaria", .band = 1,
                      .width = 150, .displayFormat = "#,0.00", .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"},
                     {.name = "cxGridDBBandedColumn4", .field = "VALOR_CONTRIB_SUSPENSA_GILRAT", .caption = "Contrib. Previdenciaria GILRAT",
                      .band = 1, .width = 210, .displayFormat = "#,0.00", .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"},
                     {.name = "cxGridDBBandedColumn5", .field = "VALOR_CONTRIB_SUSPENSA_SENAR", .caption = "Contrib. Previdenciaria SENAR",
                      .band = 1, .width = 190, .displayFormat = "#,0.00", .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"}},
                    {{QStringLiteral("Tipo de Comercialização")}, {QStringLiteral("Total Suspensões por Processos")}}),
                "btnRemoverComercializacao", "btnAdicionarComercializacao", "btnAlterarComercializacao");
    resize(1080, 500);
}

// The child editor gets the same ConjuntoLancamentos that feeds the grid, so it edits the current
// commercialisation row in place. The permission flag given to this form is passed on to it.
std::unique_ptr<framework::TF_DetailGrid5> TF_ApuracaoReinfDetalhesR2050::criaEditorFilho()
{
    return std::make_unique<TF_ApuracaoReinfDetalhesR2050Detalhes>(this, m_filhos, FPermiteAlteracao);
}

// With no rows there is nothing to delete. Otherwise the current row is removed at once, and
// lerFilhos reloads the children so the grid and its sums follow.
void TF_ApuracaoReinfDetalhesR2050::removeFilho()
{
    if (m_filhos.ds().isEmpty())
        return;
    m_filhos.ds().remove();
    lerFilhos();
}

// --- commercialisation -----------------------------------------------------------------------

TF_ApuracaoReinfDetalhesR2050Detalhes::TF_ApuracaoReinfDetalhesR2050Detalhes(QWidget *pOwner,
                                                                             ConjuntoLancamentos &comercializacoes,
                                                                             bool pPermiteAlterar)
    : TF_DetailGrid5(pOwner), m_comercializacoes(comercializacoes),
      m_processos(comercializacoes.ds().database(), service::Grade::R2050Processo, pPermiteAlterar),
      FPermiteAlteracao(pPermiteAlterar)
{
    setObjectName(QStringLiteral("F_ApuracaoReinfDetalhesR2050Detalhes"));
    setWindowTitle(QStringLiteral("R-2050 - Tipo de Comercialização"));
    // Both sets are tied to this form. Only the process set is made to cancel on refusal; the
    // commercialisation set is left as the caller configured it.
    m_comercializacoes.setFormulario(this);
    m_processos.setFormulario(this);
    m_processos.setCancelaAoRecusar(true);
    QWidget *a = areaTrabalho();
    // The binder works on the caller's commercialisation set, so every bound edit below writes
    // straight into the row being edited.
    m_binder = new framework::Binder(&m_comercializacoes.ds(), this);

    QFormLayout *topo = camposDoTopo();
    // edtIndicador is not bound. FormShow copies INDICATIVO_COMERCIALIZACAO into it and
    // edtIndicadorExit writes the checked code back; only the description beside it is bound.
    auto *edtIndicador = campo(a, "edtIndicador", 70);
    auto *linhaIndicador = new QHBoxLayout;
    linhaIndicador->addWidget(edtIndicador);
    linhaIndicador->addWidget(reticencias(a, "btnIndicador"));
    QLineEdit *txtIndicativo = texto(a, "txtIndicativo");
    linhaIndicador->addWidget(txtIndicativo, 1);
    m_binder->bind(txtIndicativo, QStringLiteral("DESCRICAO_INDICATIVO_COMERC"));
    topo->addRow(rotulo(a, "lblIndicador", "Ind. de Comercialização"), linhaIndicador);
    QLineEdit *valor = campo(a, "edtValorComercializacao", 140);
    valor->setAlignment(Qt::AlignRight);
    m_binder->bind(valor, QStringLiteral("VALOR_RECEITA_BRUTA"));
    topo->addRow(rotulo(a, "lblValorComercializacao", "Valor Comercialização"), valor);
    a->layout()->addItem(topo);

    auto *grupo = new QGroupBox(QStringLiteral("Processos Administrativos/Judiciais"), a);
    grupo->setObjectName(QStringLiteral("grpProcessos"));
    auto *linhaGrade = new QHBoxLayout(grupo);
    // The three suspended amounts share band 1 and width 190, are editable and show a summed
    // footer; only name, field and caption differ.
    const auto valorSuspenso = [](const char *nome, const char *field, const char *caption) {
        return grid::GridColumn{.name = nome, .field = field, .caption = caption, .band = 1, .width = 190, .readOnly = false,
                                .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"};
    };
    // Band 0 has an empty caption and band 1 titles the three amounts. The Button editor on the
    // first column raises buttonClicked, which is handled below.
    grdProcesso = new grid::BandedGrid(
        &m_processos.ds(),
        {{.name = "cxGridDBBandedColumn1", .field = "DESCRICAO_INDICATIVO_SUSPENSAO", .caption = "Indicativo de Suspensão",
          .band = 0, .width = 220, .editor = grid::CellEditor::Button},
         {.name = "cxGridDBBandedColumn2", .field = "NUMERO_PROCESSO", .caption = "Número Processo", .band = 0, .width = 150},
         valorSuspenso("cxGridDBBandedColumn3", "VALOR_CONTRIB_SUSPENSA", "Contri. Previdenciária"),
         valorSuspenso("cxGridDBBandedColumn4", "VALOR_CONTRIB_SUSPENSA_GILRAT", "Contri. Previdenciária GILRAT"),
         valorSuspenso("cxGridDBBandedColumn5", "VALOR_CONTRIB_SUSPENSA_SENAR", "Contri. Previdenciária SENAR")},
        {{QString()}, {QStringLiteral("Valores Suspensos por Processos")}}, grupo);
    grdProcesso->setObjectName(QStringLiteral("grdProcesso"));
    gradeEditavel(grdProcesso);
    linhaGrade->addWidget(grdProcesso, 1);
    // These buttons are named btnRemoverComercializacao and btnAdicionarComercializacao although
    // they act on processes. liga finds them by these names, so a rename must change both places.
    linhaGrade->addLayout(botoesDaGrade(grupo, {{"btnRemoverComercializacao", "Remover"},
                                                {"btnAdicionarComercializacao", "Adicionar"}}));
    a->layout()->addWidget(grupo);
    // The cast requires the work area's layout to be a box layout. Stretch 1 gives the process
    // group the spare height.
    static_cast<QBoxLayout *>(a->layout())->setStretchFactor(grupo, 1);

    // Finds a button by object name and connects its click through guarded. The name must match a
    // button created above.
    const auto liga = [this](const char *nome, void (TF_ApuracaoReinfDetalhesR2050Detalhes::*m)()) {
        connect(findChild<QAbstractButton *>(QLatin1String(nome)), &QAbstractButton::clicked, this, guarded(this, m));
    };
    liga("btnIndicador", &TF_ApuracaoReinfDetalhesR2050Detalhes::btnIndicadorClick);
    liga("btnAdicionarComercializacao", &TF_ApuracaoReinfDetalhesR2050Detalhes::btnAdicionarComercializacaoClick);
    liga("btnRemoverComercializacao", &TF_ApuracaoReinfDetalhesR2050Detalhes::btnRemoverComercializacaoClick);
    // The grid reports a 0-based row while setRecNo counts from 1, so a click on row 0 selects
    // record 1. The set must be on that row before the search runs, because the search acts on the
    // current record.
    connect(grdProcesso, &grid::BandedGrid::buttonClicked, this, [this](int row, int) {
        runGuarded([&] {
            m_processos.ds().setRecNo(row + 1);
            grdTipoDBBandedTableView1Column1PropertiesButtonClick();
        });
    });
    // Leaving the code edit runs the same check that choosing a code from the search does.
    setOnExit(edtIndicador, [this](QWidget *) { edtIndicadorExit(); });
    FirstTabField = edtIndicador;
    resize(1080, 440);
}

// Deleting a Qt child removes it from its parent, so the group box does not delete it a second
// time. Doing it here also destroys the grid before m_processos, whose data set it was given,
// because members are destroyed before the base widget's children.
TF_ApuracaoReinfDetalhesR2050Detalhes::~TF_ApuracaoReinfDetalhesR2050Detalhes()
{
    delete grdProcesso;
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::FormShow()
{
    // The base FormShow runs first. Then the unbound code edit is filled from the current row, and
    // that row's processes are read.
    TF_DetailGrid5::FormShow();
    findChild<QLineEdit *>(QStringLiteral("edtIndicador"))
        ->setText(m_comercializacoes.ds().field(QStringLiteral("INDICATIVO_COMERCIALIZACAO")).asString());
    lerProcessos();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::lerProcessos()
{
    // Selects the process rows by the current commercialisation's ID_REINF_2050_COMERCIALIZACAO.
    // It is called on show and after a new commercialisation is stored.
    m_processos.abrir(m_comercializacoes.ds().field(QStringLiteral("ID_REINF_2050_COMERCIALIZACAO")).asInt64());
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::btnIndicadorClick()
{
    const std::optional<QVariant> v = pesquisar(
        this, m_comercializacoes.ds().database(),
        {QStringLiteral("Indicativo de Comercialização"),
         QStringLiteral("SELECT CODIGO, DESCRICAO FROM PELIX_FIS.V_INDICATIVO_COMERCIALIZACAO ORDER BY CODIGO"),
         {},
         {QStringLiteral("Código"), QStringLiteral("Descrição")}});
    // A cancelled search leaves both the edit and the row unchanged.
    if (!v)
        return;
    findChild<QLineEdit *>(QStringLiteral("edtIndicador"))->setText(v->toString());
    // The chosen code goes through the same check as a typed one, and that check also fills the
    // description.
    edtIndicadorExit();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::edtIndicadorExit()
{
    data::DataSet &ds = m_comercializacoes.ds();
    // When the set is not being edited the row is left alone, so leaving the edit while only
    // browsing does nothing.
    if (!editando(ds))
        return;
    auto *e = findChild<QLineEdit *>(QStringLiteral("edtIndicador"));
    const QString t = e->text().trimmed();
    bool numero = false;
    // Only text that parses as an integer is looked up. " 12 " trims to "12" and looks up code 12,
    // while "12a" fails the parse, leaves the description null and is refused below.
    const qint64 codigo = t.toLongLong(&numero);
    const QVariant descricao =
        numero ? ds.database().scalar(QStringLiteral("SELECT DESCRICAO FROM PELIX_FIS.V_INDICATIVO_COMERCIALIZACAO WHERE CODIGO = :C"),
                                      {{QStringLiteral("C"), codigo}})
               : QVariant();
    // The description is written before the checks, so an empty, non-numeric or unknown code also
    // blanks it.
    ds.field(QStringLiteral("DESCRICAO_INDICATIVO_COMERC")).setValue(descricao);
    // An empty edit clears the stored code and is accepted without a message.
    if (t.isEmpty()) {
        ds.field(QStringLiteral("INDICATIVO_COMERCIALIZACAO")).clear();
        return;
    }
    if (descricao.isNull()) {
        // Focus is sent back before recusa, so it happens whether or not recusa returns.
        devolverFoco(e);
        recusa(this, QStringLiteral("Não foi encontrado o Indicativo de Comercialização informado!"),
               QStringLiteral("Tipos de comercialização"));
    }
    ds.field(QStringLiteral("INDICATIVO_COMERCIALIZACAO")).setValue(codigo);
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::btnAdicionarComercializacaoClick()
{
    // gravaPaiNovo returns true when it stored the new commercialisation. The processes are then
    // re-read, because lerProcessos selects them by its ID_REINF_2050_COMERCIALIZACAO.
    if (gravaPaiNovo(*this, m_comercializacoes.ds()))
        lerProcessos();
    // A process row still being edited is posted before the append, so its edit is kept instead of
    // being replaced by the new row.
    postaPendente(m_processos.ds());
    m_processos.ds().append();
    grdTipoDBBandedTableView1Column1PropertiesButtonClick();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::grdTipoDBBandedTableView1Column1PropertiesButtonClick()
{
    // Works on the current process record, which the caller positions: either the appended row or
    // the row whose ellipsis was clicked.
    escolheProcesso(this, grdProcesso, m_processos.ds());
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::btnRemoverComercializacaoClick()
{
    removeAgora(m_processos.ds());
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::B_GravaClick()
{
    // A pending edit in the process grid is posted before the base save, so it is written too.
    postaPendente(m_processos.ds());
    TF_DetailGrid5::B_GravaClick();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::B_SairClick()
{
    // As in B_GravaClick, a pending process edit is posted before the base exit handling.
    postaPendente(m_processos.ds());
    TF_DetailGrid5::B_SairClick();
}

} // namespace reinf::forms
