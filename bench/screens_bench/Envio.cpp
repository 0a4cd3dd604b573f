// The board during a send: the head office's month with 500 R-4020 payments (one event each, lots
// of 50 as the demo's head office sends), assessed and closed by the service, then sent through
// the detail form's own "Enviar Eventos" on its "Fechamento" tab, against the loopback sandbox.
// While the click runs, a 10 ms timer (the probe below) asks the form for a repaint; the longest
// time between two of its ticks, from the click to the first tick and from the last tick to the
// click's end included, is the longest time the window could neither paint nor answer.
//
//   ratio screens_paint_gap = longest gap between two ticks / 100 ms
#include "Telas.h"
#include "database/DemoSeed.h"
#include "platform/core/CryptoProviders.h"
#include "platform/ui/InteracaoRoteiro.h"
#include "reinf/engine/TTransmissor.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"
#include "reinf/service/ApuracaoService.h"
#include "support/NotasServico.h"
#include "support/SandboxTeste.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace reinf::bench {

namespace {

constexpr int kEventos = 500;
constexpr int kSondaMs = 10;

// The 10 ms probe: each tick asks the form's progress line for a repaint. A tick only fires when
// the event loop is served, so the longest time between two ticks is the longest time the window
// could neither paint nor answer. Paint events are counted too, but not timed: the progress bar
// repaints synchronously inside the action, so a paint proves nothing about the loop.
class Sonda : public QObject {
public:
    Sonda(QWidget *janela, QWidget *alvo) : m_janela(janela)
    {
        m_relogio.start();
        m_pedido.setInterval(kSondaMs);
        QObject::connect(&m_pedido, &QTimer::timeout, alvo, [this, alvo] {
            marca();
            alvo->update();
        });
        qApp->installEventFilter(this);
        m_pedido.start();
    }
    ~Sonda() override { qApp->removeEventFilter(this); }

    // The time from the last tick to now counts as a gap too.
    void fim() { marca(); }
    qint64 maiorIntervaloMs() const { return m_maior; }
    int pinturas() const { return m_pinturas; }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget *>(o)->window() == m_janela)
            ++m_pinturas;
        return false;
    }

private:
    void marca()
    {
        const qint64 agora = m_relogio.elapsed();
        m_maior = std::max(m_maior, agora - m_ultima);
        m_ultima = agora;
    }

    QWidget *m_janela;
    QTimer m_pedido;
    QElapsedTimer m_relogio;
    qint64 m_ultima = 0, m_maior = 0;
    int m_pinturas = 0;
};

qint64 contar(data::Database &db, qint64 id, const char *condicao)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :id AND ")
                         + QLatin1String(condicao),
                     {{QStringLiteral("id"), id}})
        .toLongLong();
}

} // namespace

void medirEnvio(data::Database &db, const QSize &tela)
{
    const CryptoProviders providers;
    const QDate mes(2024, 8, 1);
    const qint64 id = apuracaoDaMatriz(db, mes);
    db.startTransaction();
    test::inserirPagamentosPJ(db, database::DemoInfo::kMatriz, mes.addDays(9), kEventos);
    db.commit();
    {
        service::ApuracaoService s(db);
        s.apurar(id, service::TipoApuracao::R4020);
        s.fechar(id);
    }
    const qint64 pendentes = contar(db, id, "SITUACAO_RFB = 'NE'");

    const std::unique_ptr<sandbox::SandboxServer> sandbox = test::iniciarSandbox(0);
    engine::TTransmissor::Ajustes a;
    a.urlRecepcao = QString::fromStdString(sandbox->url()) + QStringLiteral("/recepcao/lotes");
    a.urlConsulta = QString::fromStdString(sandbox->url()) + QStringLiteral("/consulta/lotes");
    a.arquivoCA = QString::fromStdString(sandbox->arquivoCa());
    a.aguardarConsultaRetMs = 0;
    a.tentativas = 1;
    a.intervaloTentativasMs = 0;
    a.pathSchemas = test::shareDir() + QStringLiteral("/schemas");
    engine::TTransmissor::getInstance().setAjustes(a);

    auto roteiro = std::make_unique<ui::InteracaoRoteiro>();
    roteiro->responde(ui::mrYes, QStringLiteral("Deseja enviar o Reinf para a Receita?"));
    ui::InteracaoRoteiro *r = roteiro.get();
    std::unique_ptr<ui::Interacao> anterior = ui::instalarInteracao(std::move(roteiro));

    qint64 maior = 0;
    int pinturas = 0;
    double segundos = 0;
    QString situacao;
    naDetalhe(db, id, tela, [] {}, [&](forms::TF_ApuracaoReinfDetalhes &f) {
        emit f.pgctrlPrincipal->tabBarClicked(f.pgctrlPrincipal->indexOf(f.tbFechamento));
        QApplication::processEvents();
        Sonda sonda(&f, f.lblProgresso);
        QElapsedTimer t;
        t.start();
        f.btnEnviar->click();
        sonda.fim();
        segundos = double(t.nsecsElapsed()) / 1e9;
        maior = sonda.maiorIntervaloMs();
        pinturas = sonda.pinturas();
        situacao = f.MainTable->field(QStringLiteral("SITUACAO")).asString();
    });
    const bool perguntou = r->roteiroCumprido() && r->inesperadas().empty();
    ui::instalarInteracao(std::move(anterior));
    engine::TTransmissor::getInstance().componente().fecharConexao();
    sandbox->parar();

    const qint64 autorizados = contar(db, id, "SITUACAO_RFB = 'A'");
    if (!perguntou || autorizados == 0) {
        std::fprintf(stderr, "send: question asked %d, %lld events authorised of %lld\n", perguntou ? 1 : 0,
                     static_cast<long long>(autorizados), static_cast<long long>(pendentes));
        std::exit(1);
    }
    std::printf("send through the detail form: %lld events (%lld authorised, assessment '%s') in %.2f s; %d paints,"
                " longest gap between two ticks of the 10 ms probe %lld ms\n",
                static_cast<long long>(pendentes), static_cast<long long>(autorizados), qPrintable(situacao), segundos,
                pinturas, static_cast<long long>(maior));
    std::printf("ratio screens_paint_gap: %.2f (target <= 1)\n", double(maior) / 100.0);
}

} // namespace reinf::bench
