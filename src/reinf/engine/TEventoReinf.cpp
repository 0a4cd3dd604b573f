// The shared part of the event classes.
#include "reinf/engine/TEventoReinf.h"

#include "platform/core/Error.h"

#include <QSqlRecord>

namespace reinf::engine {

// ---- Registro ----

Registro::Registro(const data::Query &q)
{
    // Copies each column's name in upper case and its value. field() and has() therefore ignore
    // case, and the row still answers after the query has moved on or closed.
    for (int i = 0; i < q.fieldCount(); ++i) {
        m_nomes << q.fieldName(i).toUpper();
        m_valores << q.value(i);
    }
}

data::Field Registro::field(const QString &name) const
{
    // When two columns share a name, such as a select e.* joined with another table, the first of
    // them answers.
    const qsizetype i = m_nomes.indexOf(name.toUpper());
    if (i < 0)
        throw Error(QStringLiteral("Campo %1 não encontrado no registro.").arg(name));
    // The returned Field carries the caller's spelling of the name, not the upper-cased stored
    // one.
    return data::Field(name, m_valores.at(i));
}

bool Registro::has(const QString &name) const { return m_nomes.contains(name.toUpper()); }

std::vector<Registro> lerRegistros(const data::Database &db, const QString &sql, const QVariantMap &params)
{
    data::Query q(db);
    q.setSql(sql);
    // Every entry of `params` is bound, so the SQL must declare each key as a named parameter.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    std::vector<Registro> linhas;
    // Each row is copied before next(), which is why the vector outlives the query.
    while (!q.eof()) {
        linhas.emplace_back(q);
        q.next();
    }
    return linhas;
}

// ---- conversions ----

namespace conv {

QString texto(const data::Field &f) { return f.isNull() ? QString() : f.asString().trimmed(); }

// Keeps only ASCII digits from the trimmed text, so a formatted CNPJ with dots, slash and hyphen
// becomes its bare digits; a null field gives "".
QString digitos(const data::Field &f)
{
    QString out;
    for (QChar c : texto(f))
        if (c >= u'0' && c <= u'9')
            out.append(c);
    return out;
}

Money dinheiro(const data::Field &f) { return f.isNull() ? Money() : f.asMoney(); }

QDate data(const data::Field &f) { return f.isNull() ? QDate() : f.asDate(); }

// A valid date is formatted as yyyy-MM. Otherwise the trimmed text is cut to its first seven
// characters, so a text in yyyy-mm-dd form gives yyyy-mm.
QString periodo(const data::Field &f)
{
    if (f.isNull())
        return {};
    const QDate d = f.asDate();
    if (d.isValid())
        return d.toString(QStringLiteral("yyyy-MM"));
    return f.asString().trimmed().left(7);
}

int inteiro(const data::Field &f) { return f.isNull() ? 0 : f.asInt(); }

} // namespace conv

// ---- versions ----

namespace {

// The package's function when it is registered; otherwise the same lookup on its table.
QVariant versaoVigente(data::Database &db, const QString &funcao, const QString &coluna, const QDate &data)
{
    // The registry is checked under the fully qualified package name. The fallback selects
    // `coluna` from the most recent row of pelix_fis.reinf_versao_leiaute whose data_inicio is not
    // after `data`.
    const QString nome = kPacote + funcao;
    if (data::ProcedureRegistry::hasFunction(nome)) {
        data::StoredProc sp(db, nome);
        sp.setParam(QStringLiteral("P_DATA"), data);
        return sp.execFunction();
    }
    data::Query q(db);
    q.sql() << QStringLiteral("select %1 from pelix_fis.reinf_versao_leiaute").arg(coluna)
            << QStringLiteral(" where data_inicio <= :data")
            << QStringLiteral(" order by data_inicio desc");
    q.setParam(QStringLiteral("data"), data);
    q.open();
    if (q.eof())
        throw Error(QStringLiteral("Nenhuma versão do leiaute EFD-Reinf vigente em %1.")
                        .arg(data.toString(QStringLiteral("dd/MM/yyyy"))));
    // The first row is the latest version already in force on `data`.
    return q.value(0);
}

} // namespace

QString buscaVersaoReinf(data::Database &db, const QDate &data)
{
    return data::variantToString(versaoVigente(db, QStringLiteral("BUSCAVERSAOREINF"),
                                               QStringLiteral("descricao"), data)).trimmed();
}

int buscaCodigoVersaoReinf(data::Database &db, const QDate &data)
{
    return static_cast<int>(data::variantToInt64(
        versaoVigente(db, QStringLiteral("BUSCACODIGOVERSAOREINF"), QStringLiteral("codigo"), data)));
}

// ---- TEventoReinf ----

TEventoReinf::TEventoReinf(const data::Database &db, qint64 pIdReinfApuracao, EnumTipoEvento tipo)
    : FIdReinfApuracao(pIdReinfApuracao), m_db(db), m_generic(db), m_tipo(tipo)
{
}

TEventoReinf::~TEventoReinf() = default;

void TEventoReinf::executarApuracao(const QString &procedimento, const QString &parametro)
{
    // The map holds a single entry, so the procedure receives only the apuração id under the name
    // `parametro`.
    executarProcedimento(procedimento, {{parametro, FIdReinfApuracao}});
}

void TEventoReinf::executarExclusao(const QString &procedimento, qint64 pIdReinfEvento)
{
    data::StoredProc sp(m_db, kPacote + procedimento);
    sp.setParam(QStringLiteral("P_ID_REINF_APURACAO"), FIdReinfApuracao);
    sp.setParam(QStringLiteral("P_ID_REINF_EVENTO"), pIdReinfEvento);
    sp.execProc();
}

void TEventoReinf::executarProcedimento(const QString &procedimento, const QVariantMap &parametros)
{
    // A name containing a dot is treated as already qualified; any other name gets kPacote
    // prepended, so "X" becomes "PELIX_FIS.PKG_REINF_APURACAO.X".
    data::StoredProc sp(m_db, procedimento.contains(u'.') ? procedimento : kPacote + procedimento);
    for (auto it = parametros.cbegin(); it != parametros.cend(); ++it)
        sp.setParam(it.key(), it.value());
    sp.execProc();
}

std::vector<Registro> TEventoReinf::eventosPendentes()
{
    return lerRegistros(m_db,
                        QStringLiteral("select e.* from pelix_fis.reinf_evento e"
                                       "  where e.id_reinf_apuracao = :id_reinf_apuracao"
                                       "   and e.situacao_rfb = 'NE'"
                                       "   and e.tipo_evento = :tipo_evento"
                                       " order by e.tipo_evento, e.id_reinf_evento"),
                        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao},
                         {QStringLiteral("tipo_evento"), TGenericReinf::tipoEventoStr(m_tipo)}});
}

