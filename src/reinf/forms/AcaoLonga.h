// A long action of a screen (assess, exclude, close, send, consult, reopen): while it runs the
// button's click handler is detached (a second click does nothing), the form refuses other long
// actions and its closing (which, like the cancel button, stops a follow-up of lots), the service's steps are shown ("Enviando evento 3 de 27 (R2010)")
// and the window keeps painting between steps and during the product's waits. A post to
// production is asked about once, when it is about to go out; a No ends the action silently. Everything runs
// on the GUI thread: no other thread ever touches a widget.
#pragma once

#include "platform/core/Atendimento.h"
#include "platform/core/Relogio.h"
#include "reinf/service/ApuracaoService.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QWidget;

namespace reinf::forms {

// A button whose click runs `handler` through the error guard and can be detached for a while.
class BotaoAcao {
public:
    BotaoAcao() = default;
    BotaoAcao(QAbstractButton *botao, std::function<void()> handler);
    void liga();
    void desliga();
    QAbstractButton *botao() const { return m_botao; }
    bool ligado() const { return bool(m_conexao); }

private:
    QPointer<QAbstractButton> m_botao;
    std::function<void()> m_handler;
    QMetaObject::Connection m_conexao;
};

// Where a form shows the steps of its long actions. `cancelar` (shown while lots are followed)
// stops the follow-up, as closing the window does; `aCadaLote` runs after each lot's consult, so
// that what the form shows is read again between the rounds.
struct Progresso {
    QPointer<QLabel> texto;
    QPointer<QProgressBar> barra;
    QPointer<QAbstractButton> cancelar;
    std::function<void()> aCadaLote;
};

class AcaoLonga {
public:
    // `botao` (may be null) is detached until the end; `servico` reports its steps here.
    AcaoLonga(BotaoAcao *botao, service::ApuracaoService &servico, const Progresso &progresso, bool &emCurso);
    ~AcaoLonga();
    AcaoLonga(const AcaoLonga &) = delete;
    AcaoLonga &operator=(const AcaoLonga &) = delete;

    // The user asked the follow-up to stop (cancel, or an attempt to close the window).
    bool paradaPedida() const { return m_parar; }

private:
    void mostra(const service::Progresso &p);

    bool m_parar = false;
    std::unique_ptr<QObject> m_vigiaJanela;
    QMetaObject::Connection m_cancelamento;
    BotaoAcao *m_botao;
    service::ApuracaoService &m_servico;
    Progresso m_progresso;
    bool &m_emCurso;
    std::optional<Relogio::Substituto> m_espera;
    // While a lot or a consult travels the window is served: the network call alone runs on a
    // helper thread, its outcome is recorded back on this one (no widget, no database elsewhere).
    std::optional<Atendimento::Substituto> m_atendimento;
};

// Lets the window paint and answer input for a moment (the input reaches only detached or
// refusing handlers while an action runs).
void atendeJanela();

} // namespace reinf::forms
