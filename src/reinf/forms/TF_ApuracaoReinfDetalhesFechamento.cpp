// The detail form's closing tab: the event-status board with its links, closing, reopening,
// sending, the closing consults and the protocols; and the long-action runner they share.
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"

#include "framework/FormBase.h"
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Interacao.h"
#include "reinf/forms/Aparencia.h"
#include "reinf/forms/Editores.h"
#include "reinf/service/Cadastro.h"
#include "reinf/service/Relatorios.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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

namespace {

const QString kTituloApuracao = QStringLiteral("Apuração Reinf");
// How long the board's consult follows the lots, as reinf-cli consult --follow by default.
constexpr int kLimiteAcompanhamentoMs = 120000;

// The form's own kind codes: unlike the engine's, they know "R1050".
const std::pair<EnumTipoEvento, int> kCodigos[] = {
    {engine::teR1000, 1000}, {engine::teR1050, 1050}, {engine::teR1070, 1070}, {engine::teR2010, 2010},
    {engine::teR2020, 2020}, {engine::teR2050, 2050}, {engine::teR2055, 2055}, {engine::teR2060, 2060},
    {engine::teR2098, 2098}, {engine::teR2099, 2099}, {engine::teR4010, 4010}, {engine::teR4020, 4020},
    {engine::teR4040, 4040}, {engine::teR4080, 4080}, {engine::teR4099, 4099}, {engine::teR9000, 9000},
};

// "R-2010 - Serviços Tomados" → "2010".
QString digitosDoTitulo(const QString &titulo)
{
    // Takes the four characters after the first "R-": for "R-2010 - Serviços Tomados", indexOf
    // gives 0, so mid(2, 4) is "2010". With no "R-" in the title, indexOf gives -1 and the four
    // characters start at position 1.
    return titulo.mid(titulo.indexOf(QLatin1String("R-")) + 2, 4);
}

// A clickable text label whose anchor points nowhere. The click arrives through linkActivated, and
// AtualizaQuadroEventos decides whether the label is shown, so it starts hidden.
QLabel *link(const QString &nome, const QString &texto, QWidget *pai)
{
    auto *l = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(texto), pai);
    l->setObjectName(nome);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    l->setVisible(false);
    return l;
}

// An auto-raised 16×16 icon button drawn from the framework's glyphs. It is hidden until the
// board's appearance shows it.
QToolButton *imagem(const QString &nome, const char *icone, QWidget *pai)
{
    auto *b = new QToolButton(pai);
    b->setObjectName(nome);
    b->setAutoRaise(true);
    b->setIcon(framework::FormBase::glifo(icone));
    b->setIconSize(QSize(16, 16));
    b->setVisible(false);
    return b;
}

// Sets only the Window role, so the colour shows only on widgets with autoFillBackground on, as
// the panels and legend samples are.
void pinta(QWidget *w, const QColor &fundo)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, fundo);
    w->setPalette(p);
}

void corTexto(QLabel *l, const QColor &c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

} // namespace

// A linear search in kCodigos, so teR2055 gives "R2055". A kind missing from the table gives an
// empty string.
QString TF_ApuracaoReinfDetalhes::tipoEventoStr(EnumTipoEvento evento)
{
    for (const auto &[t, n] : kCodigos)
        if (t == evento)
            return QStringLiteral("R%1").arg(n);
    return {};
}

// Keeps every digit anywhere in the text, so "R-2010", "R2010" and "2010" all give 2010, while
// "R-2010a1" gives 20101 and fails. Throws Error both when there are no digits and when the number
// has no entry in kCodigos.
EnumTipoEvento TF_ApuracaoReinfDetalhes::tipoEvento(const QString &pEventoStr)
{
    QString digitos;
    for (QChar c : pEventoStr)
        if (c.isDigit())
            digitos += c;
    if (digitos.isEmpty())
        throw Error(QStringLiteral("Não foi possivel converter o texto do tipo de evento"));
    const int n = digitos.toInt();
    for (const auto &[t, codigo] : kCodigos)
        if (codigo == n)
            return t;
    throw Error(QStringLiteral("Não foi possivel converter o texto do tipo de evento"));
}

