// The detail form: frame, header, contributor data and the assessment tabs.
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"

#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/data/Query.h"
#include "platform/grid/BandedGrid.h"
#include "platform/ui/Interacao.h"
#include "reinf/forms/Aparencia.h"
#include "reinf/forms/Editores.h"
#include "reinf/service/Cadastro.h"
#include "reinf/service/Validacao.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace reinf::forms {

using engine::EnumTipoEvento;
using service::SituacaoApuracao;
using service::TipoApuracao;

namespace {

// Name of the dynamic property that ties a widget to a column of MainTable: leRegistro reads it to
// fill each widget, and the edit handlers read it to know which field escreve must change.
const char *const kCampo = "campo";

// The contributor tab's lists with fixed codes: code, text, and whether the text shows the code.
struct Opcao {
    // The code is stored as the combo item's data and is what reaches the field; the text is only
    // shown.
    int codigo;
    const char *texto;
};
// A combo on the contributor tab: the member pointer says which combo of the form to build and
// fill, and mostraCodigo chooses between showing "code - text" and the bare text.
struct ListaFixa {
    QComboBox *TF_ApuracaoReinfDetalhes::*combo;
    const char *nome, *rotulo, *campo;
    std::vector<Opcao> opcoes;
    bool mostraCodigo = true;
};

// Built once on the first call and shared by montaContribuinte, FormShow and HabilitaContribuinte,
// so the combos keep this order everywhere. Ambiente is the only list that shows its text without
// the code.
const std::vector<ListaFixa> &listasFixas()
{
    using F = TF_ApuracaoReinfDetalhes;
    static const std::vector<ListaFixa> l = {
        {&F::cmbAmbiente, "cmbAmbiente", "Ambiente", "AMBIENTE", {{0, "Produção"}, {1, "Homologação"}}, false},
        {&F::cmbDesoneraFolha, "cmbDesoneraFolha", "Desoneração da Folha pela CPRB", "INDICATIVO_DESONERACAO_FOLHA",
         {{0, "Não aplicável"}, {1, "Empresa enquadrada nos termos da Lei 12.546/2011 e alterações"}}},
        {&F::cmbAcordoMulta, "cmbAcordoMulta", "Acordo Intern. Isenção Multa", "POSSUI_ACORDO_ISENCAO_MULTA",
         {{0, "Sem acordo"}, {1, "Com acordo"}}},
        {&F::cmbObrigaECD, "cmbObrigaECD", "Obrigatoriedade ECD", "INDICATIVO_ESCRITURACAO_ECD",
         {{0, "Empresa Não obrigada à ECD"}, {1, "Empresa obrigada à ECD"}}},
        {&F::cmbSituacaoPJ, "cmbSituacaoPJ", "Situação PJ", "SITUACAO_PESSOA_JURIDICA",
         {{0, "Situação Normal"}, {1, "Extinção"}, {2, "Fusão"}, {3, "Cisão"}, {4, "Incorporação"}}},
    };
    return l;
}

// The contact edits: widget, name, caption, field, input mask (digits only reach the field).
struct Contato {
    QLineEdit *TF_ApuracaoReinfDetalhes::*edit;
    const char *nome, *rotulo, *campo, *mascara;
};
// Masked entries send only their digits to the field; entries without a mask send their text
// trimmed.
const Contato kContatos[] = {
    {&TF_ApuracaoReinfDetalhes::edtContatoNome, "edtContatoNome", "Contato", "CONTATO_NOME", nullptr},
    {&TF_ApuracaoReinfDetalhes::edtContatoCpf, "edtContatoCpf", "CPF", "CONTATO_CPF", "000.000.000-00;_"},
    {&TF_ApuracaoReinfDetalhes::edtContatoTelFixo, "edtContatoTelFixo", "Telefone Fixo", "CONTATO_TEL_FIXO",
     "(00)0000-0000;_"},
    {&TF_ApuracaoReinfDetalhes::edtContatoTelCelular, "edtContatoTelCelular", "Telefone Celular",
     "CONTATO_TEL_CELULAR", "(00)00000-0000;_"},
    {&TF_ApuracaoReinfDetalhes::edtContatoEmail, "edtContatoEmail", "E-mail", "CONTATO_EMAIL", nullptr},
};

// With a null campo the edit gets no field property, so leRegistro never fills it.
QLineEdit *somenteLeitura(const char *nome, const char *campo, QWidget *pai)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(QLatin1String(nome));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    if (campo)
        e->setProperty(kCampo, QLatin1String(campo));
    return e;
}

// Every action button gets the same minimum width so the rows of buttons line up.
QPushButton *botaoAcao(const char *nome, const char *legenda, QWidget *pai)
{
    auto *b = new QPushButton(QString::fromUtf8(legenda), pai);
    b->setObjectName(QLatin1String(nome));
    b->setMinimumWidth(110);
    return b;
}

// The caption is bold and 15% larger than the default font.
QLabel *titulo(const QString &texto, QWidget *pai)
{
    auto *l = new QLabel(texto, pai);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    l->setFont(f);
    return l;
}

QDateEdit *editData(const char *nome, const char *campo, QWidget *pai)
{
    auto *d = new QDateEdit(pai);
    d->setObjectName(QLatin1String(nome));
    d->setProperty(kCampo, QLatin1String(campo));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // The minimum stands for an empty date.
    d->setMinimumDate(QDate(1900, 1, 1));
    // When the date equals the minimum, the edit shows a blank instead of the minimum date.
    d->setSpecialValueText(QStringLiteral(" "));
    return d;
}

} // namespace

