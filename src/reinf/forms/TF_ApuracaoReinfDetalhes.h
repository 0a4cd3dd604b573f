// The working screen of one assessment: the header with the period, the contributor data, the
// assessment tabs and the closing tab with the event-status board. It edits the list's current
// row in place; every assessing, closing, sending and consulting action goes through the
// assessment service, after which the row is read again from the database.
#pragma once

#include "framework/TF_DetailGrid5.h"
#include "reinf/engine/EnumTipoEvento.h"
#include "reinf/forms/AcaoLonga.h"
#include "reinf/forms/ConjuntoLancamentos.h"
#include "reinf/service/ApuracaoService.h"
#include "reinf/service/Lancamentos.h"
#include "platform/data/DataSet.h"

#include <QDateTime>
#include <QHash>
#include <memory>
#include <vector>

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace reinf::grid {
class BandedGrid;
}

namespace reinf::forms {

class TF_ApuracaoReinfDetalhes : public framework::TF_DetailGrid5 {
    Q_OBJECT
public:
    explicit TF_ApuracaoReinfDetalhes(QWidget *owner = nullptr);
    ~TF_ApuracaoReinfDetalhes() override;

    // One panel of the event-status board.
    struct Painel {
        engine::EnumTipoEvento tipo;
        QFrame *painel = nullptr;
        QLabel *titulo = nullptr;
        QToolButton *img = nullptr;
        QLabel *lblErro = nullptr;
        QToolButton *imgUpdate = nullptr;
        QLabel *lblUpdate = nullptr;
    };

    // ---- header ----
    QLineEdit *edtEmpresa = nullptr;
    QLineEdit *edtCompetencia = nullptr;
    QLineEdit *edtVersao = nullptr;
    QLabel *lblSituacao = nullptr;
    QTabWidget *pgctrlPrincipal = nullptr;
    QWidget *tbParametros = nullptr, *tbApuracao = nullptr, *tbFechamento = nullptr;
    // ---- contributor data ----
    QComboBox *cmbAmbiente = nullptr, *cmbClassificacao = nullptr, *cmbDesoneraFolha = nullptr;
    QComboBox *cmbAcordoMulta = nullptr, *cmbObrigaECD = nullptr, *cmbSituacaoPJ = nullptr;
    QDateEdit *edtValidadeInicial = nullptr, *edtValidadeFinal = nullptr;
    QLineEdit *edtContatoNome = nullptr, *edtContatoCpf = nullptr, *edtContatoTelFixo = nullptr;
    QLineEdit *edtContatoTelCelular = nullptr, *edtContatoEmail = nullptr;
    QLineEdit *edtUsuarioAlteracao = nullptr, *edtDataAlteracao = nullptr;
    QPushButton *btnAlterarContribuinte = nullptr;
    // ---- assessment ----
    QWidget *pnlApurar = nullptr;
    QPushButton *btnApurar = nullptr;
    QTabWidget *pgctrlEventos = nullptr;
    QWidget *tbServicosTomados = nullptr, *tbProducaoRural = nullptr, *tbAquisicaoProducaoRural = nullptr;
    QWidget *tbCPRB = nullptr, *tbDIRF = nullptr;
    QPushButton *btnApurarServicosTomados = nullptr, *btnApurarR2055 = nullptr, *btnLimparProducaoRural = nullptr;
    QPushButton *btnAdicionar2050 = nullptr, *btnAdicionar2060 = nullptr;
    // The 2000-series tabs (TF_ApuracaoReinfDetalhesServicos.cpp).
    QPushButton *btnExcluir2050Receita = nullptr, *btnAlterar2050 = nullptr, *btnRemover2050 = nullptr;
    QPushButton *btnExcluir2060Receita = nullptr, *btnAlterar2060 = nullptr, *btnRemover2060 = nullptr;
    QToolButton *btnExportaExcel = nullptr;
    QLabel *lblCPRBIndisponivel = nullptr;
    std::unique_ptr<ConjuntoLancamentos> qry2050, qry2055, qry2060;
    grid::BandedGrid *grd2050 = nullptr, *grd2055 = nullptr, *grd2060 = nullptr;
    QLineEdit *Edt_CodigoResponsavel = nullptr, *edtNomeResponsavel = nullptr;
    QTabWidget *pgctrlDIRF = nullptr;
    QPushButton *btnApurar4010 = nullptr, *btnExcluir4010 = nullptr, *btnApurar4020 = nullptr, *btnExcluir4020 = nullptr;
    QPushButton *btnIncluiItem4040 = nullptr, *btnExcluiItem4040 = nullptr;
    QPushButton *btnIncluiItem4080 = nullptr, *btnExcluiItem4080 = nullptr;
    // The rows the assessment produced (read only here).
    std::unique_ptr<data::DataSet> qryServicosTomados;
    grid::BandedGrid *grdServicosTomados = nullptr;
    // ---- withholdings (TF_ApuracaoReinfDetalhesRetencoes.cpp) ----
    QToolButton *b_entidade = nullptr;
    QPushButton *btnExportar4010 = nullptr, *btnExportar4020 = nullptr, *btnExportar4040 = nullptr,
                *btnExportar4080 = nullptr;
    // Each tab's rows are saved by the service as soon as they are posted.
    std::unique_ptr<ConjuntoLancamentos> conjR4010, conjR4020, conjR4040, conjR4080;
    data::DataSet *Qr_R4010 = nullptr, *Qr_R4020 = nullptr, *Qr_R4040 = nullptr, *Qr_R4080 = nullptr;
    grid::BandedGrid *grdR4010 = nullptr, *grdR4020 = nullptr, *grdR4040 = nullptr, *grdR4080 = nullptr;
    // ---- closing ----
    QPushButton *btnFechar = nullptr, *btnEnviar = nullptr, *btnProtocolo = nullptr;
    QToolButton *btnConsultar = nullptr;
    QLabel *lblProgresso = nullptr;
    QProgressBar *pbProgresso = nullptr;
    QPushButton *btnPararAcompanhamento = nullptr;
    std::vector<Painel> paineis;

