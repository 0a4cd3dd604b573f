// The assessment claim.
#include "reinf/service/Reserva.h"

#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/data/Transacao.h"

#include <QCoreApplication>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace reinf::service {

namespace {

// A claim whose holder cannot be checked (another host on a shared file) expires after this.
constexpr qint64 kValidadeSemVerificacaoS = 12 * 3600;

// The host part of a claim token; vivo compares it with the stored host to decide whether the
// holder's process can be checked locally.
QString nomeHost()
{
    // The zero-filled buffer and the size minus one keep the name NUL-terminated even when
    // gethostname truncates it.
    char nome[256] = {};
    ::gethostname(nome, sizeof nome - 1);
    return QString::fromLocal8Bit(nome);
}

// The three parts of a claim token "host:pid:session", as identificacao writes them.
struct Dono {
    QString host;
    qint64 pid = 0;
    qint64 sessao = 0;
};

// A token that does not split into exactly three parts leaves pid at 0, which vivo reads as no
// live holder; "srv:4120:0" gives host srv, pid 4120, session 0.
Dono lerDono(const QString &token)
{
    const QStringList p = token.split(u':');
    Dono d;
    if (p.size() == 3) {
        d.host = p[0];
        d.pid = p[1].toLongLong();
        d.sessao = p[2].toLongLong();
    }
    return d;
}

bool vivo(data::Database &db, const QString &token, const QDateTime &desde)
{
    const Dono d = lerDono(token);
    if (d.pid <= 0)
        return false;
    // On PostgreSQL with a session number, the holder is live while that backend still appears in
    // pg_stat_activity.
    if (db.dialect().isPostgres() && d.sessao > 0)
        return db.scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = :p"), {{QStringLiteral("p"), d.sessao}})
                   .toLongLong() > 0;
    if (d.host == nomeHost())
        return ::kill(static_cast<pid_t>(d.pid), 0) == 0 || errno == EPERM;
    // A holder on another host cannot be checked, so its claim counts as live until 12 hours after
    // em_uso_desde, and indefinitely when no time was stored.
    return !desde.isValid() || desde.secsTo(db.serverClock()) < kValidadeSemVerificacaoS;
}

} // namespace

QString ReservaApuracao::identificacao(data::Database &db)
{
    // Session 0 outside PostgreSQL makes vivo skip the backend check and fall back to the host and
    // age checks.
    const qint64 sessao =
        db.dialect().isPostgres() ? db.scalar(QStringLiteral("select pg_backend_pid()")).toLongLong() : 0;
    return QStringLiteral("%1:%2:%3").arg(nomeHost()).arg(QCoreApplication::applicationPid()).arg(sessao);
}

ReservaApuracao::ReservaApuracao(data::Database db, qint64 idApuracao) : m_db(std::move(db)), m_id(idApuracao)
{
    m_token = identificacao(m_db);
    data::Transacao t(m_db, data::Transacao::Modo::SeNecessaria, true);
    data::Query q(m_db);
    // On PostgreSQL, "for update" locks the row until the commit, so two processes cannot both
    // find it free and both claim it.
    q.setSql(QStringLiteral("select em_uso_por, em_uso_desde from pelix_fis.reinf_apuracao where id_reinf_apuracao = :id") +
             (m_db.dialect().isPostgres() ? QStringLiteral(" for update") : QString()));
    q.setParam(QStringLiteral("id"), m_id);
    q.open();
    if (q.eof())
        throw Error(QStringLiteral("Apuração %1 não encontrada.").arg(m_id));
    const QString dono = q.field(QStringLiteral("em_uso_por")).asString().trimmed();
    const QDateTime desde = q.field(QStringLiteral("em_uso_desde")).asDateTime();
    q.close();
    // m_propria stays false here, so this nested claim's destructor leaves the claim in place.
    if (dono == m_token)
        return;   // this process holds it already: the outer holder releases it
    if (!dono.isEmpty() && vivo(m_db, dono, desde)) {
        const Dono d = lerDono(dono);
        throw Error(QStringLiteral("Apuração em uso por outro processo (%1, processo %2, desde %3). Aguarde o término da "
                                   "operação em andamento e tente novamente.")
                        .arg(d.host)
                        .arg(d.pid)
                        .arg(desde.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    }
    // The time comes from the server clock, the same clock vivo measures the claim's age against.
    m_db.execute(QStringLiteral("update pelix_fis.reinf_apuracao set em_uso_por = :t, em_uso_desde = :d"
                                " where id_reinf_apuracao = :id"),
                 {{QStringLiteral("t"), m_token}, {QStringLiteral("d"), m_db.serverClock()}, {QStringLiteral("id"), m_id}});
    t.commit();
    m_propria = true;
}

ReservaApuracao::~ReservaApuracao()
{
    if (!m_propria)
        return;
    try {
        data::Transacao t(m_db);
        // Matching em_uso_por to this token keeps the release from clearing a claim another
        // process has since taken over.
        m_db.execute(QStringLiteral("update pelix_fis.reinf_apuracao set em_uso_por = null, em_uso_desde = null"
                                    " where id_reinf_apuracao = :id and em_uso_por = :t"),
                     {{QStringLiteral("id"), m_id}, {QStringLiteral("t"), m_token}});
        t.commit();
    } catch (...) {
        // A claim left behind is taken over once this process is gone.
    }
}

} // namespace reinf::service
