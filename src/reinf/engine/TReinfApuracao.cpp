// The assessment orchestrator.
#include "reinf/engine/TReinfApuracao.h"

#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"

namespace reinf::engine {

TReinfApuracao::TReinfApuracao(const data::Database &db, qint64 pIdAPuracao)
    : m_db(db), FIdApuracaoReinf(pIdAPuracao)
{
    FEvento1000 = std::make_unique<TEvento1000>(db, pIdAPuracao);
    FEvento1070 = std::make_unique<TEvento1070>(db, pIdAPuracao);
#ifdef REINF_ENGINE_HAS_2010
    FEvento2010 = std::make_unique<TEvento2010>(db, pIdAPuracao);
#endif
#ifdef REINF_ENGINE_HAS_2050
    FEvento2050 = std::make_unique<TEvento2050>(db, pIdAPuracao);
#endif
#ifdef REINF_ENGINE_HAS_2055
    FEvento2055 = std::make_unique<TEvento2055>(db, pIdAPuracao);
#endif
#ifdef REINF_ENGINE_HAS_2060
    FEvento2060 = std::make_unique<TEvento2060>(db, pIdAPuracao);
#endif
    FEvento2098 = std::make_unique<TEvento2098>(db, pIdAPuracao);
    FEvento2099 = std::make_unique<TEvento2099>(db, pIdAPuracao);
#ifdef REINF_ENGINE_HAS_4010
    FEvento4010 = std::make_unique<TEvento4010>(db, pIdAPuracao);
#endif
#ifdef REINF_ENGINE_HAS_4020
    FEvento4020 = std::make_unique<TEvento4020>(db, pIdAPuracao);
#endif
#ifdef REINF_ENGINE_HAS_4040
    FEvento4040 = std::make_unique<TEvento4040>(db, pIdAPuracao);
#endif
#ifdef REINF_ENGINE_HAS_4080
    FEvento4080 = std::make_unique<TEvento4080>(db, pIdAPuracao);
#endif
    FEvento4099 = std::make_unique<TEvento4099>(db, pIdAPuracao);
    FEvento9000 = std::make_unique<TEvento9000>(db, pIdAPuracao);
}

TReinfApuracao::~TReinfApuracao() = default;

QStringList TReinfApuracao::tiposDisponiveis()
{
    QStringList t = {QStringLiteral("R1000"), QStringLiteral("R1070")};
#ifdef REINF_ENGINE_HAS_2010
    t << QStringLiteral("R2010");
#endif
#ifdef REINF_ENGINE_HAS_2050
    t << QStringLiteral("R2050");
#endif
#ifdef REINF_ENGINE_HAS_2055
    t << QStringLiteral("R2055");
#endif
#ifdef REINF_ENGINE_HAS_2060
    t << QStringLiteral("R2060");
#endif
    t << QStringLiteral("R2098") << QStringLiteral("R2099");
#ifdef REINF_ENGINE_HAS_4010
    t << QStringLiteral("R4010");
#endif
#ifdef REINF_ENGINE_HAS_4020
    t << QStringLiteral("R4020");
#endif
#ifdef REINF_ENGINE_HAS_4040
    t << QStringLiteral("R4040");
#endif
#ifdef REINF_ENGINE_HAS_4080
    t << QStringLiteral("R4080");
#endif
    t << QStringLiteral("R4099") << QStringLiteral("R9000");
    return t;
}

void TReinfApuracao::tipoIndisponivel(const char *tipo)
{
    throw Error(QStringLiteral("O evento %1 não está disponível nesta versão do módulo.").arg(QString::fromLatin1(tipo)));
}

void TReinfApuracao::configurar() { TTransmissor::getInstance().configurarTransmissor(m_db, FIdApuracaoReinf); }

// ---- assessment requests ----

void TReinfApuracao::gerarDadosContribuinteReinf() { FEvento1000->apurarEvento(); }
void TReinfApuracao::gerarProcessosJudiciais() { FEvento1070->apurarEvento(); }

void TReinfApuracao::gerarServicosTomados()
{
#ifdef REINF_ENGINE_HAS_2010
    FEvento2010->apurarEvento();
#else
    tipoIndisponivel("R-2010");
#endif
}

void TReinfApuracao::gerarComercializacaoProducao()
{
#ifdef REINF_ENGINE_HAS_2050
    FEvento2050->apurarEvento();
#else
    tipoIndisponivel("R-2050");
#endif
}

void TReinfApuracao::gerarAquisicaoProducaoRural()
{
#ifdef REINF_ENGINE_HAS_2055
    FEvento2055->apurarEvento();
#else
    tipoIndisponivel("R-2055");
#endif
}

void TReinfApuracao::gerarCPRB()
{
#ifdef REINF_ENGINE_HAS_2060
    FEvento2060->apurarEvento();
#else
    tipoIndisponivel("R-2060");
#endif
}

void TReinfApuracao::GerarPagamentosCreditosPessoaFisica()
{
#ifdef REINF_ENGINE_HAS_4010
    FEvento4010->ApurarEvento();
#else
    tipoIndisponivel("R-4010");
#endif
}

void TReinfApuracao::GerarPagamentosCreditosPessoaJuridica()
{
#ifdef REINF_ENGINE_HAS_4020
    FEvento4020->ApurarEvento();
#else
    tipoIndisponivel("R-4020");
#endif
}

void TReinfApuracao::GerarPagamentosCreditosNaoIdentificados()
{
#ifdef REINF_ENGINE_HAS_4040
    FEvento4040->ApurarEvento();
#else
    tipoIndisponivel("R-4040");
#endif
}

void TReinfApuracao::GerarRetencaRecebimento()
{
#ifdef REINF_ENGINE_HAS_4080
    FEvento4080->ApurarEvento();
#else
    tipoIndisponivel("R-4080");
#endif
}

void TReinfApuracao::gerarFechamento() { FEvento2099->apurarEvento(); }
void TReinfApuracao::gerarFechamento4099() { FEvento4099->apurarEvento(); }

// ---- exclusions ----

void TReinfApuracao::excluirServicosTomados()
{
#ifdef REINF_ENGINE_HAS_2010
    configurar();
    FEvento2010->gerarEventoExclusao();
    FEvento9000->enviar();
#else
    tipoIndisponivel("R-2010");
#endif
}

void TReinfApuracao::excluirComercializacaoProducao([[maybe_unused]] qint64 pIdReinfEvento)
{
#ifdef REINF_ENGINE_HAS_2050
    configurar();
    FEvento2050->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
#else
    tipoIndisponivel("R-2050");
#endif
}

void TReinfApuracao::excluiraAquisicaoProducaoRural([[maybe_unused]] qint64 pIdReinfEvento)
{
#ifdef REINF_ENGINE_HAS_2055
    configurar();
    FEvento2055->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
#else
    tipoIndisponivel("R-2055");
#endif
}

void TReinfApuracao::excluirCPRB([[maybe_unused]] qint64 pIdReinfEvento)
{
#ifdef REINF_ENGINE_HAS_2060
    configurar();
    FEvento2060->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
#else
    tipoIndisponivel("R-2060");
#endif
}

void TReinfApuracao::ExcluirPagamentosCreditosPessoaFisica([[maybe_unused]] qint64 pIdReinfEvento)
{
#ifdef REINF_ENGINE_HAS_4010
    configurar();
    FEvento4010->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
#else
    tipoIndisponivel("R-4010");
#endif
}

void TReinfApuracao::ExcluirPagamentosCreditosPessoaJuridica([[maybe_unused]] qint64 pIdReinfEvento)
{
#ifdef REINF_ENGINE_HAS_4020
    configurar();
    FEvento4020->gerarEventoExclusao(pIdReinfEvento);
    FEvento9000->enviar();
#else
    tipoIndisponivel("R-4020");
#endif
}

// ---- sending, consulting, reopening ----

int TReinfApuracao::contarPendentes()
{
    return static_cast<int>(m_db.scalar(QStringLiteral("select count(*) from pelix_fis.reinf_evento"
                                                       " where id_reinf_apuracao = :id_reinf_apuracao"
                                                       "   and situacao_rfb = 'NE' and tipo_evento <> 'R9000'"),
                                        {{QStringLiteral("id_reinf_apuracao"), FIdApuracaoReinf}})
                                .toLongLong());
}

void TReinfApuracao::consultarFechamentoSeProcessando(
    TEventoReinf &fechamento, bool enviado, const std::function<void(qint64, const QString &)> &consultar)
{
    // Gives the authority time to process the closing; later consults are the user's.
    if (!enviado || fechamento.Status() != 2 || fechamento.NumeroProtocolo().isEmpty())
        return;
    TTransmissor::getInstance().aguardar(kEsperaConsultaFechamento);
    consultar(fechamento.IdEvento(), fechamento.NumeroProtocolo());
}

void TReinfApuracao::enviarApuracao()
{
    try {
        configurar();
        TTransmissor::getInstance().iniciarProgresso(contarPendentes());

        FEvento1000->enviar();
        FEvento1070->enviar();
#ifdef REINF_ENGINE_HAS_2010
        FEvento2010->enviar();
#endif
#ifdef REINF_ENGINE_HAS_2050
        FEvento2050->enviar();
#endif
#ifdef REINF_ENGINE_HAS_2055
        FEvento2055->enviar();
#endif
#ifdef REINF_ENGINE_HAS_2060
        FEvento2060->enviar();
#endif
#ifdef REINF_ENGINE_HAS_4010
        FEvento4010->Enviar();
#endif
#ifdef REINF_ENGINE_HAS_4020
        FEvento4020->Enviar();
#endif
#ifdef REINF_ENGINE_HAS_4040
        FEvento4040->Enviar();
#endif
#ifdef REINF_ENGINE_HAS_4080
        FEvento4080->Enviar();
#endif
        const bool enviou2099 = FEvento2099->enviar();
        consultarFechamentoSeProcessando(*FEvento2099, enviou2099, [this](qint64 id, const QString &p) {
            FEvento2099->consultar(id, p);
        });
        const bool enviou4099 = FEvento4099->enviar(0);
        consultarFechamentoSeProcessando(*FEvento4099, enviou4099, [this](qint64 id, const QString &p) {
            FEvento4099->consultar(id, p);
        });
    } catch (const Error &e) {
        throw Error(QStringLiteral("Erro ao Tentar Transmitir. ") + e.message(), e.detail());
    }
}

void TReinfApuracao::consultarRegistro(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    configurar();
    TTransmissor::getInstance().consultar(pIdEvento, pNumeroProtocolo);
}

void TReinfApuracao::consultarFechamento(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    configurar();
    FEvento2099->consultar(pIdEvento, pNumeroProtocolo);
}

void TReinfApuracao::consultarFechamento4099(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    configurar();
    FEvento4099->consultar(pIdEvento, pNumeroProtocolo);
}

void TReinfApuracao::reabrirApuracao()
{
    data::StoredProc sp(m_db, kPacote + QStringLiteral("REABRIRAPURACAO"));
    sp.setParam(QStringLiteral("P_ID_REINF_APURACAO"), FIdApuracaoReinf);
    sp.execProc();
}

void TReinfApuracao::reabrirReinf()
{
    configurar();
    FEvento2098->apurarEvento();
    FEvento2098->enviar();
    FEvento4099->apurarEvento();
    FEvento4099->enviar(1);
}

bool TReinfApuracao::PossuiFechamentoAutrorizado()
{
    return TGenericReinf(m_db).eventoAutorizadoNaReceita(FIdApuracaoReinf, teR2099) > 0;
}

} // namespace reinf::engine