// Returns a pointer into paineis, which montaFechamento alone fills. Kinds without a panel give
// null, and callers skip them.
const TF_ApuracaoReinfDetalhes::Painel *TF_ApuracaoReinfDetalhes::painel(EnumTipoEvento tipo) const
{
    for (const Painel &p : paineis)
        if (p.tipo == tipo)
            return &p;
    return nullptr;
}

// Needs pgctrlPrincipal to exist already. Fills paineis once, so calling it twice would duplicate
// the board.
void TF_ApuracaoReinfDetalhes::montaFechamento()
{
    tbFechamento = new QWidget(pgctrlPrincipal);
    tbFechamento->setObjectName(QStringLiteral("tbFechamento"));
    pgctrlPrincipal->addTab(tbFechamento, QStringLiteral("Fechamento"));
    auto *v = new QVBoxLayout(tbFechamento);

    // The board: three rows of six cells, in the service's layout order.
    auto *quadro = new QWidget(tbFechamento);
    quadro->setObjectName(QStringLiteral("pnlQuadroEventos"));
    auto *g = new QGridLayout(quadro);
    g->setSpacing(4);
    int n = 0;
    // Cells follow the order the service lists them, six to a row: the eighth panel (n = 7) goes
    // to row 1, column 1.
    for (const auto &[tipo, texto] : service::ApuracaoService::paineis()) {
        const QString d = digitosDoTitulo(texto);
        // Aggregate initialisation sets only tipo; the widgets are created below. The copy pushed
        // into paineis holds pointers only, while Qt parents own the widgets.
        Painel p{tipo};
        p.painel = new QFrame(quadro);
        p.painel->setObjectName(QStringLiteral("pnlR") + d);
        p.painel->setFrameShape(QFrame::StyledPanel);
        p.painel->setAutoFillBackground(true);
        p.painel->setMinimumSize(150, 74);
        auto *pv = new QVBoxLayout(p.painel);
        pv->setContentsMargins(6, 4, 6, 4);
        p.titulo = new QLabel(texto.trimmed(), p.painel);
        p.titulo->setObjectName(QStringLiteral("lbl%1_titulo").arg(d));
        p.titulo->setWordWrap(true);
        QFont f = p.titulo->font();
        f.setBold(true);
        p.titulo->setFont(f);
        pv->addWidget(p.titulo);
        pv->addStretch();
        auto *linhas = new QHBoxLayout;
        p.img = imagem(QStringLiteral("img") + d, "dialog-error", p.painel);
        p.lblErro = link(QStringLiteral("lblErro") + d, QStringLiteral("erros de envio"), p.painel);
        p.imgUpdate = imagem(QStringLiteral("imgUpdate") + d, "view-refresh", p.painel);
        p.lblUpdate = link(QStringLiteral("lblUpdate") + d, QStringLiteral("consultar"), p.painel);
        for (QWidget *w : {static_cast<QWidget *>(p.img), static_cast<QWidget *>(p.lblErro)})
            linhas->addWidget(w);
        linhas->addStretch();
        for (QWidget *w : {static_cast<QWidget *>(p.imgUpdate), static_cast<QWidget *>(p.lblUpdate)})
            linhas->addWidget(w);
        pv->addLayout(linhas);
        // The kind is copied so each lambda keeps its own panel's kind. Both actions go through
        // runGuarded, and the closing kinds R-2099 and R-4099 are sent to ConsultaFechamento
        // instead of the per-kind consult.
        const EnumTipoEvento t = tipo;
        const auto erros = [this, t] { runGuarded([this, t] { MostraRetornos(t); }); };
        const auto consulta = [this, t] {
            runGuarded([this, t] {
                if (t == engine::teR2099 || t == engine::teR4099)
                    ConsultaFechamento(t);
                else
                    ConsultaEventosTipo(t);
            });
        };
        connect(p.img, &QToolButton::clicked, this, erros);
        connect(p.lblErro, &QLabel::linkActivated, this, erros);
        connect(p.imgUpdate, &QToolButton::clicked, this, consulta);
        connect(p.lblUpdate, &QLabel::linkActivated, this, consulta);
        // n / 6 gives the row and n % 6 the column.
        g->addWidget(p.painel, n / 6, n % 6);
        paineis.push_back(p);
        ++n;
    }
    // Equal stretch keeps all six columns the same width.
    for (int c = 0; c < 6; ++c)
        g->setColumnStretch(c, 1);

    auto *centro = new QHBoxLayout;
    centro->addWidget(quadro, 1);
    auto *legenda = new QGroupBox(QStringLiteral("Legenda"), tbFechamento);
    legenda->setObjectName(QStringLiteral("grpLegenda"));
    auto *lv = new QVBoxLayout(legenda);
    // One sample for each board colour, painted with the same cor() used for the panels.
    const std::pair<CorQuadro, const char *> kLegenda[] = {
        {CorQuadro::Prata, "Sem Informação"},
        {CorQuadro::Vermelho, "Não Enviado"},
        {CorQuadro::Laranja, "Processamento"},
        {CorQuadro::Verde, "Autorizado"},
    };
    for (const auto &[c, texto] : kLegenda) {
        auto *linha = new QHBoxLayout;
        auto *amostra = new QFrame(legenda);
        amostra->setFixedSize(16, 16);
        amostra->setAutoFillBackground(true);
        amostra->setFrameShape(QFrame::Box);
        pinta(amostra, cor(c));
        linha->addWidget(amostra);
        linha->addWidget(new QLabel(QString::fromUtf8(texto), legenda));
        linha->addStretch();
        lv->addLayout(linha);
    }
    lv->addStretch();
    centro->addWidget(legenda);
    v->addLayout(centro, 1);

    // Closing and sending.
    auto *baixo = new QHBoxLayout;
    auto *fechamento = new QGroupBox(QStringLiteral("Fechamento"), tbFechamento);
    fechamento->setObjectName(QStringLiteral("grpFechamento"));
    auto *fh = new QHBoxLayout(fechamento);
    fh->addWidget(new QLabel(QStringLiteral("Ultimo Fechamento:"), fechamento));
    // Each read-only box carries its record column in the dynamic property "campo" and takes no
    // focus.
    const auto somenteLeitura = [](const char *nome, const char *campo, QWidget *pai) {
        auto *e = new QLineEdit(pai);
        e->setObjectName(QLatin1String(nome));
        e->setProperty("campo", QLatin1String(campo));
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        e->setMinimumWidth(120);
        return e;
    };
    fh->addWidget(somenteLeitura("edtUsuarioFechamento", "USUARIO_FECHAMENTO", fechamento));
    fh->addWidget(somenteLeitura("edtDataFechamento", "DATA_FECHAMENTO", fechamento));
    btnFechar = new QPushButton(QStringLiteral("Fechar Apuração"), fechamento);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setMinimumWidth(110);
    fh->addWidget(btnFechar);
    // Connected through liga rather than connect, unlike the panel links.
    liga(btnFechar, [this] { btnFecharClick(); });
    baixo->addWidget(fechamento, 1);

    auto *envio = new QGroupBox(QStringLiteral("Transmissão"), tbFechamento);
    envio->setObjectName(QStringLiteral("grpTransmissao"));
    auto *eh = new QHBoxLayout(envio);
    eh->addWidget(new QLabel(QStringLiteral("Ultima Transmissão:"), envio));
    eh->addWidget(somenteLeitura("edtDataTransmissao", "DATA_TRANSMISSAO", envio));
    eh->addWidget(somenteLeitura("edtUsuarioTransmissao", "USUARIO_TRANSMISSAO", envio));
    btnEnviar = new QPushButton(QStringLiteral("Enviar Eventos"), envio);
    btnEnviar->setObjectName(QStringLiteral("btnEnviar"));
    btnProtocolo = new QPushButton(QStringLiteral("Protocolo Envio"), envio);
    btnProtocolo->setObjectName(QStringLiteral("btnProtocolo"));
    eh->addWidget(btnEnviar);
    eh->addWidget(btnProtocolo);
    liga(btnEnviar, [this] { btnEnviarClick(); });
    liga(btnProtocolo, [this] { btnProtocoloClick(); });
    baixo->addWidget(envio, 1);
    v->addLayout(baixo);

    auto *progresso = new QHBoxLayout;
    lblProgresso = new QLabel(tbFechamento);
    lblProgresso->setObjectName(QStringLiteral("lblProgresso"));
    pbProgresso = new QProgressBar(tbFechamento);
    pbProgresso->setObjectName(QStringLiteral("pbProgresso"));
    // The progress bar and stop button start hidden; acao hands them to AcaoLonga together with
    // lblProgresso.
    pbProgresso->setVisible(false);
    pbProgresso->setMaximumWidth(260);
    btnPararAcompanhamento = new QPushButton(QStringLiteral("Parar acompanhamento"), tbFechamento);
    btnPararAcompanhamento->setObjectName(QStringLiteral("btnPararAcompanhamento"));
    btnPararAcompanhamento->setVisible(false);
    progresso->addWidget(lblProgresso, 1);
    progresso->addWidget(pbProgresso);
    progresso->addWidget(btnPararAcompanhamento);
    v->addLayout(progresso);
}

