// The actions of an assessment without a screen: new assessment, assess, close, send, consult,
// reopen, exclude, and what the closing tab shows (status board, events, stored XML). The CLI
// drives it now; the detail form calls the same code.
#pragma once

#include "platform/data/Database.h"
#include "reinf/engine/EnumTipoEvento.h"
#include "reinf/service/Situacao.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace reinf::engine {
class TReinfApuracao;
}

namespace reinf::service {

// One step of a long action: "Enviando evento 3 de 27 – R-2010 …".
struct Progresso {
    QString acao;       // "Apurando", "Gerando", "Enviando", "Consultando", "Excluindo"
    QString tipo;       // kind code, "R2010"; empty for a step without a kind
    int atual = 0;      // 1-based; 0 when the step is not counted
    int total = 0;
    qint64 idEvento = 0;
    // A lot followed: its protocol and what its events are now (acao "Lote").
    QString protocolo;
    int autorizados = 0, recusados = 0, processando = 0;
    QString texto() const;
};
using ProgressoFn = std::function<void(const Progresso &)>;

struct Empresa {
    qint64 codigo = 0;
    QString razaoSocial;   // " 01 - RAZAO" as the company list shows it
    QString nome;          // the plain corporate name
    QString cnpj;
    QString uf;
};

struct Apuracao {
    qint64 id = 0;
    qint64 codigoEmpresa = 0;
    QDate dataInicial;
    SituacaoApuracao situacao = SituacaoApuracao::Aberto;
    QString situacaoDesc;
    int ambiente = 0;
    QString versao;
    QString classificacaoTributaria;
    QString contatoNome, contatoCpf, contatoTelFixo, contatoTelCelular, contatoEmail;
    QDate validadeInicial, validadeFinal;
    qint64 idResponsavel = 0;
    QString usuarioApuracao, usuarioFechamento, usuarioTransmissao;
    QDateTime dataApuracao, dataFechamento, dataTransmissao;
    QString competencia() const { return dataInicial.toString(QStringLiteral("yyyy-MM")); }
};

// Values of a new assessment: the company's latest assessment's contributor data, or the
// starting values of a first one.
struct DadosIniciais {
    bool copiado = false;      // true when taken from an earlier assessment
    int ambiente = 0;
    QString classificacaoTributaria;
    int indicativoEscrituracaoEcd = 0, indicativoDesoneracaoFolha = 0;
    int possuiAcordoIsencaoMulta = 0, situacaoPessoaJuridica = 0;
    QString contatoNome, contatoCpf, contatoTelFixo, contatoTelCelular, contatoEmail;
    QDate validadeInicial, validadeFinal;
};

// What the user may complete on a new assessment (the contributor data tab); unset = keep.
struct Complemento {
    std::optional<int> ambiente;
    std::optional<QString> classificacaoTributaria;
    std::optional<QString> contatoNome, contatoCpf, contatoTelFixo, contatoTelCelular, contatoEmail;
    std::optional<qint64> codigoResponsavel;   // CODIGO_ENTIDADE of the 4000-series responsible
    std::optional<QDate> validadeInicial;      // start of the contributor data's validity (a month)
    // A company's first assessment must name its environment (no silent production default).
    bool exigeAmbiente = false;
};

// One panel of the event-status board.
struct SituacaoTipo {
    engine::EnumTipoEvento tipo = engine::teR1000;
    QString evento;          // "R2010"
    QString titulo;          // the panel's caption
    QString situacaoRfb;     // 'NE', 'P', 'A' or empty (no row)
    QString descricao;       // "Sem Informação", "Não Enviado", "Processamento", "Autorizado"
    bool exibeInformacao = false;
    int naoEnviados = 0, emProcessamento = 0, autorizados = 0;
    qint64 idEvento = 0;     // closings only
    QString numeroProtocolo;
    QDateTime dataTransmissao;
};

struct EventoInfo {
    qint64 id = 0;
    QString tipo, situacaoEvento, situacaoRfb, protocolo, recibo, mensagem;
    QDateTime dataTransmissao;
    qint64 referencia = 0;   // excluded event (R9000)
    bool corrente = true;    // no R9000 references it
};

enum class TipoApuracao { R2010, R2055, R4010, R4020, Todos };

class ApuracaoService {
public:
    explicit ApuracaoService(data::Database db);
    ~ApuracaoService();
    ApuracaoService(const ApuracaoService &) = delete;
    ApuracaoService &operator=(const ApuracaoService &) = delete;