int TEventoReinf::enviarRegistros(const std::vector<Registro> &linhas,
                                  const std::function<void(const Registro &)> &carregar,
                                  const std::function<void(const Registro &, int)> &depois,
                                  const QString &colunaIdEvento)
{
    int enviados = 0;
    for (const Registro &linha : linhas) {
        // Clearing happens before carregar, so each send carries only what this row loads.
        TTransmissor &t = transmissor();
        t.limparTransmissor();
        // Set before carregar so the loader and any later lerDesfecho see the event of this row.
        FIdEvento = linha.field(colunaIdEvento).asInt64();
        carregar(linha);
        FStatus = t.enviarEvento(FIdEvento);
        // The protocol and date are copied before `depois` runs, so the callback reads this send's
        // outcome.
        registrarUltimoEnvio();
        // Counts a row only after enviarEvento has returned; an exception from carregar or the
        // send leaves the earlier rows counted and stops the loop.
        ++enviados;
        if (depois)
            depois(linha, FStatus);
    }
    return enviados;
}

Registro TEventoReinf::registroDoEvento(const QString &sql, const QVariantMap &params, qint64 idEvento)
{
    // Only the first row is used; any further rows are ignored.
    std::vector<Registro> r = lerRegistros(m_db, sql, params);
    if (r.empty())
        throw Error(QStringLiteral("Evento %1 (%2) não encontrado entre os eventos a enviar.")
                        .arg(idEvento)
                        .arg(TGenericReinf::tipoEventoStr(m_tipo)));
    return r.front();
}

