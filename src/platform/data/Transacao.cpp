// RAII transactions.
#include "platform/data/Transacao.h"

#include <atomic>

namespace reinf::data {

namespace {
// A process-wide counter, so each savepoint gets a fresh name and nested Aninhada objects never
// reuse one.
std::atomic<int> g_savepoints{0};
}

Transacao::Transacao(Database db, Modo modo, bool imediata) : m_db(std::move(db))
{
    const bool aberta = m_db.inTransaction();
    // With nothing open, every mode starts its own transaction. SeNecessaria with one already open
    // falls to the joined case.
    if (!aberta || modo == Modo::Propria) {
        m_db.startTransaction(imediata);   // refuses an open one with its own message
        m_tipo = Tipo::Propria;
    } else if (modo == Modo::Aninhada) {
        m_tipo = Tipo::Savepoint;
        m_savepoint = QStringLiteral("REINF_SP%1").arg(++g_savepoints);
        m_db.execute(QStringLiteral("SAVEPOINT ") + m_savepoint);
    } else {
        m_tipo = Tipo::Juntada;
    }
}

Transacao::~Transacao()
{
    if (!m_ativa)
        return;
    try {
        rollback();
    } catch (...) {
        // Nothing more can be done from a destructor; the connection reports the state.
    }
}

void Transacao::commit()
{
    if (!m_ativa)
        return;
    switch (m_tipo) {
    case Tipo::Propria: m_db.commit(); break;
    case Tipo::Savepoint: m_db.execute(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint); break;
    case Tipo::Juntada: break;
    }
    m_ativa = false;
}

void Transacao::rollback()
{
    if (!m_ativa)
        return;
    // Cleared before the statements run, so if they throw the destructor does not try again.
    // commit clears it only after success, so a failed commit is rolled back by the destructor.
    m_ativa = false;
    switch (m_tipo) {
    case Tipo::Propria: m_db.rollback(); break;
    case Tipo::Savepoint:
        m_db.execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_savepoint);
        m_db.execute(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
        break;
    case Tipo::Juntada: break;
    }
}

} // namespace reinf::data
