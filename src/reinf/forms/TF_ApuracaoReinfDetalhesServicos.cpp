// The detail form's 2000-series tabs: the R-2010 items, the R-2050 and CPRB rows typed through
// their editors and the R-2055 producers, with their assessing, excluding and correcting actions.
// The rows come from the service's queries; the form binds grids and asks the questions.
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"

#include "framework/FormBase.h"
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/export/ExportaGrid.h"
#include "platform/grid/BandedGrid.h"
#include "platform/ui/Interacao.h"
#include "reinf/forms/Editores.h"

#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace reinf::forms {

using service::Grade;
using service::SituacaoApuracao;

namespace {

using F = TF_ApuracaoReinfDetalhes;

// Money of the typed tabs, money and rates of the R-2010 items.
const char *const kReais = "R$,0.00;-R$,0.00";
const char *const kValor = ",0.00";
const char *const kTaxa = "0.00 %";
// Edit mask for the raw NUMERO_INSCRICAO field. It is set only on the tabs that have a correction
// button, the same tabs whose calculated NUMERO_INSCRICAO_CNPJ column shows the masked text built
// by comMascaraCnpj.
const char *const kMascaraCnpj = "99\\.999\\.999\\/9999\\-99;0;_";

// One grid column in short form. band is an index into the list that bandas builds for the same
// grid, and -1 puts the column in no band. formato sets the display format and right-aligns the
// header. soma adds a footer sum.
struct Coluna {
    const char *caption, *field;
    int band, width;
    const char *formato = nullptr;
    bool soma = false;
};

// Turns each Coluna into a grid::GridColumn in list order. For example, {"Valor", "ITEM_TOTAL", 3,
// 90, kValor, true} gives field ITEM_TOTAL in band 3 ("Item"), 90 wide, shown as ",0.00", with a
// right-aligned header and a Sum footer.
std::vector<grid::GridColumn> colunas(std::initializer_list<Coluna> lista)
{
    std::vector<grid::GridColumn> r;
    for (const Coluna &c : lista) {
        grid::GridColumn g{.field = QLatin1String(c.field), .caption = QString::fromUtf8(c.caption), .band = c.band,
                           .width = c.width};
        if (c.formato) {
            g.displayFormat = QLatin1String(c.formato);
            g.headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
        }
        if (c.soma) {
            g.summary = grid::Summary::Sum;
            // The footer reuses the display format, so a soma column without formato gets a sum
            // with an empty format.
            g.summaryFormat = g.displayFormat;
        }
        r.push_back(std::move(g));
    }
    return r;
}

// Makes one band per caption, in the same order, so a column's band number is a position in this
// list. An empty caption gives a band with no title, such as the ninth R-2010 band that holds
// "Total Retenção" (band 8).
std::vector<grid::GridBand> bandas(const std::vector<const char *> &lista)
{
    std::vector<grid::GridBand> r(lista.size());
    std::transform(lista.begin(), lista.end(), r.begin(), [](const char *b) { return grid::GridBand{QString::fromUtf8(b)}; });
    return r;
}

// The R-2010 items, grouped by the hidden "Empresa" (last: a group row's text is drawn in the
// first column, which must stay visible).
std::vector<grid::GridColumn> colunasServicosTomados()
{
    // Band numbers 0 to 8 match the nine captions passed to bandas in montaGradesServicos.
    // "Empresa" is band -1 and is later hidden and used as the group column.
    return colunas({
        {"Id Evento", "ID_REINF_EVENTO", 0, 70}, {"Situação", "EVENTO_SITUACAO", 0, 60},
        {"CNPJ", "FORNEC_CNPJ", 1, 130}, {"Razão Social", "FORNEC_RAZAO_SOCIAL", 1, 200},
        {"CPRB", "FORNEC_PREVIDENCIA", 1, 45},
        {"Esp", "ESPECIE", 2, 40}, {"Série", "SERIE", 2, 40}, {"Documento", "NOTA_ENTRADA", 2, 80},
        {"Emissão", "DATA_EMISSAO", 2, 80}, {"Categoria", "CATEGORIA_DESCRICAO", 2, 140},
        {"Valor", "TOTAL_NOTA", 2, 90, kValor},
        {"Código", "ITEM_CODIGO", 3, 60}, {"Descrição", "ITEM_DESCRICAO", 3, 180}, {"Valor", "ITEM_TOTAL", 3, 90, kValor, true},
        {"Base Cálculo", "PREV_BASE_CALCULO", 4, 90, kValor, true}, {"Alíquota", "PREV_ALIQUOTA", 4, 60, kTaxa},
        {"Valor Retenção", "PREV_RETENCAO_PRINCIPAL", 4, 90, kValor, true},
        {"Retenção Sub.", "PREV_RETENCAO_SUBCONTRATADO", 4, 90, kValor, true},
        {"Não Retidos", "PREV_PROCESSO_PRINCIPAL", 5, 90, kValor, true},
        {"Base 15 anos", "PREV_BASE_15_ANOS", 6, 80, kValor}, {"Alíq. 15 anos", "PREV_ALIQUOTA_15_ANOS", 6, 60, kTaxa},
        {"Base 20 anos", "PREV_BASE_20_ANOS", 6, 80, kValor}, {"Alíq. 20 anos", "PREV_ALIQUOTA_20_ANOS", 6, 60, kTaxa},
        {"Base 25 anos", "PREV_BASE_25_ANOS", 6, 80, kValor}, {"Alíq. 25 anos", "PREV_ALIQUOTA_25_ANOS", 6, 60, kTaxa},
        {"Valor Retenção", "PREV_RETENCAO_ADICIONAL", 6, 90, kValor, true},
        {"Não Retidos", "PREV_PROCESSO_ADICIONAL", 7, 90, kValor, true},
        {"Total Retenção", "PREV_TOTAL_GERAL", 8, 100, kValor, true},
        {"Empresa", "RAZAO_SOCIAL", -1, 200},
    });
}

// What differs between the three tabs of typed or produced rows.
struct AbaLancamentos {
    // Key that AbreLancamentos, AtualizaBotoesLancamentos and the button handlers use to find this
    // entry through aba().
    Grade grade;
    // Member pointer to the form's dataset holder for the tab. montaGradesServicos creates that
    // holder and binds the grid to its ds().
    std::unique_ptr<ConjuntoLancamentos> F::*qry;
    grid::BandedGrid *F::*grade_;
    QWidget *F::*aba;
    const char *nomeGrade;
    // Builds the tab's columns. It is called once, when the grid is created.
    std::vector<grid::GridColumn> (*colunas)();
    // Band captions, indexed by each column's band. CPRB passes none, because all its columns use
    // band -1.
    std::vector<const char *> bandas;
    QPushButton *F::*retificar;   // null: the tab has no correction
    // Null together with retificar for R-2055, whose tab has no typed rows.
    QPushButton *F::*alterar;
    QPushButton *F::*remover;
    // pergunta is the confirmation asked before a correction. It is empty for R-2055.
    const char *pergunta, *legenda;   // "Retificar Evento"
};

// Built once on first use. The order here is the order in which the tabs are set up in
// montaGradesServicos and reopened in ReabreGrades.
const std::vector<AbaLancamentos> &abas()
{
    static const std::vector<AbaLancamentos> a = {
        {Grade::R2050, &F::qry2050, &F::grd2050, &F::tbProducaoRural, "grd2050",
         [] {
             return colunas({{"Sit. Evento", "SITUACAO_RFB", 0, 80}, {"Empresa", "RAZAO_SOCIAL", 0, 200},
                             {"Num. Inscrição", "NUMERO_INSCRICAO_CNPJ", 0, 130},
                             {"Total Receita Bruta", "VALOR_RECEITA_BRUTA", 0, 135, kReais},
                             {"Contrib. Previdenciaria", "VALOR_CONTRIBUICAO", 0, 150, kReais},
                             {"Contrib. GILRAT ", "VALOR_CONTRIBUICAO_GILRAT", 0, 115, kReais},
                             {"Contrib. SENAR", "VALOR_CONTRIBUICAO_SENAR", 0, 115, kReais},
                             {"Total Contrib.", "VALOR_CONTRIB_SUSPENSA", 1, 100, kReais},
                             {"Total Contrib. GILRAT", "VALOR_CONTRIB_SUSPENSA_GILRAT", 1, 145, kReais},
                             {"Total Contrib. SENAR", "VALOR_CONTRIB_SUSPENSA_SENAR", 1, 145, kReais}});
         },
         {"", "Contribuições Suspensas por Processos"}, &F::btnExcluir2050Receita, &F::btnAlterar2050, &F::btnRemover2050,
         "ATENÇÃO! Este evento está autorizado na Receita.\rPara alterar os dados é necessário enviar à Receita uma "
         "instrução para excluir as informações da Comrecialização da Produção.\rDeseja que o sistema envie a Receita a "
         "instrução de exclusão para continuar com a alteração?",
         "Comercialização da Produção"},
        {Grade::R2055, &F::qry2055, &F::grd2055, &F::tbAquisicaoProducaoRural, "grd2055",
         [] {
             return colunas({{"Sit. Evento", "SITUACAO_RFB", 0, 80}, {"Emp.", "CODIGO_EMPRESA", 0, 40},
                             {"CPF/CNPJ", "NUMERO_INSCRICAO", 0, 120}, {"Razão Social", "RAZAO_SOCIAL", 0, 200},
                             {"Incidência Folha", "INCIDENCIA_FUNRURAL", 0, 115},
                             {"Indicativo Aquisição", "IND_AQUISICAO", 0, 135},
                             {"Total Receita Bruta", "VALOR_RECEITA_BRUTA", 0, 135, kReais, true},
                             {"Contrib. Previdencia", "VALOR_CONTRIBUICAO", 0, 135, kReais, true},
                             {"Contrib. GILRAT", "VALOR_CONTRIBUICAO_GILRAT", 0, 115, kReais, true},
                             {"Contrib. SENAR", "VALOR_CONTRIBUICAO_SENAR", 0, 115, kReais, true},
                             {"Funrural", "TOTAL_CONT_GILRAT_SENAR", 0, 100, kReais},
                             {"Total Contrib.", "VALOR_CONTRIB_SUSPENSA", 1, 100, kReais, true},
                             {"Contrib. GILRAT", "VALOR_CONTRIB_SUSPENSA_GILRAT", 1, 100, kReais, true},
                             {"Contrib. SENAR", "VALOR_CONTRIB_SUSPENSA_SENAR", 1, 100, kReais, true}});
         },
         {"", "Contribuições Suspensas por Processos"}, nullptr, nullptr, nullptr, "", ""},
        {Grade::R2060, &F::qry2060, &F::grd2060, &F::tbCPRB, "grd2060",
         [] {
             return colunas({{"Sit. Evento", "SITUACAO_RFB", -1, 80}, {"Empresa", "RAZAO_SOCIAL", -1, 200},
                             {"Número Inscrição", "NUMERO_INSCRICAO_CNPJ", -1, 130},
                             {"Valor Receita da Atividade", "VALOR_RECEITA_ATIVIDADE", -1, 180, kReais, true},
                             {"Valor da CPRB", "VALOR_CONTRIB_RECEITA_BRUTA", -1, 110, kReais},
                             {"Total CPRB Suspensa", "VALOR_CPRB_PROCESSO", -1, 145, kReais, true},
                             {"Total Ajuste de Redução", "AJUSTE_REDUCAO", -1, 165, kReais},
                             {"Total Ajuste de Acréscimo", "AJUSTE_ACRESCIMO", -1, 175, kReais}});
         },
         {}, &F::btnExcluir2060Receita, &F::btnAlterar2060, &F::btnRemover2060,
         "ATENÇÃO! Este evento está autorizado na Receita.\rPara alterar os dados é necessário enviar à Receita uma "
         "instrução para excluir as informações do CPRB.\rDeseja que o sistema envie a Receita a instrução de exclusão "
         "para continuar com a alteração?",
         "CPRB"},
    };
    return a;
}

// Linear search by grade. Grade::R2010 has no entry, because it uses qryServicosTomados, so
// passing it here throws Error.
const AbaLancamentos &aba(Grade grade)
{
    for (const AbaLancamentos &a : abas())
        if (a.grade == grade)
            return a;
    throw Error(QStringLiteral("Aba sem linhas próprias."));
}

// The CNPJ as its edit mask shows it (the row keeps the digits).
QString comMascaraCnpj(const QString &digitos)
{
    // Only a 14-digit value is masked. Any other length, including an empty one, is returned
    // unchanged.
    if (digitos.size() != 14)
        return digitos;
    QString r;
    int i = 0;
    // Each '9' in the pattern takes the next digit and every other character is copied. The
    // pattern has exactly 14 '9's, so i ends at 14. For example, "12345678000195" becomes
    // "12.345.678/0001-95".
    for (QChar c : QStringLiteral("99.999.999/9999-99"))
        r += c == u'9' ? digitos.at(i++) : c;
    return r;
}

// The grid goes between the tab's buttons and its closing stretch.
void coloca(QWidget *aba, grid::BandedGrid *g, const char *nome)
{
    g->setObjectName(QLatin1String(nome));
    // Cells are read-only; changes go through the editors and the service.
    g->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Assumes the tab's layout is a QVBoxLayout whose last item is the closing stretch. count() -
    // 1 inserts just before that stretch, and stretch factor 1 lets the grid take the spare
    // height.
    auto *lv = static_cast<QVBoxLayout *>(aba->layout());
    lv->insertWidget(lv->count() - 1, g, 1);
}

// Opening of the question asked before assessing or deleting rows that are already authorized.
// Each caller appends its own ending, and the trailing \r starts that ending on a new line.
const QString kAutorizado = QStringLiteral("ATENÇÃO! Este evento já foi autorizado anteriormente pela Receita.\rCaso "
                                           "existam alterações nos serviços já autorizados, o sistema enviará a "
                                           "Receita uma instrução para excluir as informações dos Serviços Tomados.\r");
// Placed between the tab's own sentence and the database message it shows.
const QString kSegue = QStringLiteral("\rSegue abaixo o erro retornado.\r");

// The service's failures that the tabs show in their own boxes: its sentence's beginning and the
// box's caption. Other failures reach the error presentation.
struct ErroDaAba {
    const char *inicio, *legenda;
};
// Matched by prefix with startsWith. The first two entries differ only in capitalization, so both
// spellings are recognized. The R-2010 handler checks only the first entry; the R-2055 handler
// checks all three.
const ErroDaAba kErrosApuracao[] = {
    {"Não foi possivel reabrir o Reinf na Receita.", "Reabrir Reinf"},
    {"Não foi Possível Reabrir o Reinf na Receita.", "Reabrir Reinf"},
    {"Não foi Possível Apurar o Aquisição de Produção Rural.", "Apurar Reinf"},
};

bool perguntaSim(QWidget *pai, const QString &texto, const QString &legenda)
{
    // True only when the answer is Sim. Any other result counts as a refusal.
    return ui::interacao().mensagem(pai, texto, legenda, ui::Icone::Pergunta, ui::btSim | ui::btNao) == ui::mrYes;
}

QString situacaoLinha(data::DataSet &ds, const char *coluna)
{
    // Reads the current row. A closed or empty dataset gives an empty string, so comparisons with
    // "A" or "NE" fail and the tab is treated as not authorized.
    return ds.isActive() && !ds.isEmpty() ? ds.field(QLatin1String(coluna)).asString().trimmed() : QString();
}

} // namespace

