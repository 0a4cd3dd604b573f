// The detail form's withholding tabs (DIRF): the responsible person, the R-4010/R-4020 payments
// with their natures of income, and the R-4040/R-4080 rows typed through the entry dialogs. The
// rules and their queries are the service's; this file adds the grids, questions and refreshes.
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"

#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/export/ExportaGrid.h"
#include "platform/grid/BandedGrid.h"
#include "platform/ui/Interacao.h"
#include "reinf/forms/Pesquisa.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesRetencao.h"
#include "reinf/service/Cadastro.h"
#include "reinf/service/Pesquisas.h"
#include "reinf/service/Validacao.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace reinf::forms {

using service::Grade;
using F = TF_ApuracaoReinfDetalhes;

namespace {

// The nature column's field. It is used to find the grid column that has the button and to read
// the value checked before a post.
const QString kNatureza = QStringLiteral("CODIGO_NATUREZA_RENDIMENTO");

// One column: caption, field, band, width, and what the cell does.
struct Coluna {
    const char *caption, *field;
    int band, width;
    // A column with no tipo given is plain text with the grid's default editor.
    enum Tipo { Texto, Dinheiro, Memo, Natureza, Data, Observacao } tipo = Texto;
};

// The four inner tabs.
struct AbaRetencao {
    // The pointer-to-member fields let one table entry create the tab's ConjuntoLancamentos and
    // fill the form's data set and grid members for that tab.
    Grade grade;
    const char *aba, *nomeGrade;
    std::unique_ptr<ConjuntoLancamentos> F::*conjunto;
    data::DataSet *F::*ds;
    grid::BandedGrid *F::*grade_;
    // A Coluna's band is an index into this vector. Band 0 has an empty caption in every tab.
    std::vector<const char *> bandas;
    std::vector<Coluna> colunas;
};

const std::vector<AbaRetencao> &abas()
{
    using C = Coluna;
    // A function-local static, built once on the first call and shared by every form.
    static const std::vector<AbaRetencao> a = {
        {Grade::R4010, "TbS_R4010", "grdR4010", &F::conjR4010, &F::Qr_R4010, &F::grdR4010,
         {"", "Fornecedor", "Natureza Rendimento", "Rendimento", "Informações Pagamento"},
         {{"Imposto", "IMPOSTO_DESCRICAO", 0, 150}, {"Emp.", "CODIGO_EMPRESA", 0, 40},
          {"Documento", "NOTA_ENTRADA", 0, 80}, {"Data", "DATA", 0, 80},
          {"Código", "CODIGO_FORNECEDOR", 1, 60}, {"CPF", "CGC", 1, 120}, {"Nome", "RAZAO_SOCIAL", 1, 180},
          {"Código", "CODIGO_NATUREZA_RENDIMENTO", 2, 80, C::Natureza}, {"Descrição", "DESCRICAO", 2, 200, C::Memo},
          {"Rendimento Bruto", "VALOR_BRUTO", 3, 100, C::Dinheiro},
          {"Rendimento Tributável", "RENDIMENTO_TRIBUTAVEL", 3, 100, C::Dinheiro},
          {"Valor IR", "VALOR_IR", 3, 90, C::Dinheiro},
          {"Data Escr. Contábil", "DATA_ENCERRAMENTO", 4, 130, C::Data},
          {"Observações", "OBSERVACAO", 4, 160, C::Observacao}}},
        {Grade::R4020, "TbS_R4020", "grdR4020", &F::conjR4020, &F::Qr_R4020, &F::grdR4020,
         {"", "Fornecedor", "Natureza Rendimento", "Rendimento", "Informações de Pagamento"},
         {{"Situação", "SITUACAO_RFB", 0, 75}, {"Imposto", "IMPOSTO_DESCRICAO", 0, 150}, {"Emp", "CODIGO_EMPRESA", 0, 40},
          {"Documento", "NOTA_ENTRADA", 0, 80}, {"Data", "DATA", 0, 80},
          {"Código", "CODIGO_FORNECEDOR", 1, 60}, {"CNPJ", "CGC", 1, 130}, {"Nome", "RAZAO_SOCIAL", 1, 180},
          {"Código", "CODIGO_NATUREZA_RENDIMENTO", 2, 80, C::Natureza}, {"Descrição", "DESCRICAO", 2, 200, C::Memo},
          {"Valor Bruto", "VALOR_BRUTO", 3, 95, C::Dinheiro}, {"Base IR", "BASE_IR", 3, 90, C::Dinheiro},
          {"Valor IR", "VALOR_IR", 3, 80, C::Dinheiro}, {"Base Agregado", "BASE_AGREGADO", 3, 90, C::Dinheiro},
          {"Valor Agregado", "VALOR_AGREGADO", 3, 90, C::Dinheiro}, {"Base CSLL", "BASE_CSLL", 3, 90, C::Dinheiro},
          {"Valor CSLL", "VALOR_CSLL", 3, 80, C::Dinheiro}, {"Base Cofins", "BASE_COFINS", 3, 90, C::Dinheiro},
          {"Valor Cofins", "VALOR_COFINS", 3, 80, C::Dinheiro},
          {"Base PIS/PASEP", "BASE_PIS_PASEP", 3, 90, C::Dinheiro},
          {"Valor PIS/PASEP", "VALOR_PIS_PASEP", 3, 90, C::Dinheiro},
          {"Data Escr. Contábil", "DATA_ENCERRAMENTO", 4, 130, C::Data},
          {"Observações", "OBSERVACAO", 4, 160, C::Observacao}}},
        {Grade::R4040, "TbS_R4040", "grdR4040", &F::conjR4040, &F::Qr_R4040, &F::grdR4040,
         {"", "Retenção", "Informações de Pagamento"},
         {{"Emp.", "CODIGO_EMPRESA", 0, 40}, {"Natureza Rendimento", "CODIGO_NATUREZA_RENDIMENTO", 0, 145},
          {"Descrição", "DESCRICAO", 0, 200, C::Memo}, {"Data Fato Gerador", "DATA_FATO_GERADOR", 0, 130},
          {"Descrição Pagamento", "DESCRICAO_PAGAMENTO", 0, 200, C::Memo},
          {"Valor Líquido", "VALOR_LIQUIDO", 1, 100, C::Dinheiro}, {"Valor Base IR", "VALOR_BASE_IR", 1, 100, C::Dinheiro},
          {"Valor IR", "VALOR_IR", 1, 90, C::Dinheiro}, {"Data Escr. Contábil", "DATA_ENCERRAMENTO", 2, 175}}},
        {Grade::R4080, "TbS_R4080", "grdR4080", &F::conjR4080, &F::Qr_R4080, &F::grdR4080,
         {"", "Retenção", "Informação de Pagamento"},
         {{"Emp.", "CODIGO_EMPRESA", 0, 40}, {"Código Fonte Pagadora", "CODIGO_ENTIDADE", 0, 160},
          {"Descrição", "NOME", 0, 180}, {"Natureza Rendimento", "CODIGO_NATUREZA_RENDIMENTO", 0, 145},
          {"Descrição", "DESCRICAO", 0, 200, C::Memo}, {"Data Recebimento", "DATA_RECEBIMENTO", 0, 125},
          {"Valor Bruto", "VALOR_BRUTO", 1, 100, C::Dinheiro}, {"Valor Base IR", "VALOR_BASE_IR", 1, 100, C::Dinheiro},
          {"Valor IR", "VALOR_IR", 1, 90, C::Dinheiro}, {"Observação", "OBSERVACAO", 2, 200}}},
    };
    return a;
}

const AbaRetencao &abaDe(Grade grade)
{
    for (const AbaRetencao &a : abas())
        if (a.grade == grade)
            return a;
    // The four tabs cover every grade the form passes, so this is reached only when a grade
    // without a tab is passed.
    throw Error(QStringLiteral("Aba de retenção desconhecida."));
}

grid::GridColumn coluna(const Coluna &c)
{
    // Every column gets an empty name; grids are matched by field, as in columnIndex(kNatureza).
    grid::GridColumn g{.name = QString(), .field = QLatin1String(c.field), .caption = QString::fromUtf8(c.caption),
                       .band = c.band, .width = c.width};
    switch (c.tipo) {
    case Coluna::Dinheiro:
        // Money columns sum into the footer. The summary format has a separate section for
        // negative totals.
        g.displayFormat = QStringLiteral("#,0.00");
        g.summary = grid::Summary::Sum;
        g.summaryFormat = QStringLiteral(" ,0.00;- ,0.00");
        g.headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
        break;
    case Coluna::Memo: g.editor = grid::CellEditor::Memo; break;
    case Coluna::Natureza:
        // Only Natureza, Data and Observacao columns set readOnly to false; the others keep the
        // GridColumn default.
        g.readOnly = false;
        g.editor = grid::CellEditor::Button;
        break;
    case Coluna::Data:
        g.readOnly = false;
        g.editor = grid::CellEditor::Date;
        break;
    case Coluna::Observacao: g.readOnly = false; break;
    case Coluna::Texto: break;
    }
    return g;
}

// The payments' questions and captions.
struct TextosPagamento {
    Grade grade;
    service::TipoApuracao tipo;
    // The tab's "Apurar" button, which acao receives for both "Apurar" and "Excluir".
    QPushButton *F::*apurar;
    const char *pessoa;          // "Física" / "Jurídica"
    const char *tituloAutorizado; // the 'A' question's caption ("Apurar R-4010 ...")
    const char *declarante;
};

// Only R-4010 and R-4020 are listed, so pagamento() throws for the R-4040 and R-4080 tabs.
const TextosPagamento kPagamentos[] = {
    {Grade::R4010, service::TipoApuracao::R4010, &F::btnApurar4010, "Física",
     "Apurar R-4010 Pagamentos/Créditos a Beneficiário Pessoa Física", "PF"},
    {Grade::R4020, service::TipoApuracao::R4020, &F::btnApurar4020, "Jurídica",
     "Apurar R-4020 Pagamentos/Créditos a Beneficiário Pessoa Jurídica", "PJ"},
};

const TextosPagamento &pagamento(Grade grade)
{
    for (const TextosPagamento &p : kPagamentos)
        if (p.grade == grade)
            return p;
    throw Error(QStringLiteral("\"Apurar\" e \"Excluir\" só existem nas abas R-4010 e R-4020."));
}

// The lines are separated by \r. Each caller appends its own closing question.
const QString kAutorizado = QStringLiteral(
    "ATENÇÃO! Este evento já foi autorizado anteriormente pela Receita.\rCaso existam alterações nos serviços já "
    "autorizados, o sistema enviará a Receita uma instrução para excluir as informações dos Serviços Tomados.\r");

bool sim(QWidget *pai, const QString &texto, const QString &titulo)
{
    // True only for Yes; any other result counts as a refusal.
    return ui::interacao().mensagem(pai, texto, titulo, ui::Icone::Pergunta, ui::btSim | ui::btNao) == ui::mrYes;
}

PedidoPesquisa pedido(const QString &titulo, const service::ConsultaPesquisa &c)
{
    // Carries the service query over unchanged, including its default search field.
    return {titulo, c.sql, c.parametros, c.legendas, c.campoPadrao};
}

bool emEdicao(const data::DataSet &ds)
{
    return ds.state() == data::DataSetState::Edit || ds.state() == data::DataSetState::Insert;
}

} // namespace

