// The one way to run work in a transaction: commit explicitly, roll back in the destructor.
#pragma once

#include "platform/data/Database.h"

#include <QString>

namespace reinf::data {

class Transacao {
public:
    enum class Modo {
        Propria,        // starts one; refuses when the connection already has one open
        SeNecessaria,   // joins the caller's open transaction (its owner decides) or starts one
        Aninhada,       // a savepoint inside the caller's open transaction, or a transaction of its own
    };

    explicit Transacao(Database db, Modo modo = Modo::SeNecessaria, bool imediata = false);
    ~Transacao();
    Transacao(const Transacao &) = delete;
    Transacao &operator=(const Transacao &) = delete;

    // Makes the work permanent (own transaction) or keeps it in the caller's (joined, savepoint).
    void commit();
    // Undoes the work now: the own transaction, or back to the savepoint; a joined one is left
    // to its owner.
    void rollback();

    // True when this object began the transaction (and so commits or rolls it back).
    bool propria() const { return m_tipo == Tipo::Propria; }
    bool ativa() const { return m_ativa; }

private:
    enum class Tipo { Propria, Juntada, Savepoint };
    Database m_db;
    Tipo m_tipo;
    QString m_savepoint;
    bool m_ativa = true;
};

} // namespace reinf::data
