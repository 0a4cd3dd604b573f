// The non-visual actions of an assessment.
#include "reinf/service/ApuracaoService.h"

#include "platform/core/Error.h"
#include "platform/core/Relogio.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"
#include "platform/data/Transacao.h"
#include "reinf/engine/TGenericReinf.h"
#include "reinf/engine/TReinfApuracao.h"
#include "reinf/service/Cadastro.h"
#include "reinf/service/ConfiguracaoEmpresa.h"
#include "reinf/service/Fechamento.h"
#include "reinf/service/Lancamentos.h"
#include "reinf/service/Reserva.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <set>

namespace reinf::service {

using namespace reinf::engine;

namespace {

// Shared by descricaoQuadro's fallback and by quadroEventos, where it is every row's description
// until a situation is found.
const QString kSemInformacao = QStringLiteral("Sem Informação");

QString descricaoQuadro(const QString &situacaoRfb)
{
    // Only the codes NE, P and A get a caption; any other code, including an empty one, gives
    // kSemInformacao.
    if (situacaoRfb == QLatin1String("NE"))
        return QStringLiteral("Não Enviado");
    if (situacaoRfb == QLatin1String("P"))
        return QStringLiteral("Processamento");
    if (situacaoRfb == QLatin1String("A"))
        return QStringLiteral("Autorizado");
    return kSemInformacao;
}

QVariant nuloSeVazio(const QString &s)
{
    // A typed null QString makes the bound column NULL instead of an empty string.
    return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

// An invalid date is bound as a typed null date, so the column stays NULL.
QVariant dataOuNulo(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType::fromType<QDate>()); }

QString digitos(const QString &s)
{
    // Keeps only the digit characters, for example "123.456.789-09" becomes "12345678909".
    QString r;
    for (const QChar c : s)
        if (c.isDigit())
            r += c;
    return r;
}

// Prefixes a caught error's message with the action's sentence, keeping the detail.
[[noreturn]] void relancar(const Error &e, const QString &frase)
{
    // The message is split with carriage returns: the action's sentence, a fixed line, then the
    // caught message. The detail is passed on unchanged.
    throw Error(frase + QStringLiteral("\rSegue abaixo o erro retornado.\r") + e.message(), e.detail());
}

} // namespace

QString Progresso::texto() const
{
    // A lot report, as sent by the orchestrator's aviso hook, uses the protocol form. In that form
    // atual holds the lot's event count.
    if (!protocolo.isEmpty())
        return QStringLiteral("%1 %2: %3 evento(s), %4 autorizado(s), %5 recusado(s), %6 em processamento")
            .arg(acao, protocolo)
            .arg(atual)
            .arg(autorizados)
            .arg(recusados)
            .arg(processando);
    QString t = acao;
    // The "evento n de m" part appears only when both counts are positive. For example, "Enviando"
    // with atual 3, total 10 and tipo R2010 gives "Enviando evento 3 de 10 – " followed by the
    // readable kind and " …". Export passes total 0, so its text carries no count.
    if (atual > 0 && total > 0)
        t += QStringLiteral(" evento %1 de %2").arg(atual).arg(total);
    if (!tipo.isEmpty())
        t += QStringLiteral(" – ") + TGenericReinf::tipoLegivel(tipo);
    return t + QStringLiteral(" …");
}

std::optional<TipoApuracao> tipoApuracao(const QString &texto)
{
    // Spaces around the text, case and hyphens are ignored, so " r-2010" becomes "R2010" and
    // matches R2010. Any unknown text gives nullopt.
    const QString t = texto.trimmed().toUpper().remove(QLatin1Char('-'));
    if (t == QLatin1String("ALL") || t == QLatin1String("TODOS"))
        return TipoApuracao::Todos;
    if (t == QLatin1String("R2010") || t == QLatin1String("2010"))
        return TipoApuracao::R2010;
    if (t == QLatin1String("R2055") || t == QLatin1String("2055"))
        return TipoApuracao::R2055;
    if (t == QLatin1String("R4010") || t == QLatin1String("4010"))
        return TipoApuracao::R4010;
    if (t == QLatin1String("R4020") || t == QLatin1String("4020"))
        return TipoApuracao::R4020;
    return std::nullopt;
}

ApuracaoService::ApuracaoService(data::Database db) : m_db(std::move(db)) {}
ApuracaoService::~ApuracaoService() = default;

// The panels are listed in a fixed order. quadroEventos builds its rows in this order, and
// consultarTudo consults the kinds in this order too.
const std::vector<std::pair<EnumTipoEvento, QString>> &ApuracaoService::paineis()
{
    static const std::vector<std::pair<EnumTipoEvento, QString>> p = {
        {teR1000, QStringLiteral("R-1000 - Informações do Contribuinte")},
        {teR1070, QStringLiteral("R-1070 -  Processos Administrativos/Judiciais")},
        {teR1050, QStringLiteral("R-1050 - Tabela de entidades ligadas")},
        {teR2020, QStringLiteral("R-2020 - Serviços Prestados")},
        {teR2030, QStringLiteral("R-2030 -  Recebidos por Associação Desportiva")},
        {teR2010, QStringLiteral("R-2010 - Serviços Tomados")},
        {teR2040, QStringLiteral("R-2040 -  Repassados p Associação Desportiva ")},
        {teR2050, QStringLiteral("R-2050 - Produção Produtor Rural PJ / Agroindustria")},
        {teR2055, QStringLiteral("  R-2055 - Aquisição de Produção Rural")},
        {teR2060, QStringLiteral("R-2060 - CPRB ")},
        {teR2070, QStringLiteral("R-2070 - DIRF")},
        {teR2099, QStringLiteral("R-2099 - Fechamento")},
        {teR4010, QStringLiteral("R-4010 - Pagamentos/créditos a beneficiário PF")},
        {teR4020, QStringLiteral("R-4020 - Pagamentos/créditos a beneficiário PJ")},
        {teR4040, QStringLiteral("R-4040 - Pagamentos/créditos a beneficiários não identificados")},
        {teR4080, QStringLiteral("R-4080 - Retenção no recebimento")},
        {teR4099, QStringLiteral("R-4099 - Fechamento/ Reabertura")},
    };
    return p;
}

// ---- helpers ----

TReinfApuracao &ApuracaoService::orquestrador(qint64 id)
{
    // The orchestrator is cached per assessment. Asking for another id replaces it, and enviar and
    // exportarXml reset it on purpose to get a fresh one.
    if (!m_orq || m_orq->IdApuracaoReinf() != id) {
        m_orq = std::make_unique<TReinfApuracao>(m_db, id);
        // The current acompanhamento is copied, changed and stored back, so only the aviso hook is
        // replaced and the other settings stay.
        TReinfApuracao::Acompanhamento a = m_orq->acompanhamento();
        a.aviso = [this](const TTransmissor::SituacaoLote &s) {
            // The callback is checked at each lot report, not when the hook is set, so a callback
            // set later still receives later reports.
            if (!m_progresso)
                return;
            Progresso p;
            p.acao = QStringLiteral("Lote");
            p.protocolo = s.protocolo;
            p.atual = s.eventos;
            p.autorizados = s.autorizados;
            p.recusados = s.recusados;
            p.processando = s.processando;
            m_progresso(p);
        };
        m_orq->setAcompanhamento(std::move(a));
    }
    return *m_orq;
}

// The lot of an event when it carried several events (0 for a lot of one, or none).
static qint64 loteDeVarios(data::Database &db, qint64 idEvento)
{
    // The subquery counts every event of the same lot, this one included, so "> 1" means at least
    // one other event shares the lot.
    return db.scalar(QStringLiteral("select e.id_reinf_lote from pelix_fis.reinf_evento e"
                                    " where e.id_reinf_evento = :id"
                                    "   and (select count(*) from pelix_fis.reinf_evento o"
                                    "         where o.id_reinf_lote = e.id_reinf_lote) > 1"),
                     {{QStringLiteral("id"), idEvento}})
        .toLongLong();
}

std::vector<std::pair<qint64, QString>> ApuracaoService::eventosCorrentes(qint64 id, EnumTipoEvento tipo,
                                                                          const QString &situacao)
{
    data::Query q(m_db);
    // "Current" means that no other event references this one. Rows come in id order, and
    // protocols are trimmed so that a blank one reads as empty.
    q.setSql(QStringLiteral("select e.id_reinf_evento, e.numero_protocolo from pelix_fis.reinf_evento e"
                            " where e.id_reinf_apuracao = :id and e.tipo_evento = :tipo and e.situacao_rfb = :situacao"
                            "   and not exists (select 1 from pelix_fis.reinf_evento r"
                            "                    where r.id_reinf_evento_referencia = e.id_reinf_evento)"
                            " order by e.id_reinf_evento"));
    q.setParam(QStringLiteral("id"), id);
    q.setParam(QStringLiteral("tipo"), TGenericReinf::tipoEventoStr(tipo));
    q.setParam(QStringLiteral("situacao"), situacao);
    q.open();
    std::vector<std::pair<qint64, QString>> r;
    for (; !q.eof(); q.next())
        r.emplace_back(q.field(QStringLiteral("id_reinf_evento")).asInt64(),
                       q.field(QStringLiteral("numero_protocolo")).asString().trimmed());
    return r;
}

void ApuracaoService::progresso(const QString &acao, const QString &tipo, int atual, int total, qint64 idEvento)
{
    // Without a progress callback, progress reports cost nothing.
    if (!m_progresso)
        return;
    Progresso p;
    p.acao = acao;
    p.tipo = tipo;
    p.atual = atual;
    p.total = total;
    p.idEvento = idEvento;
    m_progresso(p);
}

void ApuracaoService::ligarProgressoTransmissor(TReinfApuracao &orq)
{
    orq.setProgresso([this](int atual, int total, qint64 idEvento) {
        // Each transmitter report runs one query to learn the event's kind.
        const QString tipo = m_db.scalar(QStringLiteral("select tipo_evento from pelix_fis.reinf_evento"
                                                        " where id_reinf_evento = :id"),
                                         {{QStringLiteral("id"), idEvento}})
                                 .toString();
        // If the transmitter's count runs past its total, for example atual 5 with total 4, the
        // total shown becomes 5 so the text never reads "5 de 4".
        progresso(QStringLiteral("Enviando"), tipo, atual, std::max(total, atual), idEvento);
    });
}

QStringList ApuracaoService::postagens(qint64 id)
{
    QStringList r;
    data::Query q(m_db);
    // Takes a snapshot of every event that has a protocol or a pending XML. Each entry is
    // "id:protocolo:pendente:situacao", so any change in these four values changes the list.
    q.setSql(QStringLiteral("select id_reinf_evento, numero_protocolo, id_xml_pendente, situacao_rfb"
                            " from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                            " and (numero_protocolo is not null or id_xml_pendente is not null)"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    for (; !q.eof(); q.next())
        r << QStringList{q.field(QStringLiteral("id_reinf_evento")).asString(),
                         q.field(QStringLiteral("numero_protocolo")).asString(),
                         q.field(QStringLiteral("id_xml_pendente")).asString(),
                         q.field(QStringLiteral("situacao_rfb")).asString()}
                 .join(u':');
    return r;
}

void ApuracaoService::emTransacao(qint64 id, const std::function<void()> &acao)
{
    data::Transacao t(m_db);
    // A snapshot is taken only when this call owns the transaction; inside an outer transaction,
    // the outer one decides.
    const QStringList antes = t.propria() ? postagens(id) : QStringList();
    try {
        acao();
        t.commit();
    } catch (...) {
        // On failure in a transaction this call owns and that is still active, the snapshot is
        // taken again. Any difference means something was posted, and the transaction is committed
        // instead of being left uncommitted.
        if (t.propria() && t.ativa()) {
            bool postou = false;
            try {
                postou = postagens(id) != antes;
            } catch (...) {
                // If the second snapshot itself fails, the work is treated as not posted and is
                // not committed.
                postou = false;
            }
            // What went to the authority is kept; a rollback would send it again next time.
            if (postou)
                t.commit();
        }
        // The original exception always propagates, whether or not the work was committed.
        throw;
    }
}

void ApuracaoService::marcarInterrompida(qint64 id, const QString &tipo)
{
    // A transaction of its own, committed at once, so the mark survives a failure later in the
    // same assessment.
    data::Transacao t(m_db);
    // An empty kind writes NULL, which clears the mark.
    m_db.execute(QStringLiteral("update pelix_fis.reinf_apuracao set apuracao_interrompida = :t where id_reinf_apuracao = :id"),
                 {{QStringLiteral("t"), tipo.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(tipo)},
                  {QStringLiteral("id"), id}});
    t.commit();
}

void ApuracaoService::exigirSituacao(const Apuracao &a, SituacaoApuracao situacao, const QString &acao)
{
    // The error names both the situation found and the one required.
    if (a.situacao == situacao)
        return;
    throw Error(QStringLiteral("Não é possível %1: a apuração %2 (%3) está na situação \"%4\"; é preciso que esteja \"%5\".")
                    .arg(acao)
                    .arg(a.id)
                    .arg(a.competencia(), a.situacaoDesc, descricaoSituacao(situacao)));
}

void ApuracaoService::carimbarApuracao(qint64 id)
{
    // The user comes from the connection and the time from the server clock, not from the local
    // machine.
    m_db.execute(QStringLiteral("update pelix_fis.reinf_apuracao set usuario_apuracao = :u, data_apuracao = :d"
                                " where id_reinf_apuracao = :id"),
                 {{QStringLiteral("u"), m_db.currentUser()},
                  {QStringLiteral("d"), m_db.serverClock()},
                  {QStringLiteral("id"), id}});
}

// ---- the list ----

std::vector<Empresa> ApuracaoService::empresas()
{
    std::vector<Empresa> r;
    data::Query q(m_db);
    // A company is excluded when it appears as the branch of a different company with COLIGADA =
    // 0. Rows where a company is listed as its own branch do not exclude it.
    q.sql() << QStringLiteral("SELECT E.UF, E.CODIGO_EMPRESA, E.RAZAO_SOCIAL, E.CGC")
            << QStringLiteral("FROM PELIX_FIS.EMPRESA E")
            << QStringLiteral("WHERE CODIGO_EMPRESA NOT IN (")
            << QStringLiteral("SELECT F.CODIGO_EMPRESA_FILIAL FROM PELIX_FIS.FILIAL F WHERE F.CODIGO_EMPRESA <> "
                              "F.CODIGO_EMPRESA_FILIAL AND F.COLIGADA = 0)")
            << QStringLiteral("ORDER BY E.CODIGO_EMPRESA");
    q.open();
    for (; !q.eof(); q.next()) {
        Empresa e;
        e.codigo = q.field(QStringLiteral("CODIGO_EMPRESA")).asInt64();
        e.nome = q.field(QStringLiteral("RAZAO_SOCIAL")).asString();
        // TO_CHAR(n,'09'): a blank for the sign and two digits.
        e.razaoSocial = QStringLiteral(" %1 - %2").arg(e.codigo, 2, 10, QLatin1Char('0')).arg(e.nome);
        e.cnpj = q.field(QStringLiteral("CGC")).asString();
        e.uf = q.field(QStringLiteral("UF")).asString();
        r.push_back(e);
    }
    return r;
}

Empresa ApuracaoService::empresa(qint64 codigo)
{
    // Reads the whole list and scans it, so a branch raises the same error as a company that does
    // not exist.
    for (const Empresa &e : empresas())
        if (e.codigo == codigo)
            return e;
    throw Error(QStringLiteral("A empresa %1 não existe ou não pode ser apurada (filiais são apuradas pela matriz).")
                    .arg(codigo));
}

static Apuracao lerApuracao(const data::Query &q)
{
    Apuracao a;
    a.id = q.field(QStringLiteral("ID_REINF_APURACAO")).asInt64();
    a.codigoEmpresa = q.field(QStringLiteral("CODIGO_EMPRESA")).asInt64();
    a.dataInicial = q.field(QStringLiteral("DATA_INICIAL")).asDate();
    a.situacao = situacaoDoCodigo(q.field(QStringLiteral("SITUACAO")).asString());
    a.situacaoDesc = descricaoSituacao(a.situacao);
    a.ambiente = static_cast<int>(q.field(QStringLiteral("AMBIENTE")).asInt64());
    a.versao = q.field(QStringLiteral("VERSAO")).asString();
    a.classificacaoTributaria = q.field(QStringLiteral("CLASSIFICACAO_TRIBUTARIA")).asString();
    a.contatoNome = q.field(QStringLiteral("CONTATO_NOME")).asString();
    a.contatoCpf = q.field(QStringLiteral("CONTATO_CPF")).asString();
    a.contatoTelFixo = q.field(QStringLiteral("CONTATO_TEL_FIXO")).asString();
    a.contatoTelCelular = q.field(QStringLiteral("CONTATO_TEL_CELULAR")).asString();
    a.contatoEmail = q.field(QStringLiteral("CONTATO_EMAIL")).asString();
    a.validadeInicial = q.field(QStringLiteral("VALIDADE_INICIAL_CONTRIBUINTE")).asDate();
    a.validadeFinal = q.field(QStringLiteral("VALIDADE_FINAL_CONTRIBUINTE")).asDate();
    a.idResponsavel = q.field(QStringLiteral("ID_RESONSAVEL_BLOCO_4000")).asInt64();
    a.usuarioApuracao = q.field(QStringLiteral("USUARIO_APURACAO")).asString();
    a.usuarioFechamento = q.field(QStringLiteral("USUARIO_FECHAMENTO")).asString();
    a.usuarioTransmissao = q.field(QStringLiteral("USUARIO_TRANSMISSAO")).asString();
    a.dataApuracao = q.field(QStringLiteral("DATA_APURACAO")).asDateTime();
    a.dataFechamento = q.field(QStringLiteral("DATA_FECHAMENTO")).asDateTime();
    a.dataTransmissao = q.field(QStringLiteral("DATA_TRANSMISSAO")).asDateTime();
    return a;
}

// Opens `q` on the row `sql` selects with :id bound to `id`; no row raises `naoEncontrado`.
static void abrirPorId(data::Query &q, const QString &sql, qint64 id, const QString &naoEncontrado)
{
    q.setSql(sql);
    q.setParam(QStringLiteral("id"), id);
    q.open();
    if (q.eof())
        throw Error(naoEncontrado);
}

// VERSAO is computed from the period's start date by a database function, and cut to 20
// characters.
static const QString kSelectApuracao = QStringLiteral(
    "select A.*, SUBSTR(BuscaVersaoREINF(A.DATA_INICIAL),1,20) VERSAO from PELIX_FIS.REINF_APURACAO A ");

Apuracao ApuracaoService::apuracao(qint64 id)
{
    data::Query q(m_db);
    // abrirPorId raises when no row is found, so lerApuracao always reads a real row.
    abrirPorId(q, kSelectApuracao + QStringLiteral("where A.ID_REINF_APURACAO = :id"), id,
               QStringLiteral("Apuração %1 não encontrada.").arg(id));
    return lerApuracao(q);
}

std::optional<Apuracao> ApuracaoService::apuracaoDoPeriodo(qint64 codigoEmpresa, const QDate &mes)
{
    // The range runs from the 1st of the month up to, but not including, the 1st of the next
    // month, so any day of the month matches. When several rows match, the lowest id is used.
    const QDate ini(mes.year(), mes.month(), 1);
    data::Query q(m_db);
    q.setSql(kSelectApuracao + QStringLiteral("where A.CODIGO_EMPRESA = :empresa and A.DATA_INICIAL >= :ini"
                                              " and A.DATA_INICIAL < :fim order by A.ID_REINF_APURACAO"));
    q.setParam(QStringLiteral("empresa"), codigoEmpresa);
    q.setParam(QStringLiteral("ini"), ini);
    q.setParam(QStringLiteral("fim"), ini.addMonths(1));
    q.open();
    if (q.eof())
        return std::nullopt;
    return lerApuracao(q);
}

bool ApuracaoService::existeApuracaoNoPeriodo(const QDate &mes, qint64 codigoEmpresa)
{
    return apuracaoDoPeriodo(codigoEmpresa, mes).has_value();
}

DadosIniciais ApuracaoService::dadosIniciais(qint64 codigoEmpresa)
{
    DadosIniciais d;
    data::Query q(m_db);
    // Copies from the company's latest assessment (the highest id), falling back to its start date
    // when the contributor's validity start is empty.
    q.sql() << QStringLiteral("SELECT AMBIENTE, CLASSIFICACAO_TRIBUTARIA, INDICATIVO_ESCRITURACAO_ECD,")
            << QStringLiteral("INDICATIVO_DESONERACAO_FOLHA, POSSUI_ACORDO_ISENCAO_MULTA, SITUACAO_PESSOA_JURIDICA,")
            << QStringLiteral("CONTATO_NOME, CONTATO_CPF, CONTATO_TEL_FIXO, CONTATO_TEL_CELULAR, CONTATO_EMAIL,")
            << QStringLiteral("COALESCE(VALIDADE_INICIAL_CONTRIBUINTE, DATA_INICIAL) VALIDADE_INICIAL_CONTRIBUINTE,")
            << QStringLiteral("VALIDADE_FINAL_CONTRIBUINTE")
            << QStringLiteral("FROM PELIX_FIS.REINF_APURACAO")
            << QStringLiteral(" WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA")
            << QStringLiteral("AND ID_REINF_APURACAO = (SELECT MAX(ID_REINF_APURACAO) FROM PELIX_FIS.REINF_APURACAO "
                              "WHERE CODIGO_EMPRESA = :CODIGO_EMPRESA)");
    q.setParam(QStringLiteral("CODIGO_EMPRESA"), codigoEmpresa);
    q.open();
    if (!q.eof()) {
        d.copiado = true;
        d.ambiente = static_cast<int>(q.field(QStringLiteral("AMBIENTE")).asInt64());
        d.classificacaoTributaria = q.field(QStringLiteral("CLASSIFICACAO_TRIBUTARIA")).asString();
        d.indicativoEscrituracaoEcd = static_cast<int>(q.field(QStringLiteral("INDICATIVO_ESCRITURACAO_ECD")).asInt64());
        d.indicativoDesoneracaoFolha = static_cast<int>(q.field(QStringLiteral("INDICATIVO_DESONERACAO_FOLHA")).asInt64());
        d.possuiAcordoIsencaoMulta = static_cast<int>(q.field(QStringLiteral("POSSUI_ACORDO_ISENCAO_MULTA")).asInt64());
        d.situacaoPessoaJuridica = static_cast<int>(q.field(QStringLiteral("SITUACAO_PESSOA_JURIDICA")).asInt64());
        d.contatoNome = q.field(QStringLiteral("CONTATO_NOME")).asString();
        d.contatoCpf = q.field(QStringLiteral("CONTATO_CPF")).asString();
        d.contatoTelFixo = q.field(QStringLiteral("CONTATO_TEL_FIXO")).asString();
        d.contatoTelCelular = q.field(QStringLiteral("CONTATO_TEL_CELULAR")).asString();
        d.contatoEmail = q.field(QStringLiteral("CONTATO_EMAIL")).asString();
        d.validadeInicial = q.field(QStringLiteral("VALIDADE_INICIAL_CONTRIBUINTE")).asDate();
        const QDate fim = q.field(QStringLiteral("VALIDADE_FINAL_CONTRIBUINTE")).asDate();
        // An empty validity end becomes a fixed far-future date.
        d.validadeFinal = fim.isValid() ? fim : QDate(2099, 12, 31);
        return d;
    }
    // A company with no assessment gets defaults: ambiente 0, classification "06", and validity
    // from the 1st of the server's current month. copiado stays false.
    const QDate hoje = m_db.currentDate().date();
    d.ambiente = 0;
    d.classificacaoTributaria = QStringLiteral("06");
    d.validadeInicial = QDate(hoje.year(), hoje.month(), 1);
    d.validadeFinal = QDate(2099, 12, 1);
    return d;
}

void ApuracaoService::exigirAmbienteDaPrimeira(const DadosIniciais &d, qint64 codigoEmpresa, const Complemento &c)
{
    // Raised only for a company's first assessment, when the caller requires an ambiente and gives
    // none.
    if (c.exigeAmbiente && !d.copiado && !c.ambiente)
        throw ValorInvalido(QStringLiteral("A primeira apuração da empresa %1 precisa do ambiente escolhido: produção ou "
                                           "produção restrita.")
                                .arg(codigoEmpresa),
                            QString(), QStringLiteral("ambiente"));
}

qint64 ApuracaoService::novaApuracao(qint64 codigoEmpresa, const QDate &mes, const Complemento &c)
{
    // The checks run in order: a valid month, a company that can be assessed (empresa raises
    // otherwise), the competence, and then a single assessment per month, all before anything is
    // written.
    if (!mes.isValid())
        throw Error(QStringLiteral("Não foi informado o período da apuração."));
    empresa(codigoEmpresa);
    Cadastro cadastro(m_db);
    cadastro.validarCompetencia(mes);
    if (existeApuracaoNoPeriodo(mes, codigoEmpresa))
        throw Error(QStringLiteral(
            "Já existe uma apuração cadastrada no período informado. Altere a competencia da apuração"));

    DadosIniciais d = dadosIniciais(codigoEmpresa);
    exigirAmbienteDaPrimeira(d, codigoEmpresa, c);
    bool alterado = false;
    // A field changes only when a value is given and differs from the copied one. Any change sets
    // alterado, which stamps the user and time of change on insert.
    const auto aplicar = [&alterado](QString &campo, const std::optional<QString> &valor) {
        if (valor && *valor != campo) {
            campo = *valor;
            alterado = true;
        }
    };
    // Range-checked only when it differs from the copied value, so a repeated valid value never
    // reaches the check.
    if (c.ambiente && *c.ambiente != d.ambiente) {
        if (*c.ambiente != 0 && *c.ambiente != 1)
            throw Error(QStringLiteral("Ambiente inválido: use 0 (Produção) ou 1 (Homologação)."));
        d.ambiente = *c.ambiente;
        alterado = true;
    }
    aplicar(d.classificacaoTributaria, c.classificacaoTributaria);
    aplicar(d.contatoNome, c.contatoNome);
    // CPF and phone numbers are reduced to digits before the comparison, so a formatted value
    // equal to the stored digits does not count as a change.
    aplicar(d.contatoCpf, c.contatoCpf ? std::optional<QString>(digitos(*c.contatoCpf)) : std::nullopt);
    aplicar(d.contatoTelFixo, c.contatoTelFixo ? std::optional<QString>(digitos(*c.contatoTelFixo)) : std::nullopt);
    aplicar(d.contatoTelCelular,
            c.contatoTelCelular ? std::optional<QString>(digitos(*c.contatoTelCelular)) : std::nullopt);
    aplicar(d.contatoEmail, c.contatoEmail);
    // The validity start is moved to the 1st of its month before the comparison.
    if (c.validadeInicial && c.validadeInicial->isValid()) {
        const QDate v(c.validadeInicial->year(), c.validadeInicial->month(), 1);
        if (v != d.validadeInicial) {
            d.validadeInicial = v;
            alterado = true;
        }
    }

    // Checked where it is entered, not first when the R-1000 goes out.
    cadastro.validarContribuinte(d, codigoEmpresa);

    // The column stays a typed null unless a responsible person's code is given; the code is
    // turned into its entity id.
    QVariant responsavel(QMetaType::fromType<qlonglong>());
    if (c.codigoResponsavel)
        responsavel = cadastro.responsavel(*c.codigoResponsavel).idEntidade;

    qint64 id = 0;
    // The new id does not exist before the insert, so 0 is passed for the posting snapshot.
    emTransacao(0, [&] {
        // The sequence value is drawn inside the transaction. The row is inserted with situation
        // 'AB'.
        id = m_db.nextSequence(QStringLiteral("pelix_fis.sq_reinf_apuracao"));
        QVariantMap p{{QStringLiteral("id"), id},
                      {QStringLiteral("empresa"), codigoEmpresa},
                      {QStringLiteral("data_inicial"), QDate(mes.year(), mes.month(), 1)},
                      {QStringLiteral("ambiente"), d.ambiente},
                      {QStringLiteral("classificacao"), nuloSeVazio(d.classificacaoTributaria)},
                      {QStringLiteral("ecd"), d.indicativoEscrituracaoEcd},
                      {QStringLiteral("desoneracao"), d.indicativoDesoneracaoFolha},
                      {QStringLiteral("acordo"), d.possuiAcordoIsencaoMulta},
                      {QStringLiteral("situacao_pj"), d.situacaoPessoaJuridica},
                      {QStringLiteral("nome"), nuloSeVazio(d.contatoNome)},
                      {QStringLiteral("cpf"), nuloSeVazio(d.contatoCpf)},
                      {QStringLiteral("fixo"), nuloSeVazio(d.contatoTelFixo)},
                      {QStringLiteral("celular"), nuloSeVazio(d.contatoTelCelular)},
                      {QStringLiteral("email"), nuloSeVazio(d.contatoEmail)},
                      {QStringLiteral("vini"), dataOuNulo(d.validadeInicial)},
                      {QStringLiteral("vfim"), dataOuNulo(d.validadeFinal)},
                      {QStringLiteral("responsavel"), responsavel},
                      // Completing the contributor data stamps them (a new R-1000 follows).
                      {QStringLiteral("ualt"), alterado ? QVariant(m_db.currentUser()) : QVariant(QMetaType::fromType<QString>())},
                      {QStringLiteral("dalt"), alterado ? QVariant(m_db.serverClock()) : QVariant(QMetaType::fromType<QDateTime>())}};
        m_db.execute(QStringLiteral(
                         "INSERT INTO PELIX_FIS.REINF_APURACAO (id_reinf_apuracao, codigo_empresa, data_inicial, situacao,"
                         " ambiente, classificacao_tributaria, indicativo_escrituracao_ecd, indicativo_desoneracao_folha,"
                         " possui_acordo_isencao_multa, situacao_pessoa_juridica, contato_nome, contato_cpf,"
                         " contato_tel_fixo, contato_tel_celular, contato_email, validade_inicial_contribuinte,"
                         " validade_final_contribuinte, id_resonsavel_bloco_4000, usuario_alteracao, data_alteracao)"
                         " VALUES (:id, :empresa, :data_inicial, 'AB', :ambiente, :classificacao, :ecd, :desoneracao,"
                         " :acordo, :situacao_pj, :nome, :cpf, :fixo, :celular, :email, :vini, :vfim, :responsavel,"
                         " :ualt, :dalt)"),
                     p);
    });
    return id;
}

// ---- assessing ----

namespace {

// What the service does per kind that the user assesses from the host's documents or excludes at
// the authority: one row per kind.
struct AcaoTipo {
    EnumTipoEvento tipo;
    std::optional<TipoApuracao> apuracao;   // assessed by "Apurar" of its tab
    const char *fraseExclusao;              // failure of the exclusions before a re-assessment
    const char *fraseApuracao;              // failure of the assessment
    // This is null for the kinds that only have an exclusion (R-2050, R-2060). Their apuracao is
    // nullopt, so acaoDaApuracao never returns them.
    void (TReinfApuracao::*gerar)();
    // Excludes one authorised event (R-2010: every authorised one of the period, together).
    void (*excluir)(TReinfApuracao &, qint64 idEvento);
    // When true, the first call to excluir removes every authorised event of the period, and
    // excluirAutorizados stops after it.
    bool excluiTodos;
    // Set for R-4010 and R-4020. apurarTipo then requires the assessment's responsible person.
    bool exigeResponsavel;
};

// A kind missing from this table has neither an assessment nor an exclusion here: acaoDoTipo
// returns null for it.
const AcaoTipo kAcoes[] = {
    {teR2010, TipoApuracao::R2010, "Não foi possivel reabrir o Reinf na Receita.",
     "Não foi Possível Apurar os Serviços Tomados.", &TReinfApuracao::gerarServicosTomados,
     [](TReinfApuracao &o, qint64) { o.excluirServicosTomados(); }, true, false},
    {teR2050, std::nullopt, "", "", nullptr,
     [](TReinfApuracao &o, qint64 e) { o.excluirComercializacaoProducao(e); }, false, false},
    {teR2055, TipoApuracao::R2055, "Não foi Possível Reabrir o Reinf na Receita.",
     "Não foi Possível Apurar o Aquisição de Produção Rural.", &TReinfApuracao::gerarAquisicaoProducaoRural,
     [](TReinfApuracao &o, qint64 e) { o.excluiraAquisicaoProducaoRural(e); }, false, false},
    {teR2060, std::nullopt, "", "", nullptr, [](TReinfApuracao &o, qint64 e) { o.excluirCPRB(e); }, false, false},
    {teR4010, TipoApuracao::R4010, "Não foi Possível Reabrir o Reinf na Receita.",
     "Não foi Possível Apurar o R-4010 Pagamentos/Créditos a Beneficiário Pessoa Física.",
     &TReinfApuracao::GerarPagamentosCreditosPessoaFisica,
     [](TReinfApuracao &o, qint64 e) { o.ExcluirPagamentosCreditosPessoaFisica(e); }, false, true},
    {teR4020, TipoApuracao::R4020, "Não foi Possível Reabrir o Reinf na Receita.",
     "Não foi Possível Apurar o R-4020 Pagamentos/Créditos a Beneficiário Pessoa Jurídica.",
     &TReinfApuracao::GerarPagamentosCreditosPessoaJuridica,
     [](TReinfApuracao &o, qint64 e) { o.ExcluirPagamentosCreditosPessoaJuridica(e); }, false, true},
};

const AcaoTipo *acaoDoTipo(EnumTipoEvento tipo)
{
    // Returns null for a kind that is not in the table; callers check for it before use.
    for (const AcaoTipo &a : kAcoes)
        if (a.tipo == tipo)
            return &a;
    return nullptr;
}

const AcaoTipo &acaoDaApuracao(TipoApuracao tipo)
{
    for (const AcaoTipo &a : kAcoes)
        if (a.apuracao == tipo)
            return a;
    throw Error(QStringLiteral("Tipo de apuração sem evento próprio."));
}

} // namespace

void ApuracaoService::excluirAutorizados(qint64 id, EnumTipoEvento tipo)
{
    TReinfApuracao &orq = orquestrador(id);
    // Only current authorised events are excluded; events already referenced by an exclusion are
    // skipped.
    const std::vector<std::pair<qint64, QString>> autorizados = eventosCorrentes(id, tipo, QStringLiteral("A"));
    const AcaoTipo *acao = acaoDoTipo(tipo);
    // With nothing to exclude, or a kind without an exclusion, the production question is never
    // asked.
    if (autorizados.empty() || !acao)
        return;
    exigirConfirmacaoProducao(apuracao(id).ambiente);
    ligarProgressoTransmissor(orq);
    progresso(QStringLiteral("Excluindo"), TGenericReinf::tipoEventoStr(tipo));
    // Each event is excluded in id order. For R-2010 the loop ends after the first call, because
    // that call removes all of them.
    for (const auto &autorizado : autorizados) {
        acao->excluir(orq, autorizado.first);
        if (acao->excluiTodos)
            break;
    }
}

void ApuracaoService::apurarTipo(qint64 id, TipoApuracao tipo)
{
    if (tipo == TipoApuracao::Todos)
        return;
    TReinfApuracao &orq = orquestrador(id);
    const AcaoTipo &acao = acaoDaApuracao(tipo);
    const QString fraseExclusao = QString::fromUtf8(acao.fraseExclusao);
    // R-4010 and R-4020 stop here when the assessment has no responsible person, before any
    // exclusion is posted.
    if (acao.exigeResponsavel && apuracao(id).idResponsavel == 0)
        throw Error(QStringLiteral("Não foi informado o Responsável pela apuração DIRF! Favor proceder com a "
                                   "parametrização para continuar o processo de apuração!"));
    const QString codigo = TGenericReinf::tipoEventoStr(acao.tipo);
    // With the period's closing authorised, what the authority holds is excluded there first.
    // The exclusions are posted outside any transaction (each outcome is committed as it is
    // recorded), and the assessment is marked interrupted until the kind is generated again:
    // a process killed in between leaves a period that cannot be closed half assessed.
    if (orq.PossuiFechamentoAutrorizado()) {
        // Asked before the mark: a declined post leaves the period as it was.
        exigirConfirmacaoProducao(apuracao(id).ambiente);
        // The mark is set before any exclusion leaves. It is cleared only by this kind's
        // successful generation below, and fechar refuses while it is set.
        marcarInterrompida(id, codigo);
        // Earlier failures are cleared so that exigirExclusoesEnviadas judges only this run's
        // exclusions.
        orq.Evento9000().limparFalhas();
        try {
            excluirAutorizados(id, acao.tipo);
            consultarExclusoes(id, 3);
        } catch (const Error &e) {
            relancar(e, fraseExclusao);
        }
        // Exclusions can fail without throwing; failures recorded by Evento9000 still stop the
        // assessment.
        exigirExclusoesEnviadas(orq, fraseExclusao);
    }
    progresso(QStringLiteral("Apurando"), codigo);
    try {
        // Generation, the stamp and the clearing of the mark are committed together. The mark is
        // cleared only when it holds this kind, so another kind's mark stays.
        emTransacao(id, [&] {
            (orq.*acao.gerar)();
            carimbarApuracao(id);
            m_db.execute(QStringLiteral("update pelix_fis.reinf_apuracao set apuracao_interrompida = null"
                                        " where id_reinf_apuracao = :id and apuracao_interrompida = :t"),
                         {{QStringLiteral("id"), id}, {QStringLiteral("t"), codigo}});
        });
    } catch (const DatabaseError &) {
        // Caught before Error so that database errors pass through without the assessment's
        // sentence in front.
        throw;
    } catch (const Error &e) {
        relancar(e, QString::fromUtf8(acao.fraseApuracao));
    }
}

void ApuracaoService::apurar(qint64 id, TipoApuracao tipo)
{
    exigirSituacao(apuracao(id), SituacaoApuracao::Aberto, QStringLiteral("apurar"));
    ReservaApuracao reserva(m_db, id);
    if (tipo != TipoApuracao::Todos) {
        apurarTipo(id, tipo);
        return;
    }
    for (TipoApuracao t : {TipoApuracao::R2010, TipoApuracao::R2055, TipoApuracao::R4010, TipoApuracao::R4020})
        apurarTipo(id, t);
}

std::vector<EventoInfo> ApuracaoService::eventosDaExclusao(qint64 id, qint64 idEvento)
{
    const Apuracao a = apuracao(id);
    const EventoInfo e = evento(idEvento);
    // The event's assessment is read in a separate query, so an event from another assessment is
    // refused before the situation checks.
    if (e.id == 0 || m_db.scalar(QStringLiteral("select id_reinf_apuracao from pelix_fis.reinf_evento where id_reinf_evento = :e"),
                                 {{QStringLiteral("e"), idEvento}})
                             .toLongLong() != id)
        throw ErroValidacao(QStringLiteral("O evento %1 não pertence à apuração %2.").arg(idEvento).arg(id));
    exigirSituacao(a, SituacaoApuracao::Aberto, QStringLiteral("excluir um evento"));
    // Only a current event that is authorised at the authority can be excluded.
    if (e.situacaoRfb != QLatin1String("A") || !e.corrente)
        throw ErroValidacao(QStringLiteral("O evento %1 (%2) não está autorizado na Receita: não há o que excluir.")
                                .arg(idEvento)
                                .arg(e.tipo));
    const AcaoTipo *acao = acaoDoTipo(TGenericReinf::tipoEvento(e.tipo));
    if (!acao)
        throw ErroValidacao(QStringLiteral("Eventos %1 não são excluídos por aqui.").arg(e.tipo));
    // For a kind whose exclusion removes every authorised event, the list returned is all of them,
    // so the caller sees everything one exclusion will take.
    if (!acao->excluiTodos)
        return {e};
    std::vector<EventoInfo> r;
    for (const EventoInfo &o : eventos(id))
        if (o.tipo == e.tipo && o.corrente && o.situacaoRfb == QLatin1String("A"))
            r.push_back(o);
    return r;
}

void ApuracaoService::exigirConfirmacaoProducao(int ambiente)
{
    // Only production (ambiente 0) asks, and only through the configured question. Once a yes is
    // given, it is not asked again.
    if (ambiente == 0 && !m_producaoConfirmada && m_perguntaProducao)
        m_producaoConfirmada = m_perguntaProducao();
    if (ambiente == 0 && m_producaoConfirmada == false)
        throw ValorInvalido(QStringLiteral("A apuração é do ambiente de produção: o envio à Receita precisa ser confirmado."),
                            QString(), QStringLiteral("producao"));
}

void ApuracaoService::excluirEvento(qint64 id, qint64 idEvento)
{
    // Called only for its checks; the list it returns is not used here.
    eventosDaExclusao(id, idEvento);
    exigirConfirmacaoProducao(apuracao(id).ambiente);
    ReservaApuracao reserva(m_db, id);
    TReinfApuracao &orq = orquestrador(id);
    const EventoInfo e = evento(idEvento);
    const EnumTipoEvento tipo = TGenericReinf::tipoEvento(e.tipo);
    ligarProgressoTransmissor(orq);
    progresso(QStringLiteral("Excluindo"), e.tipo, 0, 0, idEvento);
    const QString frase = fraseExclusao(tipo);
    // Posted outside any transaction: each outcome is committed as the transmitter records it.
    orq.Evento9000().limparFalhas();
    try {
        // acaoDoTipo cannot be null here, because eventosDaExclusao already refused kinds without
        // an action.
        acaoDoTipo(tipo)->excluir(orq, idEvento);
        consultarExclusoes(id, 3);
    } catch (const Error &err) {
        relancar(err, frase);
    }
    exigirExclusoesEnviadas(orq, frase);
    // The event is read again: it is still current only if no exclusion now references it.
    const EventoInfo depois = evento(idEvento);
    if (depois.corrente)
        throw Error(QStringLiteral("A exclusão do evento %1 não foi gerada.").arg(idEvento));
}

void ApuracaoService::exigirExclusoesEnviadas(TReinfApuracao &orq, const QString &frase)
{
    const QStringList falhas = orq.Evento9000().falhas();
    // Each failure goes on its own line, after the action's sentence.
    if (!falhas.isEmpty())
        throw Error(frase + QStringLiteral("\rSegue abaixo o erro retornado.\r") + falhas.join(u'\r') +
                    QStringLiteral("\rA exclusão fica pendente e será enviada de novo no próximo envio."));
}

int ApuracaoService::consultarExclusoes(qint64 id, int tentativas)
{
    // For example, with 3 tries and exclusions still processing after the first two consults, the
    // third consult runs after a one-second wait. With none processing at the start, nothing is
    // consulted and 0 is returned.
    int falhas = 0;
    for (int i = 0; i < tentativas; ++i) {
        const qint64 processando =
            m_db.scalar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                       " and tipo_evento = 'R9000' and situacao_rfb = 'P'"),
                        {{QStringLiteral("id"), id}})
                .toLongLong();
        if (processando == 0)
            break;
        // Only later tries wait, so the first consult goes out at once.
        if (i > 0)
            Relogio::aguardar(1000);
        // The failures returned are those of the last consult that ran.
        falhas = orquestrador(id).consultarExclusoes([&](qint64 idEvento, int n, int total) {
            progresso(QStringLiteral("Consultando"), QStringLiteral("R9000"), n, total, idEvento);
        });
    }
    return falhas;
}

bool ApuracaoService::PossuiFechamentoAutrorizado(qint64 id)
{
    return orquestrador(id).PossuiFechamentoAutrorizado();
}

// ---- closing, sending, consulting, reopening ----

void ApuracaoService::fechar(qint64 id)
{
    // The period must be open, and no kind may have an exclusion interrupted since it was
    // generated.
    exigirSituacao(apuracao(id), SituacaoApuracao::Aberto, QStringLiteral("fechar"));
    ReservaApuracao reserva(m_db, id);
    const QString interrompida =
        m_db.scalar(QStringLiteral("select apuracao_interrompida from pelix_fis.reinf_apuracao where id_reinf_apuracao = :id"),
                    {{QStringLiteral("id"), id}})
            .toString()
            .trimmed();
    if (!interrompida.isEmpty())
        throw Error(QStringLiteral("A apuração do %1 foi interrompida depois que as exclusões foram enviadas à Receita. "
                                   "Apure o %1 novamente antes de fechar o período.")
                        .arg(TGenericReinf::tipoLegivel(interrompida)));
    TReinfApuracao &orq = orquestrador(id);
    // The eight closing events are generated in this order; progress reports each step as n of 8.
    const std::vector<std::pair<QString, std::function<void()>>> passos = {
        {QStringLiteral("R1000"), [&] { orq.gerarDadosContribuinteReinf(); }},
        {QStringLiteral("R1070"), [&] { orq.gerarProcessosJudiciais(); }},
        {QStringLiteral("R2050"), [&] { orq.gerarComercializacaoProducao(); }},
        {QStringLiteral("R4040"), [&] { orq.GerarPagamentosCreditosNaoIdentificados(); }},
        {QStringLiteral("R4080"), [&] { orq.GerarRetencaRecebimento(); }},
        {QStringLiteral("R2060"), [&] { orq.gerarCPRB(); }},
        {QStringLiteral("R2099"), [&] { orq.gerarFechamento(); }},
        {QStringLiteral("R4099"), [&] { orq.gerarFechamento4099(); }},
    };
    // All generation and the 'FE' situation are committed together, unless emTransacao finds
    // something already posted.
    emTransacao(id, [&] {
        int n = 0;
        for (const auto &[tipo, passo] : passos) {
            progresso(QStringLiteral("Gerando"), tipo, ++n, static_cast<int>(passos.size()));
            passo();
        }
        m_db.execute(QStringLiteral("update pelix_fis.reinf_apuracao set usuario_fechamento = :u, data_fechamento = :d,"
                                    " situacao = 'FE' where id_reinf_apuracao = :id"),
                     {{QStringLiteral("u"), m_db.currentUser()},
                      {QStringLiteral("d"), m_db.serverClock()},
                      {QStringLiteral("id"), id}});
    });
}

// Clears both the closing stamps and the transmission stamps, and sets the situation back to 'AB'.
static const QString kReaberta = QStringLiteral(
    "update pelix_fis.reinf_apuracao set usuario_fechamento = null, data_fechamento = null,"
    " usuario_transmissao = null, data_transmissao = null, situacao = 'AB' where id_reinf_apuracao = :id");

void ApuracaoService::reabrir(qint64 id)
{
    ReservaApuracao reserva(m_db, id);
    const Apuracao a = apuracao(id);
    TReinfApuracao &orq = orquestrador(id);
    // A closed period that was never sent is reopened locally, with no event posted.
    if (a.situacao == SituacaoApuracao::Fechado) {
        emTransacao(id, [&] {
            orq.reabrirApuracao();
            m_db.execute(kReaberta, {{QStringLiteral("id"), id}});
        });
        return;
    }
    if (a.situacao != SituacaoApuracao::Enviado)
        throw Error(QStringLiteral("Não é possível reabrir: a apuração %1 (%2) está na situação \"%3\"; só se reabre "
                                   "uma apuração \"Fechado\" ou \"Enviado\".")
                        .arg(a.id)
                        .arg(a.competencia(), a.situacaoDesc));
    // Reopening a sent period posts its reopening events.
    exigirConfirmacaoProducao(a.ambiente);
    ligarProgressoTransmissor(orq);
    progresso(QStringLiteral("Reabrindo"), QStringLiteral("R2098"));
    // A 4000 series that was never closed has nothing to reopen.
    const bool fechou4000 = m_db.scalar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where"
                                                       " id_reinf_apuracao = :id and tipo_evento = 'R4099'"
                                                       " and situacao_rfb = 'A'"),
                                        {{QStringLiteral("id"), id}})
                                .toLongLong() > 0;
    emTransacao(id, [&] {
        orq.reabrirReinf();
        // With the 4000 series never closed, any R-4099 not yet sent is dropped instead of being
        // reopened.
        if (!fechou4000)
            TGenericReinf(m_db).excluirEventoNaoEnviado(id, teR4099);
    });
    // The period is open again only when the authority took the reopening.
    std::vector<EnumTipoEvento> reaberturas{teR2098};
    if (fechou4000)
        reaberturas.push_back(teR4099);
    // Each reopening still processing is consulted up to 3 times, one second apart, and then read
    // a final time. Both authorised and still processing are accepted; anything else raises and
    // leaves the period Enviado.
    for (EnumTipoEvento t : reaberturas) {
        // A reopening still processing is read again a few times before deciding.
        TGenericReinf store(m_db);
        for (int i = 0; i < 3; ++i) {
            const TGenericReinf::UltimoEvento u = store.ultimoEvento(id, t);
            if (u.situacaoRfb != QLatin1String("P"))
                break;
            Relogio::aguardar(1000);
            orq.consultarRegistro(u.id, u.protocolo);
        }
        const QString s = store.ultimoEvento(id, t).situacaoRfb;
        if (s != QLatin1String("A") && s != QLatin1String("P"))
            throw Error(QStringLiteral("A Receita não aceitou a reabertura (%1) do período; a apuração continua Enviada. "
                                       "Veja as mensagens do evento.")
                            .arg(TGenericReinf::tipoEventoStr(t)));
    }
    // Only after every reopening passes is the period marked open, in a transaction of its own.
    emTransacao(id, [&] { m_db.execute(kReaberta, {{QStringLiteral("id"), id}}); });
}

