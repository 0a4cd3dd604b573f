// The R-4040 and R-4080 entry dialogs.
#include "reinf/forms/TF_ApuracaoReinfDetalhesRetencao.h"

#include "reinf/forms/EditorEstabelecimento.h"

#include "framework/Binder.h"
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Interacao.h"
#include "reinf/service/Validacao.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>

namespace reinf::forms {

namespace {

// Fields of the R-4040 dialog in tab order. montar lays out one row for each entry. A Codigo entry
// must carry both botao and nome, because montar builds the search button and the read-only name
// box from them.
constexpr CampoRetencao kCampos4040[] = {
    {"Edit_CodigoEmpresa", "CODIGO_EMPRESA", "Empresa", CampoRetencao::Codigo, "SpB_CodigoEmpresa", "RAZAO_SOCIAL"},
    {"Edit_CodigoNaturezaRendimento", "CODIGO_NATUREZA_RENDIMENTO", "Natureza Rendimento", CampoRetencao::Codigo,
     "SpB_NaturezaRendimento", "DESCRICAO"},
    {"Edt_DataRecebimento", "DATA_FATO_GERADOR", "Data Fato Gerador", CampoRetencao::Data},
    {"Edt_ValorLiquido", "VALOR_LIQUIDO", "Valor Líquido", CampoRetencao::Valor},
    {"Edit_ValorBaseIR", "VALOR_BASE_IR", "Valor Base IR", CampoRetencao::Valor},
    {"Edit_ValorIR", "VALOR_IR", "Valor IR", CampoRetencao::Valor},
    {"edtDataEncerramento", "DATA_ENCERRAMENTO", "Data Escr. Contábil", CampoRetencao::Data},
    {"Memo_DescricaoPagamento", "DESCRICAO_PAGAMENTO", "Descrição Pagamento", CampoRetencao::Texto},
};

// Fields of the R-4080 dialog. Its CODIGO_ENTIDADE entry is the only one for which saiCodigo also
// writes ID_ENTIDADE_FONTE_PAGADORA.
constexpr CampoRetencao kCampos4080[] = {
    {"Edit_CodigoEmpresa", "CODIGO_EMPRESA", "Empresa", CampoRetencao::Codigo, "SpB_CodigoEmpresa", "RAZAO_SOCIAL"},
    {"Edit_CodigoEntidade", "CODIGO_ENTIDADE", "Fonte Pagadora", CampoRetencao::Codigo, "SpB_CodigoEntidade", "NOME"},
    {"Edit_CodigoNaturezaRendimento", "CODIGO_NATUREZA_RENDIMENTO", "Natureza Rendimento", CampoRetencao::Codigo,
     "SpB_NaturezaRendimento", "DESCRICAO"},
    {"Edt_DataRecebimento", "DATA_RECEBIMENTO", "Data Recebimento", CampoRetencao::Data},
    {"Edt_ValorBruto", "VALOR_BRUTO", "Valor Bruto", CampoRetencao::Valor},
    {"Edit_ValorBaseIR", "VALOR_BASE_IR", "Valor Base IR", CampoRetencao::Valor},
    {"Edit_ValorIR", "VALOR_IR", "Valor IR", CampoRetencao::Valor},
    {"Memo_Observacao", "OBSERVACAO", "Observação", CampoRetencao::Texto},
};

// The assessed firm's establishments (same CNPJ root as the assessment's company).
PedidoPesquisa pesquisaEmpresas(qint64 idApuracao)
{
    // The first column is the code, which pesquisarCodigo writes into the edit. :A is bound to the
    // assessment id, which both dialogs take from m_conjunto.pai().
    return {QStringLiteral("Empresas"),
            QStringLiteral("SELECT E.CODIGO_EMPRESA, E.RAZAO_SOCIAL FROM PELIX_FIS.EMPRESA E, PELIX_FIS.REINF_APURACAO A,"
                           " PELIX_FIS.EMPRESA M WHERE A.ID_REINF_APURACAO = :A AND M.CODIGO_EMPRESA = A.CODIGO_EMPRESA"
                           " AND SUBSTR(SO_NUMERO(E.CGC), 1, 8) = SUBSTR(SO_NUMERO(M.CGC), 1, 8) ORDER BY E.CODIGO_EMPRESA"),
            {{QStringLiteral("A"), idApuracao}},
            {QStringLiteral("Código"), QStringLiteral("Razão Social")}};
}

// The filter is pasted into the WHERE clause with arg rather than bound, so it must be complete
// SQL text; both callers here pass literal conditions.
PedidoPesquisa pesquisaNaturezas(const char *filtro)
{
    // Only rows with ATIVA = 1 are listed, and each description is cut to its first 190
    // characters.
    return {QStringLiteral("Natureza de Rendimento"),
            QStringLiteral("SELECT CODIGO_NATUREZA_RENDIMENTO, SUBSTR(DESCRICAO, 1, 190) DESCRICAO"
                           " FROM PELIX_FIS.NATUREZA_RENDIMENTOS WHERE ATIVA = 1 AND (%1) ORDER BY 1")
                .arg(QLatin1String(filtro)),
            {},
            {QStringLiteral("Código"), QStringLiteral("Descrição")}};
}

} // namespace

TF_ApuracaoReinfDetalhesRetencao::TF_ApuracaoReinfDetalhesRetencao(QWidget *pOwner, ConjuntoLancamentos &conjunto,
                                                                   const QString &titulo,
                                                                   std::span<const CampoRetencao> campos)
    : TF_DetailGrid5(pOwner), m_conjunto(conjunto), m_campos(campos)
{
    setWindowTitle(titulo);
    m_conjunto.setFormulario(this);
    // montar runs after m_campos is set because it iterates it. The pure virtual pedidoDe is not
    // called here; it is only captured in click and key handlers that run after construction has
    // finished.
    montar();
}

QLineEdit *TF_ApuracaoReinfDetalhesRetencao::edit(const char *nome) const
{
    // Finds the edit by object name among all descendants and returns null when none matches.
    // montar names every edit from its table entry, so each c.edit resolves.
    return findChild<QLineEdit *>(QLatin1String(nome));
}

void TF_ApuracaoReinfDetalhesRetencao::montar()
{
    auto *grade = new QGridLayout;
    grade->setHorizontalSpacing(10);
    // The binder is built on the set's data set before any widget is bound to it; it is parented
    // to the dialog.
    m_binder = new framework::Binder(&m_conjunto.ds(), this);
    int linha = 0;
    for (const CampoRetencao &c : m_campos) {
        auto *rotulo = new QLabel(QString::fromUtf8(c.rotulo), areaTrabalho());
        rotulo->setObjectName(QStringLiteral("lbl_") + QLatin1String(c.edit));
        auto *e = new QLineEdit(areaTrabalho());
        e->setObjectName(QLatin1String(c.edit));
        rotulo->setBuddy(e);
        grade->addWidget(rotulo, linha, 0);
        auto *lado = new QHBoxLayout;
        // Only a text field takes the row's spare width; the others keep their maximum widths and
        // are followed by buttons or a stretch.
        lado->addWidget(e, c.tipo == CampoRetencao::Texto ? 1 : 0);
        switch (c.tipo) {
        case CampoRetencao::Codigo: {
            e->setMaximumWidth(110);
            auto *b = new QToolButton(areaTrabalho());
            b->setObjectName(QLatin1String(c.botao));
            b->setText(QStringLiteral("…"));
            b->setToolTip(QStringLiteral("Pesquisar (F3)"));
            b->setFocusPolicy(Qt::NoFocus);
            auto *nome = new QLineEdit(areaTrabalho());
            nome->setObjectName(QStringLiteral("txt_") + QLatin1String(c.nome));
            nome->setReadOnly(true);
            nome->setFocusPolicy(Qt::NoFocus);
            // A long description shows its beginning.
            connect(nome, &QLineEdit::textChanged, nome, [nome] { nome->setCursorPosition(0); });
            lado->addWidget(b);
            lado->addWidget(nome, 1);
            m_binder->bind(nome, QLatin1String(c.nome));
            // Capturing c by reference holds because m_campos views the namespace-scope constexpr
            // tables, which outlive every dialog.
            connect(b, &QToolButton::clicked, this, [this, &c] {
                runGuarded([&] { pesquisarCodigo(c.edit, pedidoDe(c)); });
            });
            // Leaving a code edit runs saiCodigo, so a typed code gets the same lookups as one
            // chosen in the search.
            setOnExit(e, [this, &c](QWidget *) { saiCodigo(c); });
            break;
        }
        case CampoRetencao::Data: {
            e->setMaximumWidth(110);
            e->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
            const std::pair<const char *, const char *> botoes[] = {{"Limpar", "edit-clear"}, {"Hoje", "go-jump-today"}};
            for (const auto &[texto, icone] : botoes) {
                auto *b = new QToolButton(areaTrabalho());
                b->setObjectName(QLatin1String(c.edit) + QLatin1String(texto));
                b->setText(QString::fromUtf8(texto));
                b->setFocusPolicy(Qt::NoFocus);
                lado->addWidget(b);
                // One lambda serves both buttons. "Hoje" writes the current date of
                // ui::interacao().agora() as dd/MM/yyyy, and "Limpar" writes an empty string.
                const bool hoje = QLatin1String(texto) == QLatin1String("Hoje");
                connect(b, &QToolButton::clicked, this, [this, e, hoje] {
                    runGuarded([&] {
                        e->setText(hoje ? ui::interacao().agora().date().toString(QStringLiteral("dd/MM/yyyy")) : QString());
                        // commit pushes the edit's new text into its bound field at once, since
                        // pressing the button never leaves the edit.
                        m_binder->commit(e);
                    });
                });
            }
            lado->addStretch(1);
            break;
        }
        case CampoRetencao::Valor:
            e->setMaximumWidth(140);
            e->setAlignment(Qt::AlignRight);
            lado->addStretch(1);
            break;
        // Notes are limited to 200 characters; this kind gets no extra widgets.
        case CampoRetencao::Texto: e->setMaxLength(200); break;
        }
        // A code is written by its exit check, once it passed (the binder would refuse "12a"
        // before the check could say what is wrong).
        if (c.tipo != CampoRetencao::Codigo)
            m_binder->bind(e, QLatin1String(c.campo));
        grade->addLayout(lado, linha, 1);
        ++linha;
    }
    // An empty last row takes the remaining height, which keeps the fields packed at the top.
    grade->setRowStretch(linha, 1);
    grade->setColumnStretch(1, 1);
    areaTrabalho()->layout()->addItem(grade);
    // The first table entry's edit gets the initial focus, so a table must never be empty (front()
    // on an empty span is undefined).
    FirstTabField = edit(m_campos.front().edit);
    resize(620, 330);
}

void TF_ApuracaoReinfDetalhesRetencao::pesquisarCodigo(const char *editNome, PedidoPesquisa pedido)
{
    QLineEdit *e = edit(editNome);
    // Focus moves to the edit first, so a refusal in saiCodigo returns focus to this field and not
    // to the button.
    e->setFocus();
    const std::optional<QVariant> escolhido = pesquisar(this, m_conjunto.ds().database(), pedido);
    // A cancelled search leaves both the edit and the record unchanged.
    if (!escolhido)
        return;
    e->setText(escolhido->toString());
    // The chosen code then goes through the same check as leaving the field. The match is by edit
    // name, which is unique within each table.
    for (const CampoRetencao &c : m_campos)
        if (QLatin1String(c.edit) == QLatin1String(editNome))
            saiCodigo(c);
}

void TF_ApuracaoReinfDetalhesRetencao::saiCodigo(const CampoRetencao &c)
{
    data::DataSet &ds = m_conjunto.ds();
    // Outside Edit or Insert nothing is checked or written; the typed text simply stays in the
    // edit.
    if (ds.state() != data::DataSetState::Edit && ds.state() != data::DataSetState::Insert)
        return;
    QLineEdit *e = edit(c.edit);
    const QString texto = e->text().trimmed();
    const QString campoNome = QLatin1String(c.nome);
    try {
        // conferirCodigo either returns the name to show or throws ErroValidacao; the code itself
        // is written only after it returns.
        const QString nome = service::Lancamentos(ds.database())
                                 .conferirCodigo(m_conjunto.grade(), m_conjunto.pai(), QLatin1String(c.campo), texto);
        // Empty text stores null. Otherwise the text is stored as a number, so "0042" becomes 42.
        ds.field(QLatin1String(c.campo)).setValue(texto.isEmpty() ? QVariant() : QVariant(texto.toLongLong()));
        ds.field(campoNome).setValue(nome.isEmpty() ? QVariant() : QVariant(nome));
        // For the paying source, the entity id is looked up by code as well; empty text clears it
        // to null.
        if (QLatin1String(c.campo) == QLatin1String("CODIGO_ENTIDADE"))
            ds.field(QStringLiteral("ID_ENTIDADE_FONTE_PAGADORA"))
                .setValue(texto.isEmpty() ? QVariant()
                                          : ds.database().scalar(QStringLiteral("SELECT ID_ENTIDADE FROM PELIX_VEN.ENTIDADE"
                                                                                " WHERE CODIGO_ENTIDADE = :C"),
                                                                 {{QStringLiteral("C"), texto.toLongLong()}}));
    } catch (const service::ErroValidacao &erro) {
        // On a refusal only the name beside the code is cleared; the field keeps its previous
        // value and the edit keeps the typed text. After the warning, focus goes back to the edit
        // and SilentAbort stops the caller's remaining steps.
        ds.field(campoNome).clear();
        ui::interacao().aviso(this, erro.message(), erro.titulo());
        devolverFoco(e);
        throw SilentAbort();
    }
}

bool TF_ApuracaoReinfDetalhesRetencao::FormKeyPress(QKeyEvent *event)
{
    // F3 in a code field is its search button.
    if (event->key() == Qt::Key_F3)
        for (const CampoRetencao &c : m_campos)
            if (c.tipo == CampoRetencao::Codigo && focusWidget() == edit(c.edit)) {
                // Returning true consumes F3 so the base handler does not see it; any other key,
                // or F3 outside a code edit, goes to TF_DetailGrid5.
                runGuarded([&] { pesquisarCodigo(c.edit, pedidoDe(c)); });
                return true;
            }
    return TF_DetailGrid5::FormKeyPress(event);
}

TF_ApuracaoReinfDetalhesR4040::TF_ApuracaoReinfDetalhesR4040(QWidget *pOwner, ConjuntoLancamentos &conjunto)
    : TF_ApuracaoReinfDetalhesRetencao(pOwner, conjunto,
                                       QStringLiteral("Detalhes Pagamentos/Créditos a Beneficiário não Identificados"),
                                       kCampos4040)
{
    setObjectName(QStringLiteral("F_ApuracaoReinfDetalhesR4040"));
    // montar registers no exit handler for Valor fields, so this is the only one on the net value.
    setOnExit(edit("Edt_ValorLiquido"), [this](QWidget *) { Edt_ValorLiquidoExit(); });
}

void TF_ApuracaoReinfDetalhesR4040::Edt_ValorLiquidoExit()
{
    data::DataSet &ds = m_conjunto.ds();
    // The typed text is committed before the state check, so VALOR_LIQUIDO holds it when it is
    // read below.
    m_binder->commit(edit("Edt_ValorLiquido"));
    if (ds.state() != data::DataSetState::Edit && ds.state() != data::DataSetState::Insert)
        return;
    const Money liquido = ds.field(QStringLiteral("VALOR_LIQUIDO")).asMoney();
    // Only a positive net value rewrites the base; zero or a negative value leaves VALOR_BASE_IR
    // as it was.
    if (liquido > Money())
        ds.field(QStringLiteral("VALOR_BASE_IR")).setValue(service::Lancamentos::baseIrR4040(liquido).toDecimalString());
}

PedidoPesquisa TF_ApuracaoReinfDetalhesR4040::pedidoDe(const CampoRetencao &c)
{
    // The company field lists the assessment's establishments; every other code field of R-4040
    // (only the nature) gets the filtered nature search.
    if (QLatin1String(c.campo) == QLatin1String("CODIGO_EMPRESA"))
        return pesquisaEmpresas(m_conjunto.pai());
    return pesquisaNaturezas("GRUPO = 19 OR CODIGO_NATUREZA_RENDIMENTO = 12052");
}

TF_ApuracaoReinfDetalhesR4080::TF_ApuracaoReinfDetalhesR4080(QWidget *pOwner, ConjuntoLancamentos &conjunto)
    : TF_ApuracaoReinfDetalhesRetencao(pOwner, conjunto, QStringLiteral("Detalhes Retenção no Recebimento"), kCampos4080)
{
    setObjectName(QStringLiteral("F_ApuracaoReinfDetalhesR4080"));
}

PedidoPesquisa TF_ApuracaoReinfDetalhesR4080::pedidoDe(const CampoRetencao &c)
{
    if (QLatin1String(c.campo) == QLatin1String("CODIGO_EMPRESA"))
        return pesquisaEmpresas(m_conjunto.pai());
    // The paying source lists only active entities of type 'J'. Its first column, CODIGO_ENTIDADE,
    // is what the edit receives.
    if (QLatin1String(c.campo) == QLatin1String("CODIGO_ENTIDADE"))
        return {QStringLiteral("Fonte Pagadora"),
                QStringLiteral("SELECT CODIGO_ENTIDADE, NOME, FANTASIA FROM PELIX_VEN.ENTIDADE"
                               " WHERE TIPO_ENTIDADE = 'J' AND ATIVA = 1 ORDER BY CODIGO_ENTIDADE"),
                {},
                {QStringLiteral("Código Entidade"), QStringLiteral("Razão Social"), QStringLiteral("Nome Fantasia")}};
    // The nature of income is the only code field left in the R-4080 table.
    return pesquisaNaturezas("GRUPO = 20");
}

} // namespace reinf::forms
