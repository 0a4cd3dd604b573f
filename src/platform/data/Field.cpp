// Conversions of database values.
#include "platform/data/Field.h"

#include "platform/data/Dialect.h"
#include "platform/format/Formatter.h"

#include <cmath>

namespace reinf::data {

// Null or invalid gives 0. Doubles and floats are cut toward zero by the cast, so 2.9 gives 2 and
// -2.9 gives -2.
qint64 variantToInt64(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return static_cast<qint64>(v.toDouble());
    case QMetaType::QString: {
        // Text is read as a whole number first, so large ids keep all 64 bits. Only when that
        // fails (e.g. "12.70" from a NUMERIC column) is it read as a double and cut, giving 12.
        const QString s = v.toString().trimmed();
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        return static_cast<qint64>(s.toDouble());
    }
    default:
        return v.toLongLong();
    }
}

QString variantToString(const QVariant &v)
{
    return format::plainText(v);
}

QString Field::asString() const
{
    return variantToString(m_value);
}

qint64 Field::asInt64() const
{
    return variantToInt64(m_value);
}

double Field::asDouble() const
{
    return isNull() ? 0.0 : m_value.toDouble();
}

Money Field::asMoney() const
{
    return Money::fromVariant(m_value);
}

QDate Field::asDate() const
{
    return Dialect::dateFromDb(m_value);
}

QDateTime Field::asDateTime() const
{
    return Dialect::dateTimeFromDb(m_value);
}

bool Field::asBool() const
{
    if (isNull())
        return false;
    // Text is true when it reads "true" in any case, is exactly "S" or "T", or parses to a nonzero
    // number. "0" and "" give false.
    if (m_value.typeId() == QMetaType::QString) {
        const QString s = m_value.toString().trimmed();
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("S")
               || s == QLatin1String("T") || variantToInt64(m_value) != 0;
    }
    // Other types are true when Qt converts them to true or when their integer value is nonzero.
    return m_value.toBool() || variantToInt64(m_value) != 0;
}

QByteArray Field::asBytes() const
{
    return isNull() ? QByteArray() : m_value.toByteArray();
}

} // namespace reinf::data
