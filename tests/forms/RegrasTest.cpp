// The screens' presentation rules as tables: board panels, closing-tab buttons, header colours,
// the clock check of the export and the form's kind codes.
#include "reinf/forms/Abertura.h"
#include "reinf/forms/Aparencia.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"
#include "platform/core/Error.h"

#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::forms;
using engine::EnumTipoEvento;
using service::SituacaoApuracao;

namespace {

// Builds a board row from positional values. `ne`, `p` and `a` fill the not-sent, processing and
// authorised counts, and `idEvento` defaults to 0. Only the R2099/R4099 cases pass 9.
service::SituacaoTipo linha(EnumTipoEvento tipo, const char *evento, const char *sit, bool exibe, int ne, int p, int a,
                            qint64 idEvento = 0)
{
    service::SituacaoTipo s;
    s.tipo = tipo;
    s.evento = QLatin1String(evento);
    s.situacaoRfb = QLatin1String(sit);
    s.exibeInformacao = exibe;
    s.naoEnviados = ne;
    s.emProcessamento = p;
    s.autorizados = a;
    s.idEvento = idEvento;
    return s;
}

} // namespace

// Each case feeds one row to `aparencia` and checks four outputs. For example, NE with one
// processing event gives red, a black title and both the errors and query links. An empty
// situation stays silver with no links even when `exibe` is true.
TEST(RegrasQuadro, PanelColoursImagesAndLinks)
{
    using engine::teR2010;
    using engine::teR2099;
    using engine::teR4099;
    const struct {
        const char *caso;
        service::SituacaoTipo s;
        CorQuadro cor;
        bool preto, erros, consulta;
    } casos[] = {
        {"no row", linha(teR2010, "R2010", "", false, 0, 0, 0), CorQuadro::Prata, false, false, false},
        {"NE with a message and one P", linha(teR2010, "R2010", "NE", true, 1, 1, 0), CorQuadro::Vermelho, true, true, true},
        {"NE without a message", linha(teR2010, "R2010", "NE", false, 1, 0, 0), CorQuadro::Vermelho, true, false, false},
        {"only P", linha(teR2010, "R2010", "P", false, 0, 2, 0), CorQuadro::Laranja, true, true, true},
        {"authorised, an old message", linha(teR2010, "R2010", "A", true, 0, 0, 3), CorQuadro::Verde, true, false, false},
        {"R2099 NE with a message", linha(teR2099, "R2099", "NE", true, 0, 0, 0, 9), CorQuadro::Vermelho, true, true, false},
        {"R2099 processing", linha(teR2099, "R2099", "P", false, 0, 0, 0, 9), CorQuadro::Laranja, true, false, true},
        {"R4099 authorised", linha(teR4099, "R4099", "A", false, 0, 0, 0, 9), CorQuadro::Verde, true, false, false},
        {"R4099 while open (no row)", linha(teR4099, "R4099", "", true, 0, 0, 0), CorQuadro::Prata, false, false, false},
    };
    for (const auto &c : casos) {
        const AparenciaPainel a = aparencia(c.s);
        EXPECT_EQ(a.cor, c.cor) << c.caso;
        EXPECT_EQ(a.tituloPreto, c.preto) << c.caso;
        EXPECT_EQ(a.mostraErros, c.erros) << c.caso;
        EXPECT_EQ(a.mostraConsulta, c.consulta) << c.caso;
    }
    // The orange panel colour is fixed at RGB 255,128,0.
    EXPECT_EQ(cor(CorQuadro::Laranja), QColor(255, 128, 0));
}

