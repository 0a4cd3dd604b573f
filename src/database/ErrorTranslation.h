// The host's error package stand-in PELIX.PKG_ERRO.MENSAGEM_ERRO: turns the common database
// errors of SQLite, PostgreSQL (English or Portuguese server messages, or the SQLSTATE) and
// Oracle into Portuguese user messages; any other text comes back unchanged.
#pragma once

#include <QString>

namespace reinf::database {

enum class DbErrorKind {
    Other,
    UniqueKey,
    ForeignKeyMissingParent, // insert/update points to a row that does not exist
    ForeignKeyHasChildren,   // delete/update of a row others point to
    ForeignKey,              // SQLite does not say which of the two
    NotNull,
    Check,
    ValueTooLarge,
};

// Recognises the error from its text and, when given, the driver's native code (the SQLSTATE on
// PostgreSQL, SQLite's extended result code).
DbErrorKind classifyDbError(const QString &text, const QString &nativeCode = {});

// The message for the user; `text` unchanged when the error is not one of the kinds above.
QString mensagemErro(const QString &text, const QString &nativeCode = {});

} // namespace reinf::database
