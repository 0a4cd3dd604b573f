// SO_NUMERO and FORMATA_CNPJ in C++ (SQLite) and in SQL (PostgreSQL); the tests hold both to
// the same table of inputs.
#include "database/HostFunctions.h"

#include "platform/data/Database.h"

namespace reinf::database {

namespace {

// Only ASCII digits: QChar::isDigit would also take other scripts' digits, which PostgreSQL's
// [0-9] does not.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

QString asText(const QVariant &v)
{
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return QString::number(static_cast<qint64>(d));
    }
    return v.toString();
}

} // namespace

QVariant soNumero(const QVariant &text)
{
    if (text.isNull())
        return QVariant(QMetaType::fromType<QString>());
    QString out;
    for (QChar c : asText(text)) {
        if (isAsciiDigit(c))
            out += c;
    }
    if (out.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    return out;
}

QVariant formataCnpj(const QVariant &digits)
{
    if (digits.isNull())
        return QVariant(QMetaType::fromType<QString>());
    const QString s = asText(digits);
    if (s.size() != 14 || !std::all_of(s.begin(), s.end(), isAsciiDigit))
        return s;
    return s.left(2) + u'.' + s.mid(2, 3) + u'.' + s.mid(5, 3) + u'/' + s.mid(8, 4) + u'-' + s.mid(12, 2);
}

void registerSqliteHostFunctions()
{
    data::Database::registerSqliteFunction(QStringLiteral("SO_NUMERO"), 1,
                                           [](const QVariantList &a) { return soNumero(a.value(0)); });
    data::Database::registerSqliteFunction(QStringLiteral("FORMATA_CNPJ"), 1,
                                           [](const QVariantList &a) { return formataCnpj(a.value(0)); });
}

QStringList postgresHostFunctionStatements()
{
    // NULLIF turns "no digits" into null like the C++ side; '$' in a PostgreSQL regular
    // expression matches only at the very end (no newline sensitivity by default).
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION pelix.so_numero(p_texto text) RETURNS text "
                       "LANGUAGE sql IMMUTABLE AS $$ SELECT NULLIF(regexp_replace(p_texto, '[^0-9]', "
                       "'', 'g'), '') $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION pelix.so_numero(p_numero numeric) RETURNS text "
                       "LANGUAGE sql IMMUTABLE AS $$ SELECT pelix.so_numero(p_numero::text) $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION pelix.formata_cnpj(p_cnpj text) RETURNS text "
                       "LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN p_cnpj ~ '^[0-9]{14}$' THEN "
                       "substr(p_cnpj, 1, 2) || '.' || substr(p_cnpj, 3, 3) || '.' || "
                       "substr(p_cnpj, 6, 3) || '/' || substr(p_cnpj, 9, 4) || '-' || "
                       "substr(p_cnpj, 13, 2) ELSE p_cnpj END $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION pelix.formata_cnpj(p_numero numeric) RETURNS text "
                       "LANGUAGE sql IMMUTABLE AS $$ SELECT pelix.formata_cnpj(p_numero::text) $$"),
        // Unqualified calls (the project's convention) resolve through the search_path.
        QStringLiteral("CREATE OR REPLACE FUNCTION public.so_numero(p_texto text) RETURNS text "
                       "LANGUAGE sql IMMUTABLE AS $$ SELECT pelix.so_numero(p_texto) $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION public.so_numero(p_numero numeric) RETURNS text "
                       "LANGUAGE sql IMMUTABLE AS $$ SELECT pelix.so_numero(p_numero) $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION public.formata_cnpj(p_cnpj text) RETURNS text "
                       "LANGUAGE sql IMMUTABLE AS $$ SELECT pelix.formata_cnpj(p_cnpj) $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION public.formata_cnpj(p_numero numeric) RETURNS "
                       "text LANGUAGE sql IMMUTABLE AS $$ SELECT pelix.formata_cnpj(p_numero) $$"),
    };
}

} // namespace reinf::database