    data::Database &database() { return m_db; }
    void setProgresso(ProgressoFn fn) { m_progresso = std::move(fn); }
    // Posts to production (sending, excluding, a re-assessment's exclusions) need the user's
    // confirmation once a caller sets this (the CLI's --producao, the screens' question);
    // unset, the caller has asked already.
    void setConfirmacaoProducao(std::optional<bool> confirmada) { m_producaoConfirmada = confirmada; }
    // The screens ask only when a post to production is about to go out: with the confirmation
    // unset, `perguntar` is asked then and its answer kept until the confirmation is set again.
    void setPerguntaProducao(std::function<bool()> perguntar) { m_perguntaProducao = std::move(perguntar); }
    // Refuses (ValorInvalido) a post to `ambiente` (0 production) that was not confirmed.
    void exigirConfirmacaoProducao(int ambiente);
    // Asked between consults and during the waits of every follow-up this service runs (the
    // send's own, acompanhar without a stop of its own, the road's): true stops it, as Ctrl-C.
    void setInterrupcao(std::function<bool()> parar) { m_parar = std::move(parar); }

    // ---- the list ----
    // Head offices and affiliates (never a non-affiliated branch), ordered by code.
    std::vector<Empresa> empresas();
    Empresa empresa(qint64 codigo);
    std::optional<Apuracao> apuracaoDoPeriodo(qint64 codigoEmpresa, const QDate &mes);
    Apuracao apuracao(qint64 id);
    DadosIniciais dadosIniciais(qint64 codigoEmpresa);
    bool existeApuracaoNoPeriodo(const QDate &mes, qint64 codigoEmpresa);
    // Creates an 'AB' assessment of the month; one per company and month.
    qint64 novaApuracao(qint64 codigoEmpresa, const QDate &mes, const Complemento &complemento = {});
    // With complemento.exigeAmbiente, refuses (ValorInvalido) a first assessment (`d` not copied
    // from an earlier one) whose environment was not chosen.
    static void exigirAmbienteDaPrimeira(const DadosIniciais &d, qint64 codigoEmpresa, const Complemento &complemento);

    // ---- the assessment tabs ----
    void apurar(qint64 id, TipoApuracao tipo);
    // Asks the authority to exclude one authorised event and frees its data (R-2010: every
    // authorised R-2010 of the period, as the package excludes them together).
    void excluirEvento(qint64 id, qint64 idEvento);
    // The events excluirEvento(id, idEvento) would exclude, after its checks (ErroValidacao when
    // the event cannot be excluded); nothing is written.
    std::vector<EventoInfo> eventosDaExclusao(qint64 id, qint64 idEvento);

    // Whether the period's R-2099 was authorised (the "Apuração" tab then offers only the R-2010
    // re-assessment, which excludes what was sent).
    bool PossuiFechamentoAutrorizado(qint64 id);

    // ---- the closing tab ----
    void fechar(qint64 id);
    void reabrir(qint64 id);
    // Sends everything pending of a closed ('FE') assessment, or of one whose closing is being
    // processed or was refused ('PR'); answers the combined closing status (negative = no
    // outcome).
    int enviar(qint64 id);
    // The closing consult of R-2099 / R-4099 (only while its latest row is 'P'). Answers the
    // combined code, or nullopt when the closing was not processing.
    std::optional<int> consultarFechamento(qint64 id, engine::EnumTipoEvento tipo);
    // Consults the processing events of one kind (errors of single consults are dropped).
    // Answers how many consults were made.
    int consultarEventosTipo(qint64 id, engine::EnumTipoEvento tipo);
    // Consults every processing event and closing; answers the assessment's situation after.
    SituacaoApuracao consultarTudo(qint64 id);

    // The road of a closed assessment to the authority: sends, consults what is processing and
    // sends again what waited for it (the closings wait for their series), for at most
    // `rodadas` rounds with `esperaMs` before each repeated consult. `aposEnvio` runs after each
    // send. With `limiteAcompanhamentoMs` > 0 each consult round first follows the pending lots
    // (acompanhar) for at most that long, and a company sending in lots has no `esperaMs` pause. Answers the situation at the end ('EV' when every
    // closing was authorised).
    SituacaoApuracao levarAoEnvio(qint64 id, int rodadas, int esperaMs, const std::function<void()> &aposEnvio = {},
                                  int limiteAcompanhamentoMs = 0);
    // Current events of the assessment still processing at the authority.
    int emProcessamento(qint64 id);