    // The form's fields.
    std::unique_ptr<service::ApuracaoService> FReinf;
    QDateTime V_DataInicioPeriodo;
    QDateTime V_DataUltimoDiaPeriodo;
    QString V_OnValidade = QStringLiteral("N");

    void FormShow() override;
    void B_NovoClick() override;

    void AtualizaEdicao();
    void DefineEdicao(bool on);
    void HabilitaContribuinte();
    void AtualizaSituacao();
    void AtualizaQuadroEventos();
    void ConsultaEventosTipo(engine::EnumTipoEvento tipo);
    void MostraRetornos(engine::EnumTipoEvento tipo);
    void ConsultaFechamento(engine::EnumTipoEvento tipo);

    static QString tipoEventoStr(engine::EnumTipoEvento evento);
    static engine::EnumTipoEvento tipoEvento(const QString &pEventoStr);

    void edtCompetenciaExit();
    void Edt_CodigoResponsavelExit();
    void btnAlterarContribuinteClick();
    void btnApurarClick(service::TipoApuracao tipo);
    void btnFecharClick();
    void btnEnviarClick();
    void btnProtocoloClick();
    void pgctrlPrincipalChange();
    // Reopens the R-2010 items; AbreRetencoes the withholding rows of the active DIRF tab only.
    void AbreServicosTomados();
    void AbreRetencoes();
    // After an action that changes the events' situations: every grid that shows them is read again.
    void ReabreGrades();
    // The 2000-series tabs.
    void btnApurarServicosTomadosClick();
    void btnApurarR2055Click();
    void btnLimparProducaoRuralClick();
    void btnExportaExcelClick();
    void btnAdicionarClick(service::Grade grade);
    void btnAlterarClick(service::Grade grade);
    void btnRemoverClick(service::Grade grade);
    void btnRetificarClick(service::Grade grade);
    // Reopens the R-2050, R-2055 or R-2060 rows and sets their tab's buttons.
    void AbreLancamentos(service::Grade grade);
    void AtualizaBotoesLancamentos(service::Grade grade);
    void tbCPRBShow();

    // The 4000-series tabs. ExigeResponsavel warns and stops the action (SilentAbort) while the
    // responsible person is missing.
    void ExigeResponsavel();
    void b_entidadeClick();
    void EscolheNatureza(service::Grade grade, const QString &declarante);
    void btnApurarPagamentosClick(service::Grade grade);
    void btnExcluirPagamentosClick(service::Grade grade);
    void btnIncluiItemClick(service::Grade grade);
    void btnExcluiItemClick(service::Grade grade);
    void btnExportarClick(service::Grade grade);

    // True while a long action runs (other long actions and closing the form are refused).
    bool acaoEmCurso() const { return m_acaoEmCurso; }
    const Painel *painel(engine::EnumTipoEvento tipo) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void montaCabecalho(QWidget *pai);
    void montaContribuinte();
    void montaApuracao();
    void montaFechamento();
    void montaGrades();
    void montaGradesServicos();
    // "Adicionar" / "Alterar" of the R-2050 and CPRB tabs: the kind's editor, then the tab re-read.
    void editaLinha(service::Grade grade, bool alterar);
    void montaRetencoes();
    // The nature typed in an R-4010/R-4020 row, checked by the service before the row is saved.
    void conferirNatureza(service::Grade grade, data::DataSet &ds);
    QWidget *abaIndisponivel(const QString &titulo);
    void liga(QPushButton *botao, std::function<void()> handler);

    // Field ↔ widget.
    void leRegistro();
    void escreve(const QString &campo, const QVariant &valor);
    data::DataSet &registro();
    qint64 idApuracao();
    service::SituacaoApuracao situacao();
    // Stores the record (so the service reads what the user typed) before an action, and reads
    // it again afterwards (the service wrote its columns itself); the record ends in edit.
    void gravaRegistro();
    void releRegistro();
    // Runs one long action of `botao` (null: a link) in the service, then refreshes the screen.
    void acao(QPushButton *botao, const std::function<void()> &passo, const std::function<void()> &depois);

    QHash<QObject *, BotaoAcao> m_botoes;
    int m_ouvinte = 0;
    bool m_lendo = false;
    bool m_acaoEmCurso = false;
};

} // namespace reinf::forms
