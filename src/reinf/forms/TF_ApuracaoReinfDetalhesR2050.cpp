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

namespace {

bool editando(data::DataSet &ds)
{
    return ds.state() == data::DataSetState::Edit || ds.state() == data::DataSetState::Insert;
}

// A read-only text beside a code.
QLineEdit *texto(QWidget *pai, const char *nome)
{
    auto *t = new QLineEdit(pai);
    t->setObjectName(QLatin1String(nome));
    t->setReadOnly(true);
    t->setFocusPolicy(Qt::NoFocus);
    return t;
}

QLineEdit *campo(QWidget *pai, const char *nome, int largura)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(QLatin1String(nome));
    e->setMaximumWidth(largura);
    return e;
}

QToolButton *reticencias(QWidget *pai, const char *nome)
{
    auto *b = new QToolButton(pai);
    b->setObjectName(QLatin1String(nome));
    b->setText(QStringLiteral("…"));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// "Remover", "Adicionar" (and "Alterar") at the right of a grid.
QVBoxLayout *botoesDaGrade(QWidget *pai, std::initializer_list<std::pair<const char *, const char *>> botoes)
{
    auto *l = new QVBoxLayout;
    for (const auto &[nome, legenda] : botoes) {
        auto *b = new QPushButton(QString::fromUtf8(legenda), pai);
        b->setObjectName(QLatin1String(nome));
        l->addWidget(b);
    }
    l->addStretch(1);
    return l;
}

// Shows a check's refusal as the editors do and stops the action.
[[noreturn]] void recusa(QWidget *form, const service::ErroValidacao &e)
{
    ui::interacao().aviso(form, e.message(), e.titulo());
    throw SilentAbort();
}

PedidoPesquisa pesquisaProcessos()
{
    return {QStringLiteral("Processos"),
            QStringLiteral("SELECT S.ID_REINF_PROCESSO_SUSPENSAO, P.NUMERO_PROCESSO, I.DESCRICAO,"
                           " CASE P.CODIGO_TIPO_PROCESSO WHEN 1 THEN 'Administrativo' WHEN 2 THEN 'Judicial' END TIPO,"
                           " P.INICIO_VALIDADE, P.FIM_VALIDADE FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO S"
                           " JOIN PELIX_FIS.REINF_PROCESSO P ON P.ID_REINF_PROCESSO = S.ID_REINF_PROCESSO"
                           " JOIN PELIX_FIS.V_REINF_INDICATIVO_SUSPENSAO I ON I.CODIGO = S.CODIGO_INDICATIVO_SUSPENSAO"
                           " ORDER BY P.NUMERO_PROCESSO, S.ID_REINF_PROCESSO_SUSPENSAO"),
            {},
            {QStringLiteral("ID"), QStringLiteral("Numero Processo"), QStringLiteral("Indicativo Suspensão"),
             QStringLiteral("Tipo Processo"), QStringLiteral("Inicio Validade"), QStringLiteral("Fim Validade")}};
}

} // namespace

// --- establishment ---------------------------------------------------------------------------