// ---- building ----

void TF_ApuracaoReinfDetalhes::montaRetencoes()
{
    // Each call replaces every tab's ConjuntoLancamentos and rebuilds its grid.
    data::Database &db = registro().database();
    for (const AbaRetencao &a : abas()) {
        auto &conjunto = this->*a.conjunto;
        conjunto = std::make_unique<ConjuntoLancamentos>(db, a.grade);
        conjunto->setFormulario(this);
        data::DataSet &ds = conjunto->ds();
        this->*a.ds = &ds;
        std::vector<grid::GridColumn> colunas;
        for (const Coluna &c : a.colunas)
            colunas.push_back(coluna(c));
        std::vector<grid::GridBand> bandas;
        for (const char *b : a.bandas)
            bandas.push_back({QString::fromUtf8(b)});
        // The tab page is found by object name. Its layout must be a QVBoxLayout, as the
        // static_cast below assumes.
        QWidget *aba = pgctrlDIRF->findChild<QWidget *>(QLatin1String(a.aba));
        auto *g = new grid::BandedGrid(&ds, std::move(colunas), std::move(bandas), aba);
        g->setObjectName(QLatin1String(a.nomeGrade));
        g->setFooterVisible(true);
        this->*a.grade_ = g;
        auto *lv = static_cast<QVBoxLayout *>(aba->layout());
        // The grid goes just before the layout's last item, which stays at the bottom, and it
        // takes the stretch.
        lv->insertWidget(lv->count() - 1, g, 1);
        // Only the payment tabs edit in their cells. R-4040 and R-4080 rows change through the
        // entry dialogs, so a double click is their only trigger.
        if (a.grade == Grade::R4010 || a.grade == Grade::R4020) {
            g->view()->setTabMovesBetweenCells(true);
            g->view()->setEnterMovesToNextCell(true);
            g->view()->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                       | QAbstractItemView::AnyKeyPressed);
            // A typed nature is checked before the row is written.
            const Grade grade = a.grade;
            // This chains onto the handler already installed, captured by copy as salvar, which
            // runs after the nature check on every post.
            ds.events.beforePost = [this, grade, salvar = ds.events.beforePost](data::DataSet &d) {
                conferirNatureza(grade, d);
                salvar(d);
            };
            // The nature column index is looked up once, when the grid is built.
            const int colNatureza = g->columnIndex(kNatureza);
            connect(g, &grid::BandedGrid::buttonClicked, this, [this, grade, colNatureza](int row, int column) {
                if (column != colNatureza)
                    return;
                runGuarded([&] {
                    (this->*abaDe(grade).ds)->setRecNo(row + 1);
                    EscolheNatureza(grade, QLatin1String(pagamento(grade).declarante));
                });
            });
        } else {
            g->view()->setEditTriggers(QAbstractItemView::DoubleClicked);
        }
    }
    for (QPushButton *b : {btnExportar4010, btnExportar4020, btnExportar4040, btnExportar4080})
        b->setToolTip(QStringLiteral("Exportar"));
    // tabBarClicked arrives before the tab changes, so the index is set here first and
    // AbreRetencoes then sees the new tab. A click on the tab already shown reloads nothing.
    connect(pgctrlDIRF, &QTabWidget::tabBarClicked, this, [this](int i) {
        if (i >= 0 && i != pgctrlDIRF->currentIndex()) {
            pgctrlDIRF->setCurrentIndex(i);
            runGuarded([this] { AbreRetencoes(); });
        }
    });
}