void TF_ApuracaoReinfDetalhes::acao(QPushButton *botao, const std::function<void()> &passo,
                                    const std::function<void()> &depois)
{
    // A second long action while one runs is dropped silently, as is any action before the service
    // exists.
    if (m_acaoEmCurso || !FReinf)
        return;
    std::exception_ptr erro;
    {
        // Only buttons with an entry in m_botoes get a BotaoAcao; links pass null and run without
        // one.
        BotaoAcao *b = botao && m_botoes.contains(botao) ? &m_botoes[botao] : nullptr;
        // AcaoLonga lives only inside this block and gets the progress widgets, a board refresh
        // and the m_acaoEmCurso flag. Its destructor therefore runs before any error is rethrown
        // below.
        AcaoLonga emCurso(b, *FReinf, {lblProgresso, pbProgresso, btnPararAcompanhamento, [this] { AtualizaQuadroEventos(); }},
                          m_acaoEmCurso);
        try {
            // When the user stopped the follow-up, the step's exception is dropped and the refresh
            // still runs.
            passo();
        } catch (...) {
            // A follow-up the user stopped is no failure: the board read below shows where every
            // event stands.
            if (!emCurso.paradaPedida())
                erro = std::current_exception();
        }
        // The screen tells the truth in every outcome; the window is served between the reads.
        try {
            // The window is served before and after the record is re-read, so it stays responsive
            // between the database reads.
            atendeJanela();
            releRegistro();
            atendeJanela();
            depois();
        } catch (...) {
            // The first failure wins: an error from the step is kept over one from the refresh,
            // and the refresh error is reported only when the step succeeded.
            if (!erro)
                erro = std::current_exception();
        }
    }
    // Rethrown only after the AcaoLonga scope has closed, so the caller sees the error with the
    // action already finished.
    if (erro)
        std::rethrow_exception(erro);
}