// The header is built before the tab widget so that it sits above the tabs in the body's vertical
// layout; the tabs are then added in the order contributor, assessment, closing.
TF_ApuracaoReinfDetalhes::TF_ApuracaoReinfDetalhes(QWidget *owner) : TF_DetailGrid5(owner)
{
    setObjectName(QStringLiteral("F_ApuracaoReinfDetalhes"));
    setWindowTitle(QStringLiteral("Apuração Reinf Detalhes"));
    resize(1100, 640);
    auto *corpo = new QWidget(areaTrabalho());
    corpo->setObjectName(QStringLiteral("pnlCorpo"));
    auto *v = new QVBoxLayout(corpo);
    v->setContentsMargins(6, 6, 6, 6);
    areaTrabalho()->layout()->addWidget(corpo);
    montaCabecalho(corpo);
    pgctrlPrincipal = new QTabWidget(corpo);
    pgctrlPrincipal->setObjectName(QStringLiteral("pgctrlPrincipal"));
    v->addWidget(pgctrlPrincipal, 1);
    montaContribuinte();
    montaApuracao();
    montaFechamento();
    // Clicks on the tab bar are handled here instead of by currentChanged, so only a user click
    // runs pgctrlPrincipalChange. A click outside any tab (-1) or on the tab already shown does
    // nothing, and the tab is switched first so the handler sees the new one.
    connect(pgctrlPrincipal, &QTabWidget::tabBarClicked, this, [this](int i) {
        if (i < 0 || i == pgctrlPrincipal->currentIndex())
            return;
        pgctrlPrincipal->setCurrentIndex(i);
        runGuarded([this] { pgctrlPrincipalChange(); });
    });
    // The hidden "&Consultar" of the toolbar: the closing consult of whichever closing is processing.
    btnConsultar = new QToolButton(ToolBar1);
    btnConsultar->setObjectName(QStringLiteral("btnConsultar"));
    btnConsultar->setText(QStringLiteral("&Consultar"));
    btnConsultar->setToolTip(QStringLiteral("A consulta só pode ser realizada na situação Em Processamento"));
    btnConsultar->setVisible(false);
    connect(btnConsultar, &QToolButton::clicked, this, [this] {
        runGuarded([this] {
            // Both closing events are consulted on each click, R-2099 first and then R-4099.
            for (EnumTipoEvento t : {engine::teR2099, engine::teR4099})
                ConsultaFechamento(t);
        });
    });
}

// Removes the listener that FormShow put on MainTable, but only if a listener was registered and
// MainTable is still set.
TF_ApuracaoReinfDetalhes::~TF_ApuracaoReinfDetalhes()
{
    if (m_ouvinte && MainTable)
        MainTable->removeListener(m_ouvinte);
}

void TF_ApuracaoReinfDetalhes::liga(QPushButton *botao, std::function<void()> handler)
{
    // Each button is kept with its handler, keyed by the button.
    m_botoes.insert(botao, BotaoAcao(botao, std::move(handler)));
}