void TF_ApuracaoReinfDetalhes::AbreRetencoes()
{
    // Only the active tab's rows are read: a period may hold thousands of payments.
    for (const AbaRetencao &a : abas()) {
        ConjuntoLancamentos &c = *(this->*a.conjunto);
        // Every tab's rows are closed, and the loop reopens only the one whose page is current,
        // for the current assessment.
        c.ds().close();
        if (pgctrlDIRF->currentWidget() && pgctrlDIRF->currentWidget()->objectName() == QLatin1String(a.aba))
            c.abrir(idApuracao());
    }
}

// ---- the responsible person ----

void TF_ApuracaoReinfDetalhes::ExigeResponsavel()
{
    // Any non-blank responsible code passes, even one that was refused, since only CODIGO_ENTIDADE
    // is tested.
    if (!registro().field(QStringLiteral("CODIGO_ENTIDADE")).asString().trimmed().isEmpty())
        return;
    ui::interacao().aviso(this, QStringLiteral("Não foi informado o Responsável pela apuração DIRF! Favor proceder "
                                               "com a parametrização para continuar o processo de apuração!"));
    if (Edt_CodigoResponsavel->isEnabled() && Edt_CodigoResponsavel->isVisible())
        Edt_CodigoResponsavel->setFocus();
    // After the warning, SilentAbort stops the callers "Apurar" and "Incluir" before they ask or
    // open anything.
    throw SilentAbort();
}