int ApuracaoService::StatusFechamento(EnumTipoEvento tipo, qint64 id)
{
    const TGenericReinf::UltimoEvento u = TGenericReinf(m_db).ultimoEvento(id, tipo);
    // A kind with no event at all reads as status 1; otherwise the code comes from its stored
    // situation.
    return u.id == 0 ? 1 : TGenericReinf::codigoDaSituacao(u.situacaoRfb);
}

void ApuracaoService::RegistraTransmissao(qint64 id, int status, const QDateTime &data)
{
    const Transmissao t = transmissaoPara(status, data, QDate::currentDate());
    // When transmissaoPara sees no change, the only update is a status 1 moving a 'PR' period back
    // to 'FE'. Periods in any other situation are untouched.
    if (!t.muda) {
        // A refused closing leaves nothing processing: the period is closed again, to be
        // corrected and sent, or reopened.
        if (status == 1)
            m_db.execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = 'FE', usuario_transmissao = null,"
                                        " data_transmissao = null where id_reinf_apuracao = :id and situacao = 'PR'"),
                         {{QStringLiteral("id"), id}});
        return;
    }
    // The situation code comes from transmissaoPara. The date written is t.data, stamped with the
    // connection's user.
    m_db.execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = :s, usuario_transmissao = :u,"
                                " data_transmissao = :d where id_reinf_apuracao = :id"),
                 {{QStringLiteral("s"), codigoSituacao(t.situacao)},
                  {QStringLiteral("u"), m_db.currentUser()},
                  {QStringLiteral("d"), t.data},
                  {QStringLiteral("id"), id}});
}