const TEventoReinf::DadosApuracao &TEventoReinf::dadosApuracao()
{
    // Cached only after a complete read. If a read throws, m_dadosLidos stays false and the next
    // call reads again.
    if (m_dadosLidos)
        return m_dados;
    data::Query q(m_db);
    q.sql() << QStringLiteral("select a.data_inicial, a.ambiente, a.codigo_empresa, SO_NUMERO(em.cgc) nr_insc")
            << QStringLiteral("  from pelix_fis.reinf_apuracao a")
            << QStringLiteral("  join pelix_fis.empresa em on em.codigo_empresa = a.codigo_empresa")
            << QStringLiteral(" where a.id_reinf_apuracao = :id_reinf_apuracao");
    q.setParam(QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao);
    q.open();
    if (q.eof())
        throw Error(QStringLiteral("Apuração %1 não encontrada.").arg(FIdReinfApuracao));
    m_dados.dataInicial = q.field(QStringLiteral("data_inicial")).asDate();
    m_dados.perApur = m_dados.dataInicial.toString(QStringLiteral("yyyy-MM"));
    m_dados.ambiente = q.field(QStringLiteral("ambiente")).asInt();
    m_dados.codigoEmpresa = q.field(QStringLiteral("codigo_empresa")).asInt64();
    m_dados.nrInsc = conv::digitos(q.field(QStringLiteral("nr_insc")));
    // Closed before buscaVersaoReinf, which runs its own query or stored function on the same
    // database.
    q.close();
    m_dados.verProc = buscaVersaoReinf(m_db, m_dados.dataInicial);
    m_dadosLidos = true;
    return m_dados;
}

void TEventoReinf::preencherIdentificacao(qint64 idEvento, qint64 &sequencial, xml::IdeEvento &ideEvento,
                                          xml::IdeContri &ideContri, bool comPerApur)
{
    const DadosApuracao &d = dadosApuracao();
    // The event key doubles as the sequence number, and indRetif is always original.
    sequencial = idEvento;
    ideEvento.procEmi = xml::peAplicContribuinte;
    ideEvento.verProc = d.verProc;
    ideEvento.indRetif = xml::trOriginal;
    if (comPerApur)
        ideEvento.perApur = d.perApur;
    ideContri.tpInsc = xml::tiCNPJ;
    ideContri.nrInsc = d.nrInsc;
}

void TEventoReinf::lerDesfecho()
{
    // Nothing has been sent or chosen yet, so the outcome fields keep their values.
    if (FIdEvento == 0)
        return;
    const std::vector<Registro> r =
        lerRegistros(m_db,
                     QStringLiteral("select situacao_rfb, numero_protocolo, data_transmissao from pelix_fis.reinf_evento"
                                    " where id_reinf_evento = :id"),
                     {{QStringLiteral("id"), FIdEvento}});
    if (r.empty())
        return;
    // codigoDaSituacao maps 'A' to 0, 'NE' to 1 and any other situation to 2.
    FStatus = TGenericReinf::codigoDaSituacao(r.front().field(QStringLiteral("situacao_rfb")).asString());
    FNumeroProtocolo = r.front().field(QStringLiteral("numero_protocolo")).asString().trimmed();
    FDataTransmissao = DataOuHoje(r.front().field(QStringLiteral("data_transmissao")).asDateTime());
}

void TEventoReinf::registrarUltimoEnvio()
{
    FNumeroProtocolo = transmissor().UltimoProtocolo();
    FDataTransmissao = transmissor().UltimaDataProcessamento();
}

} // namespace reinf::engine