void TF_ApuracaoReinfDetalhes::b_entidadeClick()
{
    if (Edt_CodigoResponsavel->isEnabled() && Edt_CodigoResponsavel->isVisible())
        Edt_CodigoResponsavel->setFocus();
    const std::optional<QVariant> escolha =
        pesquisar(this, registro().database(), pedido(QStringLiteral("Responsável"), service::pesquisaResponsaveis()));
    if (!escolha)
        return;
    // The code is written in plain number form and then checked exactly as if the user had left
    // the edit.
    Edt_CodigoResponsavel->setText(QString::number(escolha->toLongLong()));
    Edt_CodigoResponsavelExit();
}

void TF_ApuracaoReinfDetalhes::Edt_CodigoResponsavelExit()
{
    const QString texto = Edt_CodigoResponsavel->text().trimmed();
    data::DataSet &ds = registro();
    // A refused code is checked again on every exit, as the warning asks the user to correct it.
    if (texto == ds.field(QStringLiteral("CODIGO_ENTIDADE")).asString().trimmed()
        && (texto.isEmpty() || !ds.field(QStringLiteral("ID_RESONSAVEL_BLOCO_4000")).isNull()))
        return;
    // All three fields are written, and then leRegistro reloads the form from the record.
    const auto grava = [this](const QVariant &id, const QVariant &codigo, const QVariant &nome) {
        escreve(QStringLiteral("ID_RESONSAVEL_BLOCO_4000"), id);
        escreve(QStringLiteral("CODIGO_ENTIDADE"), codigo);
        escreve(QStringLiteral("NOME"), nome);
        leRegistro();
    };
    // Clearing the code clears the responsible person without any lookup.
    if (texto.isEmpty()) {
        grava({}, {}, {});
        return;
    }
    try {
        // The service either returns the entity or throws ErroValidacao.
        const service::Responsavel r = service::Cadastro(ds.database()).responsavel(texto.toLongLong());
        grava(r.idEntidade, r.codigo, r.nome);
    } catch (const service::ErroValidacao &e) {
        // The typed code stays for the user to correct; nobody is responsible meanwhile.
        grava({}, texto.toLongLong(), {});
        ui::interacao().aviso(this, e.message(), e.titulo());
        devolverFoco(Edt_CodigoResponsavel);
        throw SilentAbort();
    }
}

