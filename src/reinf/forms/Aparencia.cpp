// The board's and the closing tab's presentation rules.
#include "reinf/forms/Aparencia.h"

#include "platform/grid/GridColumns.h"

namespace reinf::forms {

using service::SituacaoApuracao;

// Silver is a fixed grey; the other three come from the grid's named state colours. A value
// outside the enum falls through to an invalid QColor.
QColor cor(CorQuadro c)
{
    switch (c) {
    case CorQuadro::Prata: return QColor(192, 192, 192);
    case CorQuadro::Vermelho: return grid::namedColor(grid::NamedColor::StateRed);
    case CorQuadro::Laranja: return grid::namedColor(grid::NamedColor::StateOrange);
    case CorQuadro::Verde: return grid::namedColor(grid::NamedColor::StateGreen);
    }
    return {};
}

AparenciaPainel aparencia(const service::SituacaoTipo &s)
{
    AparenciaPainel a;
    // A kind without a row keeps the "Sem Informação" look.
    if (s.evento.isEmpty() || (s.situacaoRfb.isEmpty() && s.naoEnviados + s.emProcessamento + s.autorizados == 0
                               && s.idEvento == 0))
        return a;
    a.tituloPreto = true;
    // Only the codes NE, P and A set a colour. Any other situation keeps silver but still gets the
    // black title.
    if (s.situacaoRfb == QLatin1String("NE"))
        a.cor = CorQuadro::Vermelho;
    else if (s.situacaoRfb == QLatin1String("P"))
        a.cor = CorQuadro::Laranja;
    else if (s.situacaoRfb == QLatin1String("A"))
        a.cor = CorQuadro::Verde;
    // Errors show only for a refused kind whose row asks for its information to be shown.
    const bool erros = s.situacaoRfb == QLatin1String("NE") && s.exibeInformacao;
    // The closing kinds (R-2099, R-4099) are judged on their own situation alone. The consult link
    // shows only while it is P, and errors show only for NE.
    if (s.tipo == engine::teR2099 || s.tipo == engine::teR4099) {
        a.mostraErros = erros;
        a.mostraConsulta = s.situacaoRfb == QLatin1String("P");
        return a;
    }
    // For other kinds, a single event still processing is enough. For example, situation A with
    // emProcessamento 2 stays green but shows both the consult and the error images.
    const bool processando = s.situacaoRfb == QLatin1String("P") || s.emProcessamento > 0;
    a.mostraConsulta = processando;
    a.mostraErros = erros || processando;
    return a;
}

std::optional<QColor> corSituacao(SituacaoApuracao s)
{
    switch (s) {
    case SituacaoApuracao::Aberto:
    // An open and a closed assessment share red: neither has reached the authority.
    case SituacaoApuracao::Fechado: return cor(CorQuadro::Vermelho);
    case SituacaoApuracao::Enviado: return cor(CorQuadro::Verde);
    case SituacaoApuracao::EmProcessamento: return cor(CorQuadro::Laranja);
    }
    return std::nullopt;
}

// Each listed situation gives its row with protocolo set. An unlisted value gets the default
// struct, with nothing enabled and the caption left unchanged. For example, Fechado enables enviar
// and fechar, captions the button "Reabrir" and shows the hidden consult.
BotoesFechamento botoesFechamento(SituacaoApuracao s)
{
    struct Linha {
        SituacaoApuracao situacao;
        bool enviar, fechar;
        const char *legenda;
        bool consultar;
    };
    static const Linha kTabela[] = {
        {SituacaoApuracao::Aberto, false, true, "Fechar", false},
        {SituacaoApuracao::Fechado, true, true, "Reabrir", true},
        {SituacaoApuracao::Enviado, false, true, "Reabrir", false},
        {SituacaoApuracao::EmProcessamento, false, false, "", true},
    };
    for (const Linha &l : kTabela)
        if (l.situacao == s)
            return {l.enviar, l.fechar, QString::fromUtf8(l.legenda), true, l.consultar};
    return {};
}

} // namespace reinf::forms
