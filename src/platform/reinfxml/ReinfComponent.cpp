// The component facade: wires the settings to signing, the lot envelope and the lot client.
#include "platform/reinfxml/ReinfComponent.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/Certificate.h"
#include "platform/reinfxml/LoteCliente.h"
#include "platform/reinfxml/LoteEnvio.h"
#include "platform/reinfxml/LoteTransporte.h"

#include <chrono>
#include <thread>

namespace reinf::xml {

// Only forgets the certificate held in Configuracoes. The transport is left alone until the next
// prepararTransporte hands it Configuracoes.certificado() again, and configurar then decides
// whether the connection can be kept.
void ReinfComponent::TSSL::DescarregarCertificado()
{
    m_owner.Configuracoes.SSL.DescarregarCertificado();
}

// SSL gets *this so that TSSL can reach Configuracoes. The transport is created once for the
// component's whole life, so one kept-alive connection can serve sends and consults alike.
ReinfComponent::ReinfComponent() : SSL(*this), m_transporte(std::make_unique<TransporteHttps>()) {}

ReinfComponent::~ReinfComponent() = default;

void ReinfComponent::AssinarEventos(const QDateTime &instanteIds)
{
    Configuracoes.exigirLeiaute2();
    // A default-constructed (invalid) QDateTime falls back to the current time.
    Eventos.AssinarEventos(Configuracoes, instanteIds.isValid() ? instanteIds : QDateTime::currentDateTime());
}

// Rebuilds the transport settings from Configuracoes before every request. configurar keeps the
// open connection when certificate, CA file, proxy and TLS floor are unchanged, so calling this
// each time does not by itself reopen it.
void ReinfComponent::prepararTransporte()
{
    const ConfigWebServices &ws = Configuracoes.WebServices;
    ConfigTransporte cfg;
    // Zero or a negative TimeOut keeps the transport's 5000 ms default.
    if (ws.TimeOut > 0)
        cfg.timeoutMs = ws.TimeOut;
    // Tentativas of 0 or below still gives one attempt. A negative interval becomes 0, meaning no
    // pause between attempts.
    cfg.tentativas = std::max(1, ws.Tentativas);
    cfg.intervaloTentativasMs = std::max(0, ws.IntervaloTentativas);
    cfg.sslType = Configuracoes.SSL.SSLType;
    cfg.arquivoCA = ws.arquivoCA();
    cfg.proxyHost = ws.ProxyHost;
    cfg.proxyPort = ws.ProxyPort;
    cfg.proxyUser = ws.ProxyUser;
    cfg.proxyPass = ws.ProxyPass;
    m_transporte->configurar(cfg, Configuracoes.certificado());
}

void ReinfComponent::Enviar()
{
    // Results are cleared before any check can throw, so a failed call never leaves an earlier
    // send's results behind.
    WebServices.EnvioLote.limpar();
    Configuracoes.exigirLeiaute2();
    if (Eventos.Count() <= 0)
        throw Error(QStringLiteral("Nenhum evento carregado para enviar."));
    // Signs again whenever the counts differ. For example, with 5 events loaded and 3 signed,
    // every event is signed anew.
    if (static_cast<int>(Eventos.Assinados().size()) != Eventos.Count())
        AssinarEventos();

    EnviarAssinados(Eventos.Assinados());
}

void ReinfComponent::EnviarAssinados(const std::vector<EventoAssinado> &assinados)
{
    WebServices.EnvioLote.limpar();
    // Forgets the previous lot's protocol, so a send that throws leaves no consult waiting on a
    // stale lot.
    m_protocoloAguardando.clear();
    Configuracoes.exigirLeiaute2();
    std::vector<EventoParaLote> eventos;
    eventos.reserve(assinados.size());
    for (const EventoAssinado &e : assinados)
        eventos.push_back({e.id, e.xml});
    const QByteArray lote = montarLote(ideContribuinteDe(Configuracoes.Geral.IdContribuinte), eventos);
    // Filled before validation, so the lot XML can still be read when validarLote throws.
    WebServices.EnvioLote.DadosMsg = QString::fromUtf8(lote);
    validarLote(lote, Configuracoes.Arquivos.pathSchemasEfetivo());

    // Configured only after validation passes, so an invalid lot never opens a connection.
    prepararTransporte();
    const RespostaLote r = receberLote(*m_transporte, Configuracoes.WebServices.urlRecepcao(), lote);
    WebServices.EnvioLote.HttpStatus = r.httpStatus;
    WebServices.EnvioLote.RetWS = r.retWS;
    WebServices.EnvioLote.RetornoWS = r.retornoWS;
    WebServices.EnvioLote.RetEnvioLote = r.retorno.lote;

    // Reached only when receberLote returns. An empty protocol here means Consultar will never
    // pause for this lot.
    m_protocoloAguardando = r.retorno.lote.dadosRecepcaoLote.protocoloEnvio;
    m_desdeRecepcao.start();
}

bool ReinfComponent::Consultar(const QString &protocolo)
{
    TConsultar &out = WebServices.Consultar;
    out.limpar();
    // Stored trimmed even when validation below fails, so the caller sees what was asked.
    out.Protocolo = protocolo.trimmed();
    QString p;
    // Setup failures become a false return with the message in Erro, instead of an exception.
    try {
        Configuracoes.exigirLeiaute2();
        p = protocoloValidado(protocolo);
        prepararTransporte();
    } catch (const Error &e) {
        out.Erro = e.message();
        return false;
    }

    // The lot service asks for a pause before consulting a lot just received; with
    // AjustaAguardaConsultaRet the time already spent since the reception counts towards it.
    if (!m_protocoloAguardando.isEmpty() && p == m_protocoloAguardando) {
        // Example: AguardarConsultaRet 5000 with the adjustment on and 1200 ms since reception
        // gives a 3800 ms sleep. After 6000 ms the value goes negative and there is no sleep. A
        // negative setting counts as 0.
        qint64 espera = std::max(0, Configuracoes.WebServices.AguardarConsultaRet);
        if (Configuracoes.WebServices.AjustaAguardaConsultaRet)
            espera -= m_desdeRecepcao.elapsed();
        if (espera > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(espera));
        // Cleared so that only the first consult of this lot pauses.
        m_protocoloAguardando.clear();
    }

    const RespostaConsulta r = consultarLote(*m_transporte, Configuracoes.WebServices.urlConsulta(p));
    out.HttpStatus = r.httpStatus;
    out.RetWS = r.retWS;
    out.RetornoWS = r.retornoWS;
    out.RetEnvioLote = r.retorno.lote;
    out.RetConsulta_R9011 = r.retorno.r9011;
    out.RetConsulta_R9015 = r.retorno.r9015;
    out.Erro = r.erro;
    return r.ok;
}

int ReinfComponent::conexoesAbertas() const { return m_transporte->conexoesAbertas(); }

qint64 ReinfComponent::tempoRequisicoesUs() const { return m_transporte->tempoRequisicoesUs(); }

void ReinfComponent::fecharConexao() { m_transporte->fechar(); }

} // namespace reinf::xml