// ---- natures of income ----

void TF_ApuracaoReinfDetalhes::conferirNatureza(Grade grade, data::DataSet &ds)
{
    const data::DataField f = ds.field(kNatureza);
    const QString codigo = f.value().isNull() ? QString() : f.value().toString().trimmed();
    const QString antes = f.oldValue().isNull() ? QString() : f.oldValue().toString().trimmed();
    // Only a changed code on an existing row is checked. Inserts skip the check, and codes are
    // compared after trimming, so " 7" after "7" counts as unchanged.
    if (ds.state() != data::DataSetState::Edit || codigo == antes)
        return;
    // V_OnValidade is "N" during the check and becomes "S" only when the service refuses the code.
    V_OnValidade = QStringLiteral("N");
    service::Lancamentos l(ds.database());
    const qint64 chave = ds.field(service::Lancamentos::chave(grade)).asInt64();
    std::optional<service::ErroValidacao> recusa;
    // The refusal is held instead of rethrown, so the row is still refreshed from the service and
    // the post that called this continues.
    try {
        l.informarNatureza(grade, chave, codigo);
    } catch (const service::ErroValidacao &e) {
        recusa.emplace(e);
    }
    // The row as the service left it (filled, or emptied by a refusal); what the user is typing
    // in the other cells stays.
    const service::Registro r = l.linha(grade, chave);
    // Every column the service returns is copied when the data set has it, except the two cells
    // the user edits here: DATA_ENCERRAMENTO and OBSERVACAO.
    for (auto it = r.begin(); it != r.end(); ++it)
        if (ds.hasField(it.key()) && it.key() != QLatin1String("DATA_ENCERRAMENTO")
            && it.key() != QLatin1String("OBSERVACAO"))
            ds.field(it.key()).setValue(it.value());
    if (recusa) {
        V_OnValidade = QStringLiteral("S");
        ui::interacao().aviso(this, recusa->message(), recusa->titulo());
        grid::BandedGrid *g = this->*abaDe(grade).grade_;
        const int col = g->columnIndex(QStringLiteral("DESCRICAO"));
        // The cursor moves in a queued call, so it happens after the post and the grid refresh. It
        // lands on the same row's DESCRICAO cell.
        QMetaObject::invokeMethod(g, [g, col] {
            const QModelIndex atual = g->view()->currentIndex();
            if (atual.isValid() && col >= 0)
                g->view()->setCurrentIndex(atual.siblingAtColumn(col));
        }, Qt::QueuedConnection);
    }
}