// ---- the board ----

void TF_ApuracaoReinfDetalhes::AtualizaQuadroEventos()
{
    data::DataSet &ds = registro();
    // A blank SITUACAO, as on a record being inserted, counts as Aberto, so the buttons follow the
    // open state.
    const QString codigo = ds.field(QStringLiteral("SITUACAO")).asString().trimmed();
    const SituacaoApuracao s = codigo.isEmpty() ? SituacaoApuracao::Aberto : service::situacaoDoCodigo(codigo);
    const BotoesFechamento b = botoesFechamento(s);
    btnEnviar->setEnabled(b.enviar);
    btnFechar->setEnabled(b.fechar);
    // The closing button keeps its current caption unless botoesFechamento supplies one, for
    // example when it turns into reopening.
    if (!b.legendaFechar.isEmpty())
        btnFechar->setText(b.legendaFechar);
    btnProtocolo->setEnabled(b.protocolo);

    // Every panel is first reset to the default appearance. Kinds that the service returns no row
    // for then cannot keep colours from the last refresh.
    const AparenciaPainel semInformacao;
    const auto aplica = [](const Painel &p, const AparenciaPainel &a) {
        pinta(p.painel, cor(a.cor));
        // A title is either black or a silver darkened to 150%.
        corTexto(p.titulo, a.tituloPreto ? QColor(Qt::black) : cor(CorQuadro::Prata).darker(150));
        p.img->setVisible(a.mostraErros);
        p.lblErro->setVisible(a.mostraErros);
        p.imgUpdate->setVisible(a.mostraConsulta);
        p.lblUpdate->setVisible(a.mostraConsulta);
    };
    for (const Painel &p : paineis)
        aplica(p, semInformacao);
    // A record not stored yet has no events.
    if (ds.state() != data::DataSetState::Insert && FReinf)
        for (const service::SituacaoTipo &linha : FReinf->quadroEventos(idApuracao()))
            if (const Painel *p = painel(linha.tipo))
                aplica(*p, aparencia(linha));
    update();
}