TF_ApuracaoReinfDetalhesR2050::TF_ApuracaoReinfDetalhesR2050(QWidget *pOwner, ConjuntoLancamentos &estabelecimentos,
                                                             bool pPermitirAlterar)
    : TF_DetailGrid5(pOwner), m_estabelecimentos(estabelecimentos),
      m_comercializacoes(estabelecimentos.ds().database(), service::Grade::R2050Comercializacao, pPermitirAlterar),
      FPermiteAlteracao(pPermitirAlterar)
{
    setObjectName(QStringLiteral("F_ApuracaoReinfDetalhesR2050"));
    setWindowTitle(QStringLiteral("R-2050 - Informações do Estabelecimento"));
    m_estabelecimentos.setFormulario(this);
    m_comercializacoes.setFormulario(this);
    QWidget *a = areaTrabalho();
    m_binder = new framework::Binder(&m_estabelecimentos.ds(), this);

    auto *edtEmpresa = campo(a, "edtEmpresa", 90);
    auto *linhaEmpresa = new QHBoxLayout;
    linhaEmpresa->addWidget(new QLabel(QStringLiteral("Empresa"), a));
    linhaEmpresa->addWidget(edtEmpresa);
    linhaEmpresa->addWidget(reticencias(a, "btnEmpresa"));
    QLineEdit *txtEmpresa = texto(a, "txtEmpresa");
    linhaEmpresa->addWidget(txtEmpresa, 1);
    m_binder->bind(txtEmpresa, QStringLiteral("RAZAO_SOCIAL"));
    a->layout()->addItem(linhaEmpresa);

    auto *contribuicoes = new QGroupBox(QStringLiteral("Contribuições"), a);
    auto *form = new QFormLayout(contribuicoes);
    const std::pair<const char *, const char *> valores[] = {{"edtContribPrevidenciaria", "Previdenciária"},
                                                             {"edtContribGILRAT", "Previdenciária GILRAT"},
                                                             {"edtContribSENAR", "Previdenciária SENAR"}};
    const char *campos[] = {"VALOR_CONTRIBUICAO", "VALOR_CONTRIBUICAO_GILRAT", "VALOR_CONTRIBUICAO_SENAR"};
    for (int i = 0; i < 3; ++i) {
        QLineEdit *e = campo(contribuicoes, valores[i].first, 140);
        e->setAlignment(Qt::AlignRight);
        form->addRow(QString::fromUtf8(valores[i].second), e);
        m_binder->bind(e, QLatin1String(campos[i]));
    }
    a->layout()->addWidget(contribuicoes);

    auto *tipos = new QGroupBox(QStringLiteral("Tipos de Comercialização"), a);
    auto *linhaGrade = new QHBoxLayout(tipos);
    grdTipo = new grid::BandedGrid(
        &m_comercializacoes.ds(),
        {{.name = "cxGridDBBandedColumn1", .field = "DESCRICAO_INDICATIVO_COMERC", .caption = "Ind. de Comercialização", .band = 0, .width = 260},
         {.name = "cxGridDBBandedColumn2", .field = "VALOR_RECEITA_BRUTA", .caption = "Valor Comercialização", .band = 0, .width = 150,
          .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"},
         {.name = "cxGridDBBandedColumn3", .field = "VALOR_CONTRIB_SUSPENSA", .caption = "Contrib. Previdenciaria", .band = 1,
          .width = 150, .displayFormat = "#,0.00", .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"},
         {.name = "cxGridDBBandedColumn4", .field = "VALOR_CONTRIB_SUSPENSA_GILRAT", .caption = "Contrib. Previdenciaria GILRAT",
          .band = 1, .width = 190, .displayFormat = "#,0.00", .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"},
         {.name = "cxGridDBBandedColumn5", .field = "VALOR_CONTRIB_SUSPENSA_SENAR", .caption = "Contrib. Previdenciaria SENAR",
          .band = 1, .width = 190, .displayFormat = "#,0.00", .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"}},
        {{QStringLiteral("Tipo de Comercialização")}, {QStringLiteral("Total Suspensões por Processos")}}, tipos);
    grdTipo->setObjectName(QStringLiteral("grdTipo"));
    grdTipo->setFooterVisible(true);
    grdTipo->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linhaGrade->addWidget(grdTipo, 1);
    linhaGrade->addLayout(botoesDaGrade(tipos, {{"btnRemoverComercializacao", "Remover"},
                                                {"btnAdicionarComercializacao", "Adicionar"},
                                                {"btnAlterarComercializacao", "Alterar"}}));
    a->layout()->addWidget(tipos);
    static_cast<QBoxLayout *>(a->layout())->setStretchFactor(tipos, 1);

    const auto liga = [this](const char *nome, void (TF_ApuracaoReinfDetalhesR2050::*m)()) {
        connect(findChild<QAbstractButton *>(QLatin1String(nome)), &QAbstractButton::clicked, this, guarded(this, m));
    };
    liga("btnEmpresa", &TF_ApuracaoReinfDetalhesR2050::btnEmpresaClick);
    liga("btnAdicionarComercializacao", &TF_ApuracaoReinfDetalhesR2050::btnAdicionarComercializacaoClick);
    liga("btnAlterarComercializacao", &TF_ApuracaoReinfDetalhesR2050::btnAlterarComercializacaoClick);
    liga("btnRemoverComercializacao", &TF_ApuracaoReinfDetalhesR2050::btnRemoverComercializacaoClick);
    connect(grdTipo, &grid::BandedGrid::doubleClicked, this, guarded(this, &TF_ApuracaoReinfDetalhesR2050::btnAlterarComercializacaoClick));
    setOnExit(edtEmpresa, [this](QWidget *) { edtEmpresaExit(); });
    FirstTabField = edtEmpresa;
    resize(1080, 500);
}

TF_ApuracaoReinfDetalhesR2050::~TF_ApuracaoReinfDetalhesR2050()
{
    delete grdTipo;
}

void TF_ApuracaoReinfDetalhesR2050::FormShow()
{
    TF_DetailGrid5::FormShow();
    const data::DataSet &ds = m_estabelecimentos.ds();
    findChild<QLineEdit *>(QStringLiteral("edtEmpresa"))
        ->setText(const_cast<data::DataSet &>(ds).field(QStringLiteral("CODIGO_EMPRESA")).asString());
    lerComercializacoes();
}

void TF_ApuracaoReinfDetalhesR2050::lerComercializacoes()
{
    m_comercializacoes.abrir(m_estabelecimentos.ds().field(QStringLiteral("ID_REINF_2050")).asInt64());
}

void TF_ApuracaoReinfDetalhesR2050::btnEmpresaClick()
{
    auto *e = findChild<QLineEdit *>(QStringLiteral("edtEmpresa"));
    const std::optional<QVariant> v = pesquisar(
        this, m_estabelecimentos.ds().database(),
        {QStringLiteral("Empresas"),
         QStringLiteral("SELECT E.CODIGO_EMPRESA, E.RAZAO_SOCIAL FROM PELIX_FIS.EMPRESA E, PELIX_FIS.REINF_APURACAO A,"
                        " PELIX_FIS.EMPRESA M WHERE A.ID_REINF_APURACAO = :A AND M.CODIGO_EMPRESA = A.CODIGO_EMPRESA"
                        " AND SUBSTR(SO_NUMERO(E.CGC), 1, 8) = SUBSTR(SO_NUMERO(M.CGC), 1, 8) ORDER BY E.CODIGO_EMPRESA"),
         {{QStringLiteral("A"), m_estabelecimentos.pai()}},
         {QStringLiteral("Código"), QStringLiteral("Razão Social")}});
    if (!v)
        return;
    e->setText(v->toString());
    edtEmpresaExit();
}

void TF_ApuracaoReinfDetalhesR2050::edtEmpresaExit()
{
    data::DataSet &ds = m_estabelecimentos.ds();
    if (!editando(ds))
        return;
    auto *e = findChild<QLineEdit *>(QStringLiteral("edtEmpresa"));
    const QString t = e->text().trimmed();
    try {
        const QString nome = service::Lancamentos(ds.database()).conferirEstabelecimento(m_estabelecimentos.pai(), t);
        ds.field(QStringLiteral("CODIGO_EMPRESA")).setValue(t.isEmpty() ? QVariant() : QVariant(t.toLongLong()));
        ds.field(QStringLiteral("RAZAO_SOCIAL")).setValue(nome.isEmpty() ? QVariant() : QVariant(nome));
    } catch (const service::ErroValidacao &erro) {
        ds.field(QStringLiteral("RAZAO_SOCIAL")).clear();
        devolverFoco(e);
        recusa(this, erro);
    }
}

void TF_ApuracaoReinfDetalhesR2050::gravaEstabelecimentoNovo()
{
    data::DataSet &ds = m_estabelecimentos.ds();
    if (ds.state() != data::DataSetState::Insert)
        return;
    ExecutaOnExit();
    ds.post();
    ds.edit();
}

void TF_ApuracaoReinfDetalhesR2050::btnAdicionarComercializacaoClick()
{
    gravaEstabelecimentoNovo();
    lerComercializacoes();
    TF_ApuracaoReinfDetalhesR2050Detalhes f(this, m_comercializacoes, FPermiteAlteracao);
    f.NovoRegistro(m_comercializacoes.ds());
    lerComercializacoes();
}

void TF_ApuracaoReinfDetalhesR2050::btnAlterarComercializacaoClick()
{
    if (m_comercializacoes.ds().isEmpty())
        return;
    gravaEstabelecimentoNovo();
    TF_ApuracaoReinfDetalhesR2050Detalhes f(this, m_comercializacoes, FPermiteAlteracao);
    f.AlteraRegistro(m_comercializacoes.ds());
    lerComercializacoes();
}

void TF_ApuracaoReinfDetalhesR2050::btnRemoverComercializacaoClick()
{
    if (m_comercializacoes.ds().isEmpty())
        return;
    m_comercializacoes.ds().remove();
    lerComercializacoes();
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
    m_comercializacoes.setFormulario(this);
    m_processos.setFormulario(this);
    m_processos.setCancelaAoRecusar(true);
    QWidget *a = areaTrabalho();
    m_binder = new framework::Binder(&m_comercializacoes.ds(), this);

    auto *topo = new QFormLayout;
    auto *edtIndicador = campo(a, "edtIndicador", 70);
    auto *linhaIndicador = new QHBoxLayout;
    linhaIndicador->addWidget(edtIndicador);
    linhaIndicador->addWidget(reticencias(a, "btnIndicador"));
    QLineEdit *txtIndicativo = texto(a, "txtIndicativo");
    linhaIndicador->addWidget(txtIndicativo, 1);
    m_binder->bind(txtIndicativo, QStringLiteral("DESCRICAO_INDICATIVO_COMERC"));
    topo->addRow(new QLabel(QStringLiteral("Ind. de Comercialização"), a), linhaIndicador);
    QLineEdit *valor = campo(a, "edtValorComercializacao", 140);
    valor->setAlignment(Qt::AlignRight);
    m_binder->bind(valor, QStringLiteral("VALOR_RECEITA_BRUTA"));
    topo->addRow(new QLabel(QStringLiteral("Valor Comercialização"), a), valor);
    a->layout()->addItem(topo);

    auto *grupo = new QGroupBox(QStringLiteral("Processos Administrativos/Judiciais"), a);
    auto *linhaGrade = new QHBoxLayout(grupo);
    const auto valorSuspenso = [](const char *nome, const char *field, const char *caption) {
        return grid::GridColumn{.name = nome, .field = field, .caption = caption, .band = 1, .width = 190, .readOnly = false,
                                .summary = grid::Summary::Sum, .summaryFormat = "#,0.00"};
    };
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
    grdProcesso->setFooterVisible(true);
    grdProcesso->view()->setEnterMovesToNextCell(true);
    grdProcesso->view()->setTabMovesBetweenCells(true);
    grdProcesso->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    linhaGrade->addWidget(grdProcesso, 1);
    linhaGrade->addLayout(botoesDaGrade(grupo, {{"btnRemoverComercializacao", "Remover"},
                                                {"btnAdicionarComercializacao", "Adicionar"}}));
    a->layout()->addWidget(grupo);
    static_cast<QBoxLayout *>(a->layout())->setStretchFactor(grupo, 1);

    const auto liga = [this](const char *nome, void (TF_ApuracaoReinfDetalhesR2050Detalhes::*m)()) {
        connect(findChild<QAbstractButton *>(QLatin1String(nome)), &QAbstractButton::clicked, this, guarded(this, m));
    };
    liga("btnIndicador", &TF_ApuracaoReinfDetalhesR2050Detalhes::btnIndicadorClick);
    liga("btnAdicionarComercializacao", &TF_ApuracaoReinfDetalhesR2050Detalhes::btnAdicionarComercializacaoClick);
    liga("btnRemoverComercializacao", &TF_ApuracaoReinfDetalhesR2050Detalhes::btnRemoverComercializacaoClick);
    connect(grdProcesso, &grid::BandedGrid::buttonClicked, this, [this](int row, int) {
        runGuarded([&] {
            m_processos.ds().setRecNo(row + 1);
            grdTipoDBBandedTableView1Column1PropertiesButtonClick();
        });
    });
    setOnExit(edtIndicador, [this](QWidget *) { edtIndicadorExit(); });
    FirstTabField = edtIndicador;
    resize(1080, 440);
}

TF_ApuracaoReinfDetalhesR2050Detalhes::~TF_ApuracaoReinfDetalhesR2050Detalhes()
{
    delete grdProcesso;
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::FormShow()
{
    TF_DetailGrid5::FormShow();
    findChild<QLineEdit *>(QStringLiteral("edtIndicador"))
        ->setText(m_comercializacoes.ds().field(QStringLiteral("INDICATIVO_COMERCIALIZACAO")).asString());
    lerProcessos();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::lerProcessos()
{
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
    if (!v)
        return;
    findChild<QLineEdit *>(QStringLiteral("edtIndicador"))->setText(v->toString());
    edtIndicadorExit();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::edtIndicadorExit()
{
    data::DataSet &ds = m_comercializacoes.ds();
    if (!editando(ds))
        return;
    auto *e = findChild<QLineEdit *>(QStringLiteral("edtIndicador"));
    const QString t = e->text().trimmed();
    bool numero = false;
    const qint64 codigo = t.toLongLong(&numero);
    const QVariant descricao =
        numero ? ds.database().scalar(QStringLiteral("SELECT DESCRICAO FROM PELIX_FIS.V_INDICATIVO_COMERCIALIZACAO WHERE CODIGO = :C"),
                                      {{QStringLiteral("C"), codigo}})
               : QVariant();
    ds.field(QStringLiteral("DESCRICAO_INDICATIVO_COMERC")).setValue(descricao);
    if (t.isEmpty()) {
        ds.field(QStringLiteral("INDICATIVO_COMERCIALIZACAO")).clear();
        return;
    }
    if (descricao.isNull()) {
        devolverFoco(e);
        recusa(this, service::ErroValidacao(QStringLiteral("Não foi encontrado o Indicativo de Comercialização informado!"),
                                            QStringLiteral("Tipos de comercialização")));
    }
    ds.field(QStringLiteral("INDICATIVO_COMERCIALIZACAO")).setValue(codigo);
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::btnAdicionarComercializacaoClick()
{
    data::DataSet &c = m_comercializacoes.ds();
    if (c.state() == data::DataSetState::Insert) {
        ExecutaOnExit();
        c.post();
        c.edit();
        lerProcessos();
    }
    postaProcessoPendente();
    m_processos.ds().append();
    grdTipoDBBandedTableView1Column1PropertiesButtonClick();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::grdTipoDBBandedTableView1Column1PropertiesButtonClick()
{
    data::DataSet &p = m_processos.ds();
    if (p.isEmpty() && p.state() != data::DataSetState::Insert)
        return;
    grdProcesso->view()->setFocus();
    const std::optional<QVariant> v = pesquisar(this, p.database(), pesquisaProcessos());
    if (!v) {
        // A cancelled search drops the row's pending insert or edit.
        if (editando(p))
            p.cancel();
        return;
    }
    if (!editando(p))
        p.edit();
    const qint64 chave = data::variantToInt64(*v);
    p.field(QStringLiteral("ID_REINF_PROCESSO_SUSPENSAO")).setValue(chave);
    p.field(QStringLiteral("DESCRICAO_INDICATIVO_SUSPENSAO"))
        .setValue(p.database().scalar(QStringLiteral("SELECT I.DESCRICAO FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO S"
                                                     " JOIN PELIX_FIS.V_REINF_INDICATIVO_SUSPENSAO I ON I.CODIGO = S.CODIGO_INDICATIVO_SUSPENSAO"
                                                     " WHERE S.ID_REINF_PROCESSO_SUSPENSAO = :K"),
                                      {{QStringLiteral("K"), chave}}));
    p.field(QStringLiteral("NUMERO_PROCESSO"))
        .setValue(p.database().scalar(QStringLiteral("SELECT P.NUMERO_PROCESSO FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO S"
                                                     " JOIN PELIX_FIS.REINF_PROCESSO P ON P.ID_REINF_PROCESSO = S.ID_REINF_PROCESSO"
                                                     " WHERE S.ID_REINF_PROCESSO_SUSPENSAO = :K"),
                                      {{QStringLiteral("K"), chave}}));
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::btnRemoverComercializacaoClick()
{
    data::DataSet &p = m_processos.ds();
    if (p.state() == data::DataSetState::Insert) {
        p.cancel();
        return;
    }
    if (p.isEmpty())
        return;
    if (editando(p))
        p.cancel();
    p.remove();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::postaProcessoPendente()
{
    if (editando(m_processos.ds()))
        m_processos.ds().post();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::B_GravaClick()
{
    postaProcessoPendente();
    TF_DetailGrid5::B_GravaClick();
}

void TF_ApuracaoReinfDetalhesR2050Detalhes::B_SairClick()
{
    postaProcessoPendente();
    TF_DetailGrid5::B_SairClick();
}

} // namespace reinf::forms