void TF_ApuracaoReinfDetalhes::EscolheNatureza(Grade grade, const QString &declarante)
{
    data::DataSet &ds = *(this->*abaDe(grade).ds);
    if (!ds.isActive() || ds.isEmpty())
        return;
    // A pending edit is posted first, so its nature passes conferirNatureza before the search.
    if (emEdicao(ds))
        ds.post();
    const QString campoChave = service::Lancamentos::chave(grade);
    const qint64 chave = ds.field(campoChave).asInt64();
    const std::optional<QVariant> escolha =
        pesquisar(this, ds.database(),
                  pedido(QStringLiteral("Natureza Rendimento"),
                         service::pesquisaNaturezas(ds.field(QStringLiteral("CODIGO_TIPO_IMPOSTO")).asInt64(), declarante)));
    service::Lancamentos l(ds.database());
    // A chosen code is applied by the service. A cancelled search instead refills the row's taxes
    // for its kind, and any kind other than R-4010 takes the R-4020 fill.
    if (escolha)
        l.escolherNatureza(grade, chave, escolha->toLongLong());
    else if (grade == Grade::R4010)
        l.PreencheImpostosR4010(chave);
    else
        l.PreencheImpostosR4020(chave);
    // Only the row with this key is reread, so the cursor stays on it.
    ds.refresh(campoChave);
}

// ---- "Apurar" and "Excluir" of the payments ----

void TF_ApuracaoReinfDetalhes::btnApurarPagamentosClick(Grade grade)
{
    // While another action is running, a second click is ignored.
    if (m_acaoEmCurso)
        return;
    const TextosPagamento &p = pagamento(grade);
    // The record is saved and a responsible person is required before any question is asked.
    gravaRegistro();
    ExigeResponsavel();
    data::DataSet &ds = *(this->*abaDe(grade).ds);
    // Only the current row's SITUACAO_RFB decides which question is asked; an empty or closed tab
    // counts as not authorized.
    const bool autorizado = ds.isActive() && !ds.isEmpty()
                            && ds.field(QStringLiteral("SITUACAO_RFB")).asString().trimmed() == QLatin1String("A");
    const QString pessoa = QString::fromUtf8(p.pessoa);
    const bool segue =
        autorizado ? sim(this, kAutorizado + QStringLiteral("Após apurar será necessário Reenviar as novas informações a "
                                                            "Receita\rDeseja continuar?"),
                         QString::fromUtf8(p.tituloAutorizado))
                   : sim(this,
                         QStringLiteral("Deseja apurar as informações dos Pagamentos/Créditos a Beneficiário Pessoa %1?")
                             .arg(pessoa),
                         QStringLiteral("Apurar Pagamentos/Créditos a Beneficiário Pessoa %1").arg(pessoa));
    // On a No, or when the assessment is not open, the tabs are simply reread.
    if (!segue || situacao() != service::SituacaoApuracao::Aberto) {
        AbreRetencoes();
        return;
    }
    // acao receives the tab's button, the work, and a last step that reloads the editing state and
    // the tabs.
    acao(this->*p.apurar, [this, &p] {
        gravaRegistro();
        try {
            FReinf->apurar(idApuracao(), p.tipo);
        } catch (const Error &e) {
            // The service rolled back and put its step's sentence first: the exclusions at the
            // authority ("Reabrir") or the assessment itself.
            const bool reabrir = e.message().startsWith(QStringLiteral("Não foi Possível Reabrir"));
            ui::interacao().erro(this, e.message(),
                                 reabrir ? QStringLiteral("Reabrir Reinf") : QStringLiteral("Apurar Reinf"));
        }
    }, [this] {
        AtualizaEdicao();
        AbreRetencoes();
    });
}

void TF_ApuracaoReinfDetalhes::btnExcluirPagamentosClick(Grade grade)
{
    if (m_acaoEmCurso)
        return;
    const TextosPagamento &p = pagamento(grade);
    data::DataSet &ds = *(this->*abaDe(grade).ds);
    const bool autorizado = ds.isActive() && !ds.isEmpty()
                            && ds.field(QStringLiteral("SITUACAO_RFB")).asString().trimmed() == QLatin1String("A");
    const QString pessoa = QString::fromUtf8(p.pessoa);
    const QString titulo = QStringLiteral("Apurar Pagamentos/Créditos a Beneficiário Pessoa %1").arg(pessoa);
    const bool segue =
        autorizado
            ? sim(this, kAutorizado + QStringLiteral("Deseja continuar?"),
                  grade == Grade::R4010 ? titulo : QString::fromUtf8(p.tituloAutorizado))
            : sim(this,
                  QStringLiteral("Deseja excluir as informações dos Pagamentos/Créditos a Beneficiário Pessoa %1?").arg(pessoa),
                  titulo);
    if (!segue || situacao() != service::SituacaoApuracao::Aberto) {
        AbreRetencoes();
        return;
    }
    acao(this->*p.apurar, [this, grade] {
        gravaRegistro();
        try {
            service::Lancamentos(registro().database()).excluirPagamentos(*FReinf, idApuracao(), grade);
        } catch (const Error &e) {
            // A message that already starts with the event's exclusion sentence is shown as it is;
            // any other message is put after that sentence.
            const QString frase = service::fraseExclusao(grade == Grade::R4010 ? engine::teR4010 : engine::teR4020);
            // The exclusions at the authority carry the sentence already; a local failure gets it here.
            ui::interacao().erro(this,
                                 e.message().startsWith(frase)
                                     ? e.message()
                                     : frase + QStringLiteral("\rSegue abaixo o erro retornado.\r") + e.message(),
                                 QStringLiteral("Reabrir Reinf"));
        }
    }, [this] {
        AtualizaEdicao();
        AbreRetencoes();
        // Excluding also refreshes the events panel, which "Apurar" does not do.
        AtualizaQuadroEventos();
    });
}