// For the four situations in the table, the protocol button is always shown. Sending is offered
// only for Fechado, and EmProcessamento hides close with an empty caption.
TEST(RegrasQuadro, ClosingTabButtonsAndHeaderColourBySituation)
{
    const struct {
        SituacaoApuracao s;
        bool enviar, fechar;
        const char *legenda;
        bool consultar;
        QColor cabecalho;
    } casos[] = {
        {SituacaoApuracao::Aberto, false, true, "Fechar", false, QColor(Qt::red)},
        {SituacaoApuracao::Fechado, true, true, "Reabrir", true, QColor(Qt::red)},
        {SituacaoApuracao::Enviado, false, true, "Reabrir", false, QColor(0, 128, 0)},
        {SituacaoApuracao::EmProcessamento, false, false, "", true, QColor(255, 128, 0)},
    };
    for (const auto &c : casos) {
        const BotoesFechamento b = botoesFechamento(c.s);
        // The situation's code labels each failing expectation so the case can be found.
        const QString nome = service::codigoSituacao(c.s);
        EXPECT_EQ(b.enviar, c.enviar) << nome.toStdString();
        EXPECT_EQ(b.fechar, c.fechar) << nome.toStdString();
        EXPECT_EQ(b.legendaFechar, QLatin1String(c.legenda)) << nome.toStdString();
        EXPECT_TRUE(b.protocolo) << nome.toStdString();
        EXPECT_EQ(b.consultar, c.consultar) << nome.toStdString();
        EXPECT_EQ(corSituacao(c.s), c.cabecalho) << nome.toStdString();
    }
}

// The limit is inclusive. With a workstation at 10:00, a server at 13:00 or 07:00 passes, while
// 13:00:01 already fails.
TEST(RegrasAbertura, ServerAndWorkstationClocksMayDifferByThreeHoursAtMost)
{
    const QDateTime local(QDate(2024, 3, 15), QTime(10, 0));
    const struct {
        qint64 segundos; // server minus workstation
        bool abre;
    } casos[] = {
        {0, true}, {3 * 3600, true}, {-3 * 3600, true}, {3 * 3600 + 60, false}, {-(3 * 3600 + 60), false},
        {3 * 3600 + 1, false}, {24 * 3600, false},
    };
    for (const auto &c : casos)
        EXPECT_EQ(relogiosProximos(local.addSecs(c.segundos), local), c.abre) << c.segundos;
}

// All 16 listed kinds must convert to text and back. The four kinds without text give an empty
// string, and a dash after the R is tolerated.
TEST(RegrasCodigos, FormKindCodesKnowR1050AndRefuseTextsWithoutDigits)
{
    using F = TF_ApuracaoReinfDetalhes;
    const std::pair<EnumTipoEvento, const char *> casos[] = {
        {engine::teR1000, "R1000"}, {engine::teR1050, "R1050"}, {engine::teR1070, "R1070"},
        {engine::teR2010, "R2010"}, {engine::teR2020, "R2020"}, {engine::teR2050, "R2050"},
        {engine::teR2055, "R2055"}, {engine::teR2060, "R2060"}, {engine::teR2098, "R2098"},
        {engine::teR2099, "R2099"}, {engine::teR4010, "R4010"}, {engine::teR4020, "R4020"},
        {engine::teR4040, "R4040"}, {engine::teR4080, "R4080"}, {engine::teR4099, "R4099"},
        {engine::teR9000, "R9000"},
    };
    for (const auto &[tipo, texto] : casos) {
        EXPECT_EQ(F::tipoEventoStr(tipo), QLatin1String(texto));
        EXPECT_EQ(F::tipoEvento(QLatin1String(texto)), tipo) << texto;
    }
    for (EnumTipoEvento semTexto : {engine::teR2030, engine::teR2040, engine::teR2070, engine::teR3010})
        EXPECT_TRUE(F::tipoEventoStr(semTexto).isEmpty());
    EXPECT_EQ(F::tipoEvento(QStringLiteral("R-2055")), engine::teR2055);
    // `tipoEvento` signals a text with no digits by throwing `Error`. `ADD_FAILURE` is reached
    // only if no exception was thrown.
    try {
        F::tipoEvento(QStringLiteral("R-"));
        ADD_FAILURE() << "a text without digits was converted";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Não foi possivel converter o texto do tipo de evento"));
    }
}
