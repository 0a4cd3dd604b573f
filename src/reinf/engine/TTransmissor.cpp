// The transmitter.
#include "reinf/engine/TTransmissor.h"

#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/reinfxml/Texto.h"
#include "reinf/engine/TEventoReinf.h"
#include "reinf/engine/TGenericReinf.h"

#include <QFileInfo>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

namespace reinf::engine {

namespace {

std::mutex g_mutex;
std::unique_ptr<TTransmissor> g_instancia;

// Event-return code -> event situation; other codes leave the situation as it was.
QString situacaoDoRetorno(int cdRetorno, const QString &atual)
{
    switch (cdRetorno) {
    case 0: return QStringLiteral("A");
    case 1: return QStringLiteral("NE");
    case 2: return QStringLiteral("P");
    default: return atual;
    }
}

// Lot status (as the component normalises it) -> event situation; empty when it says nothing.
QString situacaoDoLote(const xml::StatusLote &status)
{
    switch (status.cdStatus) {
    case 0: return QStringLiteral("A");
    case 1:
        return status.descRetorno.toUpper().contains(QStringLiteral("AGUARDANDO PROCESSAMENTO"))
                   ? QStringLiteral("P")
                   : QStringLiteral("NE");
    case 2: return QStringLiteral("P");
    case 3: return QStringLiteral("NE");
    default: return {};
    }
}

QString digitosDe(const QString &s)
{
    QString out;
    for (QChar c : s)
        if (c.isDigit())
            out.append(c);
    return out;
}

QString linhaOcorrencia(const xml::RegOcorrs &o)
{
    return o.codResp + QStringLiteral(" - ") + o.dscResp + u' ' + o.localErroAviso;
}

QString linhaOcorrencia(const xml::OcorrenciaLote &o)
{
    return o.Codigo + QStringLiteral(" - ") + o.Descricao + u' ' + o.Localizacao;
}

} // namespace

QDateTime DataOuHoje(const QDateTime &valor)
{
    if (valor.isValid() && valor.date().year() > 1899)
        return valor;
    return QDateTime(QDate::currentDate(), QTime(0, 0));
}

TTransmissor &TTransmissor::getInstance()
{
    std::lock_guard lock(g_mutex);
    if (!g_instancia)
        g_instancia = std::make_unique<TTransmissor>();
    return *g_instancia;
}

TTransmissor::TTransmissor() : m_componente(std::make_unique<xml::ReinfComponent>()) {}

TTransmissor::~TTransmissor() = default;

data::Database &TTransmissor::database()
{
    if (!m_configurado)
        throw Error(QStringLiteral("Transmissor não configurado para uma apuração."));
    return m_db;
}

void TTransmissor::setEspera(Espera espera) { m_espera = std::move(espera); }

void TTransmissor::aguardar(int ms)
{
    if (ms <= 0)
        return;
    if (m_espera)
        m_espera(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TTransmissor::iniciarProgresso(int total)
{
    m_progressoAtual = 0;
    m_progressoTotal = total;
}

void TTransmissor::configurarTransmissor(const data::Database &db, qint64 pIdApuracaoReinf)
{
    m_configurado = false;
    m_db = db;
    m_idApuracao = pIdApuracaoReinf;

    data::Query q(m_db);
    q.sql() << QStringLiteral("select e.cgc, e.uf, a.ambiente, p.acbr_caminho_certificado, p.acbr_senha_certificado, p.acbr_numero_serie")
            << QStringLiteral("  from pelix_fis.reinf_apuracao a")
            << QStringLiteral("  join pelix_fis.empresa e on e.codigo_empresa = a.codigo_empresa")
            << QStringLiteral("  join pelix_nfe.parametros p on e.codigo_empresa = p.codigo_empresa")
            << QStringLiteral(" where a.id_reinf_apuracao = :id_reinf_apuracao");
    q.setParam(QStringLiteral("id_reinf_apuracao"), pIdApuracaoReinf);
    q.open();
    if (q.eof())
        throw Error(QStringLiteral("Não foi possivel localizar parametros NFe para a empresa correspondente! Verifique!"));

    m_cnpj = conv::digitos(q.field(QStringLiteral("cgc")));
    m_ambiente = q.field(QStringLiteral("ambiente")).asInt();
    m_uf = conv::texto(q.field(QStringLiteral("uf")));
    m_caminhoCertificado = conv::texto(q.field(QStringLiteral("acbr_caminho_certificado")));
    if (m_caminhoCertificado.isEmpty() || !QFileInfo(m_caminhoCertificado).isFile())
        throw Error(QStringLiteral("Certificado não encontrado (") + m_caminhoCertificado +
                    QStringLiteral(")! Verifique!"));
    xml::Segredo senha(q.field(QStringLiteral("acbr_senha_certificado")).asString());
    q.close();
    // The layout version is the one in force today, whatever month is sent.
    m_versao = buscaCodigoVersaoReinf(m_db, m_db.currentDate().date());

    xml::Configuracoes &cfg = m_componente->Configuracoes;
    cfg.Certificados.ArquivoPFX = m_caminhoCertificado;
    cfg.Certificados.Senha = senha;
    cfg.Certificados.VerificarValidade = true;

    cfg.Geral.VersaoDF = xml::versaoFromOrdinal(m_versao);
    cfg.Geral.SSLLib = xml::TSSLLib::libWinCrypt;
    cfg.Geral.SSLHttpLib = xml::TSSLHttpLib::httpWinHttp;
    cfg.Geral.SSLCryptLib = xml::TSSLCryptLib::cryWinCrypt;
    cfg.Geral.SSLXmlSignLib = xml::TSSLXmlSignLib::xsLibXml2;
    cfg.Geral.ExibirErroSchema = true;
    cfg.Geral.RetirarAcentos = true;
    cfg.Geral.FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    cfg.Geral.FormaEmissao = xml::TFormaEmissao::teNormal;
    cfg.Geral.Salvar = false;
    cfg.Geral.IdContribuinte = m_cnpj;

    // A changed certificate file must be read again.
    m_componente->SSL.DescarregarCertificado();
    cfg.SSL.SSLDgst = xml::TSSLDgst::dgstSHA256;
    cfg.SSL.SSLType = assincrono() ? xml::TSSLType::LT_TLSv1_2 : xml::TSSLType::LT_all;

    cfg.WebServices.Ambiente = m_ambiente;
    cfg.WebServices.UF = m_uf;
    cfg.WebServices.Visualizar = false;
    cfg.WebServices.Salvar = false;
    cfg.WebServices.AjustaAguardaConsultaRet = true;
    cfg.WebServices.AguardarConsultaRet = m_ajustes.aguardarConsultaRetMs;
    cfg.WebServices.Tentativas = m_ajustes.tentativas;
    cfg.WebServices.IntervaloTentativas = m_ajustes.intervaloTentativasMs;
    cfg.WebServices.TimeOut = m_ajustes.timeOutMs;
    cfg.WebServices.ProxyHost.clear();
    cfg.WebServices.ProxyPort.clear();
    cfg.WebServices.ProxyUser.clear();
    cfg.WebServices.ProxyPass.clear();
    cfg.WebServices.URLRecepcao = m_ajustes.urlRecepcao;
    cfg.WebServices.URLConsulta = m_ajustes.urlConsulta;
    cfg.WebServices.ArquivoCA = m_ajustes.arquivoCA;

    cfg.Arquivos.SepararPorCNPJ = false;
    cfg.Arquivos.Salvar = false;
    cfg.Arquivos.SepararPorMes = false;
    cfg.Arquivos.AdicionarLiteral = false;
    cfg.Arquivos.PathSalvar.clear();
    cfg.Arquivos.PathSchemas = m_ajustes.pathSchemas;

    m_configurado = true;
}

void TTransmissor::limparTransmissor() { m_componente->Eventos.Clear(); }

QDateTime TTransmissor::dataCorrenteBanco() { return m_db.serverClock(); }

int TTransmissor::enviarEvento(qint64 pIdEvento)
{
    if (m_componente->Eventos.Count() <= 0)
        return -1;
    database();   // refuses before anything goes out when nothing was configured
    if (m_progresso) {
        ++m_progressoAtual;
        m_progresso(m_progressoAtual, std::max(m_progressoTotal, m_progressoAtual), pIdEvento);
    }

    // A post whose answer never came may have reached the authority: the resend keeps that
    // event's id so that it is recognised (evtDupl) rather than taken a second time.
    TGenericReinf store(m_db);
    const bool umEvento = m_componente->Eventos.Count() == 1;
    m_componente->AssinarEventos(umEvento ? xml::texto::instanteDoId(store.idXmlPendente(pIdEvento)) : QDateTime());
    if (umEvento)
        store.registrarIdXmlPendente(pIdEvento, m_componente->Eventos.Assinados().front().id);
    m_componente->Enviar();

    QString xmlEnvio, retorno, protocolo, mensagem;
    QString situacao = QStringLiteral("NE");
    QDateTime data;
    bool recusado = false;
    std::size_t resultados = 0;
    try {
        const xml::TEnvioLote &env = m_componente->WebServices.EnvioLote;
        xmlEnvio = env.DadosMsg;
        retorno = env.RetWS;
        data = dataCorrenteBanco();
        resultados = env.RetEnvioLote.evento.size();
        if (retorno.isEmpty()) {
            retorno = env.RetornoWS;
        } else {
            protocolo = env.RetEnvioLote.dadosRecepcaoLote.protocoloEnvio.trimmed();
            if (assincrono() && !protocolo.isEmpty()) {
                situacao = QStringLiteral("P");
            } else if (assincrono()) {
                // Refused at reception: no protocol, nothing will ever be processed. Keep the
                // occurrences as the message so that the user sees why.
                recusado = true;
                QStringList linhas;
                if (!env.RetEnvioLote.Status.descRetorno.isEmpty())
                    linhas << env.RetEnvioLote.Status.descRetorno;
                for (const xml::OcorrenciaLote &o : env.RetEnvioLote.Status.Ocorrencias)
                    linhas << linhaOcorrencia(o);
                mensagem = linhas.join(u'\r');
            }
        }
    } catch (const std::exception &) {
        // Reading the return is best effort: what was read is recorded.
    }

    if (resultados >= 2)
        return enviarVariosResultados(pIdEvento);
    return enviarUmResultado(pIdEvento, xmlEnvio, retorno, protocolo, situacao,
                             mensagem.isEmpty() ? retorno : mensagem, data, recusado ? 1 : 0);
}

int TTransmissor::enviarUmResultado(qint64 pIdEvento, const QString &xmlEnvio, const QString &retorno,
                                    const QString &protocolo, const QString &situacao,
                                    const QString &mensagem, const QDateTime &data,
                                    int resultadoSemConsulta)
{
    if (retorno.isEmpty())
        return -1;
    m_ultimoProtocolo = protocolo;
    m_ultimaDataProcessamento = DataOuHoje(data);
    std::exception_ptr erroAtualizacao;
    try {
        TGenericReinf(m_db).atualizarEvento(pIdEvento, protocolo, mensagem, DataOuHoje(data), xmlEnvio,
                                            retorno, situacao);
    } catch (...) {
        erroAtualizacao = std::current_exception();
    }

    int resultado = -1;
    try {
        if (assincrono() && !protocolo.isEmpty())
            resultado = consultar(pIdEvento, protocolo);
        else
            resultado = resultadoSemConsulta;
    } catch (const std::exception &) {
        // The immediate consult is best effort; the lot can be consulted later.
    }
    if (erroAtualizacao)
        std::rethrow_exception(erroAtualizacao);
    return resultado;
}

int TTransmissor::enviarVariosResultados(qint64 pIdEvento)
{
    // Not reached with the one-event lots this system sends; kept for lots with several results.
    int resultado = -1;
    const xml::TEnvioLote &env = m_componente->WebServices.EnvioLote;
    for (const xml::EventoRetorno &ev : env.RetEnvioLote.evento) {
        QString protocolo, mensagem, recibo;
        QString xmlEnvio = env.DadosMsg;
        QString retorno = env.RetWS;
        QString situacao = QStringLiteral("NE");
        if (retorno.trimmed().isEmpty()) {
            retorno = env.RetornoWS;
            mensagem = retorno;
        }
        const xml::RetornoEvento &r = ev.evtTotal.presente() ? ev.evtTotal : ev.evtRet;
        const QDateTime data = r.infoRecEv.dhProcess;
        const int cd = r.ideRecRetorno.ideStatus.cdRetorno;
        // tpEv reads "R-2099" in 2.01.02: compare the digits.
        if (digitosDe(r.infoRecEv.tpEv) == QStringLiteral("2099")) {
            protocolo = r.infoRecEv.nrProtEntr;
            situacao = situacaoDoRetorno(cd, situacao);
        } else {
            protocolo = env.RetEnvioLote.dadosRecepcaoLote.protocoloEnvio;
            situacao = cd == 0 ? QStringLiteral("A") : QStringLiteral("NE");
        }
        recibo = r.infoRecEv.nrRecArqBase;
        QStringList linhas;
        if (!mensagem.isEmpty())
            linhas << mensagem;
        for (const xml::RegOcorrs &o : r.ideRecRetorno.ideStatus.regOcorrs)
            linhas << o.codResp + QStringLiteral(" - ") + o.dscResp;
        resultado = cd;
        m_ultimoProtocolo = protocolo;
        m_ultimaDataProcessamento = DataOuHoje(data);
        TGenericReinf(m_db).atualizarEvento(pIdEvento, protocolo, linhas.join(u'\r'), DataOuHoje(data),
                                            xmlEnvio, retorno, situacao, recibo);
        if (assincrono() && !protocolo.isEmpty()) {
            try {
                const int c = consultar(pIdEvento, protocolo);
                if (c > 0)
                    resultado = c;
            } catch (const std::exception &) {
            }
        }
    }
    return resultado;
}

int TTransmissor::consultar(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    database();
    try {
        if (!m_componente->Consultar(pNumeroProtocolo))
            return -1;
    } catch (const std::exception &) {
        return -1;
    }

    const xml::TConsultar &c = m_componente->WebServices.Consultar;
    int resultado = c.RetEnvioLote.Status.cdStatus;
    QDateTime data = DataOuHoje(c.RetEnvioLote.dadosRecepcaoLote.dhRecepcao);
    QString protocolo = c.RetEnvioLote.dadosRecepcaoLote.protocoloEnvio.trimmed();
    if (protocolo.isEmpty())
        protocolo = pNumeroProtocolo;
    QString situacao = situacaoDoLote(c.RetEnvioLote.Status);
    QString recibo;
    QStringList linhas;
    for (const xml::OcorrenciaLote &o : c.RetEnvioLote.Status.Ocorrencias)
        linhas << linhaOcorrencia(o);

    bool ms0008 = false;
    auto aplicar = [&](const xml::RetornoEvento &r, bool protocoloDeEntrega) {
        if (!r.presente() || ms0008)
            return;
        resultado = r.ideRecRetorno.ideStatus.cdRetorno;
        data = DataOuHoje(r.infoRecEv.dhProcess);
        const QString p = (protocoloDeEntrega ? r.infoRecEv.nrProtEntr : r.infoRecEv.nrProtLote).trimmed();
        protocolo = p.isEmpty() ? pNumeroProtocolo : p;
        situacao = situacaoDoRetorno(resultado, situacao);
        if (!r.infoRecEv.nrRecArqBase.trimmed().isEmpty())
            recibo = r.infoRecEv.nrRecArqBase.trimmed();
        for (const xml::RegOcorrs &o : r.ideRecRetorno.ideStatus.regOcorrs) {
            linhas << linhaOcorrencia(o);
            if (o.codResp.trimmed() == QStringLiteral("MS0008"))
                ms0008 = true;
        }
    };
    for (const xml::EventoRetorno &ev : c.RetEnvioLote.evento) {
        aplicar(ev.evtTotal, true);
        aplicar(ev.evtRet, false);
    }
    aplicar(c.RetConsulta_R9011.evtTotalContrib, true);
    aplicar(c.RetConsulta_R9015.evtRetCons, false);

    // A temporary failure at the authority: the row keeps what it had; consult again later.
    if (ms0008)
        return resultado;
    // An answer that gives no situation must not blank the row.
    if (situacao.isEmpty())
        return -1;
    TGenericReinf(m_db).atualizarEvento(pIdEvento, protocolo, linhas.join(u'\r'), data, {}, {},
                                        situacao, recibo);
    return resultado;
}

xml::TClassTrib TTransmissor::tipoClassificacaoTributaria(int pTipo)
{
    static const struct { int codigo; xml::TClassTrib valor; } kTabela[] = {
        {0, xml::ct00},  {1, xml::ct01},  {2, xml::ct02},  {3, xml::ct03},  {4, xml::ct04},
        {6, xml::ct06},  {7, xml::ct07},  {8, xml::ct08},  {10, xml::ct10}, {11, xml::ct11},
        {13, xml::ct13}, {14, xml::ct14}, {21, xml::ct21}, {22, xml::ct22}, {60, xml::ct60},
        {70, xml::ct70}, {80, xml::ct80}, {85, xml::ct85}, {99, xml::ct99},
    };
    for (const auto &e : kTabela)
        if (e.codigo == pTipo)
            return e.valor;
    throw Error(QStringLiteral("Classificação tributária %1 não existe no leiaute EFD-Reinf.").arg(pTipo));
}

xml::TIndSusp TTransmissor::indicativoDeSuspencao(int pTipo)
{
    // Codes 2 and 3 are valid layout codes too; the component has values for them.
    static const struct { int codigo; xml::TIndSusp valor; } kTabela[] = {
        {1, xml::siLiminarMandadoSeguranca},
        {2, xml::siDepositoJudicialMontanteIntegral},
        {3, xml::siDepositoAdministrativoMontanteIntegral},
        {4, xml::siAntecipacaoTutela},
        {5, xml::siLiminarMedidaCautelar},
        {8, xml::siSentencaMandadoSegurancaFavoravelContribuinte},
        {9, xml::siSentencaAcaoOrdinariaFavContribuinteConfirmadaPeloTRF},
        {10, xml::siAcordaoTRFFavoravelContribuinte},
        {11, xml::siAcordaoSTJRecursoEspecialFavoravelContribuinte},
        {12, xml::siAcordaoSTFRecursoExtraordinarioFavoravelContribuinte},
        {13, xml::siSentenca1instanciaNaoTransitadaJulgadoEfeitoSusp},
        {90, xml::siDecisaoDefinitivaAFavorDoContribuinte},
        {92, xml::siSemSuspensaoDaExigibilidade},
    };
    for (const auto &e : kTabela)
        if (e.codigo == pTipo)
            return e.valor;
    throw Error(QStringLiteral("Indicativo de suspensão %1 não existe no leiaute EFD-Reinf.").arg(pTipo));
}

} // namespace reinf::engine