// A series without a closing event has nothing to close: it does not hold the period back.
static bool temEvento(data::Database &db, qint64 id, EnumTipoEvento tipo)
{
    return db.scalar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and tipo_evento = :tipo"),
                     {{QStringLiteral("id"), id}, {QStringLiteral("tipo"), TGenericReinf::tipoEventoStr(tipo)}})
               .toLongLong() > 0;
}

static QDateTime dataDoUltimo(data::Database &db, qint64 id, EnumTipoEvento tipo)
{
    // The last event of that kind gives the date the transmission is recorded with.
    return TGenericReinf(db).ultimoEvento(id, tipo).dataTransmissao;
}

int ApuracaoService::enviar(qint64 id)
{
    const Apuracao a = apuracao(id);
    // A period already processing may be sent again; otherwise it must be Fechado.
    if (a.situacao != SituacaoApuracao::EmProcessamento)
        exigirSituacao(a, SituacaoApuracao::Fechado, QStringLiteral("enviar"));
    exigirConfirmacaoProducao(a.ambiente);
    ReservaApuracao reserva(m_db, id);
    // A fresh orchestrator: the closings' Status must be this run's, not an earlier one's.
    m_orq.reset();
    TReinfApuracao &orq = orquestrador(id);
    ligarProgressoTransmissor(orq);
    // The stop check is handed to the orchestrator only when one is set, so an unset m_parar
    // leaves the earlier setting in place.
    if (m_parar) {
        TReinfApuracao::Acompanhamento seguir = orq.acompanhamento();
        seguir.parar = m_parar;
        orq.setAcompanhamento(std::move(seguir));
    }
    // No transaction around the send: each outcome is committed as the transmitter records it,
    // so an interruption never loses what the authority already accepted.
    orq.enviarApuracao();

    // A closing this run did not send (not pending, or its series not yet authorised) counts
    // by its stored situation, never by the object's initial code.
    const auto codigo = [&](TEventoReinf &obj, EnumTipoEvento tipo) {
        // An object with an event id was sent in this run and reports its own Status. A series
        // with no closing event counts as 0.
        if (obj.IdEvento() != 0)
            return obj.Status();
        return temEvento(m_db, id, tipo) ? StatusFechamento(tipo, id) : 0;
    };
    const int s2099 = codigo(orq.Evento2099(), teR2099);
    const int s4099 = codigo(orq.Evento4099(), teR4099);
    const int combinado = combinarStatus(s2099, s4099);
    QDateTime data;
    // The date is taken only when neither status is negative: the later of the two closings'
    // transmission dates.
    if (s2099 >= 0 && s4099 >= 0)
        data = std::max(dataDoUltimo(m_db, id, teR2099), dataDoUltimo(m_db, id, teR4099));
    RegistraTransmissao(id, combinado, data);
    return combinado;
}

