// The EFD-Reinf component as the transmitter drives it: settings, event collections, signing,
// sending one lot, consulting a lot, and the results of both, under the names the engine reads.
#pragma once

#include "platform/reinfxml/Configuracoes.h"
#include "platform/reinfxml/Eventos.h"
#include "platform/reinfxml/LoteRetorno.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

namespace reinf::xml {

class TransporteHttps;

// Results of Enviar().
struct TEnvioLote {
    QString DadosMsg;           // the lot XML sent
    QString RetWS;              // the lot return XML (empty when the answer was not one)
    QString RetornoWS;          // the answer's body as received
    xml::RetEnvioLote RetEnvioLote;  // parsed, status normalised (2 received, 3 refused)
    long HttpStatus = 0;
    void limpar() { *this = TEnvioLote(); }
};

// Results of Consultar(protocolo).
struct TConsultar {
    QString Protocolo;
    QString RetWS;
    QString RetornoWS;
    xml::RetEnvioLote RetEnvioLote;          // status normalised (0 processed, 2 processing, 3 occurrences)
    RetConsultaR9011 RetConsulta_R9011; // R-9011 found among the lot's events, if any
    RetConsultaR9015 RetConsulta_R9015; // R-9015 found among the lot's events, if any
    QString Erro;                       // why Consultar returned false (Portuguese)
    long HttpStatus = 0;
    void limpar() { *this = TConsultar(); }
};

struct TWebServices {
    TEnvioLote EnvioLote;
    TConsultar Consultar;
};

class ReinfComponent {
public:
    ReinfComponent();
    ~ReinfComponent();
    ReinfComponent(const ReinfComponent &) = delete;
    ReinfComponent &operator=(const ReinfComponent &) = delete;

    xml::Configuracoes Configuracoes;
    xml::Eventos Eventos;
    TWebServices WebServices;

    class TSSL {
    public:
        // Forgets the loaded certificate; the next signature or connection reads the file again.
        // The open connection survives when the file turns out to hold the same certificate.
        void DescarregarCertificado();

    private:
        friend class ReinfComponent;
        explicit TSSL(ReinfComponent &owner) : m_owner(owner) {}
        ReinfComponent &m_owner;
    } SSL;

    // Builds, validates and signs every loaded event (see Eventos::AssinarEventos). An invalid
    // `instanteIds` stamps the ids with the current time.
    void AssinarEventos(const QDateTime &instanteIds = {});

    // Signs (when not yet signed), builds the lot, validates it against the lot XSD, posts it and
    // fills WebServices.EnvioLote. Throws reinf::Error for anything that leaves no lot return:
    // validation, certificate, connection, HTTP errors, unreadable answers.
    void Enviar();

    // Enviar() for events signed elsewhere (stored XML being sent again, tests): same lot,
    // validation, post and results.
    void EnviarAssinados(const std::vector<EventoAssinado> &eventos);

    // Asks for the result of lot `protocolo` and fills WebServices.Consultar. False (with the
    // reason in WebServices.Consultar.Erro) when no usable result came back. The first consult of
    // the lot just sent waits Configuracoes.WebServices.AguardarConsultaRet first.
    bool Consultar(const QString &protocolo);
    // The lot just sent is followed by the caller's own growing waits: its first consult does
    // not take the AguardarConsultaRet pause.
    void DispensarAguardaConsultaRet() { m_protocoloAguardando.clear(); }

    // TLS connections opened so far by this instance (one for a whole run when all goes well).
    int conexoesAbertas() const;
    // Microseconds the transport spent in requests so far.
    qint64 tempoRequisicoesUs() const;
    // Closes the kept-alive connection.
    void fecharConexao();

private:
    void prepararTransporte();

    std::unique_ptr<TransporteHttps> m_transporte;
    QString m_protocoloAguardando;      // protocol of the last lot received, not yet consulted
    QElapsedTimer m_desdeRecepcao;
};

} // namespace reinf::xml
