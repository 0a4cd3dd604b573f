// The assessment's situations.
#include "reinf/service/Situacao.h"

#include "platform/core/Error.h"

namespace reinf::service {

namespace {

// One row per situation ties its enum value, stored code and display text together, so the three
// lookups below stay in step; a situation left out of this table makes the first two return an
// empty string.
const struct {
    SituacaoApuracao situacao;
    const char *codigo;
    const char *descricao;
} kSituacoes[] = {
    {SituacaoApuracao::Aberto, "AB", "Aberto"},
    {SituacaoApuracao::Fechado, "FE", "Fechado"},
    {SituacaoApuracao::Enviado, "EV", "Enviado"},
    {SituacaoApuracao::EmProcessamento, "PR", "Em Processamento"},
};

} // namespace

QString codigoSituacao(SituacaoApuracao s)
{
    for (const auto &e : kSituacoes)
        if (e.situacao == s)
            return QString::fromLatin1(e.codigo);
    return {};
}

QString descricaoSituacao(SituacaoApuracao s)
{
    for (const auto &e : kSituacoes)
        if (e.situacao == s)
            return QString::fromUtf8(e.descricao);
    return {};
}

SituacaoApuracao situacaoDoCodigo(const QString &codigo)
{
    // Trimmed first, so a padded stored code such as "FE " still maps to Fechado; the match is
    // case-sensitive, so "fe" raises the error.
    const QString c = codigo.trimmed();
    for (const auto &e : kSituacoes)
        if (c == QLatin1String(e.codigo))
            return e.situacao;
    throw Error(QStringLiteral("Situação de apuração desconhecida: \"%1\".").arg(c));
}

} // namespace reinf::service