    // Follows every lot of the assessment still processing: one consult per lot and round, with
    // growing waits between rounds (0.1 s, 0.2 s, 0.4 s … up to 30 s, through the clock seam) until each
    // lot is decided, the waits reach `limiteMs` or `parar` answers true. Each consult is recorded
    // as it comes, so an interruption leaves every row as the authority last said. Reports each
    // lot's count through the progress callback; the closings' outcome reaches the assessment.
    struct ResultadoAcompanhamento {
        int lotes = 0;         // lots followed
        int pendentes = 0;     // lots still undecided at the end
        bool interrompido = false;
    };
    ResultadoAcompanhamento acompanhar(qint64 id, int limiteMs, const std::function<bool()> &parar = {});

    // Writes the signed and validated XML of every pending ('NE') event to `pasta` as
    // "<id>-<kind>.xml", without sending anything; answers the files written.
    QStringList exportarXml(qint64 id, const QString &pasta);

    std::vector<SituacaoTipo> quadroEventos(qint64 id);
    std::vector<EventoInfo> eventos(qint64 id);
    EventoInfo evento(qint64 idEvento);
    QString xmlEvento(qint64 idEvento, bool retorno);

    // `StatusFechamento(kind, assessment)`: the latest closing of the kind read as a code.
    int StatusFechamento(engine::EnumTipoEvento tipo, qint64 id);
    // Records a send or consult outcome on the assessment (0 'EV', 2 'PR'; a refusal takes a
    // 'PR' assessment back to 'FE', where it can be corrected and sent again or reopened).
    void RegistraTransmissao(qint64 id, int status, const QDateTime &data);

    // The board's seventeen kinds in layout order, with their captions.
    static const std::vector<std::pair<engine::EnumTipoEvento, QString>> &paineis();

private:
    engine::TReinfApuracao &orquestrador(qint64 id);
    void exigirSituacao(const Apuracao &a, SituacaoApuracao situacao, const QString &acao);
    void carimbarApuracao(qint64 id);
    void apurarTipo(qint64 id, TipoApuracao tipo);
    void excluirAutorizados(qint64 id, engine::EnumTipoEvento tipo);
    // Refuses with the failures the exclusions of this action met (each stays pending on its row).
    void exigirExclusoesEnviadas(engine::TReinfApuracao &orq, const QString &frase);
    // Runs `acao` in a transaction (when none is active) and commits; on failure rolls back,
    // unless something was posted to the authority meanwhile: then what was recorded is
    // committed before the error goes on (a rollback would make us send it again).
    void emTransacao(qint64 id, const std::function<void()> &acao);
    // What the rows say about posts of the assessment (protocols, ids in flight, situations).
    QStringList postagens(qint64 id);
    // The kind whose re-assessment stopped after its exclusions went out ("" when none).
    void marcarInterrompida(qint64 id, const QString &tipo);
    // Reads the exclusions still processing and releases the data of those now accepted.
    // Answers how many consults found no answer.
    int consultarExclusoes(qint64 id, int tentativas);
    void progresso(const QString &acao, const QString &tipo, int atual = 0, int total = 0, qint64 idEvento = 0);
    // (id, protocol) of the kind's current events of `id` in `situacao`, in key order.
    std::vector<std::pair<qint64, QString>> eventosCorrentes(qint64 id, engine::EnumTipoEvento tipo, const QString &situacao);
    void ligarProgressoTransmissor(engine::TReinfApuracao &orq);
    // A 'PR' assessment takes the outcome its closings' rows now hold.
    void registrarFechamentos(qint64 id);

    data::Database m_db;
    std::unique_ptr<engine::TReinfApuracao> m_orq;
    ProgressoFn m_progresso;
    std::function<bool()> m_parar;
    QString m_tipoAtual;
    std::optional<bool> m_producaoConfirmada;
    std::function<bool()> m_perguntaProducao;
};

// "R2010" / "R-2010" / "2010" / "all" / "todos" → the kind to assess.
std::optional<TipoApuracao> tipoApuracao(const QString &texto);

} // namespace reinf::service