std::optional<int> ApuracaoService::consultarFechamento(qint64 id, EnumTipoEvento tipo)
{
    if (tipo != teR2099 && tipo != teR4099)
        throw Error(QStringLiteral("Só os fechamentos R2099 e R4099 têm consulta de fechamento."));
    std::optional<SituacaoTipo> linha;
    // quadroEventos has one row per kind, and only a row that has a situation is taken.
    for (const SituacaoTipo &s : quadroEventos(id))
        if (s.tipo == tipo && !s.situacaoRfb.isEmpty())
            linha = s;
    // Anything other than a closing still processing returns nullopt without consulting.
    if (!linha || linha->situacaoRfb != QLatin1String("P"))
        return std::nullopt;
    if (linha->numeroProtocolo.trimmed().isEmpty())
        throw Error(QStringLiteral("Não foi encontrado o número de protocolo do fechamento atual. Favor consultar o "
                                   "administrador do sistema."));
    ReservaApuracao reserva(m_db, id);
    progresso(QStringLiteral("Consultando"), linha->evento, 0, 0, linha->idEvento);
    QString erro;
    // A negative result means the authority did not answer; the error text filled in by the
    // consult is appended to the message.
    if (orquestrador(id).consultarRegistro(linha->idEvento, linha->numeroProtocolo, &erro) < 0)
        throw Error(QStringLiteral("A consulta do protocolo %1 (%2) não obteve resposta da Receita; o fechamento "
                                   "continua em processamento. Tente novamente mais tarde.\r")
                        .arg(linha->numeroProtocolo.trimmed(), linha->evento) +
                    erro);
    // The row the consult just wrote is the truth; the other closing counts by its stored row.
    const EnumTipoEvento outro = tipo == teR2099 ? teR4099 : teR2099;
    const int proprio = StatusFechamento(tipo, id);
    const int doOutro = temEvento(m_db, id, outro) ? StatusFechamento(outro, id) : 0;
    // The two closings are always combined in the same order, R-2099 first. For example,
    // consulting R-4099 passes the stored R-2099 status first. A negative result is recorded as 1.
    int combinado = combinarStatus(tipo == teR2099 ? proprio : doOutro, tipo == teR2099 ? doOutro : proprio);
    if (combinado < 0)
        combinado = 1;
    RegistraTransmissao(id, combinado, dataDoUltimo(m_db, id, tipo));
    return combinado;
}

