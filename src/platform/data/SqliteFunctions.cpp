// The registry of C++ scalar functions callable from SQL on SQLite connections.
#include "platform/core/Error.h"
#include "platform/data/Database.h"
#include "platform/data/Internal.h"

#include <QDateTime>
#include <QSqlDriver>
#include <sqlite3.h>
#include <memory>
#include <vector>

namespace reinf::data {

namespace {

// One registered function: its upper-case UTF-8 name, its arity (-1 means any count), its callback
// and whether SQLite may treat it as deterministic. The entry's address is the user data given to
// SQLite.
struct FunctionEntry {
    QByteArray name;
    int arity;
    SqlFunction function;
    bool deterministic;
};

// Entries are never freed: installed connections keep raw pointers to them.
std::vector<std::unique_ptr<FunctionEntry>> &registry()
{
    // The vector is built on first use and is only ever appended to. Each entry lives in a
    // unique_ptr, so its address stays fixed even when the vector grows.
    static std::vector<std::unique_ptr<FunctionEntry>> r;
    return r;
}

QVariant fromSqlite(sqlite3_value *v)
{
    // SQLite storage classes map to QVariant as follows: integer to qint64, real to double, text
    // to QString (UTF-8, explicit byte length), blob to QByteArray. NULL becomes an invalid
    // QVariant.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)),
                                          sqlite3_value_bytes(v)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_value_blob(v)), sqlite3_value_bytes(v)));
    default:
        return QVariant();
    }
}

