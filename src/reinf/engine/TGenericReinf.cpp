// The event store.
#include "reinf/engine/TGenericReinf.h"

#include "platform/core/Error.h"

#include <QMetaType>
#include <array>
#include <mutex>

namespace reinf::engine {

namespace {

// One row per EnumTipoEvento, linking the kind to its REINF_EVENTO code and to the number
// tipoEvento parses.
struct CodigoTipo {
    EnumTipoEvento tipo;
    const char *codigo;   // REINF_EVENTO.TIPO_EVENTO; empty for kinds without own events
    int numero;           // what tipoEvento recognises; 0 = not recognised
};

// Declared order of EnumTipoEvento.
constexpr std::array<CodigoTipo, kQuantidadeTiposEvento> kTipos = {{
    {teR1000, "R1000", 1000}, {teR1050, "", 0},         {teR1070, "R1070", 1070},
    {teR2010, "R2010", 2010}, {teR2020, "R2020", 2020}, {teR2030, "", 0},
    {teR2040, "", 0},         {teR2050, "R2050", 2050}, {teR2055, "R2055", 2055},
    {teR2060, "R2060", 2060}, {teR2070, "", 0},         {teR2098, "R2098", 2098},
    {teR2099, "R2099", 2099}, {teR3010, "", 0},         {teR4010, "R4010", 4010},
    {teR4020, "R4020", 4020}, {teR4040, "R4040", 4040}, {teR4080, "R4080", 4080},
    {teR4099, "R4099", 4099}, {teR9000, "R9000", 9000},
}};

// Guards the creation and replacement of g_instance across threads.
std::mutex g_instanceMutex;
std::unique_ptr<TGenericReinf> g_instance;

// An empty text becomes a typed null QString, so the column stores null rather than an empty
// string.
QVariant textoOuNulo(const QString &s)
{
    return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

} // namespace

TGenericReinf::TGenericReinf(data::Database db) : m_db(std::move(db)) {}

TGenericReinf &TGenericReinf::getInstance()
{
    // The first call creates the instance on the adopted "data_base" connection. Later calls
    // return that same object until setInstanceDatabase replaces it.
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance)
        g_instance = std::make_unique<TGenericReinf>(data::Database::adopt(QStringLiteral("data_base")));
    return *g_instance;
}

void TGenericReinf::setInstanceDatabase(const data::Database &db)
{
    std::lock_guard lock(g_instanceMutex);
    // Replaces the shared instance unconditionally, so later getInstance calls use `db`.
    g_instance = std::make_unique<TGenericReinf>(db);
}

std::unique_ptr<data::Query> TGenericReinf::getDataSet(const QString &pSql) const
{
    // The query is returned with its SQL set but not opened; the caller owns it through the
    // unique_ptr.
    auto q = std::make_unique<data::Query>(m_db);
    q->setSql(pSql);
    return q;
}

QString TGenericReinf::tipoEventoStr(EnumTipoEvento evento)
{
    // Out-of-range values give an empty string, as do the kinds whose code in kTipos is "".
    const int i = static_cast<int>(evento);
    if (i < 0 || i >= kQuantidadeTiposEvento)
        return {};
    return QString::fromLatin1(kTipos[static_cast<size_t>(i)].codigo);
}

// Only the digits are kept, so "R-4010", "R4010" and "4010" all give 4010 and then teR4010.
EnumTipoEvento TGenericReinf::tipoEvento(const QString &pEventoStr)
{
    QString digitos;
    for (QChar c : pEventoStr)
        if (c >= u'0' && c <= u'9')
            digitos.append(c);
    bool ok = false;
    const int numero = digitos.toInt(&ok);
    // Raised for text with no digits, or for a digit run too long for an int.
    if (digitos.isEmpty() || !ok)
        throw Error(QStringLiteral("Não foi possivel converter o texto do tipo de evento"));
    // Entries numbered 0 are skipped, so "R2030" raises "não reconhecido" even though teR2030
    // exists.
    for (const CodigoTipo &t : kTipos)
        if (t.numero != 0 && t.numero == numero)
            return t.tipo;
    throw Error(QStringLiteral("Tipo de evento não reconhecido: %1").arg(pEventoStr));
}

qint64 TGenericReinf::novoEvento(qint64 pIdApuracaoReinf, EnumTipoEvento pTipoEvento,
                                 const QString &pReferencia, const QString &pIdEventoReferencia)
{
    // The key comes from the sequence before the insert and is what the method returns.
    const qint64 id = m_db.nextSequence(QStringLiteral("pelix_fis.sq_reinf_evento"));
    data::Query q(m_db);
    q.sql() << QStringLiteral("INSERT INTO pelix_fis.reinf_evento")
            << QStringLiteral("  (id_reinf_evento, id_reinf_apuracao, tipo_evento, situacao_evento, situacao_rfb, referencia, id_reinf_evento_referencia)")
            << QStringLiteral("VALUES")
            << QStringLiteral("  (:v_id_reinf_evento, :v_id_reinf_apuracao, :v_tipo_evento, :v_situacao_evento, :v_situacao_rfb, :v_referencia, :v_id_reinf_evento_referencia)");
    q.setParam(QStringLiteral("v_id_reinf_evento"), id);
    q.setParam(QStringLiteral("v_id_reinf_apuracao"), pIdApuracaoReinf);
    q.setParam(QStringLiteral("v_tipo_evento"), tipoEventoStr(pTipoEvento));
    // A new event always starts with situacao_evento 'N' and situacao_rfb 'NE', which is what the
    // pending queries select.
    q.setParam(QStringLiteral("v_situacao_evento"), QStringLiteral("N"));
    q.setParam(QStringLiteral("v_situacao_rfb"), QStringLiteral("NE"));
    q.setParam(QStringLiteral("v_referencia"), textoOuNulo(pReferencia));
    // The reference is a key: bind it as a number so both backends compare it as one.
    bool numerico = false;
    // Trimmed before parsing, so " 12 " is accepted as 12.
    const qint64 ref = pIdEventoReferencia.trimmed().toLongLong(&numerico);
    // Blank binds a typed null; a non-numeric text raises before anything is inserted.
    if (pIdEventoReferencia.trimmed().isEmpty())
        q.setParam(QStringLiteral("v_id_reinf_evento_referencia"), QVariant(QMetaType::fromType<qlonglong>()));
    else if (numerico)
        q.setParam(QStringLiteral("v_id_reinf_evento_referencia"), ref);
    else
        throw Error(QStringLiteral("Evento de referência inválido: %1").arg(pIdEventoReferencia));
    q.execSql();
    return id;
}

void TGenericReinf::atualizarEvento(qint64 pIdEvento, const QString &pProtocolo,
                                    const QString &pMsgRetorno, const QDateTime &pDhProcesso,
                                    const QString &pXMLEnvio, const QString &pXMLRetorno,
                                    const QString &pSituacao, const QString &pRecibo)
{
    // The stored situation is read first so that a later, different outcome cannot overwrite one
    // already accepted.
    const QString atual = m_db.scalar(QStringLiteral("select situacao_rfb from pelix_fis.reinf_evento"
                                                     " where id_reinf_evento = :id"),
                                      {{QStringLiteral("id"), pIdEvento}})
                              .toString()
                              .trimmed();
    // For an event already at 'A', a non-'A' result only records its message and clears
    // id_xml_pendente; the protocol, receipt, date, situation and XMLs stay as accepted.
    if (atual == QLatin1String("A") && pSituacao != QLatin1String("A")) {
        m_db.execute(QStringLiteral("update pelix_fis.reinf_evento set mensagem = :mensagem, id_xml_pendente = null"
                                    " where id_reinf_evento = :id"),
                     {{QStringLiteral("mensagem"), pMsgRetorno}, {QStringLiteral("id"), pIdEvento}});
        return;
    }
    data::Query q(m_db);
    // With a null parameter, COALESCE keeps the stored protocol or receipt.
    q.sql() << QStringLiteral("update pelix_fis.reinf_evento set")
            << QStringLiteral("  numero_protocolo = COALESCE(:numero_protocolo, numero_protocolo)")
            << QStringLiteral(" ,numero_recibo    = COALESCE(:numero_recibo, numero_recibo)")
            << QStringLiteral(" ,data_transmissao = :data_transmissao")
            << QStringLiteral(" ,situacao_rfb     = :situacao_rfb")
            << QStringLiteral(" ,mensagem         = :mensagem")
            << QStringLiteral(" ,id_xml_pendente  = null");
    // Empty XML texts leave xml_envio and xml_retorno untouched; the clause and its bind are added
    // together.
    if (!pXMLEnvio.isEmpty())
        q.sql() << QStringLiteral(" ,xml_envio        = :xml_envio");
    if (!pXMLRetorno.isEmpty())
        q.sql() << QStringLiteral(" ,xml_retorno      = :xml_retorno");
    q.sql() << QStringLiteral("where id_reinf_evento = :id_reinf_evento");

    q.setParam(QStringLiteral("id_reinf_evento"), pIdEvento);
    // Oracle's decode(:p, '', col, :p): an empty text is null there, so empty keeps the column.
    q.setParam(QStringLiteral("numero_protocolo"), textoOuNulo(pProtocolo.trimmed()));
    q.setParam(QStringLiteral("numero_recibo"), textoOuNulo(pRecibo.trimmed()));
    q.setParam(QStringLiteral("mensagem"), pMsgRetorno);
    // An invalid date, or one in year 1899 or earlier, is replaced by today at midnight.
    const QDateTime data = pDhProcesso.isValid() && pDhProcesso.date().year() > 1899
                               ? pDhProcesso
                               : QDateTime(QDate::currentDate(), QTime(0, 0));
    q.setParam(QStringLiteral("data_transmissao"), data);
    q.setParam(QStringLiteral("situacao_rfb"), pSituacao);
    if (!pXMLEnvio.isEmpty())
        q.setParam(QStringLiteral("xml_envio"), pXMLEnvio);
    if (!pXMLRetorno.isEmpty())
        q.setParam(QStringLiteral("xml_retorno"), pXMLRetorno);
    q.execSql();
}

QString TGenericReinf::idXmlPendente(qint64 pIdEvento)
{
    // Answers "" when the event has no pending XML id.
    return m_db.scalar(QStringLiteral("select id_xml_pendente from pelix_fis.reinf_evento where id_reinf_evento = :id"),
                       {{QStringLiteral("id"), pIdEvento}})
        .toString()
        .trimmed();
}

// Records only the message; the situation and the rest of the row are left as they were.
void TGenericReinf::registrarFalhaLocal(qint64 pIdEvento, const QString &pMensagem)
{
    m_db.execute(QStringLiteral("update pelix_fis.reinf_evento set mensagem = :m where id_reinf_evento = :id"),
                 {{QStringLiteral("m"), pMensagem}, {QStringLiteral("id"), pIdEvento}});
}

void TGenericReinf::registrarIdXmlPendente(qint64 pIdEvento, const QString &pIdXml)
{
    m_db.execute(QStringLiteral("update pelix_fis.reinf_evento set id_xml_pendente = :x where id_reinf_evento = :id"),
                 {{QStringLiteral("x"), pIdXml}, {QStringLiteral("id"), pIdEvento}});
}

qint64 TGenericReinf::registrarLote(qint64 pIdApuracaoReinf, const QString &pProtocolo, const QString &pXmlEnvio,
                                   const QString &pXmlRecepcao, const QDateTime &pData)
{
    // The lote key comes from its own sequence; an empty protocol is stored as null.
    const qint64 id = m_db.nextSequence(QStringLiteral("pelix_fis.sq_reinf_lote"));
    m_db.execute(QStringLiteral("insert into pelix_fis.reinf_lote (id_reinf_lote, id_reinf_apuracao, numero_protocolo,"
                                " data_envio, xml_envio, xml_recepcao) values (:id, :apuracao, :protocolo, :data,"
                                " :envio, :recepcao)"),
                 {{QStringLiteral("id"), id},
                  {QStringLiteral("apuracao"), pIdApuracaoReinf},
                  {QStringLiteral("protocolo"), textoOuNulo(pProtocolo.trimmed())},
                  {QStringLiteral("data"), pData},
                  {QStringLiteral("envio"), pXmlEnvio},
                  {QStringLiteral("recepcao"), pXmlRecepcao}});
    return id;
}

void TGenericReinf::registrarConsultaLote(qint64 pIdLote, const QString &pXmlConsulta, const QDateTime &pData)
{
    // Does nothing for lote 0 or an empty consult XML.
    if (pIdLote == 0 || pXmlConsulta.isEmpty())
        return;
    m_db.execute(QStringLiteral("update pelix_fis.reinf_lote set xml_consulta = :xml, data_consulta = :data"
                                " where id_reinf_lote = :id"),
                 {{QStringLiteral("xml"), pXmlConsulta}, {QStringLiteral("data"), pData}, {QStringLiteral("id"), pIdLote}});
}

void TGenericReinf::registrarEnvio(qint64 pIdEvento, const QString &pIdXml, qint64 pIdLote, const QString &pXmlEvento)
{
    // Records the XML id, the lote and the sent XML, but not the situation, which atualizarEvento
    // sets.
    m_db.execute(QStringLiteral("update pelix_fis.reinf_evento set id_xml = :id_xml, id_reinf_lote = :lote,"
                                " xml_envio = :xml where id_reinf_evento = :id"),
                 {{QStringLiteral("id_xml"), pIdXml},
                  {QStringLiteral("lote"), pIdLote},
                  {QStringLiteral("xml"), pXmlEvento},
                  {QStringLiteral("id"), pIdEvento}});
}

// Deletes the kind's events of the apuração still in 'NE' that have no id_xml_pendente; rows
// awaiting a pending XML are kept.
void TGenericReinf::excluirEventoNaoEnviado(qint64 pIdReinfApuracao, EnumTipoEvento pTipoEvento)
{
    data::Query q(m_db);
    q.sql() << QStringLiteral("delete from pelix_fis.reinf_evento ")
            << QStringLiteral(" where tipo_evento = :tipo_evento ")
            << QStringLiteral("   and situacao_rfb = 'NE' ")
            << QStringLiteral("   and id_xml_pendente is null")
            << QStringLiteral("   and id_reinf_apuracao = :id_reinf_apuracao");
    q.setParam(QStringLiteral("tipo_evento"), tipoEventoStr(pTipoEvento));
    q.setParam(QStringLiteral("id_reinf_apuracao"), pIdReinfApuracao);
    q.execSql();
}

// The kind's latest event by key, whatever its situation.
TGenericReinf::UltimoEvento TGenericReinf::ultimoEvento(qint64 pIdApuracaoReinf, EnumTipoEvento pTipoEvento)
{
    data::Query q(m_db);
    q.sql() << QStringLiteral("select id_reinf_evento, situacao_rfb, numero_protocolo, data_transmissao")
            << QStringLiteral("  from pelix_fis.reinf_evento where id_reinf_evento =")
            << QStringLiteral("       (select max(id_reinf_evento) from pelix_fis.reinf_evento")
            << QStringLiteral("         where id_reinf_apuracao = :id_reinf_apuracao and tipo_evento = :tipo_evento)");
    q.setParam(QStringLiteral("id_reinf_apuracao"), pIdApuracaoReinf);
    q.setParam(QStringLiteral("tipo_evento"), tipoEventoStr(pTipoEvento));
    q.open();
    UltimoEvento u;
    // With no event of the kind, the result is a default-constructed UltimoEvento.
    if (q.eof())
        return u;
    u.id = q.field(QStringLiteral("id_reinf_evento")).asInt64();
    u.situacaoRfb = q.field(QStringLiteral("situacao_rfb")).asString().trimmed();
    u.protocolo = q.field(QStringLiteral("numero_protocolo")).asString().trimmed();
    u.dataTransmissao = q.field(QStringLiteral("data_transmissao")).asDateTime();
    return u;
}

QString TGenericReinf::tipoLegivel(const QString &codigo)
{
    // Inserts a hyphen after a leading 'R', so "R4010" becomes "R-4010"; any other text is
    // returned unchanged.
    return codigo.startsWith(u'R') ? codigo.left(1) + u'-' + codigo.mid(1) : codigo;
}

// Surrounding blanks are ignored, so " NE " still maps to 1.
int TGenericReinf::codigoDaSituacao(const QString &situacaoRfb)
{
    const QString s = situacaoRfb.trimmed();
    if (s == QLatin1String("A"))
        return 0;
    if (s == QLatin1String("NE"))
        return 1;
    return 2;
}

// Finds an accepted event of the kind that no other event names in id_reinf_evento_referencia.
qint64 TGenericReinf::eventoAutorizadoNaReceita(qint64 pIdApuracaoReinf, EnumTipoEvento pTipoEvento)
{
    data::Query q(m_db);
    q.sql() << QStringLiteral("select * from pelix_fis.reinf_evento e  where e.id_reinf_apuracao = :id_reinf_apuracao")
            << QStringLiteral("   and e.tipo_evento = :tipo_evento")
            << QStringLiteral("   and e.situacao_rfb = 'A'  ")
            << QStringLiteral("   and not exists( select 1 from pelix_fis.reinf_evento ee where ee.id_reinf_evento_referencia = e.id_reinf_evento) ");
    q.setParam(QStringLiteral("id_reinf_apuracao"), pIdApuracaoReinf);
    q.setParam(QStringLiteral("tipo_evento"), tipoEventoStr(pTipoEvento));
    q.open();
    // No order is imposed, so with several candidates the first row returned wins; none gives 0.
    return q.eof() ? 0 : q.field(QStringLiteral("id_reinf_evento")).asInt64();
}

} // namespace reinf::engine
