// Modulo-11 check digits of CNPJ and CPF.
#include "database/Inscricao.h"

#include <algorithm>

namespace reinf::database {

namespace {

// Keeps only ASCII 0-9, dropping punctuation. For example, "12.345.678/0001-95" becomes
// "12345678000195".
QString digitsOf(const QString &s)
{
    QString out;
    for (QChar c : s) {
        if (c >= u'0' && c <= u'9')
            out += c;
    }
    return out;
}

bool allDigits(const QString &s)
{
    // An empty string is not all digits, so an empty base yields no check digits.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// One modulo-11 digit over `digits` with weights running down from `firstWeight`, wrapping
// to 2 after 9 when `wrapAt9` (CNPJ); remainders below 2 give 0.
int mod11(const QString &digits, int firstWeight, bool wrapAt9)
{
    int sum = 0;
    int w = firstWeight;
    for (QChar c : digits) {
        sum += (c.unicode() - u'0') * w;
        --w;
        if (wrapAt9 && w < 2)
            w = 9;
    }
    // Worked CNPJ example for base "123456780001" with weights 5,4,3,2,9,…,2: the sum is 222 and
    // 222 % 11 = 2, giving 11 - 2 = 9.
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

// Expects a non-empty string. Inputs made of one repeated digit are refused whatever their check
// digits.
bool oneRepeatedDigit(const QString &d) { return d.count(d.front()) == d.size(); }

} // namespace

QString cnpjCheckDigits(const QString &base12)
{
    if (base12.size() != 12 || !allDigits(base12))
        return {};
    // The second digit runs over the base plus the first. For "1234567800019" with weights from 6
    // the sum is 237, the remainder 6, so the digit is 5 and the result "95".
    const int d1 = mod11(base12, 5, true);
    const int d2 = mod11(base12 + QString::number(d1), 6, true);
    return QString::number(d1) + QString::number(d2);
}

QString cpfCheckDigits(const QString &base9)
{
    if (base9.size() != 9 || !allDigits(base9))
        return {};
    // CPF weights run from 10 (then 11) down to 2 without wrapping. For base "123456789" the sums
    // are 210 (remainder 1, so 0) and 255 (remainder 2, so 9), giving "09".
    const int d1 = mod11(base9, 10, false);
    const int d2 = mod11(base9 + QString::number(d1), 11, false);
    return QString::number(d1) + QString::number(d2);
}

bool isValidCnpj(const QString &cnpj)
{
    const QString d = digitsOf(cnpj);
    // The length test comes first, so oneRepeatedDigit never sees an empty string.
    return d.size() == 14 && !oneRepeatedDigit(d) && cnpjCheckDigits(d.left(12)) == d.right(2);
}

bool isValidCpf(const QString &cpf)
{
    const QString d = digitsOf(cpf);
    return d.size() == 11 && !oneRepeatedDigit(d) && cpfCheckDigits(d.left(9)) == d.right(2);
}

QString makeCnpj(const QString &base12)
{
    // An invalid base (wrong length or a non-digit) gives an empty result rather than a partial
    // number.
    const QString dv = cnpjCheckDigits(base12);
    return dv.isEmpty() ? QString() : base12 + dv;
}

QString makeCpf(const QString &base9)
{
    const QString dv = cpfCheckDigits(base9);
    return dv.isEmpty() ? QString() : base9 + dv;
}

QString punctuateCnpj(const QString &d)
{
    // Only the length is checked; a 14-character text is punctuated even if it holds non-digits,
    // and any other length comes back as given.
    if (d.size() != 14)
        return d;
    return d.left(2) + u'.' + d.mid(2, 3) + u'.' + d.mid(5, 3) + u'/' + d.mid(8, 4) + u'-' + d.mid(12, 2);
}

QString punctuateCpf(const QString &d)
{
    if (d.size() != 11)
        return d;
    return d.left(3) + u'.' + d.mid(3, 3) + u'.' + d.mid(6, 3) + u'-' + d.mid(9, 2);
}

} // namespace reinf::database
