/*
 * Money keeps an amount as a whole number of cents in a signed 64-bit value. Doubles and variants
 * are converted through the decimal-text parser, which accepts either '.' or ',' as the decimal
 * separator and rounds to cents half away from zero. The arithmetic is done in 128 bits so the
 * intermediate products cannot overflow. mulDiv scales an amount by a ratio with the same
 * rounding, and format writes it back with the caller's separators.
 */
#include "platform/core/Money.h"

#include <cmath>

namespace reinf {

namespace {
// Rounds num/den to the nearest integer, with halves going away from zero. It first moves the sign
// onto num and then works on magnitudes: q = (2n+d)/(2d). For example, n=5, d=2 (2.5) gives 12/4 =
// 3, and -2.5 gives -3.
std::int64_t roundHalfAway(__int128 num, __int128 den)
{
    if (den < 0) { num = -num; den = -den; }
    const bool negative = num < 0;
    if (negative) num = -num;
    __int128 q = (num * 2 + den) / (den * 2);
    return static_cast<std::int64_t>(negative ? -q : q);
}
} // namespace

Money Money::fromDouble(double value)
{
    // Through the shortest decimal text, so that 1234.555 (stored as 1234.55499..) still reads
    // as the decimal the database holds.
    if (std::isnan(value) || std::isinf(value))
        return Money();
    // Six fixed decimals hide the binary error. 1234.555 prints as "1234.555000", and parse rounds
    // 123455.5 cents up to 123456.
    if (auto m = parse(QString::number(value, 'f', 6)))
        return *m;
    // Fallback for text that parse refuses, for example more than 16 integer digits.
    return Money(static_cast<std::int64_t>(std::llround(value * 100.0)));
}

std::optional<Money> Money::parse(const QString &input)
{
    // Read in place (views, no copies): database and file values are parsed by the thousand.
    QStringView t = QStringView(input).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (t.front() == u'-' || t.front() == u'+') {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    // The decimal separator is the last '.' or ',' when followed by 1..n digits and the other
    // separator appears only before it as grouping.
    const qsizetype lastDot = t.lastIndexOf(u'.');
    const qsizetype lastComma = t.lastIndexOf(u',');
    qsizetype dec = -1;
    QChar group;
    // With both separators, the later one is the decimal point and the other is grouping.
    // "1.234,56" and "1,234.56" both give 123456 cents.
    if (lastDot >= 0 && lastComma >= 0) {
        dec = std::max(lastDot, lastComma);
        group = dec == lastDot ? u',' : u'.';
    } else if (lastComma >= 0) {
        dec = lastComma;
    } else if (lastDot >= 0) {
        // "1.234.567" (grouping only) versus "1234.5"
        if (t.count(u'.') > 1)
            group = u'.';
        else
            dec = lastDot;
    }
    const QStringView intPart = dec >= 0 ? t.left(dec) : t;
    const QStringView fracPart = dec >= 0 ? t.mid(dec + 1) : QStringView();
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    __int128 whole = 0;
    qsizetype intDigits = 0;
    for (QChar c : intPart) {
        if (!group.isNull() && c == group)
            continue;
        // Refused before it grows: a long run of digits would overflow.
        if (!digit(c) || ++intDigits > 16)
            return std::nullopt;
        whole = whole * 10 + (c.unicode() - '0');
    }
    for (QChar c : fracPart)
        if (!digit(c))
            return std::nullopt;
    // A trailing separator with no digits after it, as in "12.", is refused.
    if (dec >= 0 && fracPart.isEmpty())
        return std::nullopt;
    __int128 num = whole;
    __int128 den = 1;
    // Every fractional digit was already checked, but only the first 12 take part in the value.
    for (QChar c : fracPart.left(12)) {
        num = num * 10 + (c.unicode() - '0');
        den *= 10;
    }
    // Example: "-0,005" gives num=5 and den=1000. Then 500/1000 = 0.5 cent, which rounds to 1, so
    // the result is -1 cent.
    const std::int64_t cents = roundHalfAway(num * 100, den);
    return Money(negative ? -cents : cents);
}

Money Money::fromVariant(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return Money();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Integer variants are whole units, so 7 becomes 700 cents.
        return Money(value.toLongLong() * 100);
    default:
        if (auto m = parse(value.toString()))
            return *m;
        return Money();
    }
}

Money Money::mulDiv(std::int64_t numerator, std::int64_t denominator) const
{
    if (denominator == 0)
        return Money();
    // The product is formed in 128 bits before dividing. For example, 1000 cents × 1/3 gives 333.
    return Money(roundHalfAway(static_cast<__int128>(m_cents) * numerator, denominator));
}

QString Money::format(QChar decimalPoint, QChar groupSeparator) const
{
    const bool negative = m_cents < 0;
    // Negating in unsigned arithmetic keeps the most negative cents value representable.
    const std::uint64_t abs = negative ? 0 - static_cast<std::uint64_t>(m_cents)
                                       : static_cast<std::uint64_t>(m_cents);
    QString whole = QString::number(abs / 100);
    if (!groupSeparator.isNull())
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, groupSeparator);
    QString out = whole + decimalPoint + QStringLiteral("%1").arg(abs % 100, 2, 10, QChar(u'0'));
    return negative ? u'-' + out : out;
}

} // namespace reinf
