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

} // namespace reinf::service