void setResult(sqlite3_context *ctx, const QVariant &r)
{
    // An invalid or null result becomes SQL NULL. Bool and the integer kinds go out as int64 (true
    // is 1), double and float as real, and QByteArray as a blob. Anything else goes out as its
    // UTF-8 text. SQLITE_TRANSIENT makes SQLite copy the buffer before the local QByteArray is
    // destroyed.
    if (!r.isValid() || r.isNull()) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (r.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        sqlite3_result_int64(ctx, r.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_result_double(ctx, r.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = r.toByteArray();
        sqlite3_result_blob64(ctx, b.constData(), static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QByteArray t = r.toString().toUtf8();
        sqlite3_result_text64(ctx, t.constData(), static_cast<sqlite3_uint64>(t.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8);
        return;
    }
    }
}

void callEntry(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // The entry comes from the user data set at install. Exceptions must not cross SQLite's C
    // frames, so each one becomes an SQL error: reinf::Error's message, std::exception's what(),
    // or a fixed text.
    const auto *e = static_cast<const FunctionEntry *>(sqlite3_user_data(ctx));
    try {
        QVariantList args;
        args.reserve(argc);
        for (int i = 0; i < argc; ++i)
            args.append(fromSqlite(argv[i]));
        setResult(ctx, e->function(args));
    } catch (const Error &ex) {
        const QByteArray m = ex.message().toUtf8();
        sqlite3_result_error(ctx, m.constData(), static_cast<int>(m.size()));
    } catch (const std::exception &ex) {
        sqlite3_result_error(ctx, ex.what(), -1);
    } catch (...) {
        sqlite3_result_error(ctx, "erro desconhecido na função SQL", -1);
    }
}

void sessionUser(sqlite3_context *ctx, int, sqlite3_value **)
{
    // The user data is the ConnectionState given at install. The user is read on every call, so a
    // later setSessionUserOf shows at once without reinstalling.
    const auto *st = static_cast<const detail::ConnectionState *>(sqlite3_user_data(ctx));
    const QByteArray u = detail::sessionUserOf(st).toUtf8();
    sqlite3_result_text64(ctx, u.constData(), static_cast<sqlite3_uint64>(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Oracle's TO_DATE(text, format) for the dates the filter dialog writes: the format's DD, MM,
// YYYY, HH24, MI and SS fields in any order, any non-alphanumeric separator. The result is the
// text SQLite keeps dates in ("yyyy-MM-dd HH:mm:ss"), so it compares with stored dates.
void toDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // A NULL text gives NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0]))).trimmed();
    const QString format = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[1]))).toUpper();
    static const struct {
        const char *campo;
        int digitos;
    } kCampos[] = {{"YYYY", 4}, {"HH24", 2}, {"DD", 2}, {"MM", 2}, {"MI", 2}, {"SS", 2}};
    int valores[6] = {0, 0, 0, 0, 0, 0}; // YYYY HH24 DD MM MI SS
    qsizetype t = 0;
    bool ok = true;
    // Each format position either matches a field name, which then reads up to that many
    // consecutive digits, or is a separator: the format character must be non-alphanumeric and the
    // text must hold a non-alphanumeric character there, and both are skipped by one. Example:
    // "05/03/2024 14:30" with "DD/MM/YYYY HH24:MI" gives DD 5, MM 3, YYYY 2024, HH24 14, MI 30, SS
    // 0, hence "2024-03-05 14:30:00".
    for (qsizetype f = 0; ok && f < format.size();) {
        bool achou = false;
        for (size_t c = 0; c < std::size(kCampos) && !achou; ++c) {
            const QLatin1StringView nome(kCampos[c].campo);
            if (!format.mid(f).startsWith(nome))
                continue;
            achou = true;
            f += nome.size();
            int n = 0;
            int lidos = 0;
            // Reading stops at the first non-digit, so a short field such as "5/3/2024" with
            // DD/MM/YYYY is accepted.
            while (t < text.size() && lidos < kCampos[c].digitos && text[t].isDigit()) {
                n = n * 10 + text[t].digitValue();
                ++t;
                ++lidos;
            }
            // A field with no digits at all fails the whole conversion.
            ok = lidos > 0;
            valores[c] = n;
        }
        if (achou)
            continue;
        if (format[f].isLetterOrNumber() || t >= text.size() || text[t].isLetterOrNumber())
            ok = false;
        ++f;
        ++t;
    }
    // A field absent from the format stays 0. A day or month of 0 makes the date invalid, so the
    // format must name both.
    const QDate d(valores[0], valores[3], valores[2]);
    const QTime h(valores[1], valores[4], valores[5]);
    // The whole text must be consumed: trailing characters after the last field are an error.
    if (!ok || t != text.size() || !d.isValid() || !h.isValid()) {
        const QByteArray m = QStringLiteral("TO_DATE: \"%1\" não é uma data no formato %2").arg(text, format).toUtf8();
        sqlite3_result_error(ctx, m.constData(), static_cast<int>(m.size()));
        return;
    }
    const QByteArray r = QDateTime(d, h).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    sqlite3_result_text64(ctx, r.constData(), static_cast<sqlite3_uint64>(r.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// UPPER and LOWER over the whole of Unicode, as PostgreSQL's in a UTF-8 database (SQLite's own
// fold ASCII only, so a search for "AÇÃO" would miss "ação").
template <bool maiusculas>
void caixa(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // NULL gives NULL. Otherwise the text is decoded with its byte length and case-mapped by Qt's
    // Unicode rules.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString t = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
                                        sqlite3_value_bytes(argv[0]));
    const QByteArray r = (maiusculas ? t.toUpper() : t.toLower()).toUtf8();
    sqlite3_result_text64(ctx, r.constData(), static_cast<sqlite3_uint64>(r.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

namespace detail {

void installSqliteFunctions(const QSqlDatabase &db, ConnectionState *state)
{
    // Any connection that is not SQLite (or not yet open) is left untouched, with no error.
    if (!db.driver())
        return;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *s = *static_cast<sqlite3 *const *>(h.constData());
    if (!s)
        return;
    // SQLite is given no destructor for the state pointer, so it never frees it.
    sqlite3_create_function_v2(s, "USUARIO_SESSAO", 0, SQLITE_UTF8, state, &sessionUser, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(s, "TO_DATE", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &toDate, nullptr,
                               nullptr, nullptr);
    // LIKE compares case as PostgreSQL's and Oracle's do (SQLite's own ignores ASCII case).
    sqlite3_exec(s, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(s, "UPPER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &caixa<true>, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(s, "LOWER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &caixa<false>, nullptr,
                               nullptr, nullptr);
    // Each entry passes its own address as user data. callEntry reads it back on every call.
    for (const auto &e : registry()) {
        const int flags = SQLITE_UTF8 | (e->deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(s, e->name.constData(), e->arity, flags, e.get(), &callEntry, nullptr,
                                   nullptr, nullptr);
    }
}

} // namespace detail

void Database::registerSqliteFunction(const QString &name, int arity, SqlFunction function, bool deterministic)
{
    // The name must be a plain identifier, the arity must be from -1 to 127, and the function must
    // be non-empty. Anything else raises reinf::Error.
    if (!Dialect::isIdentifier(name) || arity < -1 || arity > 127 || !function)
        throw Error(QStringLiteral("Função SQL inválida: \"%1\".").arg(name));
    const QByteArray upper = name.toUpper().toUtf8();
    auto &r = registry();
    FunctionEntry *entry = nullptr;
    // Names are stored in upper case, so "fmt" and "FMT" with the same arity are one entry.
    for (const auto &e : r) {
        if (e->name == upper && e->arity == arity)
            entry = e.get();
    }
    // Re-registering replaces the callback and flag in place. The entry's address, which
    // connections already hold, stays the same.
    if (entry) {
        entry->function = std::move(function);
        entry->deterministic = deterministic;
    } else {
        r.push_back(std::make_unique<FunctionEntry>(FunctionEntry{upper, arity, std::move(function), deterministic}));
    }
    // Every open SQLite connection is installed again, so the new or changed function is callable
    // at once.
    detail::reinstallSqliteFunctionsEverywhere();
}

} // namespace reinf::data
