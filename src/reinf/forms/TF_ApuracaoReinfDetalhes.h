// The working screen of one assessment: the header with the period, the contributor data, the
// assessment tabs and the closing tab with the event-status board. It edits the list's current
// row in place; every assessing, closing, sending and consulting action goes through the
// assessment service, after which the row is read again from the database.
#pragma once

#include "framework/TF_DetailGrid5.h"
#include "reinf/engine/EnumTipoEvento.h"
#include "reinf/forms/AcaoLonga.h"
#include "reinf/service/ApuracaoService.h"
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
    QPushButton *btnAdicionar2050 = nullptr, *btnRetificar2050 = nullptr, *btnAdicionar2060 = nullptr;
    QLineEdit *Edt_CodigoResponsavel = nullptr, *edtNomeResponsavel = nullptr;
    QTabWidget *pgctrlDIRF = nullptr;
    QPushButton *btnApurar4010 = nullptr, *btnExcluir4010 = nullptr, *btnApurar4020 = nullptr, *btnExcluir4020 = nullptr;
    QPushButton *btnIncluiItem4040 = nullptr, *btnExcluiItem4040 = nullptr;
    QPushButton *btnIncluiItem4080 = nullptr, *btnExcluiItem4080 = nullptr;
    // The rows the assessment produced (read only here).
    std::unique_ptr<data::DataSet> qryServicosTomados, Qr_R4010, Qr_R4020;
    grid::BandedGrid *grdServicosTomados = nullptr, *grdR4010 = nullptr, *grdR4020 = nullptr;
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
