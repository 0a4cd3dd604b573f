// The R-2050 and R-2060 editors' common half.
#include "reinf/forms/EditorEstabelecimento.h"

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

namespace editor {

bool editando(data::DataSet &ds)
{
    return ds.state() == data::DataSetState::Edit || ds.state() == data::DataSetState::Insert;
}

// A read-only display box with no focus, so tabbing skips it.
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

QFormLayout *camposDoTopo()
{
    auto *f = new QFormLayout;
    f->setHorizontalSpacing(8);
    f->setVerticalSpacing(4);
    return f;
}

QLabel *rotulo(QWidget *pai, const char *nome, const char *texto)
{
    auto *l = new QLabel(QString::fromUtf8(texto), pai);
    l->setObjectName(QLatin1String(nome));
    return l;
}

// The ellipsis button takes no focus, so Tab goes from field to field past it.
QToolButton *reticencias(QWidget *pai, const char *nome)
{
    auto *b = new QToolButton(pai);
    b->setObjectName(QLatin1String(nome));
    b->setText(QStringLiteral("…"));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Buttons are found later by their object names (montaFilhos connects them through findChild). The
// final stretch keeps them packed at the top.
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

// Enter and Tab walk cell to cell for in-place typing, and extended selection allows several rows.
void gradeEditavel(grid::BandedGrid *g)
{
    g->setFooterVisible(true);
    g->view()->setEnterMovesToNextCell(true);
    g->view()->setTabMovesBetweenCells(true);
    g->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// Acts only on a parent row not yet saved. The exit checks run first so the typed fields are
// checked and stored, then the post gives the parent its key for child rows. Reopening edit keeps
// the form editing the same row. Answers true only when it posted.
bool gravaPaiNovo(framework::TF_DetailGrid5 &form, data::DataSet &pai)
{
    if (pai.state() != data::DataSetState::Insert)
        return false;
    form.ExecutaOnExit();
    pai.post();
    pai.edit();
    return true;
}

void postaPendente(data::DataSet &ds)
{
    if (editando(ds))
        ds.post();
}

// A new unsaved row is just dropped. On an empty set there is nothing to remove. An edit in
// progress is cancelled first so the remove acts on the stored row.
void removeAgora(data::DataSet &ds)
{
    if (ds.state() == data::DataSetState::Insert) {
        ds.cancel();
        return;
    }
    if (ds.isEmpty())
        return;
    if (editando(ds))
        ds.cancel();
    ds.remove();
}

void escolheProcesso(QWidget *form, grid::BandedGrid *grade, data::DataSet &p)
{
    // Nothing to attach a process to: no row and none being inserted.
    if (p.isEmpty() && p.state() != data::DataSetState::Insert)
        return;
    grade->view()->setFocus();
    const std::optional<QVariant> v = pesquisar(
        form, p.database(),
        {QStringLiteral("Processos"),
         QStringLiteral("SELECT S.ID_REINF_PROCESSO_SUSPENSAO, P.NUMERO_PROCESSO, I.DESCRICAO,"
                        " CASE P.CODIGO_TIPO_PROCESSO WHEN 1 THEN 'Administrativo' WHEN 2 THEN 'Judicial' END TIPO,"
                        " P.INICIO_VALIDADE, P.FIM_VALIDADE FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO S"
                        " JOIN PELIX_FIS.REINF_PROCESSO P ON P.ID_REINF_PROCESSO = S.ID_REINF_PROCESSO"
                        " JOIN PELIX_FIS.V_REINF_INDICATIVO_SUSPENSAO I ON I.CODIGO = S.CODIGO_INDICATIVO_SUSPENSAO"
                        " ORDER BY P.NUMERO_PROCESSO, S.ID_REINF_PROCESSO_SUSPENSAO"),
         {},
         {QStringLiteral("ID"), QStringLiteral("Numero Processo"), QStringLiteral("Indicativo Suspensão"),
          QStringLiteral("Tipo Processo"), QStringLiteral("Inicio Validade"), QStringLiteral("Fim Validade")}});
    // The lookup gave no choice. A row being edited is cancelled, so a new row without a process
    // is not left pending.
    if (!v) {
        if (editando(p))
            p.cancel();
        return;
    }
    if (!editando(p))
        p.edit();
    // The chosen key is stored, then the indicative's description and the process number are each
    // read by that key to fill the display fields.
    const qint64 chave = data::variantToInt64(*v);
    const QVariantMap k{{QStringLiteral("K"), chave}};
    p.field(QStringLiteral("ID_REINF_PROCESSO_SUSPENSAO")).setValue(chave);
    p.field(QStringLiteral("DESCRICAO_INDICATIVO_SUSPENSAO"))
        .setValue(p.database().scalar(QStringLiteral("SELECT I.DESCRICAO FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO S"
                                                     " JOIN PELIX_FIS.V_REINF_INDICATIVO_SUSPENSAO I ON I.CODIGO = S.CODIGO_INDICATIVO_SUSPENSAO"
                                                     " WHERE S.ID_REINF_PROCESSO_SUSPENSAO = :K"),
                                      k));
    p.field(QStringLiteral("NUMERO_PROCESSO"))
        .setValue(p.database().scalar(QStringLiteral("SELECT P.NUMERO_PROCESSO FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO S"
                                                     " JOIN PELIX_FIS.REINF_PROCESSO P ON P.ID_REINF_PROCESSO = S.ID_REINF_PROCESSO"
                                                     " WHERE S.ID_REINF_PROCESSO_SUSPENSAO = :K"),
                                      k));
}

// Shows the warning and stops the current action silently.
void recusa(QWidget *form, const QString &mensagem, const QString &titulo)
{
    ui::interacao().aviso(form, mensagem, titulo);
    throw SilentAbort();
}

} // namespace editor

using namespace editor;

// The child rows share the establishments' database. Both data sets report refusals on this form,
// and the binder ties the widgets to the establishment row.
EditorEstabelecimento::EditorEstabelecimento(QWidget *pOwner, ConjuntoLancamentos &estabelecimentos,
                                             service::Grade filhos, bool permiteAlterar)
    : TF_DetailGrid5(pOwner), m_estabelecimentos(estabelecimentos),
      m_filhos(estabelecimentos.ds().database(), filhos, permiteAlterar)
{
    m_estabelecimentos.setFormulario(this);
    m_filhos.setFormulario(this);
    m_binder = new framework::Binder(&m_estabelecimentos.ds(), this);
}

EditorEstabelecimento::~EditorEstabelecimento()
{
    delete grdTipo;
}

void EditorEstabelecimento::montaEmpresa(QFormLayout *topo)
{
    // The code box is not bound. FormShow copies CODIGO_EMPRESA into it, and edtEmpresaExit writes
    // a checked code back; only the company name is bound.
    QWidget *a = areaTrabalho();
    auto *edtEmpresa = campo(a, "edtEmpresa", 90);
    auto *linha = new QHBoxLayout;
    linha->setSpacing(4);
    linha->addWidget(edtEmpresa);
    linha->addWidget(reticencias(a, "btnEmpresa"));
    QLineEdit *txtEmpresa = texto(a, "txtEmpresa");
    linha->addWidget(txtEmpresa, 1);
    m_binder->bind(txtEmpresa, QStringLiteral("RAZAO_SOCIAL"));
    topo->addRow(rotulo(a, "lblEmpresa", "Empresa"), linha);
    connect(findChild<QAbstractButton *>(QStringLiteral("btnEmpresa")), &QAbstractButton::clicked, this,
            guarded(this, &EditorEstabelecimento::btnEmpresaClick));
    setOnExit(edtEmpresa, [this](QWidget *) { edtEmpresaExit(); });
    FirstTabField = edtEmpresa;
}

// The button names come from the caller, so each editor keeps its own object names while sharing
// this layout.
void EditorEstabelecimento::montaFilhos(const QString &titulo, grid::BandedGrid *grade, const char *remover,
                                        const char *adicionar, const char *alterar)
{
    QWidget *a = areaTrabalho();
    auto *grupo = new QGroupBox(titulo, a);
    grupo->setObjectName(QStringLiteral("grpTipo"));
    auto *linha = new QHBoxLayout(grupo);
    grdTipo = grade;
    grdTipo->setParent(grupo);
    grdTipo->setObjectName(QStringLiteral("grdTipo"));
    grdTipo->setFooterVisible(true);
    // Rows are never edited in the grid itself, only through the child editor opened by Add,
    // Change or a double click.
    grdTipo->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    linha->addWidget(grdTipo, 1);
    linha->addLayout(botoesDaGrade(grupo, {{remover, "Remover"}, {adicionar, "Adicionar"}, {alterar, "Alterar"}}));
    a->layout()->addWidget(grupo);
    // Assumes the work area's layout is a box layout. Stretch factor 1 gives the group the spare
    // height.
    static_cast<QBoxLayout *>(a->layout())->setStretchFactor(grupo, 1);

    // Connects a button found by name to a member, run through the error guard so a refusal inside
    // it does not escape the slot.
    const auto liga = [this](const char *nome, auto metodo) {
        connect(findChild<QAbstractButton *>(QLatin1String(nome)), &QAbstractButton::clicked, this,
                [this, metodo] { runGuarded([&] { (this->*metodo)(); }); });
    };
    liga(adicionar, &EditorEstabelecimento::adicionaFilho);
    liga(alterar, &EditorEstabelecimento::alteraFilho);
    liga(remover, &EditorEstabelecimento::removeFilho);
    connect(grdTipo, &grid::BandedGrid::doubleClicked, this, [this] { runGuarded([&] { alteraFilho(); }); });
}

// The base show runs first. Then the code box gets the row's company and the children of the
// current establishment are read.
void EditorEstabelecimento::FormShow()
{
    TF_DetailGrid5::FormShow();
    findChild<QLineEdit *>(QStringLiteral("edtEmpresa"))
        ->setText(m_estabelecimentos.ds().field(QStringLiteral("CODIGO_EMPRESA")).asString());
    lerFilhos();
}

void EditorEstabelecimento::lerFilhos()
{
    // The children's parent is the establishment's key, read from the field the service names for
    // that grid. A new unsaved row has no key yet.
    m_filhos.abrir(m_estabelecimentos.ds().field(service::Lancamentos::chave(m_estabelecimentos.grade())).asInt64());
}

void EditorEstabelecimento::btnEmpresaClick()
{
    // Offers only the companies whose CGC, through SO_NUMERO, shares its first eight characters
    // with the assessment's own company.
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
    findChild<QLineEdit *>(QStringLiteral("edtEmpresa"))->setText(v->toString());
    // A picked code goes through the same check as one typed in the box.
    edtEmpresaExit();
}

void EditorEstabelecimento::edtEmpresaExit()
{
    data::DataSet &ds = m_estabelecimentos.ds();
    // Outside an edit the box's text is not written to the row.
    if (!editando(ds))
        return;
    auto *e = findChild<QLineEdit *>(QStringLiteral("edtEmpresa"));
    const QString t = e->text().trimmed();
    try {
        const QString nome = service::Lancamentos(ds.database()).conferirEstabelecimento(m_estabelecimentos.pai(), t);
        // The trimmed text becomes the code. For example, " 12 " stores 12, and an empty box
        // stores null, as an empty name does.
        ds.field(QStringLiteral("CODIGO_EMPRESA")).setValue(t.isEmpty() ? QVariant() : QVariant(t.toLongLong()));
        ds.field(QStringLiteral("RAZAO_SOCIAL")).setValue(nome.isEmpty() ? QVariant() : QVariant(nome));
    } catch (const service::ErroValidacao &erro) {
        // On a refusal the stale name is cleared. Focus returns to the box after the focus change
        // ends, and the exit is aborted.
        ds.field(QStringLiteral("RAZAO_SOCIAL")).clear();
        devolverFoco(e);
        recusa(this, erro.message(), erro.titulo());
    }
}

void EditorEstabelecimento::gravaEstabelecimentoNovo()
{
    // Children need the establishment's key, so a new establishment is saved first and its
    // children are read again under the new key.
    if (gravaPaiNovo(*this, m_estabelecimentos.ds()))
        lerFilhos();
}

void EditorEstabelecimento::adicionaFilho()
{
    gravaEstabelecimentoNovo();
    // The child editor comes from criaEditorFilho. It is freed before the grid is re-read, so the
    // list shows what it wrote.
    std::unique_ptr<framework::TF_DetailGrid5> f = criaEditorFilho();
    f->NovoRegistro(m_filhos.ds());
    f.reset();
    lerFilhos();
}

void EditorEstabelecimento::alteraFilho()
{
    // With no child row there is nothing to change, and a new establishment is not saved either.
    if (m_filhos.ds().isEmpty())
        return;
    gravaEstabelecimentoNovo();
    std::unique_ptr<framework::TF_DetailGrid5> f = criaEditorFilho();
    f->AlteraRegistro(m_filhos.ds());
    f.reset();
    lerFilhos();
}

} // namespace reinf::forms
