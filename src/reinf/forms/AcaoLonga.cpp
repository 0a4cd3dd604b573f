// Long actions on the GUI thread.
#include "reinf/forms/AcaoLonga.h"

#include "platform/core/Guard.h"

#include <QAbstractButton>
#include <QApplication>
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
    if (m_progresso.texto)
        m_progresso.texto->setVisible(true);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

AcaoLonga::~AcaoLonga()
{
    QApplication::restoreOverrideCursor();
    m_espera.reset();
    m_servico.setProgresso({});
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
