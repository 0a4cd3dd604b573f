// Claims an assessment for this process while an action that may talk to the authority runs
// (assess, close, send, consult, reopen, exclude), so that two processes never post an event
// twice.
#pragma once

#include "platform/data/Database.h"

#include <QString>

namespace reinf::service {

class ReservaApuracao {
public:
    // Claims `idApuracao` inside a transaction that locks its row (SELECT … FOR UPDATE on
    // PostgreSQL, an immediate write transaction on SQLite). A live claim of another process
    // refuses with "Apuração em uso por outro processo …"; the claim of a process that died
    // (its server session gone, or its pid gone on this host) is taken over. A claim this
    // process already holds is joined and left to its holder.
    ReservaApuracao(data::Database db, qint64 idApuracao);
    ~ReservaApuracao();
    ReservaApuracao(const ReservaApuracao &) = delete;
    ReservaApuracao &operator=(const ReservaApuracao &) = delete;

    // "host:pid:backend" of this process on `db` (backend = the PostgreSQL server session, 0 on
    // SQLite).
    static QString identificacao(data::Database &db);

private:
    data::Database m_db;
    qint64 m_id;
    QString m_token;
    bool m_propria = false;
};

} // namespace reinf::service
