// The R-2060 editors.
#include "reinf/forms/TF_ApuracaoReinfDetalhesR2060.h"

#include "framework/Binder.h"
#include "platform/data/DataSet.h"
#include "platform/data/Dialect.h"
#include "platform/grid/BandedGrid.h"
#include "reinf/forms/Pesquisa.h"

#include <QComboBox>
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

namespace {

// One currency format shared by the cell display and the footer sums of the money columns, so both
// read the same way.
const char *const kMoeda = "R$,0.00;-R$,0.00";

// A fixed list (code, description) as a data set, for the list controls.
std::unique_ptr<data::DataSet> listaFixa(data::Database db, std::initializer_list<std::pair<int, const char *>> itens)
{
    // Builds one SELECT per item, joins them with UNION ALL and orders by code. For example, {{1,
    // "CNPJ"}, {4, "CNO"}} gives two rows with codes 1 and 4. Each description goes through
    // sqlLiteral, and the list must not be empty.
    QStringList partes;
    for (const auto &[codigo, descricao] : itens)
        partes << QStringLiteral("SELECT %1 CODIGO, %2 DESCRICAO").arg(codigo).arg(data::sqlLiteral(QString::fromUtf8(descricao)));
    auto ds = std::make_unique<data::DataSet>(std::move(db));
    // The set only receives its SQL here; callers open it, with reabrir in FormShow or open in the
    // activity constructor.
    ds->setSql(partes.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY 1"));
    return ds;
}

void reabrir(data::DataSet &ds)
{
    // Closing and then opening runs the query again, so the set reflects a fresh read.
    ds.close();
    ds.open();
}

grid::GridColumn valorAtividade(const char *nome, const char *field, const char *caption, int band, int width)
{
    // Every activity money column is formatted and summed with kMoeda; only name, field, caption,
    // band and width vary.
    return {.name = nome, .field = field, .caption = caption, .band = band, .width = width, .displayFormat = kMoeda,
            .summary = grid::Summary::Sum, .summaryFormat = kMoeda};
}

} // namespace

// --- establishment ---------------------------------------------------------------------------

TF_ApuracaoReinfDetalhesR2060::TF_ApuracaoReinfDetalhesR2060(QWidget *pOwner, ConjuntoLancamentos &estabelecimentos)
    : EditorEstabelecimento(pOwner, estabelecimentos, service::Grade::R2060Atividade, true),
      m_tiposInscricao(listaFixa(estabelecimentos.ds().database(), {{1, "CNPJ"}, {4, "CNO"}}))
{
    setObjectName(QStringLiteral("F_ApuracaoReinfDetalhesR2060"));
    setWindowTitle(QStringLiteral("R-2060 - Informações do Estabelecimento"));
    QWidget *a = areaTrabalho();

    QFormLayout *topo = camposDoTopo();
    cmbTipoInscricao = new QComboBox(a);
    cmbTipoInscricao->setObjectName(QStringLiteral("cmbTipoInscricao"));
    // The combo is display only. It is filled in FormShow and set from TIPO_INSCRICAO in
    // qryTipoInscricaoAfterScroll.
    cmbTipoInscricao->setEnabled(false);
    cmbTipoInscricao->setMinimumWidth(120);
    auto *linhaTipo = new QHBoxLayout;
    linhaTipo->addWidget(cmbTipoInscricao);
    linhaTipo->addStretch(1);
    topo->addRow(rotulo(a, "lblTipoInscricao", "Tipo Inscrição"), linhaTipo);
    // The type row is added before montaEmpresa, so it is the first field of the top form.
    montaEmpresa(topo);
    a->layout()->addItem(topo);

    // The caption list has three bands. Bands 0 and 2 are untitled, band 1 "Ajustes da
    // Contribuição" spans the exclusions and additions columns, and the calculation base sits
    // alone in band 2.
    montaFilhos(QStringLiteral("Tipos de Atividade Economica"),
                new grid::BandedGrid(
                    &m_filhos.ds(),
                    {{.name = "cxGridDBBandedColumn1", .field = "CODIGO_ATIVIDADE_ECONOMICA",
                      .caption = "Código da Atividade Economica", .band = 0, .width = 205},
                     valorAtividade("cxGridDBBandedColumn2", "VALOR_RECEITA_ATIVIDADE", "Valor Receita da Atividade", 0, 175),
                     valorAtividade("cxGridDBBandedColumn3", "VALOR_CONTRIB_RECEITA_BRUTA", "Valor da CPRB", 0, 120),
                     valorAtividade("cxGridDBBandedColumn4", "VALOR_CONTRIBUICAO_SUSPENSA", "Total da CPRB Suspensa", 0, 165),
                     valorAtividade("cxGridDBBandedColumn5", "VALOR_AJUSTE_EXCLUSOES", "Total Exclusões Receita Bruta", 1, 200),
                     valorAtividade("cxGridDBBandedColumn6", "VALOR_AJUSTE_ADICOES", "Total Adições Receita Bruta", 1, 190),
                     valorAtividade("cxGridDBBandedColumn7", "BASE_CALCULO_CPRB", "Base Calculo CPRB", 2, 140)},
                    {{QString()}, {QStringLiteral("Ajustes da Contribuição")}, {QString()}}),
                "btnRemoverAtividade", "btnAdicionarAtividade", "btnAlterarAtividade");
    resize(1340, 480);
}

TF_ApuracaoReinfDetalhesR2060::~TF_ApuracaoReinfDetalhesR2060() = default;

void TF_ApuracaoReinfDetalhesR2060::FormShow()
{
    EditorEstabelecimento::FormShow();
    // The fixed list is reopened before the combo is refilled. Each item shows the description
    // (column 1) and carries the code (column 0) as its data.
    reabrir(*m_tiposInscricao);
    cmbTipoInscricao->clear();
    for (int r = 0; r < m_tiposInscricao->recordCount(); ++r)
        cmbTipoInscricao->addItem(m_tiposInscricao->value(r, 1).toString(), m_tiposInscricao->value(r, 0));
    // The current establishment's item is selected only after the items exist.
    qryTipoInscricaoAfterScroll();
}

void TF_ApuracaoReinfDetalhesR2060::qryTipoInscricaoAfterScroll()
{
    data::DataSet &e = m_estabelecimentos.ds();
    // The type, converted to int, is matched against the item data. Type 1 sets the punctuated
    // mask on NUMERO_INSCRICAO; any other value clears it, including 4 and a null, which toInt
    // turns into 0.
    const QVariant tipo = e.field(QStringLiteral("TIPO_INSCRICAO")).value();
    cmbTipoInscricao->setCurrentIndex(cmbTipoInscricao->findData(tipo.isNull() ? QVariant() : QVariant(tipo.toInt())));
    e.field(QStringLiteral("NUMERO_INSCRICAO"))
        .setEditMask(tipo.toInt() == 1 ? QStringLiteral("99\\.999\\.999\\/9999\\-99;0;_") : QString());
}

std::unique_ptr<framework::TF_DetailGrid5> TF_ApuracaoReinfDetalhesR2060::criaEditorFilho()
{
    // The activity editor shares m_filhos, so it edits the current activity row in place.
    return std::make_unique<TF_ApuracaoReinfDetalhesR2060Detalhes>(this, m_filhos);
}

void TF_ApuracaoReinfDetalhesR2060::removeFilho()
{
    if (m_filhos.ds().isEmpty())
        return;
    // A temporary activity editor is built only to run ExcluiRegistro on the current activity row
    // with true. The children are then re-read so the grid follows.
    TF_ApuracaoReinfDetalhesR2060Detalhes f(this, m_filhos);
    int retorno = 0;
    f.ExcluiRegistro(m_filhos.ds(), true, retorno);
    lerFilhos();
}

// --- activity --------------------------------------------------------------------------------

TF_ApuracaoReinfDetalhesR2060Detalhes::TF_ApuracaoReinfDetalhesR2060Detalhes(QWidget *pOwner, ConjuntoLancamentos &atividades)
    : TF_DetailGrid5(pOwner), m_atividades(atividades),
      m_ajustes(atividades.ds().database(), service::Grade::R2060Ajuste),
      m_processos(atividades.ds().database(), service::Grade::R2060Processo),
      m_tiposAjuste(listaFixa(atividades.ds().database(), {{0, "Ajuste de Redução"}, {1, "Ajuste de Acréscimo"}}))
{
    setObjectName(QStringLiteral("F_ApuracaoReinfDetalhesR2060Detalhes"));
    setWindowTitle(QStringLiteral("R-2060 - Atividade Economica"));
    m_atividades.setFormulario(this);
    // Only the two child sets cancel on refusal. The caller's activity set is just tied to this
    // form.
    for (ConjuntoLancamentos *c : {&m_ajustes, &m_processos}) {
        c->setFormulario(this);
        c->setCancelaAoRecusar(true);
    }
    // The adjustment type list is opened before the grid that uses it as the Tipo lookup is built
    // below. It is reopened on every show.
    m_tiposAjuste->open();
    QWidget *a = areaTrabalho();
    m_binder = new framework::Binder(&m_atividades.ds(), this);

    QFormLayout *topo = camposDoTopo();
    // Each entry gives an edit name, label, bound field and width. The loop below builds one
    // labelled, bound edit per entry.
    const struct {
        const char *nome, *rotulo, *campo;
        int largura;
    } campos[] = {{"edtAtividadeEconomica", "Atividade Economica", "CODIGO_ATIVIDADE_ECONOMICA", 110},
                  {"edtReceitaAtividade", "Valor Receita da Atividade", "VALOR_RECEITA_ATIVIDADE", 140},
                  {"edtValorCPRB", "Valor CPRB", "VALOR_CONTRIB_RECEITA_BRUTA", 140}};
    for (const auto &c : campos) {
        QLineEdit *e = campo(a, c.nome, c.largura);
        // Width also decides alignment: the two 140-wide value edits are right-aligned, and the
        // 110-wide activity code is not.
        if (c.largura > 110)
            e->setAlignment(Qt::AlignRight);
        // The label name is "lbl" plus the edit name, for example lbledtValorCPRB. The temporary
        // string lasts until the rotulo call returns.
        topo->addRow(rotulo(a, (std::string("lbl") + c.nome).c_str(), c.rotulo), e);
        m_binder->bind(e, QLatin1String(c.campo));
    }
    a->layout()->addItem(topo);

    // g is a reference to the member pointer, so each call sets grdAjuste or grdProcesso. Each
    // grid gets an empty band list, and each group takes stretch 1 so the two share the spare
    // height.
    const auto grupo = [&](const char *nomeGrupo, const char *titulo, grid::BandedGrid *&g, data::DataSet &ds, std::vector<grid::GridColumn> colunas,
                           const char *nome, const char *remover, const char *adicionar) {
        auto *box = new QGroupBox(QString::fromUtf8(titulo), a);
        box->setObjectName(QLatin1String(nomeGrupo));
        auto *linha = new QHBoxLayout(box);
        g = new grid::BandedGrid(&ds, std::move(colunas), {}, box);
        g->setObjectName(QLatin1String(nome));
        gradeEditavel(g);
        linha->addWidget(g, 1);
        linha->addLayout(botoesDaGrade(box, {{remover, "Remover"}, {adicionar, "Adicionar"}}));
        a->layout()->addWidget(box);
        static_cast<QBoxLayout *>(a->layout())->setStretchFactor(box, 1);
    };
    // The adjustment buttons are named btnRemoverComercializacao and btnAdicionarComercializacao,
    // which the liga calls below look up. CODIGO_AJUSTE_DESCRICAO is filled only through the
    // ellipsis search.
    grupo("grpAjustes", "Ajustes da Contribuição", grdAjuste, m_ajustes.ds(),
          {{.name = "grdAjusteDBBandedTableView1Column2", .field = "CODIGO_AJUSTE_DESCRICAO", .caption = "Ajuste", .width = 300,
            .editor = grid::CellEditor::Button},
           {.name = "grdAjusteDBBandedTableView1Column3", .field = "TIPO_AJUSTE", .caption = "Tipo", .width = 160,
            .readOnly = false, .editor = grid::CellEditor::Lookup,
            .lookup = {m_tiposAjuste.get(), QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO")}},
           {.name = "grdAjusteDBBandedTableView1Column4", .field = "VALOR_AJUSTE", .caption = "Valor do Ajuste", .width = 130,
            .readOnly = false},
           {.name = "grdAjusteDBBandedTableView1Column5", .field = "DESCRICAO_AJUSTE", .caption = "Descrição Resumida do Ajuste",
            .width = 320, .readOnly = false}},
          "grdAjuste", "btnRemoverComercializacao", "btnAdicionarComercializacao");
    // In this group SpeedButton1 is remove and SpeedButton2 is add, matching the liga calls below.
    grupo("grpProcessos", "Processos de Suspensão da CPRB", grdProcesso, m_processos.ds(),
          {{.name = "grdProcessoDBBandedTableView1Column1", .field = "DESCRICAO_INDICATIVO_SUSPENSAO",
            .caption = "Indicativo de Suspensão", .width = 300, .editor = grid::CellEditor::Button},
           {.name = "grdProcessoDBBandedTableView1Column2", .field = "NUMERO_PROCESSO", .caption = "Número do Processo",
            .width = 200},
           {.name = "grdProcessoDBBandedTableView1Column3", .field = "VALOR_CONTRIBUICAO_SUSPENSA",
            .caption = "Valor da Contribuição Suspensa", .width = 200, .readOnly = false, .summary = grid::Summary::Sum,
            .summaryFormat = kMoeda}},
          "grdProcesso", "SpeedButton1", "SpeedButton2");
    // No adjustment column has a summary, so the footer is hidden.
    grdAjuste->setFooterVisible(false);

    const auto liga = [this](const char *nome, void (TF_ApuracaoReinfDetalhesR2060Detalhes::*m)()) {
        connect(findChild<QAbstractButton *>(QLatin1String(nome)), &QAbstractButton::clicked, this, guarded(this, m));
    };
    liga("btnAdicionarComercializacao", &TF_ApuracaoReinfDetalhesR2060Detalhes::btnAdicionarComercializacaoClick);
    liga("btnRemoverComercializacao", &TF_ApuracaoReinfDetalhesR2060Detalhes::btnRemoverComercializacaoClick);
    liga("SpeedButton2", &TF_ApuracaoReinfDetalhesR2060Detalhes::SpeedButton2Click);
    liga("SpeedButton1", &TF_ApuracaoReinfDetalhesR2060Detalhes::SpeedButton1Click);
    const auto reticencias = [this](grid::BandedGrid *g, ConjuntoLancamentos &c,
                                    void (TF_ApuracaoReinfDetalhesR2060Detalhes::*m)()) {
        // c is captured by reference, so m_ajustes and m_processos must live as long as the form.
        // The 0-based grid row plus 1 is the record number, so row 2 selects record 3 before the
        // search runs on it.
        connect(g, &grid::BandedGrid::buttonClicked, this, [this, &c, m](int row, int) {
            runGuarded([&] {
                c.ds().setRecNo(row + 1);
                (this->*m)();
            });
        });
    };
    reticencias(grdAjuste, m_ajustes, &TF_ApuracaoReinfDetalhesR2060Detalhes::grdAjusteDBBandedTableView1Column2PropertiesButtonClick);
    reticencias(grdProcesso, m_processos,
                &TF_ApuracaoReinfDetalhesR2060Detalhes::grdProcessoDBBandedTableView1Column1PropertiesButtonClick);
    FirstTabField = findChild<QLineEdit *>(QStringLiteral("edtAtividadeEconomica"));
    resize(1080, 560);
}

TF_ApuracaoReinfDetalhesR2060Detalhes::~TF_ApuracaoReinfDetalhesR2060Detalhes()
{
    // Both grids are deleted before the members whose data sets they were given are destroyed. Qt
    // removes each grid from its group box, so neither is deleted twice.
    delete grdAjuste;
    delete grdProcesso;
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::FormShow()
{
    TF_DetailGrid5::FormShow();
    // Both child sets are read for the current activity before focus goes to the first field.
    lerFilhos();
    reabrir(*m_tiposAjuste);
    if (QWidget *w = findChild<QLineEdit *>(QStringLiteral("edtAtividadeEconomica")))
        w->setFocus();
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::lerFilhos()
{
    // Adjustments and processes are both selected by the activity's ID_REINF_2060_ATIVIDADE.
    const qint64 id = m_atividades.ds().field(QStringLiteral("ID_REINF_2060_ATIVIDADE")).asInt64();
    m_ajustes.abrir(id);
    m_processos.abrir(id);
    // The process number mask is set again after each opening of the set.
    m_processos.ds().field(QStringLiteral("NUMERO_PROCESSO"))
        .setEditMask(QStringLiteral("9999999\\.99\\.9999\\.9\\.99\\.9999;0;_"));
}

// Shared by both add buttons. When gravaPaiNovo stores a new activity, both child sets are re-read
// under its id before a child row is appended.
void TF_ApuracaoReinfDetalhesR2060Detalhes::gravaAtividadeNova()
{
    if (gravaPaiNovo(*this, m_atividades.ds()))
        lerFilhos();
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::btnAdicionarComercializacaoClick()
{
    gravaAtividadeNova();
    // A pending adjustment edit is posted before the append, and then the search opens on the new
    // row.
    postaPendente(m_ajustes.ds());
    m_ajustes.ds().append();
    grdAjusteDBBandedTableView1Column2PropertiesButtonClick();
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::grdAjusteDBBandedTableView1Column2PropertiesButtonClick()
{
    data::DataSet &j = m_ajustes.ds();
    // An empty set that is not inserting has no row to fill, so the ellipsis does nothing. A
    // just-appended row is in Insert state and passes.
    if (j.isEmpty() && j.state() != data::DataSetState::Insert)
        return;
    grdAjuste->view()->setFocus();
    const std::optional<QVariant> v =
        pesquisar(this, j.database(),
                  {QStringLiteral("Ajustes"),
                   QStringLiteral("SELECT CODIGO, DESCRICAO FROM PELIX_FIS.V_REINF_2060_AJUSTE ORDER BY CODIGO"),
                   {},
                   {QStringLiteral("Código"), QStringLiteral("Descrição")}});
    // Cancelling the search cancels the row's pending edit. For a row appended by the add button
    // this discards the new row.
    if (!v) {
        if (editando(j))
            j.cancel();
        return;
    }
    if (!editando(j))
        j.edit();
    // The code comes from the search; the description shown in the grid is then fetched from the
    // view by that code.
    j.field(QStringLiteral("CODIGO_AJUSTE")).setValue(*v);
    j.field(QStringLiteral("CODIGO_AJUSTE_DESCRICAO"))
        .setValue(j.database().scalar(QStringLiteral("SELECT DESCRICAO FROM PELIX_FIS.V_REINF_2060_AJUSTE WHERE CODIGO = :C"),
                                      {{QStringLiteral("C"), *v}}));
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::btnRemoverComercializacaoClick()
{
    removeAgora(m_ajustes.ds());
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::SpeedButton2Click()
{
    // Same order as adding an adjustment: store a new activity, post a pending process edit,
    // append, then open the process search on the new row.
    gravaAtividadeNova();
    postaPendente(m_processos.ds());
    m_processos.ds().append();
    grdProcessoDBBandedTableView1Column1PropertiesButtonClick();
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::grdProcessoDBBandedTableView1Column1PropertiesButtonClick()
{
    escolheProcesso(this, grdProcesso, m_processos.ds());
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::SpeedButton1Click()
{
    removeAgora(m_processos.ds());
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::postaPendentes()
{
    // The process row first: a refused adjustment must not cost the user the other grid's edit.
    postaPendente(m_processos.ds());
    postaPendente(m_ajustes.ds());
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::B_GravaClick()
{
    // Both child grids are posted, processes first, before the base save.
    postaPendentes();
    TF_DetailGrid5::B_GravaClick();
}

void TF_ApuracaoReinfDetalhesR2060Detalhes::B_SairClick()
{
    // As in B_GravaClick, both child grids are posted before the base exit handling.
    postaPendentes();
    TF_DetailGrid5::B_SairClick();
}

} // namespace reinf::forms