// ---- R-4040 / R-4080 rows ----

namespace {

// The entry dialog of the tab's kind, on the tab's rows.
std::unique_ptr<TF_ApuracaoReinfDetalhesRetencao> dialogoDoTipo(Grade grade, QWidget *dono, ConjuntoLancamentos &conjunto)
{
    // Every grade other than R-4040 gets the R-4080 dialog.
    if (grade == Grade::R4040)
        return std::make_unique<TF_ApuracaoReinfDetalhesR4040>(dono, conjunto);
    return std::make_unique<TF_ApuracaoReinfDetalhesR4080>(dono, conjunto);
}

} // namespace

void TF_ApuracaoReinfDetalhes::btnIncluiItemClick(Grade grade)
{
    gravaRegistro();
    ExigeResponsavel();
    const AbaRetencao &a = abaDe(grade);
    ConjuntoLancamentos &conjunto = *(this->*a.conjunto);
    // The rows are reopened when closed or when they belong to another assessment, so the new row
    // gets the right parent.
    if (!conjunto.ds().isActive() || conjunto.pai() != idApuracao())
        conjunto.abrir(idApuracao());
    data::DataSet &ds = conjunto.ds();
    const QString campoChave = service::Lancamentos::chave(grade);
    // The current row's key is remembered so the cursor can return to it; 0 means the tab was
    // empty.
    const qint64 lembrada = ds.isEmpty() ? 0 : ds.field(campoChave).asInt64();
    const std::unique_ptr<TF_ApuracaoReinfDetalhesRetencao> dialogo = dialogoDoTipo(grade, this, conjunto);
    // Volta's destructor runs however NovoRegistro ends, including by an exception, and it runs
    // before the dialog is destroyed. It moves back to the remembered row only when nothing is
    // still being edited, there is more than one row and a key was remembered.
    struct Volta {
        data::DataSet &ds;
        const QString &campo;
        qint64 chave;
        ~Volta()
        {
            if (ds.isActive() && !emEdicao(ds) && ds.recordCount() > 1 && chave != 0)
                ds.locate(campo, chave);
        }
    } volta{ds, campoChave, lembrada};
    dialogo->NovoRegistro(ds);
}

void TF_ApuracaoReinfDetalhes::btnExcluiItemClick(Grade grade)
{
    const AbaRetencao &a = abaDe(grade);
    data::DataSet &ds = *(this->*a.ds);
    if (!ds.isActive() || ds.isEmpty())
        return;
    ConjuntoLancamentos &conjunto = *(this->*a.conjunto);
    // The dialog is built only for its ExcluiRegistro, which acts on the tab's current row.
    const std::unique_ptr<TF_ApuracaoReinfDetalhesRetencao> dialogo = dialogoDoTipo(grade, this, conjunto);
    // The answer starts as mrNone, before ExcluiRegistro asks.
    int resposta = ui::mrNone;
    dialogo->ExcluiRegistro(ds, true, resposta);
}

void TF_ApuracaoReinfDetalhes::btnExportarClick(Grade grade)
{
    const AbaRetencao &a = abaDe(grade);
    data::DataSet &ds = *(this->*a.ds);
    // Only a tab with open, non-empty rows is exported, taken from its grid.
    if (ds.isActive() && !ds.isEmpty())
        exportacao::ExportaGridExcel(this->*a.grade_);
}

} // namespace reinf::forms
