// The transmitter.
#include "reinf/engine/TTransmissor.h"

#include "platform/core/Atendimento.h"
#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/data/Transacao.h"
#include "platform/reinfxml/LoteEnvio.h"
#include "platform/reinfxml/Texto.h"
#include "reinf/engine/RegistroTotais.h"
#include "reinf/engine/TEvento1000.h"
#include "reinf/engine/TEventoReinf.h"
#include "reinf/engine/TGenericReinf.h"

#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <mutex>

namespace reinf::engine {

namespace {

std::mutex g_mutex;
std::unique_ptr<TTransmissor> g_instancia;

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

void TTransmissor::iniciarProgresso(int total)
{
    m_progressoAtual = 0;
    m_progressoTotal = total;
}

void TTransmissor::configurarTransmissor(const data::Database &db, qint64 pIdApuracaoReinf)
{
    // A lot carries one contributor, environment and assessment: the one being gathered must be
    // posted (or dropped) first.
    if (!m_lote.empty() || m_envio.valid())
        throw Error(QStringLiteral("Há um lote de eventos em montagem; ele precisa ser enviado antes de outra apuração."));
    m_configurado = false;
    m_db = db;
    m_idApuracao = pIdApuracaoReinf;

    data::Query q(m_db);
    q.sql() << QStringLiteral("select e.cgc, e.uf, a.ambiente, p.acbr_caminho_certificado, p.acbr_senha_certificado, p.acbr_numero_serie,")
            << QStringLiteral("       p.reinf_eventos_por_lote")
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
    const data::Field porLote = q.field(QStringLiteral("reinf_eventos_por_lote"));
    const int eventosPorLote = porLote.isNull() ? 1 : porLote.asInt();
    q.close();
    if (eventosPorLote < 1 || eventosPorLote > kMaxEventosPorLote)
        throw Error(QStringLiteral("Quantidade de eventos por lote inválida nos parâmetros da empresa (%1): informe um "
                                   "número de 1 a %2. Verifique!")
                        .arg(eventosPorLote)
                        .arg(kMaxEventosPorLote));
    m_eventosPorLote = eventosPorLote;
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

int TTransmissor::tamanhoLote() const
{
    return m_agrupando ? std::clamp(m_eventosPorLote, 1, std::min<int>(kMaxEventosPorLote, xml::kMaxEventosPorLote)) : 1;
}

int TTransmissor::enviarEvento(qint64 pIdEvento)
{
    m_ultimoErro.clear();
    if (m_componente->Eventos.Count() <= 0)
        return -1;
    database();   // refuses before anything goes out when nothing was configured
    if (m_componente->Eventos.Count() != 1)
        throw Error(QStringLiteral("Cada evento é carregado sozinho: há %1 eventos carregados.").arg(m_componente->Eventos.Count()));
    if (m_progresso) {
        ++m_progressoAtual;
        m_progresso(m_progressoAtual, std::max(m_progressoTotal, m_progressoAtual), pIdEvento);
    }

    // A post whose answer never came may have reached the authority: the resend keeps that
    // event's id so that it is recognised (evtDupl) rather than taken a second time.
    try {
        m_componente->AssinarEventos(xml::texto::instanteDoId(TGenericReinf(m_db).idXmlPendente(pIdEvento)));
    } catch (const Error &e) {
        // A local refusal (schema, signature) is kept on the row, so the event says why it is
        // still 'NE' after the send stopped.
        TGenericReinf(m_db).registrarFalhaLocal(pIdEvento, e.message());
        throw;
    }
    m_lote.push_back({pIdEvento, m_componente->Eventos.Assinados().front()});
    if (m_agrupando) {
        if (static_cast<int>(m_lote.size()) >= tamanhoLote()) {
            // The lot before is answered and recorded before this one goes out.
            concluirPostagem();
            iniciarPostagem(true);
        }
        return 2;
    }
    const Postagem p = postarLote();   // throws when no lot return came back: the event stays in flight
    if (p.protocolo.isEmpty())
        return 1;
    // The lot was received: an answer the consult cannot read yet leaves it processing.
    const int r = consultar(pIdEvento, p.protocolo);
    return r < 0 ? 2 : r;
}

TTransmissor::Postagem TTransmissor::postarLote()
{
    iniciarPostagem(false);
    return concluirPostagem();
}

void TTransmissor::iniciarPostagem(bool emParalelo)
{
    // Taken out first: a post that throws leaves its events in flight, never queued twice.
    m_loteEnviado.clear();
    m_loteEnviado.swap(m_lote);
    if (m_loteEnviado.empty())
        return;
    TGenericReinf store(m_db);
    {
        // The ids are committed before the post, so even a killed process leaves its events
        // marked as in flight (one commit for the whole lot).
        data::Transacao t(m_db);
        for (const Pendente &p : m_loteEnviado) {
            store.registrarIdXmlPendente(p.idEvento, p.assinado.id);
            Atendimento::ceder();   // a screen's window stays served between the rows
        }
        t.commit();
    }
    std::vector<xml::EventoAssinado> assinados;
    assinados.reserve(m_loteEnviado.size());
    for (const Pendente &p : m_loteEnviado)
        assinados.push_back(p.assinado);
    // The post touches only the component's envelope and transport; the events and the database
    // stay with this thread, which signs the next lot meanwhile.
    // Lots gathered together are followed afterwards (TReinfApuracao::acompanharLotes), whose
    // growing waits replace the component's fixed pause before a lot's first consult.
    auto postar = [this, lote = std::move(assinados), seguido = m_agrupando] {
        m_componente->EnviarAssinados(lote);
        if (seguido)
            m_componente->DispensarAguardaConsultaRet();
    };
    // A screen's thread keeps serving its window while the lot travels (concluirPostagem waits).
    if (emParalelo || Atendimento::ativo()) {
        m_envio = std::async(std::launch::async, std::move(postar));
    } else {
        std::promise<void> feito;
        try {
            postar();
            feito.set_value();
        } catch (...) {
            feito.set_exception(std::current_exception());
        }
        m_envio = feito.get_future();
    }
}

TTransmissor::Postagem TTransmissor::concluirPostagem()
{
    if (!m_envio.valid())
        return {};
    std::vector<Pendente> lote;
    lote.swap(m_loteEnviado);
    Atendimento::aguardar(m_envio);
    m_envio.get();   // rethrows when no lot return came back: the lot's events stay in flight

    TGenericReinf store(m_db);
    const xml::TEnvioLote &env = m_componente->WebServices.EnvioLote;
    const QDateTime data = dataCorrenteBanco();
    Postagem r;
    r.protocolo = env.RetEnvioLote.dadosRecepcaoLote.protocoloEnvio.trimmed();
    m_ultimoProtocolo = r.protocolo;
    m_ultimaDataProcessamento = data;
    // The lot and what the reception said about each of its events are recorded together.
    data::Transacao t(m_db);
    r.idLote = store.registrarLote(m_idApuracao, r.protocolo, env.DadosMsg,
                                   env.RetWS.isEmpty() ? env.RetornoWS : env.RetWS, data);
    QString mensagem = env.RetEnvioLote.Status.descRetorno;
    if (r.protocolo.isEmpty()) {
        // Refused at reception: nothing will ever be processed. The occurrences are the message.
        QStringList linhas;
        if (!env.RetEnvioLote.Status.descRetorno.isEmpty())
            linhas << env.RetEnvioLote.Status.descRetorno;
        for (const xml::OcorrenciaLote &o : env.RetEnvioLote.Status.Ocorrencias)
            linhas << linhaOcorrencia(o);
        mensagem = linhas.join(u'\r');
    }
    for (const Pendente &p : lote) {
        Atendimento::ceder();
        store.registrarEnvio(p.idEvento, p.assinado.id, r.idLote, QString::fromUtf8(p.assinado.documento()));
        store.atualizarEvento(p.idEvento, r.protocolo, mensagem, data, {}, {},
                              r.protocolo.isEmpty() ? QStringLiteral("NE") : QStringLiteral("P"));
    }
    t.commit();
    if (!r.protocolo.isEmpty())
        m_lotesPostados.push_back(r.idLote);
    return r;
}

TTransmissor::Lotes::Lotes(TTransmissor &t) : m_t(t)
{
    m_t.m_lote.clear();
    m_t.m_lotesPostados.clear();
    m_t.m_agrupando = m_t.m_eventosPorLote > 1;
}

TTransmissor::Lotes::~Lotes()
{
    m_t.m_agrupando = false;
    m_t.m_lote.clear();
    // The lot travelling is awaited (the component must be free again) and, when its answer
    // came, recorded; without one its events stay in flight, which a resend handles.
    try {
        m_t.concluirPostagem();
    } catch (...) {
        m_t.m_loteEnviado.clear();
    }
}

std::vector<qint64> TTransmissor::Lotes::fechar()
{
    m_t.concluirPostagem();
    m_t.postarLote();
    m_t.m_agrupando = false;
    std::vector<qint64> r;
    r.swap(m_t.m_lotesPostados);
    return r;
}

namespace {

// The part of an event's result that carries its return (R-9001, R-9005, R-9011 or R-9015).
const xml::RetornoEvento *retornoDoEvento(const xml::EventoRetorno &ev)
{
    for (const xml::RetornoEvento *r : {&ev.evtTotal, &ev.evtRet, &ev.evtTotalContrib, &ev.evtRetCons})
        if (r->presente() && r->tipo != xml::TipoRetornoEvento::Desconhecido)
            return r;
    return nullptr;
}

} // namespace

int TTransmissor::consultar(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    database();
    m_ultimoErro.clear();
    const QString protocoloPedido = pNumeroProtocolo.trimmed();
    const auto falha = [this](const QString &mensagem) {
        m_ultimoErro = mensagem;
        return -1;
    };

    data::Query linha(m_db);
    linha.setSql(QStringLiteral("select tipo_evento, id_xml, id_reinf_lote from pelix_fis.reinf_evento"
                                " where id_reinf_evento = :id"));
    linha.setParam(QStringLiteral("id"), pIdEvento);
    linha.open();
    if (linha.eof())
        return falha(QStringLiteral("Evento %1 não encontrado.").arg(pIdEvento));
    const QString tipo = linha.field(QStringLiteral("tipo_evento")).asString().trimmed();
    const QString idXml = linha.field(QStringLiteral("id_xml")).asString().trimmed();
    const qint64 idLote = linha.field(QStringLiteral("id_reinf_lote")).asInt64();
    linha.close();
    const QString evento = QStringLiteral("%1 (%2)").arg(pIdEvento).arg(tipo);
    if (!consultarProtocolo(protocoloPedido, QStringLiteral("do evento %1").arg(evento)))
        return -1;

    const xml::TConsultar &c = m_componente->WebServices.Consultar;
    TGenericReinf store(m_db);
    // The lot's answer and what it says of the event are recorded together.
    data::Transacao transacao(m_db);
    store.registrarConsultaLote(idLote, c.RetWS.isEmpty() ? c.RetornoWS : c.RetWS, dataCorrenteBanco());
    const int r = aplicarConsulta(pIdEvento, protocoloPedido, tipo, idXml);
    transacao.commit();
    return r;
}

bool TTransmissor::consultarProtocolo(const QString &protocolo, const QString &sobre)
{
    try {
        if (!Atendimento::executar([&] { return m_componente->Consultar(protocolo); })) {
            const xml::TConsultar &c = m_componente->WebServices.Consultar;
            QString erro = QStringLiteral("A consulta do protocolo %1 %2 falhou").arg(protocolo, sobre);
            if (c.HttpStatus > 0)
                erro += QStringLiteral(" (HTTP %1)").arg(c.HttpStatus);
            m_ultimoErro = erro + QStringLiteral(": ") + c.Erro;
            return false;
        }
    } catch (const Error &e) {
        m_ultimoErro = QStringLiteral("A consulta do protocolo %1 %2 falhou: %3").arg(protocolo, sobre, e.message());
        return false;
    }
    const QString protocoloLote = m_componente->WebServices.Consultar.RetEnvioLote.dadosRecepcaoLote.protocoloEnvio.trimmed();
    if (!protocoloLote.isEmpty() && protocoloLote != protocolo) {
        m_ultimoErro = QStringLiteral("A resposta da consulta do protocolo %1 é de outro lote (%2); nada foi alterado %3.")
                           .arg(protocolo, protocoloLote, sobre);
        return false;
    }
    return true;
}

TTransmissor::SituacaoLote TTransmissor::consultarLote(qint64 pIdLote)
{
    database();
    m_ultimoErro.clear();
    SituacaoLote s;
    s.idLote = pIdLote;
    // Only a lot of the configured assessment: its events share its contributor and environment.
    s.protocolo = m_db.scalar(QStringLiteral("select numero_protocolo from pelix_fis.reinf_lote"
                                             " where id_reinf_lote = :id and id_reinf_apuracao = :apuracao"),
                              {{QStringLiteral("id"), pIdLote}, {QStringLiteral("apuracao"), m_idApuracao}})
                      .toString()
                      .trimmed();
    const std::vector<Registro> eventos = lerRegistros(
        m_db,
        QStringLiteral("select id_reinf_evento, tipo_evento, id_xml, situacao_rfb from pelix_fis.reinf_evento"
                       " where id_reinf_lote = :id and id_reinf_apuracao = :apuracao order by id_reinf_evento"),
        {{QStringLiteral("id"), pIdLote}, {QStringLiteral("apuracao"), m_idApuracao}});
    s.eventos = static_cast<int>(eventos.size());
    const auto contar = [&s](const QString &situacao) {
        if (situacao == QLatin1String("A"))
            ++s.autorizados;
        else if (situacao == QLatin1String("P"))
            ++s.processando;
        else
            ++s.recusados;
    };
    const auto somenteContar = [&] {
        for (const Registro &e : eventos)
            contar(conv::texto(e.field(QStringLiteral("situacao_rfb"))));
        return s;
    };
    if (s.protocolo.isEmpty()) {
        s.erro = QStringLiteral("O lote %1 não é um lote recebido da apuração %2.").arg(pIdLote).arg(m_idApuracao);
        return somenteContar();
    }
    if (!consultarProtocolo(s.protocolo, QStringLiteral("do lote %1").arg(pIdLote))) {
        s.erro = m_ultimoErro;
        return somenteContar();
    }
    s.respondeu = true;
    const xml::TConsultar &c = m_componente->WebServices.Consultar;
    QStringList erros;
    data::Transacao transacao(m_db);
    TGenericReinf(m_db).registrarConsultaLote(pIdLote, c.RetWS.isEmpty() ? c.RetornoWS : c.RetWS, dataCorrenteBanco());
    for (const Registro &e : eventos) {
        Atendimento::ceder();
        const QString situacao = conv::texto(e.field(QStringLiteral("situacao_rfb")));
        if (situacao != QLatin1String("P")) {
            contar(situacao);   // decided by an earlier consult
            continue;
        }
        const qint64 id = e.field(QStringLiteral("id_reinf_evento")).asInt64();
        const int r = aplicarConsulta(id, s.protocolo, conv::texto(e.field(QStringLiteral("tipo_evento"))),
                                      conv::texto(e.field(QStringLiteral("id_xml"))));
        if (r < 0)
            erros << m_ultimoErro;
        // MS0008 puts the event back to 'NE' in flight: decided for this lot, sent again later.
        contar(r == 0 ? QStringLiteral("A") : r == 1 ? QStringLiteral("NE") : QStringLiteral("P"));
    }
    transacao.commit();
    s.erro = erros.join(u'\r');
    m_ultimoErro = s.erro;
    return s;
}

int TTransmissor::aplicarConsulta(qint64 pIdEvento, const QString &protocoloPedido, const QString &tipo,
                                  const QString &idXml)
{
    const xml::TConsultar &c = m_componente->WebServices.Consultar;
    TGenericReinf store(m_db);
    const QString evento = QStringLiteral("%1 (%2)").arg(pIdEvento).arg(tipo);
    const auto falha = [this](const QString &mensagem) {
        m_ultimoErro = mensagem;
        return -1;
    };

    switch (c.RetEnvioLote.Status.cdStatus) {
    case 2: return 2;   // still processing: the row stays as the reception left it
    case 0:
    case 3: break;      // processed: the event's own return decides
    default:
        return falha(QStringLiteral("A consulta do protocolo %1 trouxe uma situação de lote desconhecida (%2); o evento "
                                    "%3 não foi alterado.")
                         .arg(protocoloPedido)
                         .arg(c.RetEnvioLote.Status.cdResposta)
                         .arg(evento));
    }

    const xml::EventoRetorno *resultado = nullptr;
    for (const xml::EventoRetorno &ev : c.RetEnvioLote.evento)
        if (!idXml.isEmpty() && ev.Id.trimmed() == idXml)
            resultado = &ev;
    if (!resultado) {
        QStringList linhas{QStringLiteral("O lote %1 foi processado, mas a resposta não traz o retorno do evento %2 "
                                          "(Id %3); o evento não foi alterado.")
                               .arg(protocoloPedido, evento, idXml.isEmpty() ? QStringLiteral("desconhecido") : idXml)};
        for (const xml::OcorrenciaLote &o : c.RetEnvioLote.Status.Ocorrencias)
            linhas << linhaOcorrencia(o);
        return falha(linhas.join(u'\r'));
    }
    const xml::RetornoEvento *r = retornoDoEvento(*resultado);
    if (!r)
        return falha(QStringLiteral("O retorno do evento %1 no lote %2 não é um retorno conhecido (%3 %4); o evento não "
                                    "foi alterado.")
                         .arg(evento, protocoloPedido, resultado->rootNamespace, resultado->rootName));
    const QString idEv = r->infoRecEv.idEv.trimmed();
    if (!idEv.isEmpty() && idEv != idXml)
        return falha(QStringLiteral("O retorno no lote %1 é do evento %2, não do evento %3 (Id %4); o evento não foi "
                                    "alterado.")
                         .arg(protocoloPedido, idEv, evento, idXml));

    QStringList linhas;
    bool ms0008 = false;
    for (const xml::RegOcorrs &o : r->ideRecRetorno.ideStatus.regOcorrs) {
        linhas << linhaOcorrencia(o);
        ms0008 = ms0008 || o.codResp.trimmed() == QStringLiteral("MS0008");
    }
    const QDateTime data = DataOuHoje(r->infoRecEv.dhProcess);
    QString protocolo = (r->infoRecEv.nrProtEntr.trimmed().isEmpty() ? r->infoRecEv.nrProtLote : r->infoRecEv.nrProtEntr)
                            .trimmed();
    if (protocolo.isEmpty())
        protocolo = protocoloPedido;
    const QString recibo = r->infoRecEv.nrRecArqBase.trimmed();
    const QString retorno = QString::fromUtf8(r->XML);
    const int cd = r->ideRecRetorno.ideStatus.cdRetorno;
    m_ultimoProtocolo = protocolo;
    m_ultimaDataProcessamento = data;
    switch (cd) {
    case 0:
        if (recibo.isEmpty())
            return falha(QStringLiteral("O evento %1 foi aceito no lote %2 sem número de recibo; o evento não foi "
                                        "alterado.")
                             .arg(evento, protocoloPedido));
        store.atualizarEvento(pIdEvento, protocolo, linhas.join(u'\r'), data, {}, retorno, QStringLiteral("A"), recibo);
        // What the authority totalled is kept with the outcome, in the same transaction.
        RegistroTotais(m_db).registrar(pIdEvento, tipo, retorno);
        if (tipo == QLatin1String("R1000"))
            TEvento1000::registrarValidadeAutorizada(m_db, pIdEvento);
        return 0;
    case 1:
        store.atualizarEvento(pIdEvento, protocolo, linhas.join(u'\r'), data, {}, retorno, QStringLiteral("NE"));
        // MS0008 is a temporary failure at the authority: 'NE' with the message, and the next
        // send posts it again under the same id, so that a result the authority did reach
        // comes back as the first one (evtDupl) instead of a second event.
        if (ms0008)
            store.registrarIdXmlPendente(pIdEvento, idXml);
        return 1;
    case 2: return 2;
    default:
        return falha(QStringLiteral("O retorno do evento %1 no lote %2 traz um código desconhecido (%3); o evento não "
                                    "foi alterado.")
                         .arg(evento, protocoloPedido)
                         .arg(cd));
    }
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
