// Exact money: a whole number of cents. No double arithmetic on money anywhere in the system.
#pragma once

#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <optional>

namespace reinf {

class Money {
public:
    constexpr Money() = default;
    static constexpr Money fromCents(std::int64_t cents) { return Money(cents); }

    // Rounds half away from zero to the cent: values read from SQLite arrive as doubles.
    static Money fromDouble(double value);
    // Accepts "1234.56", "1234,56", "-0.5", "1.234,56" (pt-BR grouping), "12" and surrounding
    // blanks; nullopt for anything else. More than two decimals are rounded half away from zero.
    static std::optional<Money> parse(const QString &text);
    // A database or UI value: numbers, numeric text (PostgreSQL NUMERIC in high precision),
    // or null (zero).
    static Money fromVariant(const QVariant &value);

    constexpr std::int64_t cents() const { return m_cents; }
    constexpr bool isZero() const { return m_cents == 0; }
    double toDouble() const { return static_cast<double>(m_cents) / 100.0; }

    // "1234.56": what SQL binds and PostgreSQL NUMERIC reads, independent of the locale.
    QString toDecimalString() const { return format('.', QChar()); }
    // "1234,56": the EFD-Reinf layouts' decimal form.
    QString toLayoutString() const { return format(',', QChar()); }
    // "1.234,56": the "#,0.00" display mask in Portuguese.
    QString toDisplayString() const { return format(',', QChar('.')); }

    constexpr Money operator+(Money o) const { return Money(m_cents + o.m_cents); }
    constexpr Money operator-(Money o) const { return Money(m_cents - o.m_cents); }
    constexpr Money operator-() const { return Money(-m_cents); }
    Money &operator+=(Money o) { m_cents += o.m_cents; return *this; }
    Money &operator-=(Money o) { m_cents -= o.m_cents; return *this; }
    constexpr auto operator<=>(const Money &) const = default;

    // value × numerator ÷ denominator, rounded half away from zero (rates, gross-ups).
    Money mulDiv(std::int64_t numerator, std::int64_t denominator) const;

private:
    constexpr explicit Money(std::int64_t cents) : m_cents(cents) {}
    QString format(QChar decimalPoint, QChar groupSeparator) const;

    std::int64_t m_cents = 0;
};

} // namespace reinf