int ApuracaoService::consultarEventosTipo(qint64 id, EnumTipoEvento tipo)
{
    // Closings are handled by consultarFechamento: 1 when one was consulted, 0 when none was
    // processing.
    if (tipo == teR2099 || tipo == teR4099)
        return consultarFechamento(id, tipo).has_value() ? 1 : 0;
    std::vector<std::pair<qint64, QString>> linhas = eventosCorrentes(id, tipo, QStringLiteral("P"));
    // Only a lot the authority received can be consulted.
    std::erase_if(linhas, [](const auto &l) { return l.second.isEmpty(); });
    if (linhas.empty())
        return 0;
    ReservaApuracao reserva(m_db, id);
    TReinfApuracao &orq = orquestrador(id);
    int n = 0;
    QStringList falhas;
    std::set<qint64> lotesConsultados;
    // n counts every event visited, including those skipped because their lot was already
    // consulted, so the result can exceed the number of consults made.
    for (const auto &[idEvento, protocolo] : linhas) {
        progresso(QStringLiteral("Consultando"), TGenericReinf::tipoEventoStr(tipo), ++n, static_cast<int>(linhas.size()),
                  idEvento);
        // An event of a lot of several: one consult of the lot answers for all of them.
        const qint64 lote = loteDeVarios(m_db, idEvento);
        if (lote != 0) {
            // The set holds the lots already consulted, so a second event of the same lot is
            // skipped.
            if (!lotesConsultados.insert(lote).second)
                continue;
            const TTransmissor::SituacaoLote s = orq.consultarLote(lote);
            if (!s.erro.isEmpty())
                falhas << s.erro;
            continue;
        }
        QString erro;
        if (orq.consultarRegistro(idEvento, protocolo, &erro) < 0)
            falhas << erro;
    }
    if (!falhas.isEmpty())
        throw Error(QStringLiteral("%1 de %2 consulta(s) de eventos %3 não obtiveram resposta da Receita; esses eventos "
                                   "continuam em processamento. Tente novamente mais tarde.\r")
                        .arg(falhas.size())
                        .arg(linhas.size())
                        .arg(TGenericReinf::tipoEventoStr(tipo)) +
                    falhas.join(u'\r'));
    return n;
}

