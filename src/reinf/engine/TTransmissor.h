// The transmitter: the process-wide owner of the EFD-Reinf component. Configures it for an
// assessment, sends the one loaded event as a lot, consults lots, and records every outcome on the
// event row through the event store.
#pragma once

#include "platform/data/Database.h"
#include "platform/reinfxml/Eventos.h"
#include "platform/reinfxml/ReinfComponent.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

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
    // Empties the component's event collections (one event per lot).
    void limparTransmissor();
    // Signs and sends the one loaded event as a lot; records the lot and the outcome on row
    // `pIdEvento`; consults the lot at once. -1 nothing loaded; else 0 accepted, 1 refused, 2
    // processing (also when the consult could not be read yet). Throws when no lot return came
    // back: the event stays in flight (ID_XML_PENDENTE) and a resend keeps its id.
    int enviarEvento(qint64 pIdEvento);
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
    QDateTime dataCorrenteBanco();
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
};

// The date a return gave, or today when it gave none.
QDateTime DataOuHoje(const QDateTime &valor);

} // namespace reinf::engine