void TF_ApuracaoReinfDetalhes::ConsultaEventosTipo(EnumTipoEvento tipo)
{
    // R-2099 is never consulted here; the board sends it to ConsultaFechamento instead.
    if (tipo == engine::teR2099)
        return;
    // Null button: a link starts this action, so no BotaoAcao is involved.
    acao(nullptr, [this, tipo] {
        // Every lot still processing is followed with growing waits until decided (or stopped);
        // then what is left of the kind is consulted.
        if (!FReinf->acompanhar(idApuracao(), kLimiteAcompanhamentoMs).interrompido)
            FReinf->consultarEventosTipo(idApuracao(), tipo);
    }, [this] {
        AtualizaQuadroEventos();
        AtualizaSituacao();
        ReabreGrades();
    });
}

void TF_ApuracaoReinfDetalhes::MostraRetornos(EnumTipoEvento tipo)
{
    // Opens the returns viewer on the record's database for this assessment and kind.
    editores().mostrarRetornos(this, registro().database(), idApuracao(), tipo);
}

void TF_ApuracaoReinfDetalhes::ConsultaFechamento(EnumTipoEvento tipo)
{
    // An unsaved record has no closing to consult.
    if (!FReinf || registro().state() == data::DataSetState::Insert)
        return;
    std::optional<service::SituacaoTipo> linha;
    // When several rows share the kind, the last one wins.
    for (const service::SituacaoTipo &s : FReinf->quadroEventos(idApuracao()))
        if (s.tipo == tipo)
            linha = s;
    // Only a closing whose situacaoRfb is "P" is consulted; any other state returns without a
    // message.
    if (!linha || linha->situacaoRfb != QLatin1String("P"))
        return;
    // Without a protocol number the user is told to contact the administrator, and nothing is sent
    // to the service.
    if (linha->numeroProtocolo.trimmed().isEmpty()) {
        ui::interacao().erro(this,
                             QStringLiteral("Não foi encontrado o número de protocolo do fechamento atual. Favor "
                                            "consultar o administrador do sistema."),
                             QStringLiteral("Consultar Fechamento"));
        return;
    }
    acao(nullptr, [this, tipo] { FReinf->consultarFechamento(idApuracao(), tipo); }, [this] {
        AtualizaQuadroEventos();
        AtualizaSituacao();
    });
}

// ---- closing, reopening, sending ----

