// CNPJ and CPF check digits: the demo data's registration numbers are built and verified here.
#pragma once

#include <QString>

namespace reinf::database {

// The two check digits of the first 12 (CNPJ) or 9 (CPF) digits; empty when the base is not all
// digits or has the wrong length.
QString cnpjCheckDigits(const QString &base12);
QString cpfCheckDigits(const QString &base9);

// A complete number (digits only, or with the usual punctuation) whose check digits are right.
// Numbers made of one repeated digit are refused, as the tax authority refuses them.
bool isValidCnpj(const QString &cnpj);
bool isValidCpf(const QString &cpf);

// A base completed with its check digits ("123456780001" → "12345678000195").
QString makeCnpj(const QString &base12);
QString makeCpf(const QString &base9);

// "99.999.999/9999-99" and "999.999.999-99" from digits.
QString punctuateCnpj(const QString &digits14);
QString punctuateCpf(const QString &digits11);

} // namespace reinf::database
