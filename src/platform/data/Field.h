// A value read from the database (or held by a DataSet field) with the conversions the system
// needs: exact money, 64-bit ids whatever integer type the driver chose, dates from either backend.
#pragma once

#include "platform/core/Money.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace reinf::data {

class Field {
public:
    Field() = default;
    Field(QString name, QVariant value) : m_name(std::move(name)), m_value(std::move(value)) {}

    const QString &name() const { return m_name; }
    bool isNull() const { return !m_value.isValid() || m_value.isNull(); }
    const QVariant &asVariant() const { return m_value; }

    // Null → "". Dates as "dd/MM/yyyy" (and " HH:mm:ss" when there is a time part) as the
    // system's short date format; everything else as the driver's text.
    QString asString() const;
    // Null or unreadable → 0. PostgreSQL's BIGINT arrives as qulonglong or qlonglong, SQLite's
    // as qint64; NUMERIC text and doubles are rounded toward zero.
    qint64 asInt64() const;
    int asInt() const { return static_cast<int>(asInt64()); }
    double asDouble() const;
    // Exact: PostgreSQL NUMERIC text is parsed, SQLite doubles are rounded to cents.
    Money asMoney() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    bool asBool() const;
    QByteArray asBytes() const;

private:
    QString m_name;
    QVariant m_value;
};

// The same conversions for a bare value.
qint64 variantToInt64(const QVariant &value);
QString variantToString(const QVariant &value);

} // namespace reinf::data
