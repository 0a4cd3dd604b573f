// Long actions on the GUI thread.
#include "reinf/forms/AcaoLonga.h"

#include "platform/core/Error.h"
#include "platform/core/Guard.h"
#include "platform/ui/Interacao.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

namespace reinf::forms {

BotaoAcao::BotaoAcao(QAbstractButton *botao, std::function<void()> handler)
    : m_botao(botao), m_handler(std::move(handler))
{
    liga();
}

void BotaoAcao::liga()
{
    if (!m_botao || m_conexao)
        return;
    m_conexao = QObject::connect(m_botao, &QAbstractButton::clicked, m_botao, [h = m_handler] { runGuarded(h); });
}

void BotaoAcao::desliga()
{
    if (m_conexao)
        QObject::disconnect(m_conexao);
    m_conexao = {};
}

namespace {

// Turns an attempt to close the window into a request to stop; the window's own handler still
// decides about the closing.
class VigiaFechamento : public QObject {
public:
    explicit VigiaFechamento(bool &parar) : m_parar(parar) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Close)
            m_parar = true;
        return false;
    }

private:
    bool &m_parar;
};

} // namespace

void atendeJanela()
{
    QApplication::processEvents(QEventLoop::AllEvents, 50);
}

AcaoLonga::AcaoLonga(BotaoAcao *botao, service::ApuracaoService &servico, const Progresso &progresso, bool &emCurso)
    : m_botao(botao), m_servico(servico), m_progresso(progresso), m_emCurso(emCurso)
{
    m_emCurso = true;
    if (m_botao)
        m_botao->desliga();
    m_servico.setProgresso([this](const service::Progresso &p) { mostra(p); });
    // Asked between the consults and during the waits of a follow-up, with the window served.
    m_servico.setInterrupcao([this] { return m_parar; });
    // Only an action that reaches a post to production asks, and only once.
    m_servico.setConfirmacaoProducao(std::nullopt);
    m_servico.setPerguntaProducao([this] {
        QWidget *janela = m_progresso.texto ? m_progresso.texto->window() : nullptr;
        if (ui::interacao().mensagem(janela,
                                     QStringLiteral("Esta apuração é do ambiente de PRODUÇÃO: os eventos enviados terão "
                                                    "valor legal perante a Receita Federal.\rDeseja continuar?"),
                                     QStringLiteral("Ambiente de Produção"), ui::Icone::Pergunta, ui::btSim | ui::btNao)
            != ui::mrYes)
            throw SilentAbort();
        return true;
    });
    if (QWidget *janela = m_progresso.texto ? m_progresso.texto->window() : nullptr) {
        m_vigiaJanela = std::make_unique<VigiaFechamento>(m_parar);
        janela->installEventFilter(m_vigiaJanela.get());
    }
    if (m_progresso.cancelar)
        m_cancelamento = QObject::connect(m_progresso.cancelar, &QAbstractButton::clicked, m_progresso.cancelar,
                                          [this] { m_parar = true; });
    // The product's waits (the pauses before a consult) keep painting; a clock a test installed
    // stays the one that decides how long they are.
    Relogio::Espera anterior = Relogio::instalar({});
    Relogio::instalar(anterior);
    m_espera.emplace([anterior](int ms) {
        if (anterior) {
            anterior(ms);
            atendeJanela();
            return;
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            atendeJanela();
            QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(ms - t.elapsed(), 0, 10)));
        }
    });
    m_atendimento.emplace(&atendeJanela);
    if (m_progresso.texto)
        m_progresso.texto->setVisible(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

AcaoLonga::~AcaoLonga()
{
    QApplication::restoreOverrideCursor();
    m_atendimento.reset();
    m_espera.reset();
    m_servico.setProgresso({});
    m_servico.setInterrupcao({});
    m_servico.setPerguntaProducao({});
    m_servico.setConfirmacaoProducao(std::nullopt);
    QObject::disconnect(m_cancelamento);
    if (m_progresso.cancelar)
        m_progresso.cancelar->setVisible(false);
    m_vigiaJanela.reset();   // a destroyed filter leaves the window's list
    if (m_progresso.texto)
        m_progresso.texto->clear();
    if (m_progresso.barra) {
        m_progresso.barra->reset();
        m_progresso.barra->setVisible(false);
    }
    if (m_botao)
        m_botao->liga();
    m_emCurso = false;
}

void AcaoLonga::mostra(const service::Progresso &p)
{
    if (m_progresso.texto)
        m_progresso.texto->setText(p.texto());
    if (!p.protocolo.isEmpty()) {
        // A lot was consulted: a follow-up runs, which the user may stop.
        if (m_progresso.cancelar)
            m_progresso.cancelar->setVisible(true);
        // The lot's recording has just ended; the board is read again only after a paint.
        atendeJanela();
        if (m_progresso.aCadaLote)
            m_progresso.aCadaLote();
    }
    if (m_progresso.barra) {
        m_progresso.barra->setVisible(p.total > 0);
        if (p.total > 0) {
            m_progresso.barra->setRange(0, p.total);
            m_progresso.barra->setValue(p.atual);
        }
    }
    atendeJanela();
}

} // namespace reinf::forms