// Must run before any Abre* method or button handler, since these dereference the datasets and
// grids created here. Typed tabs open their rows later, when their tab is clicked.
void TF_ApuracaoReinfDetalhes::montaGradesServicos()
{
    // The first direct QLabel of each tab is named after the tab. A tab without such a label is
    // skipped.
    for (QWidget *w : {tbServicosTomados, tbProducaoRural, tbAquisicaoProducaoRural, tbCPRB})
        if (auto *titulo = w->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            titulo->setObjectName(QStringLiteral("lblTitulo_") + w->objectName());

    data::Database &db = registro().database();
    qryServicosTomados = std::make_unique<data::DataSet>(db);
    // The SQL is set once; AbreServicosTomados only changes the PAI parameter and reopens.
    qryServicosTomados->setSql(service::Lancamentos::consulta(Grade::R2010));
    grdServicosTomados = new grid::BandedGrid(qryServicosTomados.get(), colunasServicosTomados(),
                                              bandas({"Evento Reinf", "Prestador", "Nota Fiscal", "Item",
                                                      "Retenção Principal", "Processo Principal", "Retenção Adicional",
                                                      "Processo Adicional", ""}),
                                              tbServicosTomados);
    coloca(tbServicosTomados, grdServicosTomados, "grdServicosTomados");
    const int empresa = grdServicosTomados->columnIndex(QStringLiteral("RAZAO_SOCIAL"));
    // The company column is hidden but stays the group column, so rows are grouped by company
    // while the group text is drawn in the first visible column.
    grdServicosTomados->view()->setColumnHidden(empresa, true);
    grdServicosTomados->setGroupColumn(empresa);

    for (const AbaLancamentos &a : abas()) {
        auto &qry = this->*a.qry;
        // Replaces any earlier holder. The grid created below is bound to this holder's ds().
        qry = std::make_unique<ConjuntoLancamentos>(db, a.grade);
        qry->setFormulario(this);
        // Only R-2050 and CPRB get the mask and the calculated NUMERO_INSCRICAO_CNPJ that their
        // column lists show. R-2055 shows NUMERO_INSCRICAO as stored.
        if (a.retificar) {
            qry->ds().fieldSettings(QStringLiteral("NUMERO_INSCRICAO")).editMask = QLatin1String(kMascaraCnpj);
            qry->ds().addCalculatedField(QStringLiteral("NUMERO_INSCRICAO_CNPJ"));
            // Recomputed per row from the trimmed raw digits, so a value that is not 14 digits is
            // shown as it is.
            qry->ds().events.onCalcFields = [](data::DataSet &ds) {
                ds.field(QStringLiteral("NUMERO_INSCRICAO_CNPJ"))
                    .setValue(comMascaraCnpj(ds.field(QStringLiteral("NUMERO_INSCRICAO")).asString().trimmed()));
            };
        }
        auto *g = new grid::BandedGrid(&qry->ds(), a.colunas(), bandas(a.bandas), this->*a.aba);
        this->*a.grade_ = g;
        coloca(this->*a.aba, g, a.nomeGrade);
        // The grade is captured by value, so the listener keeps working without looking up the
        // entry again.
        const Grade grade = a.grade;
        qry->ds().addListener([this, grade](const data::DataSetChange &c) {
            // The buttons follow the current row: a row change or a reset of the data (such as a
            // reopen) re-evaluates them.
            if (c.kind == data::DataSetChange::CurrentChanged || c.kind == data::DataSetChange::Reset)
                runGuarded([this, grade] { AtualizaBotoesLancamentos(grade); });
        });
    }

    // The R-2055 export, and the R-2055 tab's correction panel that does nothing.
    btnExportaExcel = new QToolButton(tbAquisicaoProducaoRural);
    btnExportaExcel->setObjectName(QStringLiteral("btnExportaExcel"));
    btnExportaExcel->setToolTip(QStringLiteral("Exportar"));
    btnExportaExcel->setText(QStringLiteral("Exportar"));
    btnExportaExcel->setIcon(framework::FormBase::glifo("document-export"));
    btnExportaExcel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(btnExportaExcel, &QToolButton::clicked, this, [this] { runGuarded([this] { btnExportaExcelClick(); }); });
    // Assumes the second item of the layout that holds btnLimparProducaoRural is a horizontal row.
    // The button goes before that row's last item. If item 1 is not a layout, the button is not
    // placed in any layout.
    if (auto *linha = btnLimparProducaoRural->parentWidget()->layout()->itemAt(1)->layout())
        static_cast<QHBoxLayout *>(linha)->insertWidget(linha->count() - 1, btnExportaExcel);

    // CPRB: the notice of periods before the event existed covers the whole tab.
    lblCPRBIndisponivel = new QLabel(QStringLiteral("Evento Disponível a partir de julho de 2018"), tbCPRB);
    lblCPRBIndisponivel->setObjectName(QStringLiteral("lblCPRBIndisponivel"));
    lblCPRBIndisponivel->setAlignment(Qt::AlignCenter);
    lblCPRBIndisponivel->setAutoFillBackground(true);
    QFont f = lblCPRBIndisponivel->font();
    f.setBold(true);
    // The notice uses bold text at 1.4 times the label's point size.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    lblCPRBIndisponivel->setFont(f);
    // Hidden until tbCPRBShow finds an assessment that starts before the event existed.
    lblCPRBIndisponivel->setVisible(false);

    // tabBarClicked also fires for the tab that is already current, so each click reopens that
    // tab's rows. The R-2010 tab is not handled here.
    connect(pgctrlEventos, &QTabWidget::tabBarClicked, this, [this](int i) {
        QWidget *w = pgctrlEventos->widget(i);
        runGuarded([this, w] {
            for (const AbaLancamentos &a : abas())
                if (w == this->*a.aba)
                    AbreLancamentos(a.grade);
            if (w == tbCPRB)
                tbCPRBShow();
        });
    });
}

void TF_ApuracaoReinfDetalhes::AbreServicosTomados()
{
    // Closed first so that the new PAI value takes effect on open.
    qryServicosTomados->close();
    qryServicosTomados->setParam(QStringLiteral("PAI"), idApuracao());
    qryServicosTomados->open();
    // A new opening regroups: every company's group is shown expanded again.
    grdServicosTomados->setGroupColumn(grdServicosTomados->groupColumn());
}

void TF_ApuracaoReinfDetalhes::AbreLancamentos(Grade grade)
{
    const AbaLancamentos &a = aba(grade);
    // A record not stored yet has no rows.
    (this->*a.qry)->abrir(registro().state() == data::DataSetState::Insert ? 0 : idApuracao());
    // Called directly so the buttons reflect the reopened rows and the record's SITUACAO at this
    // moment.
    AtualizaBotoesLancamentos(grade);
}

void TF_ApuracaoReinfDetalhes::ReabreGrades()
{
    // R-2010 is always reopened. Typed tabs are reopened only if they were already opened, so tabs
    // never visited stay closed.
    AbreServicosTomados();
    for (const AbaLancamentos &a : abas())
        if ((this->*a.qry)->ds().isActive())
            AbreLancamentos(a.grade);
    AbreRetencoes();
}

void TF_ApuracaoReinfDetalhes::AtualizaBotoesLancamentos(Grade grade)
{
    const AbaLancamentos &a = aba(grade);
    // R-2055 has no buttons to update. The method also returns while MainTable is null.
    if (!a.retificar || !MainTable)
        return;
    data::DataSet &ds = (this->*a.qry)->ds();
    // Example with SITUACAO "AB": a current row "A" enables Retificar only; a row "NE" enables
    // Alterar and Remover only; an empty or closed grid enables Alterar and Remover so a first row
    // can be typed. Any other SITUACAO disables all three.
    const bool aberto = registro().field(QStringLiteral("SITUACAO")).asString().trimmed() == QLatin1String("AB");
    const QString s = situacaoLinha(ds, "SITUACAO_RFB");
    (this->*a.retificar)->setEnabled(aberto && s == QLatin1String("A"));
    const bool editavel = aberto && (!ds.isActive() || ds.isEmpty() || s == QLatin1String("NE"));
    (this->*a.alterar)->setEnabled(editavel);
    (this->*a.remover)->setEnabled(editavel);
}

// ---- R-2010 ----

void TF_ApuracaoReinfDetalhes::btnApurarServicosTomadosClick()
{
    // Clicks are ignored while m_acaoEmCurso is set.
    if (m_acaoEmCurso)
        return;
    // Only the current row decides whether the authorized-event warning is used.
    const bool autorizado = situacaoLinha(*qryServicosTomados, "EVENTO_SITUACAO") == QLatin1String("A");
    const QString pergunta =
        autorizado ? kAutorizado + QStringLiteral("Após apurar será necessário Reenviar as novas informações a "
                                                  "Receita\rDeseja continuar?")
                   : QStringLiteral("Deseja apurar as informações dos Serviços Tomados?");
    // The assessment state is checked after the question. A refusal, or an assessment that is not
    // Aberto, only reloads the rows.
    if (!perguntaSim(this, pergunta, QStringLiteral("Apurar Serviços Tomados")) || situacao() != SituacaoApuracao::Aberto) {
        AbreServicosTomados();
        return;
    }
    acao(btnApurarServicosTomados, [this] {
        // The record is stored before the service assesses it, so the service works from the
        // stored record.
        gravaRegistro();
        try {
            FReinf->apurar(idApuracao(), service::TipoApuracao::R2010);
        } catch (const Error &e) {
            // Only a message starting with the first "Reabrir" sentence becomes a box with that
            // caption. Every other Error leaves the work step rethrown.
            if (!e.message().startsWith(QString::fromUtf8(kErrosApuracao[0].inicio)))
                throw;
            ui::interacao().erro(this, e.message(), QStringLiteral("Reabrir Reinf"));
        }
    }, [this] {
        // Runs after the work step and reloads the rows and the editing state.
        AbreServicosTomados();
        AtualizaEdicao();
    });
}

// ---- R-2055 ----

void TF_ApuracaoReinfDetalhes::btnApurarR2055Click()
{
    if (m_acaoEmCurso)
        return;
    const bool autorizado = situacaoLinha(qry2055->ds(), "SITUACAO_RFB") == QLatin1String("A");
    const QString pergunta =
        autorizado ? kAutorizado + QStringLiteral("Após apurar será necessário Reenviar as novas informações a "
                                                  "Receita\rDeseja continuar?")
                   : QStringLiteral("Deseja apurar as informações da Produção Rural?");
    if (!perguntaSim(this, pergunta, QStringLiteral("Apurar Produção Rural")) || situacao() != SituacaoApuracao::Aberto) {
        AbreLancamentos(Grade::R2055);
        return;
    }
    acao(btnApurarR2055, [this] {
        gravaRegistro();
        try {
            FReinf->apurar(idApuracao(), service::TipoApuracao::R2055);
        } catch (const Error &e) {
            // A matching prefix shows the message under that entry's caption and ends the work
            // step normally. Any other Error is rethrown.
            for (const ErroDaAba &x : kErrosApuracao)
                if (e.message().startsWith(QString::fromUtf8(x.inicio))) {
                    ui::interacao().erro(this, e.message(), QString::fromUtf8(x.legenda));
                    return;
                }
            throw;
        }
    }, [this] {
        AbreLancamentos(Grade::R2055);
        AtualizaEdicao();
    });
}

void TF_ApuracaoReinfDetalhes::btnLimparProducaoRuralClick()
{
    if (m_acaoEmCurso)
        return;
    const bool autorizado = situacaoLinha(qry2055->ds(), "SITUACAO_RFB") == QLatin1String("A");
    const QString pergunta = autorizado ? kAutorizado + QStringLiteral("Deseja continuar?")
                                        : QStringLiteral("Deseja excluir as informações da Produção Rural?");
    // Shared by the refusal path and the after-step, so the rows and the event panel are refreshed
    // either way.
    const auto depois = [this] {
        AbreLancamentos(Grade::R2055);
        AtualizaQuadroEventos();
    };
    // The delete confirmation reuses the "Apurar Produção Rural" caption.
    if (!perguntaSim(this, pergunta, QStringLiteral("Apurar Produção Rural")) || situacao() != SituacaoApuracao::Aberto) {
        depois();
        return;
    }
    // The handler detached is the "Apurar" one, as the tab's two buttons share one action.
    acao(btnApurarR2055, [this] {
        gravaRegistro();
        try {
            // The catch clauses are tried in order. A DatabaseError gets the delete sentence,
            // kSegue and its message under "Excluir R2055". Any other Error is shown under
            // "Reabrir Reinf". Neither is rethrown, so depois still runs.
            service::Lancamentos(registro().database()).excluirProducaoRural(*FReinf, idApuracao());
        } catch (const DatabaseError &e) {
            ui::interacao().erro(this,
                                 QStringLiteral("Não foi possivel excluir Aquisição de Produção Rural.") + kSegue +
                                     e.message(),
                                 QStringLiteral("Excluir R2055"));
        } catch (const Error &e) {
            ui::interacao().erro(this, e.message(), QStringLiteral("Reabrir Reinf"));
        }
    }, depois);
}

void TF_ApuracaoReinfDetalhes::btnExportaExcelClick()
{
    // There is nothing to export when the R-2055 rows are closed or empty.
    if (!qry2055->ds().isActive() || qry2055->ds().isEmpty())
        return;
    try {
        // Exports grd2055 as displayed, with its columns, bands and footers.
        exportacao::ExportaGridExcel(grd2055);
    } catch (const std::exception &) {
        // An export that fails is dropped without a word.
    }
}

// ---- R-2050 and CPRB ----

void TF_ApuracaoReinfDetalhes::btnAdicionarClick(Grade grade)
{
    // Adding opens the tab's editor on the assessment with no row key.
    editaLinha(grade, false);
}

void TF_ApuracaoReinfDetalhes::btnAlterarClick(Grade grade)
{
    editaLinha(grade, true);
}

void TF_ApuracaoReinfDetalhes::editaLinha(Grade grade, bool alterar)
{
    // Clicks are ignored while m_acaoEmCurso is set.
    if (m_acaoEmCurso)
        return;
    // The editor needs the assessment stored (not one only being edited).
    if (registro().state() == data::DataSetState::Insert) {
        // Stores a new assessment first, then puts it back into edit mode so the form stays
        // editable and idApuracao() refers to a stored record.
        Grava();
        registro().edit();
    }
    // Reopens the tab's rows on every exit, including the early return below and any exception
    // thrown by an editor.
    const auto reabre = qScopeGuard([this, grade] { AbreLancamentos(grade); });
    data::Database &db = registro().database();
    if (!alterar) {
        (grade == Grade::R2050 ? editores().abrirEditorR2050 : editores().abrirEditorR2060)(this, db, idApuracao());
        return;
    }
    // Throws through aba() for a grade without a typed tab. The guard above still reopens in that
    // case.
    data::DataSet &ds = (this->*aba(grade).qry)->ds();
    // An empty grid offers "Alterar" too: the editor then starts a new row.
    const qint64 chave = ds.isActive() && !ds.isEmpty() ? ds.field(service::Lancamentos::chave(grade)).asInt64() : 0;
    (grade == Grade::R2050 ? editores().alterarEditorR2050 : editores().alterarEditorR2060)(this, db, idApuracao(), chave);
}

void TF_ApuracaoReinfDetalhes::btnRemoverClick(Grade grade)
{
    if (m_acaoEmCurso)
        return;
    // Looked up before the guard exists, so a grade without an entry throws without a reopen.
    data::DataSet &ds = (this->*aba(grade).qry)->ds();
    const auto reabre = qScopeGuard([this, grade] { AbreLancamentos(grade); });
    // The CPRB "Remover" ignores an empty grid; the R-2050 one always asks the framework.
    if (!ds.isActive() || (ds.isEmpty() && grade == Grade::R2060))
        return;
    // The framework's own confirmation and delete (the row's children go with it).
    framework::TF_DetailGrid5 excluir(this);
    int resposta = 0;
    // The framework runs only on a non-empty dataset, against its current row. resposta receives
    // the framework's answer.
    if (!ds.isEmpty())
        excluir.ExcluiRegistro(ds, true, resposta);
}

void TF_ApuracaoReinfDetalhes::btnRetificarClick(Grade grade)
{
    if (m_acaoEmCurso)
        return;
    const AbaLancamentos &a = aba(grade);
    data::DataSet &ds = (this->*a.qry)->ds();
    // Short-circuit evaluation means the question is asked only when the current row is authorized
    // ("A"). Any other case only reloads the rows.
    if (situacaoLinha(ds, "SITUACAO_RFB") != QLatin1String("A")
        || !perguntaSim(this, QString::fromUtf8(a.pergunta), QString::fromUtf8(a.legenda))) {
        AbreLancamentos(grade);
        return;
    }
    // The key is read at click time, so the correction targets the row chosen even if the rows
    // change before the work step runs.
    const qint64 chave = ds.field(service::Lancamentos::chave(grade)).asInt64();
    // Runs on the tab's Retificar button. The record is stored before the service corrects the
    // row.
    acao(this->*a.retificar, [this, grade, chave] {
        gravaRegistro();
        try {
            service::Lancamentos(registro().database()).retificar(*FReinf, grade, chave);
        } catch (const Error &e) {
            // The service's message already starts with the tab's sentence.
            ui::interacao().erro(this, e.message(),
                                 grade == Grade::R2050 ? QStringLiteral("Excluir R-2050 Reinf")
                                                       : QStringLiteral("Excluir R-2060 Reinf"));
        }
    }, [this, grade] { AbreLancamentos(grade); });
}

void TF_ApuracaoReinfDetalhes::tbCPRBShow()
{
    data::DataSet &ds = registro();
    // A new assessment with a typed competence is stored and put back into edit mode before
    // DATA_INICIAL is read.
    if (ds.state() == data::DataSetState::Insert && !edtCompetencia->text().trimmed().isEmpty()) {
        Grava();
        ds.edit();
    }
    const QDate inicio = ds.field(QStringLiteral("DATA_INICIAL")).asDate();
    // A missing or invalid start date also shows the notice. For example, 2018-06-01 shows it,
    // while 2018-07-01 hides it because the comparison is strict.
    const bool antes = !inicio.isValid() || inicio < QDate(2018, 7, 1);
    lblCPRBIndisponivel->setVisible(antes);
    if (antes) {
        // Sized to the tab's current rect and raised above the grid, so the whole tab is covered.
        // It is resized only when this method runs again.
        lblCPRBIndisponivel->setGeometry(tbCPRB->rect());
        lblCPRBIndisponivel->raise();
    }
}

} // namespace reinf::forms