void TF_ApuracaoReinfDetalhes::montaCabecalho(QWidget *pai)
{
    // Captions go in the grid's first row and their widgets in the second; the stretch on the name
    // column and on the empty column after Situação gives most of the spare width to the company
    // name.
    auto *cab = new QFrame(pai);
    cab->setObjectName(QStringLiteral("pnlCabecalho"));
    cab->setFrameShape(QFrame::StyledPanel);
    auto *g = new QGridLayout(cab);
    g->addWidget(new QLabel(QStringLiteral("Empresa Contribuinte"), cab), 0, 0);
    edtEmpresa = somenteLeitura("edtEmpresa", "RAZAO_SOCIAL", cab);
    edtEmpresa->setMinimumWidth(360);
    g->addWidget(edtEmpresa, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Competência"), cab), 0, 1);
    // Has no field property, so leRegistro fills it separately with the formatted period, and the
    // typed text is only read on exit by edtCompetenciaExit.
    edtCompetencia = new QLineEdit(cab);
    edtCompetencia->setObjectName(QStringLiteral("edtCompetencia"));
    edtCompetencia->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
    edtCompetencia->setMinimumWidth(150);
    g->addWidget(edtCompetencia, 1, 1);
    setOnExit(edtCompetencia, [this](QWidget *) { edtCompetenciaExit(); });
    g->addWidget(new QLabel(QStringLiteral("Versão"), cab), 0, 2);
    edtVersao = somenteLeitura("edtVersao", "VERSAO", cab);
    g->addWidget(edtVersao, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Situação"), cab), 0, 3);
    lblSituacao = new QLabel(cab);
    lblSituacao->setObjectName(QStringLiteral("lblSituacao"));
    // The label shows the description column, while the colour and the editing rules use the
    // SITUACAO code.
    lblSituacao->setProperty(kCampo, QStringLiteral("SITUACAO_DESC"));
    QFont f = lblSituacao->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    lblSituacao->setFont(f);
    lblSituacao->setMinimumWidth(180);
    g->addWidget(lblSituacao, 1, 3);
    g->setColumnStretch(0, 3);
    g->setColumnStretch(4, 1);
    // The cast relies on pai having a QVBoxLayout, which the constructor gives the body before it
    // calls this method.
    static_cast<QVBoxLayout *>(pai->layout())->addWidget(cab);
    // The period is where focus first lands.
    FirstTabField = edtCompetencia;
}

void TF_ApuracaoReinfDetalhes::montaContribuinte()
{
    tbParametros = new QWidget(pgctrlPrincipal);
    tbParametros->setObjectName(QStringLiteral("tbParametros"));
    pgctrlPrincipal->addTab(tbParametros, QStringLiteral("Dados do Contribuinte"));
    auto *v = new QVBoxLayout(tbParametros);

    auto *topo = new QWidget(tbParametros);
    topo->setObjectName(QStringLiteral("pnlContribuinte"));
    auto *form = new QFormLayout(topo);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // activated fires only on a user choice, not on the setCurrentIndex calls in leRegistro, so
    // filling the form never writes back. The item's data, which is the numeric code or the
    // classification code, is what reaches the field.
    const auto combo = [&](QComboBox *&c, const char *nome, const char *rotulo, const char *campo) {
        c = new QComboBox(topo);
        c->setObjectName(QLatin1String(nome));
        c->setProperty(kCampo, QLatin1String(campo));
        c->setMinimumWidth(420);
        connect(c, &QComboBox::activated, this, [this, c, campo](int i) {
            runGuarded([&] { escreve(QLatin1String(campo), c->itemData(i)); });
        });
        form->addRow(QString::fromUtf8(rotulo), c);
    };
    // Classificação Tributária has no fixed list; it is slotted right after Ambiente so the form
    // reads Ambiente, Classificação, then the remaining fixed lists.
    for (const ListaFixa &l : listasFixas()) {
        combo(this->*l.combo, l.nome, l.rotulo, l.campo);
        if (l.combo == &TF_ApuracaoReinfDetalhes::cmbAmbiente)
            combo(cmbClassificacao, "cmbClassificacao", "Classificação Tributária", "CLASSIFICACAO_TRIBUTARIA");
    }
    // A second connection on the same combo also stores the chosen text in AMBIENTE_DESC; it runs
    // after the one made by the combo helper, so AMBIENTE is written first.
    connect(cmbAmbiente, &QComboBox::activated, this,
            [this](int i) { runGuarded([&] { escreve(QStringLiteral("AMBIENTE_DESC"), cmbAmbiente->itemText(i)); }); });
    v->addWidget(topo);

    auto *meio = new QHBoxLayout;
    auto *validade = new QGroupBox(QStringLiteral("Validade dos Dados do Contribuinte"), tbParametros);
    validade->setObjectName(QStringLiteral("grpValidade"));
    auto *fv = new QFormLayout(validade);
    edtValidadeInicial = editData("edtValidadeInicial", "VALIDADE_INICIAL_CONTRIBUINTE", validade);
    edtValidadeFinal = editData("edtValidadeFinal", "VALIDADE_FINAL_CONTRIBUINTE", validade);
    fv->addRow(QStringLiteral("Início"), edtValidadeInicial);
    fv->addRow(QStringLiteral("Fim"), edtValidadeFinal);
    for (QDateEdit *d : {edtValidadeInicial, edtValidadeFinal})
        connect(d, &QDateEdit::dateChanged, this, [this, d](const QDate &data) {
            runGuarded([&] {
                escreve(d->property(kCampo).toString(), data == d->minimumDate() ? QVariant() : QVariant(data));
            });
        });
    meio->addWidget(validade);

    auto *contato = new QGroupBox(QStringLiteral("Contato"), tbParametros);
    contato->setObjectName(QStringLiteral("grpContato"));
    auto *fc = new QFormLayout(contato);
    for (const Contato &c : kContatos) {
        auto *e = new QLineEdit(contato);
        e->setObjectName(QLatin1String(c.nome));
        e->setProperty(kCampo, QLatin1String(c.campo));
        if (c.mascara)
            e->setInputMask(QLatin1String(c.mascara));
        this->*c.edit = e;
        const bool digitos = c.mascara != nullptr;
        connect(e, &QLineEdit::textEdited, this, [this, e, campo = c.campo, digitos](const QString &texto) {
            runGuarded([&] {
                // A masked edit's text carries the mask's punctuation and the "_" placeholders,
                // and stripping every non-digit removes both: a filled landline "(11)2345-6789"
                // becomes "1123456789". An edit left empty, or holding only placeholders, yields
                // an empty string, which is stored as null.
                QString t = digitos ? QString(texto).remove(QRegularExpression(QStringLiteral("\\D"))) : texto.trimmed();
                escreve(QLatin1String(campo), t.isEmpty() ? QVariant() : QVariant(t));
            });
            Q_UNUSED(e);
        });
        fc->addRow(QString::fromUtf8(c.rotulo), e);
    }
    edtContatoNome->setMinimumWidth(300);
    meio->addWidget(contato, 1);

    auto *alteracao = new QGroupBox(QStringLiteral("Ultima Alteração"), tbParametros);
    alteracao->setObjectName(QStringLiteral("grpUltimaAlteracao"));
    auto *fa = new QFormLayout(alteracao);
    edtUsuarioAlteracao = somenteLeitura("edtUsuarioAlteracao", "USUARIO_ALTERACAO", alteracao);
    edtDataAlteracao = somenteLeitura("edtDataAlteracao", "DATA_ALTERACAO", alteracao);
    fa->addRow(QStringLiteral("Usuário:"), edtUsuarioAlteracao);
    fa->addRow(QStringLiteral("Data:"), edtDataAlteracao);
    btnAlterarContribuinte = botaoAcao("btnAlterarContribuinte", "Alterar dados na Receita", alteracao);
    btnAlterarContribuinte->setToolTip(QStringLiteral(
        "Alterações nos dados do contribuinte deverão ser salvas para que sejam transmistidas posteriormente"));
    fa->addRow(btnAlterarContribuinte);
    liga(btnAlterarContribuinte, [this] { btnAlterarContribuinteClick(); });
    meio->addWidget(alteracao);
    v->addLayout(meio);
    v->addStretch();
}

// A placeholder tab with a disabled Apurar button for an event with no assessment here; the caller
// gives the tab its object name and adds it.
QWidget *TF_ApuracaoReinfDetalhes::abaIndisponivel(const QString &texto)
{
    auto *w = new QWidget(pgctrlEventos);
    auto *v = new QVBoxLayout(w);
    v->addWidget(titulo(texto, w));
    v->addWidget(new QLabel(QStringLiteral("Indisponível no momento"), w));
    auto *b = botaoAcao("btnApurarIndisponivel", "Apurar", w);
    b->setEnabled(false);
    v->addWidget(b, 0, Qt::AlignLeft);
    v->addStretch();
    return w;
}

void TF_ApuracaoReinfDetalhes::montaApuracao()
{
    tbApuracao = new QWidget(pgctrlPrincipal);
    tbApuracao->setObjectName(QStringLiteral("tbApuracao"));
    pgctrlPrincipal->addTab(tbApuracao, QStringLiteral("Apuração"));
    auto *v = new QVBoxLayout(tbApuracao);

    pnlApurar = new QWidget(tbApuracao);
    pnlApurar->setObjectName(QStringLiteral("pnlApurar"));
    auto *h = new QHBoxLayout(pnlApurar);
    h->setContentsMargins(0, 0, 0, 0);
    btnApurar = botaoAcao("btnApurar", "Apurar", pnlApurar);
    // The main button assesses every event type at once.
    liga(btnApurar, [this] { btnApurarClick(TipoApuracao::Todos); });
    h->addWidget(btnApurar);
    h->addSpacing(16);
    h->addWidget(new QLabel(QStringLiteral("Ultima Apuração:"), pnlApurar));
    h->addWidget(somenteLeitura("edtDataApuracao", "DATA_APURACAO", pnlApurar));
    h->addWidget(somenteLeitura("edtUsuarioApuracao", "USUARIO_APURACAO", pnlApurar));
    h->addStretch();
    v->addWidget(pnlApurar);

    pgctrlEventos = new QTabWidget(tbApuracao);
    pgctrlEventos->setObjectName(QStringLiteral("pgctrlEventos"));
    v->addWidget(pgctrlEventos, 1);

    // A tab with its title and its buttons (name, caption, handler).
    struct Botao {
        // The member pointer lets one table both create a button and store it in the form's member
        // of the same name.
        QPushButton *TF_ApuracaoReinfDetalhes::*membro;
        const char *nome, *legenda;
        std::function<void()> handler;
    };
    // Creates the tab page, hands it back through w, builds each button in the given order, stores
    // it in its member and registers its handler with liga, then adds the page to dono.
    const auto aba = [this](QWidget *&w, const char *nome, const QString &rotulo, const QString &tit,
                            const std::vector<Botao> &botoes, QTabWidget *dono) {
        w = new QWidget(dono);
        w->setObjectName(QLatin1String(nome));
        auto *lv = new QVBoxLayout(w);
        lv->addWidget(titulo(tit, w));
        auto *lh = new QHBoxLayout;
        for (const Botao &b : botoes) {
            QPushButton *p = botaoAcao(b.nome, b.legenda, w);
            this->*b.membro = p;
            liga(p, b.handler);
            lh->addWidget(p);
        }
        lh->addStretch();
        lv->addLayout(lh);
        lv->addStretch();
        dono->addTab(w, rotulo);
    };
    using F = TF_ApuracaoReinfDetalhes;
    aba(tbServicosTomados, "tbServicosTomados", QStringLiteral("Serviços Tomados"),
        QStringLiteral("R-2010 - Retenção Contribuição Previdenciária - Serviços Tomados"),
        {{&F::btnApurarServicosTomados, "btnApurarServicosTomados", "Apurar", [this] { btnApurarServicosTomadosClick(); }}},
        pgctrlEventos);
    // These three events get placeholder tabs, added between Serviços Tomados and Produção Rural.
    const struct {
        const char *nome, *rotulo;
    } kIndisponiveis[] = {
        {"tbServicosPrestados", "Serviços Prestados"},
        {"tbRecebidoAssociacaoDesportiva", "Recebido Associação Desportiva"},
        {"tbRepassadoAssociacaoDesportiva", "Repassado Associação Desportiva"},
    };
    for (const auto &i : kIndisponiveis) {
        QWidget *w = abaIndisponivel(QString::fromUtf8(i.rotulo));
        w->setObjectName(QLatin1String(i.nome));
        pgctrlEventos->addTab(w, QString::fromUtf8(i.rotulo));
    }
    aba(tbProducaoRural, "tbProducaoRural", QStringLiteral("Produção Produtor Rural PJ / Agroindustria"),
        QStringLiteral("R-2050 - Comercialização da Produção por Produtor Rural PJ/Agroindústria"),
        {{&F::btnExcluir2050Receita, "btnExcluir2050Receita", "Retificar Evento",
          [this] { btnRetificarClick(service::Grade::R2050); }},
         {&F::btnAdicionar2050, "btnAdicionar2050", "Adicionar", [this] { btnAdicionarClick(service::Grade::R2050); }},
         {&F::btnAlterar2050, "btnAlterar2050", "Alterar", [this] { btnAlterarClick(service::Grade::R2050); }},
         {&F::btnRemover2050, "btnRemover2050", "Remover", [this] { btnRemoverClick(service::Grade::R2050); }}},
        pgctrlEventos);
    aba(tbAquisicaoProducaoRural, "tbAquisicaoProducaoRural", QStringLiteral("Aquisição Produção Rural"),
        QStringLiteral("R-2055 - Aquisição Produção Rural"),
        {{&F::btnApurarR2055, "btnApurarR2055", "Apurar", [this] { btnApurarR2055Click(); }},
         {&F::btnLimparProducaoRural, "btnLimparProducaoRural", "Excluir", [this] { btnLimparProducaoRuralClick(); }}},
        pgctrlEventos);
    aba(tbCPRB, "tbCPRB", QStringLiteral("CPRB"),
        QStringLiteral("R-2060 - Contribuição Previdenciária sobre a Receita Bruta - CPRB"),
        {{&F::btnExcluir2060Receita, "btnExcluir2060Receita", "Retificar Evento",
          [this] { btnRetificarClick(service::Grade::R2060); }},
         {&F::btnAdicionar2060, "btnAdicionar2060", "Adicionar", [this] { btnAdicionarClick(service::Grade::R2060); }},
         {&F::btnAlterar2060, "btnAlterar2060", "Alterar", [this] { btnAlterarClick(service::Grade::R2060); }},
         {&F::btnRemover2060, "btnRemover2060", "Remover", [this] { btnRemoverClick(service::Grade::R2060); }}},
        pgctrlEventos);
    QWidget *espetaculos = abaIndisponivel(QStringLiteral("Espetáculos Desportivos"));
    espetaculos->setObjectName(QStringLiteral("tbEspetaculosDesportivos"));
    pgctrlEventos->addTab(espetaculos, QStringLiteral("Espetáculos Desportivos"));

    tbDIRF = new QWidget(pgctrlEventos);
    tbDIRF->setObjectName(QStringLiteral("tbDIRF"));
    auto *dv = new QVBoxLayout(tbDIRF);
    auto *resp = new QHBoxLayout;
    resp->addWidget(new QLabel(QStringLiteral("Responsável"), tbDIRF));
    Edt_CodigoResponsavel = new QLineEdit(tbDIRF);
    Edt_CodigoResponsavel->setObjectName(QStringLiteral("Edt_CodigoResponsavel"));
    Edt_CodigoResponsavel->setProperty(kCampo, QStringLiteral("CODIGO_ENTIDADE"));
    // Only whole numbers from 0 to 999999999 can be typed into the code.
    Edt_CodigoResponsavel->setValidator(new QIntValidator(0, 999999999, Edt_CodigoResponsavel));
    Edt_CodigoResponsavel->setMaximumWidth(90);
    // The code typed is handled on leaving the edit, by Edt_CodigoResponsavelExit.
    setOnExit(Edt_CodigoResponsavel, [this](QWidget *) { Edt_CodigoResponsavelExit(); });
    resp->addWidget(Edt_CodigoResponsavel);
    b_entidade = new QToolButton(tbDIRF);
    b_entidade->setObjectName(QStringLiteral("b_entidade"));
    b_entidade->setText(QStringLiteral("…"));
    connect(b_entidade, &QToolButton::clicked, this, [this] { runGuarded([this] { b_entidadeClick(); }); });
    resp->addWidget(b_entidade);
    edtNomeResponsavel = somenteLeitura("edtNomeResponsavel", "NOME", tbDIRF);
    edtNomeResponsavel->setMinimumWidth(320);
    resp->addWidget(edtNomeResponsavel);
    resp->addStretch();
    dv->addLayout(resp);
    pgctrlDIRF = new QTabWidget(tbDIRF);
    pgctrlDIRF->setObjectName(QStringLiteral("pgctrlDIRF"));
    dv->addWidget(pgctrlDIRF, 1);
    // The 4000-series inner tabs: R-4010 and R-4020 come from the assessment, R-4040 and R-4080
    // from the entry dialogs.
    using G = service::Grade;
    // The R-4040 and R-4080 tabs add and remove items one at a time, while R-4010 and R-4020 are
    // apurados and deleted as a whole.
    const struct {
        const char *nome, *rotulo, *titulo;
        std::vector<Botao> botoes;
    } kDirf[] = {
        {"TbS_R4010", "R-4010 - Pagamentos/créditos a beneficiário pessoa física",
         "R-4010 Pagamentos/Créditos a Beneficiário Pessoa Física",
         {{&F::btnExportar4010, "btnExportar4010", "Exportar", [this] { btnExportarClick(G::R4010); }},
          {&F::btnExcluir4010, "btnExcluir4010", "Excluir", [this] { btnExcluirPagamentosClick(G::R4010); }},
          {&F::btnApurar4010, "btnApurar4010", "Apurar", [this] { btnApurarPagamentosClick(G::R4010); }}}},
        {"TbS_R4020", "R-4020 - Pagamentos/créditos a beneficiário pessoa jurídica",
         "R-4020 Pagamentos/Créditos a Beneficiário Pessoa Jurídica",
         {{&F::btnExportar4020, "btnExportar4020", "Exportar", [this] { btnExportarClick(G::R4020); }},
          {&F::btnExcluir4020, "btnExcluir4020", "Excluir", [this] { btnExcluirPagamentosClick(G::R4020); }},
          {&F::btnApurar4020, "btnApurar4020", "Apurar", [this] { btnApurarPagamentosClick(G::R4020); }}}},
        {"TbS_R4040", " R-4040 - Pagamentos/créditos a beneficiários não identificados",
         "R-4040 Pagamentos/Créditos a Beneficiário não Identificados",
         {{&F::btnExportar4040, "btnExportar4040", "Exportar", [this] { btnExportarClick(G::R4040); }},
          {&F::btnIncluiItem4040, "btnIncluiItem4040", "Inclui Item", [this] { btnIncluiItemClick(G::R4040); }},
          {&F::btnExcluiItem4040, "btnExcluiItem4040", "Exclui Item", [this] { btnExcluiItemClick(G::R4040); }}}},
        {"TbS_R4080", "R-4080 - Retenção no recebimento", "R-4080 Retenção no Recebimento",
         {{&F::btnExportar4080, "btnExportar4080", "Exportar", [this] { btnExportarClick(G::R4080); }},
          {&F::btnIncluiItem4080, "btnIncluiItem4080", "Inclui Item", [this] { btnIncluiItemClick(G::R4080); }},
          {&F::btnExcluiItem4080, "btnExcluiItem4080", "Exclui Item", [this] { btnExcluiItemClick(G::R4080); }}}},
    };
    for (const auto &t : kDirf) {
        // The inner tab pages are not kept in members; only their buttons are.
        QWidget *w = nullptr;
        aba(w, t.nome, QString::fromUtf8(t.rotulo), QString::fromUtf8(t.titulo), t.botoes, pgctrlDIRF);
    }
    pgctrlEventos->addTab(tbDIRF, QStringLiteral("DIRF"));
    connect(pgctrlEventos, &QTabWidget::tabBarClicked, this, [this](int i) {
        if (i < 0 || i == pgctrlEventos->currentIndex())
            return;
        pgctrlEventos->setCurrentIndex(i);
        // Opening the DIRF tab sets the period from DATA_INICIAL: midnight of that day through
        // 23:59:59.999 of the month's last day, so a February in a leap year ends on day 29. The
        // retentions are then reopened for that period.
        if (pgctrlEventos->widget(i) == tbDIRF)
            runGuarded([this] {
                const QDate d = registro().field(QStringLiteral("DATA_INICIAL")).asDate();
                V_DataInicioPeriodo = QDateTime(d, QTime(0, 0));
                V_DataUltimoDiaPeriodo = QDateTime(QDate(d.year(), d.month(), d.daysInMonth()), QTime(23, 59, 59, 999));
                AbreRetencoes();
            });
    });
}

// ---- the rows of the assessment ----

void TF_ApuracaoReinfDetalhes::montaGrades()
{
    // Called once from FormShow, when the services query does not exist yet.
    montaGradesServicos();
    montaRetencoes();
}

// ---- the record ----

data::DataSet &TF_ApuracaoReinfDetalhes::registro()
{
    // Every read or write of the record goes through here, so a form shown without a MainTable
    // fails with a message instead of dereferencing null.
    if (!MainTable)
        throw Error(QStringLiteral("Nenhum registro foi entregue ao formulário."));
    return *MainTable;
}

qint64 TF_ApuracaoReinfDetalhes::idApuracao()
{
    return registro().field(QStringLiteral("ID_REINF_APURACAO")).asInt64();
}

SituacaoApuracao TF_ApuracaoReinfDetalhes::situacao()
{
    // The code is trimmed before it is mapped, so a code padded with spaces still matches.
    return service::situacaoDoCodigo(registro().field(QStringLiteral("SITUACAO")).asString().trimmed());
}

// While m_lendo is set, writes are dropped, which stops leRegistro's own widget updates from
// writing back. The flag is also raised for the write itself, so the change notice this write
// causes does not trigger leRegistro. The guard object clears the flag even when setValue throws.
// A record in Browse is put into Edit before the field is set.
void TF_ApuracaoReinfDetalhes::escreve(const QString &campo, const QVariant &valor)
{
    if (m_lendo)
        return;
    data::DataSet &ds = registro();
    m_lendo = true;
    struct Fim {
        bool &b;
        ~Fim() { b = false; }
    } fim{m_lendo};
    if (ds.state() == data::DataSetState::Browse)
        ds.edit();
    ds.field(campo).setValue(valor);
}

void TF_ApuracaoReinfDetalhes::leRegistro()
{
    // An inactive table, or a read already in progress, leaves the widgets as they are.
    if (!MainTable || !MainTable->isActive() || m_lendo)
        return;
    m_lendo = true;
    struct Fim {
        bool &b;
        ~Fim() { b = false; }
    } fim{m_lendo};
    data::DataSet &ds = *MainTable;
    const auto valor = [&ds](QObject *w) {
        const QString campo = w->property(kCampo).toString();
        return ds.hasField(campo) ? ds.field(campo).value() : QVariant();
    };
    // Selects the item whose data equals the field value, both trimmed, so a code stored as "1 "
    // still matches item 1. If the value is null or matches no item, the index stays -1 and the
    // combo shows blank; if several items match, the last one wins.
    for (QComboBox *c : findChildren<QComboBox *>()) {
        if (!c->property(kCampo).isValid())
            continue;
        const QVariant v = valor(c);
        int i = -1;
        for (int k = 0; k < c->count() && !v.isNull(); ++k)
            if (c->itemData(k).toString().trimmed() == v.toString().trimmed())
                i = k;
        c->setCurrentIndex(i);
    }
    for (QDateEdit *d : findChildren<QDateEdit *>()) {
        const QVariant v = valor(d);
        // A null date shows as the minimum, which displays blank.
        d->setDate(v.isNull() ? d->minimumDate() : v.toDate());
    }
    for (QLineEdit *e : findChildren<QLineEdit *>()) {
        if (!e->property(kCampo).isValid())
            continue;
        const QString campo = e->property(kCampo).toString();
        // displayText is used, so the edit shows the field's formatted text; a field missing from
        // the record shows empty.
        e->setText(ds.hasField(campo) ? ds.field(campo).displayText() : QString());
    }
    lblSituacao->setText(valor(lblSituacao).toString());
    // The period is shown formatted from DATA_INICIAL, never as the dd/mm/aaaa text the user
    // types.
    edtCompetencia->setText(service::Cadastro::competencia(ds.field(QStringLiteral("DATA_INICIAL")).asDate()));
}

void TF_ApuracaoReinfDetalhes::gravaRegistro()
{
    // Pending exit handlers, such as the period's and the responsible's, run first so their values
    // reach the record before it is saved. The record is saved only if it is being edited or
    // inserted.
    ExecutaOnExit();
    const data::DataSetState s = registro().state();
    if (s == data::DataSetState::Edit || s == data::DataSetState::Insert)
        Grava();
}

void TF_ApuracaoReinfDetalhes::releRegistro()
{
    // Unsaved changes are cancelled before the record is read again.
    data::DataSet &ds = registro();
    if (ds.state() == data::DataSetState::Edit || ds.state() == data::DataSetState::Insert)
        ds.cancel();
    // Only a stored assessment can be read again; one never saved stays as it is.
    if (idApuracao() != 0 && !ds.updatesPending())
        ds.refresh(QStringLiteral("ID_REINF_APURACAO"));
    // The record goes back into Edit after the refresh, so the form stays editable.
    if (ds.state() == data::DataSetState::Browse && !ds.isEmpty())
        ds.edit();
    leRegistro();
}

// ---- show, new, close ----

void TF_ApuracaoReinfDetalhes::FormShow()
{
    TF_DetailGrid5::FormShow();
    // The listener is added once, however often the form is shown. The AboutTo notices come before
    // the data changes, so only the later ones make leRegistro refresh the widgets.
    if (!m_ouvinte)
        m_ouvinte = registro().addListener([this](const data::DataSetChange &c) {
            if (c.kind != data::DataSetChange::AboutToReset && c.kind != data::DataSetChange::AboutToInsertRow
                && c.kind != data::DataSetChange::AboutToRemoveRow)
                leRegistro();
        });
    FReinf.reset();
    // A new service is made on every show, on the database of the record being shown.
    FReinf = std::make_unique<service::ApuracaoService>(registro().database());
    pgctrlPrincipal->setCurrentWidget(tbParametros);
    // The lists.
    for (const ListaFixa &l : listasFixas()) {
        QComboBox *c = this->*l.combo;
        // The fixed lists are cleared and filled again on each show, so items never pile up.
        c->clear();
        for (const Opcao &o : l.opcoes)
            c->addItem(l.mostraCodigo ? QStringLiteral("%1 - %2").arg(o.codigo).arg(QString::fromUtf8(o.texto))
                                      : QString::fromUtf8(o.texto),
                       o.codigo);
    }
    cmbClassificacao->clear();
    data::Query q(registro().database());
    // The classification codes come from the view ordered by code; the item data is the trimmed
    // code, which is what leRegistro compares with the field.
    q.setSql(QStringLiteral("SELECT CODIGO, DESCRICAO FROM PELIX_FIS.V_CLASSIFICACAO_TRIBUTARIA ORDER BY CODIGO"));
    for (q.open(); !q.eof(); q.next()) {
        const QString codigo = q.field(QStringLiteral("CODIGO")).asString().trimmed();
        cmbClassificacao->addItem(codigo + QStringLiteral(" - ") + q.field(QStringLiteral("DESCRICAO")).asString(), codigo);
    }
    // The grids are built only on the first show; later shows only reopen their data.
    if (!qryServicosTomados)
        montaGrades();
    AbreServicosTomados();
    AbreLancamentos(service::Grade::R2055);
    // The widgets are filled only after every list is loaded, so each combo can find its current
    // item.
    leRegistro();
    AtualizaEdicao();
    AtualizaSituacao();
    pgctrlDIRF->setCurrentIndex(0);
    V_OnValidade = QStringLiteral("N");
}

void TF_ApuracaoReinfDetalhes::B_NovoClick()
{
    // Ignored while a long action is running.
    if (m_acaoEmCurso)
        return;
    // Editing is turned on before the base class creates the new row.
    DefineEdicao(true);
    TF_DetailGrid5::B_NovoClick();
}

void TF_ApuracaoReinfDetalhes::closeEvent(QCloseEvent *event)
{
    // A long action is still using the service; the window closes once it ends.
    if (m_acaoEmCurso) {
        // The close is refused while an action is still running.
        event->ignore();
        return;
    }
    TF_DetailGrid5::closeEvent(event);
    // The service is released only if the base class let the window close.
    if (event->isAccepted())
        FReinf.reset();
}

// ---- the period ----

void TF_ApuracaoReinfDetalhes::edtCompetenciaExit()
{
    // Only what the user typed is read: the shown "Março/2024" is no date to convert.
    const QString texto = edtCompetencia->text().trimmed();
    // Text of nine characters or fewer is ignored, as "dd/MM/yyyy" takes ten. Any day typed
    // selects its month: day 15 of a month stores day 1 of that month as DATA_INICIAL.
    if (edtCompetencia->isModified() && !texto.isEmpty() && texto.size() > 9) {
        const QDate d = QDate::fromString(texto, QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid())
            throw Error(QStringLiteral("'%1' não é uma data válida").arg(texto));
        const QDate primeiro(d.year(), d.month(), 1);
        escreve(QStringLiteral("DATA_INICIAL"), primeiro);
        data::Query q(registro().database());
        // The version comes from BuscaVersaoREINF for the period's first day, cut to 20
        // characters.
        q.setSql(QStringLiteral("SELECT SUBSTR(BuscaVersaoREINF(:p_data_inicial),1,20) AS versao"));
        q.setParam(QStringLiteral("p_data_inicial"), primeiro);
        q.open();
        const data::DataSetState s = registro().state();
        if (s == data::DataSetState::Edit || s == data::DataSetState::Insert)
            escreve(QStringLiteral("VERSAO"), q.field(QStringLiteral("versao")).asVariant());
    }
    // Always runs, so the edit goes back to the formatted period even when the typed text was
    // ignored.
    leRegistro();
}

// ---- editing rules ----

void TF_ApuracaoReinfDetalhes::AtualizaEdicao()
{
    const QString s = registro().field(QStringLiteral("SITUACAO")).asString().trimmed();
    // FE, EV and PR lock the form. AB opens it, but lets the period change only on a new record.
    // Any other code leaves the controls as they were, and the contributor rules are then applied
    // in every case.
    if (s == QLatin1String("FE") || s == QLatin1String("EV") || s == QLatin1String("PR")) {
        DefineEdicao(false);
    } else if (s == QLatin1String("AB")) {
        DefineEdicao(true);
        edtCompetencia->setEnabled(registro().state() == data::DataSetState::Insert);
    }
    HabilitaContribuinte();
}

void TF_ApuracaoReinfDetalhes::DefineEdicao(bool on)
{
    edtCompetencia->setEnabled(on);
    Edt_CodigoResponsavel->setEnabled(on);
    b_entidade->setEnabled(on);
    // Ambiente is always disabled here; HabilitaContribuinte enables it again only for a first
    // R-1000 transmission.
    cmbAmbiente->setEnabled(false);
    btnFechar->setEnabled(true);
    for (QPushButton *b : {btnApurar, btnApurarServicosTomados, btnApurarR2055, btnLimparProducaoRural,
                           btnAlterarContribuinte, btnExcluir2050Receita, btnAdicionar2050, btnAdicionar2060, btnApurar4010})
        b->setEnabled(on);
    // These buttons follow btnApurar4010, which the loop above has just set, so they also end up
    // equal to on.
    for (QPushButton *b : {btnExcluir4010, btnApurar4020, btnExcluir4020, btnIncluiItem4040, btnExcluiItem4040,
                           btnIncluiItem4080, btnExcluiItem4080})
        b->setEnabled(btnApurar4010->isEnabled());
}

void TF_ApuracaoReinfDetalhes::HabilitaContribuinte()
{
    data::DataSet &ds = registro();
    const QString codigo = ds.field(QStringLiteral("SITUACAO")).asString().trimmed();
    // A record with no situation yet, such as a new one, is treated as open.
    const SituacaoApuracao s = codigo.isEmpty() ? SituacaoApuracao::Aberto : service::situacaoDoCodigo(codigo);
    const service::HabilitacaoContribuinte h = service::Cadastro(ds.database())
                                                   .habilitacao(ds.field(QStringLiteral("CODIGO_EMPRESA")).asInt64(),
                                                                idApuracao(), s);
    // The button is hidden for a first R-1000 transmission and shown otherwise.
    btnAlterarContribuinte->setVisible(!h.primeiraTransmissaoR1000);
    // The contributor fields can be edited only in an open assessment whose data the service
    // allows changing; the validity dates also need the validity permission.
    const bool e = s == SituacaoApuracao::Aberto && h.dados;
    for (const ListaFixa &l : listasFixas())
        (this->*l.combo)->setEnabled(e);
    cmbClassificacao->setEnabled(e);
    for (const Contato &c : kContatos)
        (this->*c.edit)->setEnabled(e);
    edtValidadeInicial->setEnabled(e && h.validade);
    edtValidadeFinal->setEnabled(e && h.validade);
    cmbAmbiente->setEnabled(h.primeiraTransmissaoR1000);
}

void TF_ApuracaoReinfDetalhes::AtualizaSituacao()
{
    const QString codigo = registro().field(QStringLiteral("SITUACAO")).asString().trimmed();
    // A record without a situation keeps the label's colour and the Consultar state as they are.
    if (codigo.isEmpty())
        return;
    const SituacaoApuracao s = service::situacaoDoCodigo(codigo);
    // The colour changes only when a colour is given for the situation; otherwise the label keeps
    // its current one.
    if (const std::optional<QColor> c = corSituacao(s)) {
        QPalette p = lblSituacao->palette();
        p.setColor(QPalette::WindowText, *c);
        lblSituacao->setPalette(p);
    }
    btnConsultar->setEnabled(botoesFechamento(s).consultar);
}

// ---- contributor data ----

void TF_ApuracaoReinfDetalhes::btnAlterarContribuinteClick()
{
    if (m_acaoEmCurso)
        return;
    // Nothing runs unless the user answers yes.
    if (ui::interacao().mensagem(this,
                                 QStringLiteral("ATENÇÃO!  Este processo atualizará as informações do contribuinte do "
                                                "Reinf na Receita. Deseja continuar?"),
                                 QStringLiteral("Salvar dados contribuinte"), ui::Icone::Pergunta, ui::btSim | ui::btNao)
        != ui::mrYes)
        return;
    // The record is saved first so the data sent comes from the stored assessment; afterwards the
    // contributor controls are worked out again.
    acao(btnAlterarContribuinte, [this] {
        gravaRegistro();
        service::Cadastro(registro().database()).alterarDadosNaReceita(idApuracao());
    }, [this] { HabilitaContribuinte(); });
}

// ---- assessing ----

void TF_ApuracaoReinfDetalhes::btnApurarClick(TipoApuracao tipo)
{
    // Ties each assessment type to the button used to run it. A type not listed here leaves botao
    // null.
    static const std::pair<TipoApuracao, QPushButton *TF_ApuracaoReinfDetalhes::*> kBotoes[] = {
        {TipoApuracao::Todos, &TF_ApuracaoReinfDetalhes::btnApurar},
        {TipoApuracao::R2010, &TF_ApuracaoReinfDetalhes::btnApurarServicosTomados},
        {TipoApuracao::R2055, &TF_ApuracaoReinfDetalhes::btnApurarR2055},
        {TipoApuracao::R4010, &TF_ApuracaoReinfDetalhes::btnApurar4010},
        {TipoApuracao::R4020, &TF_ApuracaoReinfDetalhes::btnApurar4020},
    };
    QPushButton *botao = nullptr;
    for (const auto &[t, membro] : kBotoes)
        if (t == tipo)
            botao = this->*membro;
    // For R-4010 and R-4020, ExigeResponsavel is called before the action starts.
    if (tipo == TipoApuracao::R4010 || tipo == TipoApuracao::R4020)
        ExigeResponsavel();
    // The record is saved before the service reads it by its id; afterwards the editing rules, the
    // grids and the R-2055 entries are reloaded.
    acao(botao, [this, tipo] {
        gravaRegistro();
        FReinf->apurar(idApuracao(), tipo);
    }, [this] {
        AtualizaEdicao();
        ReabreGrades();
        AbreLancamentos(service::Grade::R2055);
    });
}

} // namespace reinf::forms