SituacaoApuracao ApuracaoService::consultarTudo(qint64 id)
{
    ReservaApuracao reserva(m_db, id);
    QStringList erros;
    // The closings are skipped here and consulted last, after all other kinds and the exclusions,
    // so that they combine the fresh results.
    for (const auto &[tipo, titulo] : paineis()) {
        Q_UNUSED(titulo);
        if (tipo == teR2099 || tipo == teR4099)
            continue;
        try {
            consultarEventosTipo(id, tipo);
        } catch (const Error &e) {
            erros << e.message();
        }
    }
    try {
        orquestrador(id).Evento9000().limparFalhas();
        // A single try: the exclusions are consulted once, without waiting.
        if (consultarExclusoes(id, 1) > 0)
            erros << QStringLiteral("Consulta de exclusões (R9000) sem resposta da Receita.\r") +
                         orquestrador(id).Evento9000().falhas().join(u'\r');
    } catch (const Error &e) {
        erros << e.message();
    }
    for (EnumTipoEvento t : {teR2099, teR4099}) {
        try {
            consultarFechamento(id, t);
        } catch (const Error &e) {
            erros << e.message();
        }
    }
    // Every failure is collected first, so one kind's error does not stop the others; they are
    // raised together, one per line.
    if (!erros.isEmpty())
        throw Error(erros.join(QLatin1Char('\n')));
    // The situation is read again, so it reflects whatever the closings' consults recorded.
    return apuracao(id).situacao;
}

