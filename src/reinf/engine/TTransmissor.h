// The transmitter: the process-wide owner of the EFD-Reinf component. Configures it for an
// assessment, sends the loaded event as a lot of its own or gathers events into lots of several,
// consults lots, and records every outcome on the event rows through the event store.
#pragma once

#include "platform/data/Database.h"
#include "platform/reinfxml/Eventos.h"
#include "platform/reinfxml/ReinfComponent.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace reinf::engine {

class TTransmissor {
public:
    // Settings that are not in the database: endpoints and trust for a local service, the
    // schema folder, and the component's waits. Defaults are the product's.
    struct Ajustes {
        QString urlRecepcao;          // empty: the official endpoint of the environment (or env)
        QString urlConsulta;          // empty: idem
        QString arquivoCA;            // PEM trusted for the server; empty: system trust (or env)
        QString pathSchemas;          // empty: the component's default schema folder
        int aguardarConsultaRetMs = 2000;
        int tentativas = 2;
        int intervaloTentativasMs = 2000;
        int timeOutMs = 5000;
    };
    // Called before each event goes out: `atual` counts from 1 within the current run.
    using Progresso = std::function<void(int atual, int total, qint64 idEvento)>;

    static TTransmissor &getInstance();

    TTransmissor();
    ~TTransmissor();
    TTransmissor(const TTransmissor &) = delete;
    TTransmissor &operator=(const TTransmissor &) = delete;

    // Reads the assessment's company, environment, certificate and today's layout version and
    // configures the component. Errors: "Não foi possivel localizar parametros NFe para a empresa
    // correspondente! Verifique!", "Certificado não encontrado (<path>)! Verifique!".
    void configurarTransmissor(const data::Database &db, qint64 pIdApuracaoReinf);
    // Empties the component's event collections (each event is loaded and signed alone).
    void limparTransmissor();
    // Signs the one loaded event and writes its id as in flight (ID_XML_PENDENTE) before any post.
    // Alone (no Lotes open): posts it as a lot of one, records the lot and the outcome on row
    // `pIdEvento` and consults the lot at once: -1 nothing loaded; else 0 accepted, 1 refused, 2
    // processing (also when the consult could not be read yet). Inside Lotes: adds it to the open
    // lot, posted when full, and answers 2. Throws when no lot return came back: the lot's events
    // stay in flight and a resend keeps their ids.
    int enviarEvento(qint64 pIdEvento);

    // Events per lot of the configured company (PARAMETROS.REINF_EVENTOS_POR_LOTE).
    int eventosPorLote() const { return m_eventosPorLote; }
    static constexpr int kMaxEventosPorLote = 50;   // what the lot service takes

    // While one lives (and the company sends more than one event per lot), enviarEvento gathers
    // the events in the order they come into lots of eventosPorLote(), never more than the lot
    // service takes, posting each when full; fechar() posts the rest. Nothing is consulted: the
    // lots are followed afterwards (consultarLote). A full lot travels while the next one is
    // signed; its answer is recorded before the next lot goes out, so lots still reach the
    // authority one at a time and in order. Destroyed without fechar(), the lot travelling is
    // awaited and recorded, and the events not yet posted are dropped: they stay 'NE', in flight,
    // and the next send takes them again.
    class Lotes {
    public:
        explicit Lotes(TTransmissor &t);
        ~Lotes();
        Lotes(const Lotes &) = delete;
        Lotes &operator=(const Lotes &) = delete;
        // Posts what is gathered; answers the keys of the lots posted since the start.
        std::vector<qint64> fechar();

    private:
        TTransmissor &m_t;
    };

