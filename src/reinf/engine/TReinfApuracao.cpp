// The assessment orchestrator.
#include "reinf/engine/TReinfApuracao.h"

#include "platform/core/Error.h"
#include "platform/core/Relogio.h"
#include "platform/data/StoredProc.h"
#include "platform/data/Transacao.h"

#include <algorithm>

namespace reinf::engine {

TReinfApuracao::TReinfApuracao(const data::Database &db, qint64 pIdAPuracao)
    : m_db(db), FIdApuracaoReinf(pIdAPuracao)
{
    // Creation order does not decide anything about sending; enviarApuracao fixes the order in
    // which these objects post their events.
    FEvento1000 = std::make_unique<TEvento1000>(db, pIdAPuracao);
    FEvento1070 = std::make_unique<TEvento1070>(db, pIdAPuracao);
    FEvento2010 = std::make_unique<TEvento2010>(db, pIdAPuracao);
    FEvento2050 = std::make_unique<TEvento2050>(db, pIdAPuracao);
    FEvento2055 = std::make_unique<TEvento2055>(db, pIdAPuracao);
    FEvento2060 = std::make_unique<TEvento2060>(db, pIdAPuracao);
    FEvento2098 = std::make_unique<TEvento2098>(db, pIdAPuracao);
    FEvento2099 = std::make_unique<TEvento2099>(db, pIdAPuracao);
    FEvento4010 = std::make_unique<TEvento4010>(db, pIdAPuracao);
    FEvento4020 = std::make_unique<TEvento4020>(db, pIdAPuracao);
    FEvento4040 = std::make_unique<TEvento4040>(db, pIdAPuracao);
    FEvento4080 = std::make_unique<TEvento4080>(db, pIdAPuracao);
    FEvento4099 = std::make_unique<TEvento4099>(db, pIdAPuracao);
    FEvento9000 = std::make_unique<TEvento9000>(db, pIdAPuracao);
}

TReinfApuracao::~TReinfApuracao() = default;

// Every operation that talks to the authority calls this first. The transmitter is a process-wide
// singleton, so another assessment object could have left it pointed at a different connection or
// assessment.
void TReinfApuracao::configurar() { TTransmissor::getInstance().configurarTransmissor(m_db, FIdApuracaoReinf); }

// ---- assessment requests ----

void TReinfApuracao::gerarDadosContribuinteReinf() { FEvento1000->apurarEvento(); }
void TReinfApuracao::gerarProcessosJudiciais() { FEvento1070->apurarEvento(); }

void TReinfApuracao::gerarServicosTomados()
{
    FEvento2010->apurarEvento();
}

void TReinfApuracao::gerarComercializacaoProducao()
{
    FEvento2050->apurarEvento();
}

void TReinfApuracao::gerarAquisicaoProducaoRural()
{
    FEvento2055->apurarEvento();
}

void TReinfApuracao::gerarCPRB()
{
    FEvento2060->apurarEvento();
}

void TReinfApuracao::GerarPagamentosCreditosPessoaFisica()
{
    FEvento4010->ApurarEvento();
}

void TReinfApuracao::GerarPagamentosCreditosPessoaJuridica()
{
    FEvento4020->ApurarEvento();
}

void TReinfApuracao::GerarPagamentosCreditosNaoIdentificados()
{
    FEvento4040->ApurarEvento();
}

void TReinfApuracao::GerarRetencaRecebimento()
{
    FEvento4080->ApurarEvento();
}

// Only generates the closings; they are posted by enviarApuracao after every other kind, or by
// reabrirReinf.
void TReinfApuracao::gerarFechamento() { FEvento2099->apurarEvento(); }
void TReinfApuracao::gerarFechamento4099() { FEvento4099->apurarEvento(); }

// ---- exclusions ----

void TReinfApuracao::excluirServicosTomados()
{
    // Unlike the other exclusions, this one takes no event key: gerarEventoExclusao is called
    // without one. The R-9000 send that follows needs the transmitter configured.
    configurar();
    FEvento2010->gerarEventoExclusao();
    FEvento9000->enviar();
}

void TReinfApuracao::excluirComercializacaoProducao(qint64 pIdReinfEvento)
{
    configurar();
    FEvento2050->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
}

void TReinfApuracao::excluiraAquisicaoProducaoRural(qint64 pIdReinfEvento)
{
    configurar();
    FEvento2055->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
}

void TReinfApuracao::excluirCPRB(qint64 pIdReinfEvento)
{
    configurar();
    FEvento2060->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
}

void TReinfApuracao::ExcluirPagamentosCreditosPessoaFisica(qint64 pIdReinfEvento)
{
    configurar();
    FEvento4010->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
}

void TReinfApuracao::ExcluirPagamentosCreditosPessoaJuridica(qint64 pIdReinfEvento)
{
    configurar();
    FEvento4020->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
}

// ---- sending, consulting, reopening ----

int TReinfApuracao::contarPendentes()
{
    // Counts only the assessment's 'NE' rows, which is the total handed to the progress before the
    // run. Rows still in flight ('P') are not counted. For example, three 'NE' rows and one 'P'
    // row give 3.
    return static_cast<int>(m_db.scalar(QStringLiteral("select count(*) from pelix_fis.reinf_evento"
                                                       " where id_reinf_apuracao = :id_reinf_apuracao"
                                                       "   and situacao_rfb = 'NE'"),
                                        {{QStringLiteral("id_reinf_apuracao"), FIdApuracaoReinf}})
                                .toLongLong());
}

// Returns at once unless the closing was posted in this run, stands at status 2 (still processing)
// and has a protocol. The single consult then comes after kEsperaConsultaFechamento milliseconds.
void TReinfApuracao::consultarFechamentoSeProcessando(
    TEventoReinf &fechamento, bool enviado, const std::function<void(qint64, const QString &)> &consultar)
{
    // Gives the authority time to process the closing; later consults are the user's.
    if (!enviado || fechamento.Status() != 2 || fechamento.NumeroProtocolo().isEmpty())
        return;
    Relogio::aguardar(kEsperaConsultaFechamento);
    consultar(fechamento.IdEvento(), fechamento.NumeroProtocolo());
}

void TReinfApuracao::enviarApuracao()
{
    // Every reinf Error raised inside is rethrown with the prefix and its detail kept. Other
    // exception types pass through unchanged, which exportarPendentes relies on.
    try {
        configurar();
        TTransmissor::getInstance().iniciarProgresso(contarPendentes());

        // Exclusions left behind by an earlier failure go first: the authority must drop the
        // old event before the period is closed again.
        FEvento9000->enviar();
        // A kind goes only after what it depends on was decided: the contributor, then its
        // processes, then the periodic and withholding events (in this order inside each lot).
        emLotes([this] { FEvento1000->enviar(); });
        emLotes([this] { FEvento1070->enviar(); });
        emLotes([this] {
            FEvento2010->enviar();
            FEvento2050->enviar();
            FEvento2055->enviar();
            FEvento2060->enviar();
            FEvento4010->Enviar();
            FEvento4020->Enviar();
            FEvento4040->Enviar();
            FEvento4080->Enviar();
        });
        // emLotes returns silently once a stop is asked, so this check turns an interrupted run
        // into a reported failure rather than an apparent success.
        const auto exigirContinuar = [this] {
            if (interrompido())
                throw Error(QStringLiteral("Envio interrompido: os lotes enviados continuam em processamento e serão "
                                           "acompanhados na próxima consulta."));
        };
        exigirContinuar();
        if (TTransmissor::getInstance().eventosPorLote() > 1) {
            // Sending in lots, each closing is followed like the lots before it, so no fixed
            // pause comes before its consult; Status then tells how the follow-up left it.
            bool enviou = false;
            // enviou is captured by reference. If emLotes skips the lambda because of a stop, it
            // stays false and lerDesfecho is not called. It is reset to false before R-4099 so
            // that the R-2099 result is not read as the R-4099 one.
            emLotes([&] { enviou = FEvento2099->enviar(); });
            if (enviou)
                FEvento2099->lerDesfecho();
            enviou = false;
            emLotes([&] { enviou = FEvento4099->enviar(0); });
            if (enviou)
                FEvento4099->lerDesfecho();
            exigirContinuar();
            // The lot path ends here; the delayed single consults below belong only to the
            // one-event-per-lot path.
            return;
        }
        const bool enviou2099 = FEvento2099->enviar();
        consultarFechamentoSeProcessando(*FEvento2099, enviou2099, [this](qint64 id, const QString &p) {
            FEvento2099->consultar(id, p);
        });
        const bool enviou4099 = FEvento4099->enviar(0);
        consultarFechamentoSeProcessando(*FEvento4099, enviou4099, [this](qint64 id, const QString &p) {
            FEvento4099->consultar(id, p);
        });
    } catch (const Error &e) {
        throw Error(QStringLiteral("Erro ao Tentar Transmitir. ") + e.message(), e.detail());
    }
}

void TReinfApuracao::emLotes(const std::function<void()> &enviar)
{
    TTransmissor &t = TTransmissor::getInstance();
    // A stop asked before this point means the kind is not sent at all, not even in single-event
    // mode.
    if (interrompido())
        return;
    if (t.eventosPorLote() <= 1) {
        enviar();   // one event per lot, each consulted at once
        return;
    }
    std::vector<qint64> lotes;
    {
        // The inner scope ends the grouping before the lots are followed, so the follow-up only
        // sees lots already closed by fechar. If enviar throws, the follow-up is skipped.
        TTransmissor::Lotes agrupamento(t);
        enviar();
        lotes = agrupamento.fechar();
    }
    acompanharLotes(std::move(lotes));
}

void TReinfApuracao::aguardar(int ms)
{
    // In short steps when someone may ask to stop, so that Ctrl-C is not kept waiting.
    if (!m_acompanhamento.parar) {
        Relogio::aguardar(ms);
        return;
    }
    // Sleeps in slices of at most 200 ms and checks for a stop before each slice. For example, 450
    // ms becomes 200, 200 and 50, and a stop after the first slice ends the wait at 200.
    for (int resta = ms; resta > 0 && !interrompido(); resta -= 200)
        Relogio::aguardar(std::min(resta, 200));
}

void TReinfApuracao::seguir(const std::function<bool()> &rodada)
{
    const Acompanhamento &a = m_acompanhamento;
    int esperado = 0;
    // The max(1, ...) guards keep a zero or negative setting from pinning every wait at 0. With
    // the defaults (100 ms first, 30000 cap, 120000 limit), the waits are 100, 200, 400, 800,
    // 1600, 3200, 6400, 12800, 25600, 30000, 30000 and a final 8900 that reaches 120000 exactly.
    // That gives 13 rounds if nothing is decided.
    int espera = std::max(1, a.primeiraEsperaMs);
    // rodada is evaluated first, so it runs once more after the last wait. A limit of 0 or less
    // still gives exactly one round.
    while (!rodada() && !interrompido() && esperado < a.limiteMs) {
        const int w = std::min(espera, a.limiteMs - esperado);
        aguardar(w);
        esperado += w;
        espera = std::min(espera * 2, std::max(a.esperaMaximaMs, 1));
    }
}

std::vector<qint64> TReinfApuracao::acompanharLotes(std::vector<qint64> lotes)
{
    TTransmissor &t = TTransmissor::getInstance();
    seguir([&] {
        std::vector<qint64> restantes;
        // Once a stop is asked, the remaining lots are kept without being consulted. The answer
        // therefore holds both undecided lots and lots never asked about.
        for (qint64 lote : lotes) {
            if (interrompido()) {
                restantes.push_back(lote);
                continue;
            }
            const TTransmissor::SituacaoLote s = t.consultarLote(lote);
            if (m_acompanhamento.aviso)
                m_acompanhamento.aviso(s);
            if (!s.decidido())
                restantes.push_back(lote);
        }
        // The next round consults only the lots not yet decided. An empty list ends seguir.
        lotes.swap(restantes);
        return lotes.empty();
    });
    return lotes;
}

std::vector<qint64> TReinfApuracao::lotesEmProcessamento()
{
    std::vector<qint64> r;
    // Only lots with a 'P' row of this assessment are returned, each lot once, in ascending key
    // order. Any lot holding an R9000 row is skipped whatever its other rows are.
    for (const Registro &l :
         lerRegistros(m_db,
                      QStringLiteral("select distinct e.id_reinf_lote from pelix_fis.reinf_evento e"
                                     " where e.id_reinf_apuracao = :id and e.situacao_rfb = 'P'"
                                     "   and e.id_reinf_lote is not null"
                                     "   and not exists(select 1 from pelix_fis.reinf_evento x"
                                     "                   where x.id_reinf_lote = e.id_reinf_lote and x.tipo_evento = 'R9000')"
                                     " order by e.id_reinf_lote"),
                      {{QStringLiteral("id"), FIdApuracaoReinf}}))
        r.push_back(l.field(QStringLiteral("id_reinf_lote")).asInt64());
    return r;
}

TTransmissor::SituacaoLote TReinfApuracao::consultarLote(qint64 pIdLote)
{
    configurar();
    return TTransmissor::getInstance().consultarLote(pIdLote);
}

std::vector<qint64> TReinfApuracao::acompanharPendentes()
{
    configurar();
    return acompanharLotes(lotesEmProcessamento());
}

int TReinfApuracao::consultarRegistro(qint64 pIdEvento, const QString &pNumeroProtocolo, QString *erro)
{
    configurar();
    TTransmissor &t = TTransmissor::getInstance();
    const int r = t.consultar(pIdEvento, pNumeroProtocolo);
    // The reason is cleared when something was learnt, so a caller reusing the string never sees
    // stale text.
    if (erro)
        *erro = r < 0 ? t.UltimoErro() : QString();
    return r;
}

int TReinfApuracao::consultarExclusoes(const std::function<void(qint64, int, int)> &antes)
{
    configurar();
    return FEvento9000->consultarPendentes(antes);
}

void TReinfApuracao::setProgresso(std::function<void(int, int, qint64)> progresso)
{
    // The hook lives on the singleton, so it also fires for any other assessment's send until it
    // is replaced or cleared.
    TTransmissor::getInstance().setProgresso(std::move(progresso));
}

namespace {
// Stops the send loop right after an event was loaded, signed and validated: nothing goes out.
struct ExportouUm {};
} // namespace

void TReinfApuracao::exportarPendentes(const std::function<void(qint64, const QByteArray &)> &gravar)
{
    // The 'A' marks set below must be undone by this method's own transaction. Inside an outer
    // transaction, that rollback could not be kept to this export.
    if (m_db.inTransaction())
        throw Error(QStringLiteral("A exportação não pode rodar dentro de uma transação aberta."));
    TTransmissor &t = TTransmissor::getInstance();
    // The send loop loads each pending event; the progress hook signs it and stops the loop
    // before the lot is posted. Each exported row is marked authorised inside a transaction that
    // is always rolled back, so that the loop moves on and the closings (which wait for their
    // series) are reached too.
    data::Transacao transacao(m_db, data::Transacao::Modo::Propria);
    // The hook runs just before an event would go out. It signs the loaded event, hands the first
    // signed document to gravar, marks the row and throws ExportouUm to leave enviarApuracao
    // before anything is posted. ExportouUm is not an Error, so it escapes the rethrow wrapping
    // unchanged.
    t.setProgresso([&](int, int, qint64 idEvento) {
        t.componente().AssinarEventos();
        const std::vector<xml::EventoAssinado> &assinados = t.Eventos().Assinados();
        if (assinados.empty())
            throw Error(QStringLiteral("O evento %1 não foi montado.").arg(idEvento));
        gravar(idEvento, assinados.front().documento());
        m_db.execute(QStringLiteral("update pelix_fis.reinf_evento set situacao_rfb = 'A' where id_reinf_evento = :id"),
                     {{QStringLiteral("id"), idEvento}});
        throw ExportouUm{};
    });
    try {
        // Each round exports (and marks) one event, so the loop ends.
        for (;;) {
            try {
                // Each round restarts the whole run: configurar, a new progress total and every
                // kind in order. The row just marked 'A' is no longer 'NE', so the next round
                // reaches the following event. The loop ends when a run completes without the hook
                // firing.
                enviarApuracao();
                break;   // nothing pending any more
            } catch (const ExportouUm &) {
            }
        }
    } catch (...) {
        // The hook is cleared on every exit path; otherwise a later real send would sign, mark and
        // abort instead of posting.
        t.setProgresso({});
        throw;
    }
    t.setProgresso({});
}

void TReinfApuracao::consultarFechamento(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    configurar();
    FEvento2099->consultar(pIdEvento, pNumeroProtocolo);
}

void TReinfApuracao::consultarFechamento4099(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    configurar();
    FEvento4099->consultar(pIdEvento, pNumeroProtocolo);
}

void TReinfApuracao::reabrirApuracao()
{
    // Calls only the package procedure with the assessment key. Nothing is posted, so the
    // transmitter is not configured.
    data::StoredProc sp(m_db, kPacote + QStringLiteral("REABRIRAPURACAO"));
    sp.setParam(QStringLiteral("P_ID_REINF_APURACAO"), FIdApuracaoReinf);
    sp.execProc();
}

void TReinfApuracao::reabrirReinf()
{
    // R-2098 is generated and sent before the R-4099 reopening, which is generated and then sent
    // with argument 1, where enviarApuracao passes 0.
    configurar();
    FEvento2098->apurarEvento();
    FEvento2098->enviar();
    FEvento4099->apurarEvento();
    FEvento4099->enviar(1);
}

bool TReinfApuracao::PossuiFechamentoAutrorizado()
{
    // Uses a store over this assessment's connection rather than the singleton's host connection.
    // A result of 0 means no authorised R-2099 that no row references.
    return TGenericReinf(m_db).eventoAutorizadoNaReceita(FIdApuracaoReinf, teR2099) > 0;
}

} // namespace reinf::engine