void TF_ApuracaoReinfDetalhes::btnFecharClick()
{
    if (m_acaoEmCurso)
        return;
    // The situation is read at click time and captured, so the switch acts on what the user saw,
    // not on what gravaRegistro stores.
    const SituacaoApuracao s = situacao();
    // Only a period already sent asks for confirmation, since closing then means reopening at the
    // tax authority. The "\r" breaks the message into lines.
    if (s == SituacaoApuracao::Enviado
        && ui::interacao().mensagem(this,
                                    QStringLiteral("ATENÇÃO! O Reinf deste período já foi enviado a Receita, este "
                                                   "processo irá realizar a reabertura do Reinf na Receita\rDeseja "
                                                   "Continuar?"),
                                    QStringLiteral("Reabrir Reinf"), ui::Icone::Pergunta, ui::btSim | ui::btNao)
               != ui::mrYes)
        return;
    acao(btnFechar, [this, s] {
        try {
            // Stored first so the service works on what the user typed.
            gravaRegistro();
            switch (s) {
            case SituacaoApuracao::Aberto: FReinf->fechar(idApuracao()); break;
            case SituacaoApuracao::Fechado:
            case SituacaoApuracao::Enviado: FReinf->reabrir(idApuracao()); break;
            // A period still processing is left untouched, but the screen is still refreshed
            // afterwards.
            case SituacaoApuracao::EmProcessamento: break;
            }
        } catch (const Error &e) {
            // The service rolled its own work back.
            ui::interacao().erro(this, QStringLiteral("Atenção!\r") + e.message(), kTituloApuracao);
        }
    }, [this] {
        AtualizaQuadroEventos();
        AtualizaSituacao();
        AtualizaEdicao();
    });
}

void TF_ApuracaoReinfDetalhes::btnEnviarClick()
{
    if (m_acaoEmCurso)
        return;
    // Anything but Yes cancels before any record is stored.
    if (ui::interacao().mensagem(this, QStringLiteral("Deseja enviar o Reinf para a Receita?"),
                                 QStringLiteral("Enviar Apuração"), ui::Icone::Pergunta, ui::btSim | ui::btNao)
        != ui::mrYes)
        return;
    acao(btnEnviar, [this] {
        gravaRegistro();
        FReinf->enviar(idApuracao());
    }, [this] {
        // Editing state first, then the situation label, the board and every grid showing the
        // events' situations.
        AtualizaEdicao();
        AtualizaSituacao();
        AtualizaQuadroEventos();
        ReabreGrades();
    });
}

void TF_ApuracaoReinfDetalhes::btnProtocoloClick()
{
    data::DataSet &ds = registro();
    // A record in insert yields no rows, so it gets the "nothing to show" message without querying
    // reports.
    const std::vector<service::LinhaProtocolo> linhas =
        ds.state() == data::DataSetState::Insert ? std::vector<service::LinhaProtocolo>{}
                                                  : service::Relatorios(ds.database()).protocolos(idApuracao());
    if (linhas.empty()) {
        ui::interacao().informacao(this, QStringLiteral("Não foram encontradas informações para serem apresentadas"),
                                   QStringLiteral("Impressão de Protocolos"));
        return;
    }
    // Header values use each field's display text, as the record formats it.
    const auto texto = [&ds](const char *campo) { return ds.field(QLatin1String(campo)).displayText(); };
    Editores::CabecalhoProtocolos c;
    c.empresa = texto("RAZAO_SOCIAL");
    c.apuracao = QString::number(idApuracao());
    // The period comes from the header box, not from a record field.
    c.periodo = edtCompetencia->text();
    c.usuarioFechamento = texto("USUARIO_FECHAMENTO");
    c.dataFechamento = texto("DATA_FECHAMENTO");
    c.dataTransmissao = texto("DATA_TRANSMISSAO");
    editores().imprimirProtocolos(this, c, linhas);
}

// ---- switching tabs ----

void TF_ApuracaoReinfDetalhes::pgctrlPrincipalChange()
{
    QWidget *aba = pgctrlPrincipal->currentWidget();
    if (aba == tbFechamento) {
        AtualizaQuadroEventos();
    } else if (aba == tbParametros) {
        AtualizaEdicao();
    } else if (aba == tbApuracao) {
        // Entering the assessment tab always resets its inner tabs to services taken.
        pgctrlEventos->setCurrentWidget(tbServicosTomados);
        // Once the closing is authorised, the general assess panel is hidden and only the
        // services-taken assess button is shown. An unsaved record counts as not authorised.
        const bool autorizado = registro().state() != data::DataSetState::Insert && FReinf
                                && FReinf->PossuiFechamentoAutrorizado(idApuracao());
        pnlApurar->setVisible(!autorizado);
        btnApurarServicosTomados->setVisible(autorizado);
    }
}

} // namespace reinf::forms
