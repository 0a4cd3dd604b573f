// The framework forms' texts per language, kept as data: one tab-separated resource per form
// (":/i18n/forms/<form>.tsv": component, property, Portuguese, Spanish, English; rows whose
// component starts with "IDS_" are the numbered strings).
#pragma once

#include <QString>

namespace reinf::i18n {

class Translator;

// Registers every row of the form's resource with `translator`; false when there is none.
bool carregaTextos(Translator &translator, const QString &form);

} // namespace reinf::i18n