void ApuracaoService::registrarFechamentos(qint64 id)
{
    if (apuracao(id).situacao != SituacaoApuracao::EmProcessamento)
        return;
    const auto codigo = [&](EnumTipoEvento t) { return temEvento(m_db, id, t) ? StatusFechamento(t, id) : 0; };
    const int combinado = combinarStatus(codigo(teR2099), codigo(teR4099));
    // A combined status of 2, or a negative one, leaves the period as it is.
    if (combinado == 2 || combinado < 0)
        return;
    RegistraTransmissao(id, combinado, std::max(dataDoUltimo(m_db, id, teR2099), dataDoUltimo(m_db, id, teR4099)));
}

ApuracaoService::ResultadoAcompanhamento ApuracaoService::acompanhar(qint64 id, int limiteMs,
                                                                     const std::function<bool()> &parar)
{
    ReservaApuracao reserva(m_db, id);
    TReinfApuracao &orq = orquestrador(id);
    TReinfApuracao::Acompanhamento a = orq.acompanhamento();
    const TReinfApuracao::Acompanhamento antes = a;
    // The settings are changed only for this call: a negative limit becomes 0, and a missing stop
    // check falls back to m_parar.
    a.limiteMs = std::max(0, limiteMs);
    a.parar = parar ? parar : m_parar;
    orq.setAcompanhamento(a);
    ResultadoAcompanhamento r;
    try {
        r.lotes = static_cast<int>(orq.lotesEmProcessamento().size());
        r.pendentes = static_cast<int>(orq.acompanharPendentes().size());
        r.interrompido = orq.interrompido();
    } catch (...) {
        // The previous settings are restored on failure too, before the error propagates.
        orq.setAcompanhamento(antes);
        throw;
    }
    orq.setAcompanhamento(antes);
    // Runs after the settings are restored; a closing settled while following is recorded here.
    registrarFechamentos(id);
    return r;
}

int ApuracaoService::emProcessamento(qint64 id)
{
    int n = 0;
    for (const EventoInfo &e : eventos(id))
        n += e.corrente && e.situacaoRfb == QLatin1String("P") ? 1 : 0;
    return n;
}

SituacaoApuracao ApuracaoService::levarAoEnvio(qint64 id, int rodadas, int esperaMs, const std::function<void()> &aposEnvio,
                                               int limiteAcompanhamentoMs)
{
    // Production is confirmed once, before any round, and enviar asks again only if the answer was
    // not kept.
    exigirConfirmacaoProducao(apuracao(id).ambiente);
    ReservaApuracao reserva(m_db, id);
    const auto acompanharTudo = [&] {
        if (limiteAcompanhamentoMs > 0)
            acompanhar(id, limiteAcompanhamentoMs);
        consultarTudo(id);
    };
    // A company sending in lots is followed with growing waits: no fixed pause before them.
    const bool emLotes = limiteAcompanhamentoMs > 0 &&
                         m_db.scalar(QStringLiteral("select p.reinf_eventos_por_lote from pelix_nfe.parametros p"
                                                    "  join pelix_fis.reinf_apuracao a on a.codigo_empresa = p.codigo_empresa"
                                                    " where a.id_reinf_apuracao = :id"),
                                     {{QStringLiteral("id"), id}})
                                 .toInt() > 1;
    const auto pausa = [&] {
        if (!emLotes)
            Relogio::aguardar(esperaMs);
    };
    // Rounds end early when the period is Enviado or Aberto, or when the stop check answers true.
    for (int rodada = 0; rodada < rodadas && !(m_parar && m_parar()); ++rodada) {
        const SituacaoApuracao sit = apuracao(id).situacao;
        if (sit == SituacaoApuracao::Enviado || sit == SituacaoApuracao::Aberto)
            break;
        if (sit == SituacaoApuracao::Fechado) {
            // Lots still processing are read first: the closings wait for their series.
            const bool processando = emProcessamento(id) > 0;
            if (processando) {
                // The first round sends without pausing; later rounds pause before following.
                if (rodada > 0)
                    pausa();
                acompanharTudo();
            }
            const int r = enviar(id);
            if (aposEnvio)
                aposEnvio();
            // Refused with nothing left processing: nothing will change by waiting.
            if (r == 1 && !processando && emProcessamento(id) == 0)
                break;
        } else if (sit == SituacaoApuracao::EmProcessamento) {
            pausa();
            acompanharTudo();
        }
    }
    return apuracao(id).situacao;
}

