// The system's own failure types: one error class with a Portuguese message for the user and a
// technical detail kept apart, and a silent abort for validations that already told the user.
#pragma once

#include <QString>
#include <stdexcept>

namespace reinf {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message, const QString &detail = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail) {}

    // What the user reads (Portuguese).
    const QString &message() const noexcept { return m_message; }
    // What a developer needs (library codes, SQL state); never shown in place of the message.
    const QString &detail() const noexcept { return m_detail; }

private:
    QString m_message;
    QString m_detail;
};

// A database error carried through unchanged: the driver's text is the message.
class DatabaseError : public Error {
public:
    DatabaseError(const QString &message, const QString &nativeCode = {}, const QString &sql = {})
        : Error(message, sql), m_nativeCode(nativeCode) {}
    const QString &nativeCode() const noexcept { return m_nativeCode; }

private:
    QString m_nativeCode;
};

// The equivalent of a silent abort: stops an action without any message.
class SilentAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

} // namespace reinf
