// What the service's entry checks throw, and the transaction the screens' services run their
// writes in.
#pragma once

#include "platform/core/Error.h"
#include "platform/data/Database.h"

#include <QString>

namespace reinf::service {

// A refused entry: the form shows the message in a warning box with its caption and puts the
// focus back on the control named by `campo`; the CLI prints the message. Nothing was written.
class ErroValidacao : public Error {
public:
    explicit ErroValidacao(const QString &mensagem, const QString &titulo = {}, const QString &campo = {})
        : Error(mensagem), m_titulo(titulo), m_campo(campo) {}
    const QString &titulo() const noexcept { return m_titulo; }
    const QString &campo() const noexcept { return m_campo; }

private:
    QString m_titulo;
    QString m_campo;
};

// Starts a transaction when none is active; commit() ends it, the destructor rolls an
// uncommitted one back. Inside the caller's transaction it does nothing: the caller decides.
class TransacaoPropria {
public:
    explicit TransacaoPropria(data::Database &db) : m_db(db), m_propria(!db.inTransaction())
    {
        if (m_propria)
            m_db.startTransaction();
    }
    ~TransacaoPropria()
    {
        if (m_propria && m_db.inTransaction()) {
            try {
                m_db.rollback();
            } catch (...) {
            }
        }
    }
    TransacaoPropria(const TransacaoPropria &) = delete;
    TransacaoPropria &operator=(const TransacaoPropria &) = delete;
    void commit()
    {
        if (m_propria)
            m_db.commit();
        m_propria = false;
    }

private:
    data::Database &m_db;
    bool m_propria;
};

} // namespace reinf::service