QStringList ApuracaoService::exportarXml(qint64 id, const QString &pasta)
{
    // Raises for an unknown assessment before any folder is created.
    apuracao(id);
    if (!QDir().mkpath(pasta))
        throw Error(QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta));
    QStringList arquivos;
    // A fresh orchestrator, so the export starts from the stored state.
    m_orq.reset();
    orquestrador(id).exportarPendentes([&](qint64 idEvento, const QByteArray &documento) {
        const QString tipo = evento(idEvento).tipo;
        // Each file is named after the event's id and kind, so exporting again to the same folder
        // overwrites the earlier files.
        const QString arquivo = QDir(pasta).filePath(QStringLiteral("%1-%2.xml").arg(idEvento).arg(tipo));
        QFile f(arquivo);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(documento) < 0)
            throw Error(QStringLiteral("Não foi possível gravar %1.").arg(arquivo));
        arquivos << arquivo;
        // The total is passed as 0, so the progress text shows no "de" part while exporting.
        progresso(QStringLiteral("Exportando"), tipo, static_cast<int>(arquivos.size()), 0, idEvento);
    });
    return arquivos;
}

// ---- what the closing tab shows ----

std::vector<SituacaoTipo> ApuracaoService::quadroEventos(qint64 id)
{
    const Apuracao a = apuracao(id);
    // The closings' status is shown only after the period has left Aberto.
    const bool fechamentosVisiveis = a.situacao != SituacaoApuracao::Aberto;
    std::vector<SituacaoTipo> r;
    for (const auto &[tipo, titulo] : paineis()) {
        SituacaoTipo s;
        s.tipo = tipo;
        s.evento = TGenericReinf::tipoEventoStr(tipo);
        s.titulo = titulo;
        s.descricao = kSemInformacao;
        if (s.evento.isEmpty()) {
            // A kind without a code string takes it from its title. For example, "R-2030 -
            // Recebidos …" has "R-" at position 0, so the four characters after it give "R2030".
            s.evento = QStringLiteral("R%1").arg(titulo.mid(titulo.indexOf(QLatin1String("R-")) + 2, 4));
            r.push_back(s);
            continue;
        }
        const QVariantMap p{{QStringLiteral("id"), id}, {QStringLiteral("tipo"), s.evento}};
        // exibeInformacao is set when any unsent event of the kind has a message that is not blank
        // in its first 100 characters.
        s.exibeInformacao = m_db.scalar(QStringLiteral("select count(*) from pelix_fis.reinf_evento"
                                                       " where id_reinf_apuracao = :id and tipo_evento = :tipo"
                                                       "   and situacao_rfb = 'NE'"
                                                       "   and trim(coalesce(substr(mensagem, 1, 100), '')) <> ''"),
                                        p)
                                .toLongLong() > 0;
        if (tipo == teR2099 || tipo == teR4099) {
            if (fechamentosVisiveis) {
                const TGenericReinf::UltimoEvento u = TGenericReinf(m_db).ultimoEvento(id, tipo);
                if (u.id != 0) {
                    s.idEvento = u.id;
                    s.situacaoRfb = u.situacaoRfb;
                    s.numeroProtocolo = u.protocolo;
                    s.dataTransmissao = u.dataTransmissao;
                    s.descricao = descricaoQuadro(s.situacaoRfb);
                }
            }
            r.push_back(s);
            continue;
        }
        data::Query q(m_db);
        // Only current events are counted, since events referenced by an exclusion are left out.
        q.setSql(QStringLiteral("select count(*) total,"
                                " sum(case when e.situacao_rfb = 'NE' then 1 else 0 end) nao_enviados,"
                                " sum(case when e.situacao_rfb = 'P' then 1 else 0 end) em_processamento,"
                                " sum(case when e.situacao_rfb = 'A' then 1 else 0 end) autorizados"
                                " from pelix_fis.reinf_evento e"
                                " where e.id_reinf_apuracao = :id and e.tipo_evento = :tipo"
                                "   and not exists (select 1 from pelix_fis.reinf_evento r"
                                "                    where r.id_reinf_evento_referencia = e.id_reinf_evento)"));
        q.setParam(QStringLiteral("id"), id);
        q.setParam(QStringLiteral("tipo"), s.evento);
        q.open();
        if (q.field(QStringLiteral("total")).asInt64() > 0) {
            s.naoEnviados = static_cast<int>(q.field(QStringLiteral("nao_enviados")).asInt64());
            s.emProcessamento = static_cast<int>(q.field(QStringLiteral("em_processamento")).asInt64());
            s.autorizados = static_cast<int>(q.field(QStringLiteral("autorizados")).asInt64());
            // The most urgent situation wins: unsent, then processing, then authorised. For
            // example, 2 unsent and 5 authorised give "NE".
            s.situacaoRfb = s.naoEnviados > 0        ? QStringLiteral("NE")
                            : s.emProcessamento > 0 ? QStringLiteral("P")
                            : s.autorizados > 0     ? QStringLiteral("A")
                                                    : QString();
            s.descricao = descricaoQuadro(s.situacaoRfb);
        } else {
            // A kind with no current events shows no message flag, even if an older, excluded
            // event had one.
            s.exibeInformacao = false;
        }
        r.push_back(s);
    }
    return r;
}

// excluido counts the events that reference this one; lerEvento treats any count above 0 as not
// current.
static const QString kSelectEvento = QStringLiteral(
    "select e.id_reinf_evento, e.tipo_evento, e.situacao_evento, e.situacao_rfb, e.numero_protocolo, e.numero_recibo,"
    " e.mensagem, e.data_transmissao, e.id_reinf_evento_referencia,"
    " (select count(*) from pelix_fis.reinf_evento r where r.id_reinf_evento_referencia = e.id_reinf_evento) excluido"
    " from pelix_fis.reinf_evento e ");

static EventoInfo lerEvento(const data::Query &q)
{
    EventoInfo e;
    e.id = q.field(QStringLiteral("id_reinf_evento")).asInt64();
    // The kind and the two situations are trimmed, so comparisons with "A", "P" and "NE" are not
    // thrown off by padding.
    e.tipo = q.field(QStringLiteral("tipo_evento")).asString().trimmed();
    e.situacaoEvento = q.field(QStringLiteral("situacao_evento")).asString().trimmed();
    e.situacaoRfb = q.field(QStringLiteral("situacao_rfb")).asString().trimmed();
    e.protocolo = q.field(QStringLiteral("numero_protocolo")).asString();
    e.recibo = q.field(QStringLiteral("numero_recibo")).asString();
    e.mensagem = q.field(QStringLiteral("mensagem")).asString();
    e.dataTransmissao = q.field(QStringLiteral("data_transmissao")).asDateTime();
    e.referencia = q.field(QStringLiteral("id_reinf_evento_referencia")).asInt64();
    e.corrente = q.field(QStringLiteral("excluido")).asInt64() == 0;
    return e;
}

std::vector<EventoInfo> ApuracaoService::eventos(qint64 id)
{
    data::Query q(m_db);
    q.setSql(kSelectEvento + QStringLiteral("where e.id_reinf_apuracao = :id order by e.id_reinf_evento"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    std::vector<EventoInfo> r;
    for (; !q.eof(); q.next())
        r.push_back(lerEvento(q));
    return r;
}

EventoInfo ApuracaoService::evento(qint64 idEvento)
{
    data::Query q(m_db);
    abrirPorId(q, kSelectEvento + QStringLiteral("where e.id_reinf_evento = :id"), idEvento,
               QStringLiteral("Evento %1 não encontrado.").arg(idEvento));
    return lerEvento(q);
}

QString ApuracaoService::xmlEvento(qint64 idEvento, bool retorno)
{
    // Called only to raise for an unknown event id before its XML is read.
    evento(idEvento);
    return m_db
        .scalar(retorno ? QStringLiteral("select xml_retorno from pelix_fis.reinf_evento where id_reinf_evento = :id")
                        : QStringLiteral("select xml_envio from pelix_fis.reinf_evento where id_reinf_evento = :id"),
                {{QStringLiteral("id"), idEvento}})
        .toString();
}

} // namespace reinf::service