    // What one consult of a lot left on its events.
    struct SituacaoLote {
        qint64 idLote = 0;
        QString protocolo;
        int eventos = 0, autorizados = 0, recusados = 0, processando = 0;
        bool respondeu = false;   // the authority answered with this lot's return
        QString erro;             // why nothing (or not everything) was learnt
        bool decidido() const { return respondeu && processando == 0; }
    };
    // Consults lot `pIdLote` of the configured assessment once and applies the answer to each of
    // its events still processing, as consultar does for one, all in one transaction.
    SituacaoLote consultarLote(qint64 pIdLote);
    // Consults lot `pNumeroProtocolo` and applies to row `pIdEvento` only the return that carries
    // that event's id, in an answer of that lot: 0 accepted (with its receipt), 1 refused, 2
    // still processing. -1 leaves the row untouched and says why in UltimoErro(): the consult
    // failed (with the component's error and HTTP status), or the answer is of another lot or
    // event, has no readable return for it, or accepts it without a receipt.
    int consultar(qint64 pIdEvento, const QString &pNumeroProtocolo);
    QString UltimoErro() const { return m_ultimoErro; }

    static xml::TClassTrib tipoClassificacaoTributaria(int pTipo);
    static xml::TIndSusp indicativoDeSuspencao(int pTipo);

    // The component the event classes fill (Eventos.ReinfEventos.R1000 ...).
    xml::ReinfComponent &componente() { return *m_componente; }
    xml::Eventos &Eventos() { return m_componente->Eventos; }

    QString UltimoProtocolo() const { return m_ultimoProtocolo; }
    QDateTime UltimaDataProcessamento() const { return m_ultimaDataProcessamento; }

    // What configurarTransmissor kept.
    data::Database &database();
    bool configurado() const { return m_configurado; }
    qint64 idApuracao() const { return m_idApuracao; }
    QString cnpj() const { return m_cnpj; }
    int ambiente() const { return m_ambiente; }
    int versao() const { return m_versao; }
    bool assincrono() const { return m_versao >= 5; }

    // Seams.
    void setAjustes(const Ajustes &ajustes) { m_ajustes = ajustes; }
    const Ajustes &ajustes() const { return m_ajustes; }
    void setProgresso(Progresso progresso) { m_progresso = std::move(progresso); }
    // Starts a new count for the progress callback (total = events expected in this run).
    void iniciarProgresso(int total);

private:
    // A signed event waiting for its lot.
    struct Pendente {
        qint64 idEvento = 0;
        xml::EventoAssinado assinado;
    };
    struct Postagem {
        qint64 idLote = 0;
        QString protocolo;   // empty: refused at reception
    };
    QDateTime dataCorrenteBanco();
    // Posts the gathered events as one lot and records the lot, each event's id and signed XML
    // and its situation ('P', or 'NE' with the reception's occurrences) in one transaction.
    Postagem postarLote();
    // postarLote in two halves: the ids committed as in flight and the post started (on another
    // thread when `emParalelo`), then the answer awaited and recorded. Throws (from concluir)
    // when no lot return came back.
    void iniciarPostagem(bool emParalelo);
    Postagem concluirPostagem();
    int tamanhoLote() const;
    // Consults `protocolo`; false with m_ultimoErro set when no answer of that lot came back.
    bool consultarProtocolo(const QString &protocolo, const QString &sobre);
    // Applies the consult just read to row `pIdEvento` (see consultar).
    int aplicarConsulta(qint64 pIdEvento, const QString &protocoloPedido, const QString &tipo, const QString &idXml);

    std::unique_ptr<xml::ReinfComponent> m_componente;
    data::Database m_db;
    bool m_configurado = false;
    qint64 m_idApuracao = 0;
    QString m_cnpj;
    int m_ambiente = 0;
    int m_versao = 0;
    QString m_uf;
    QString m_caminhoCertificado;
    QString m_ultimoProtocolo;
    QDateTime m_ultimaDataProcessamento;
    Ajustes m_ajustes;
    QString m_ultimoErro;
    Progresso m_progresso;
    int m_progressoAtual = 0;
    int m_progressoTotal = 0;
    int m_eventosPorLote = 1;
    bool m_agrupando = false;
    std::vector<Pendente> m_lote;
    std::vector<Pendente> m_loteEnviado;   // posted, its answer not yet recorded
    std::future<void> m_envio;             // the post of m_loteEnviado
    std::vector<qint64> m_lotesPostados;
};

// The date a return gave, or today when it gave none.
QDateTime DataOuHoje(const QDateTime &valor);

} // namespace reinf::engine
