// The assessment orchestrator: the one object through which the detail form, the CLI and the
// service drive the engine for one assessment. Owns one object per event kind and strings their
// operations together: assess, send everything pending, exclude, consult, reopen.
#pragma once

#include "platform/data/Database.h"
#include "reinf/engine/TEvento1000.h"
#include "reinf/engine/TEvento1070.h"
#include "reinf/engine/TEvento2099.h"
#include "reinf/engine/TEvento9000.h"
#include "reinf/engine/TEvento2010.h"
#include "reinf/engine/TEvento2050.h"
#include "reinf/engine/TEvento2055.h"
#include "reinf/engine/TEvento2060.h"
#include "reinf/engine/TEvento4010.h"
#include "reinf/engine/TEvento4020.h"
#include "reinf/engine/TEvento4040.h"
#include "reinf/engine/TEvento4080.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace reinf::engine {

class TReinfApuracao {
public:
    // Creates the fourteen event objects for assessment `pIdAPuracao` on `db` (no database access).
    TReinfApuracao(const data::Database &db, qint64 pIdAPuracao);
    ~TReinfApuracao();
    TReinfApuracao(const TReinfApuracao &) = delete;
    TReinfApuracao &operator=(const TReinfApuracao &) = delete;

    qint64 IdApuracaoReinf() const { return FIdApuracaoReinf; }
    data::Database &database() { return m_db; }

    // Assessment requests: each runs one kind's package procedure.
    void gerarDadosContribuinteReinf();
    void gerarProcessosJudiciais();
    void gerarServicosTomados();
    void gerarComercializacaoProducao();
    void gerarAquisicaoProducaoRural();
    void gerarCPRB();
    void GerarPagamentosCreditosPessoaFisica();
    void GerarPagamentosCreditosPessoaJuridica();
    void GerarPagamentosCreditosNaoIdentificados();
    void GerarRetencaRecebimento();
    void gerarFechamento();
    void gerarFechamento4099();

    // Exclusions: generate the R-9000 events of a kind (or of one event), then send them.
    void excluirServicosTomados();
    void excluirComercializacaoProducao(qint64 pIdReinfEvento);
    void excluiraAquisicaoProducaoRural(qint64 pIdReinfEvento);
    void excluirCPRB(qint64 pIdReinfEvento);
    void ExcluirPagamentosCreditosPessoaFisica(qint64 pIdReinfEvento);
    void ExcluirPagamentosCreditosPessoaJuridica(qint64 pIdReinfEvento);

    // Sends everything pending: table events, periodic and withholding events in a fixed order,
    // then the closings. One event per lot, a closing still processing gets one consult after
    // 3000 ms; in lots, every step (each closing too) is followed as setAcompanhamento says before
    // the next. Any reinf::Error stops the run as "Erro ao Tentar Transmitir. " + its message.
    void enviarApuracao();
    // How lots sent together are followed: a first consult at once, then consults after growing
    // waits (through the clock seam) until every lot is decided or the waits reach `limiteMs`.
    // The first wait is short because a small lot is often decided within a few hundred
    // milliseconds of its reception; doubling keeps a slow authority from being asked often (the
    // lot manual's rate limit), the cap keeps a late answer from being read long after it came.
    struct Acompanhamento {
        int limiteMs = 120000;
        int primeiraEsperaMs = 100;
        int esperaMaximaMs = 30000;
        std::function<bool()> parar;   // asked between consults and during waits (Ctrl-C)
        std::function<void(const TTransmissor::SituacaoLote &)> aviso;   // after each consult of a lot
    };
    void setAcompanhamento(Acompanhamento a) { m_acompanhamento = std::move(a); }
    const Acompanhamento &acompanhamento() const { return m_acompanhamento; }
    // Consults each lot (one consult per lot and round) as setAcompanhamento says; answers the
    // lots still undecided. The transmitter must be configured for this assessment.
    std::vector<qint64> acompanharLotes(std::vector<qint64> lotes);
    // Configures the transmitter and consults one lot (TTransmissor::consultarLote).
    TTransmissor::SituacaoLote consultarLote(qint64 pIdLote);
    // Configures the transmitter and follows every lot of the assessment still processing.
    std::vector<qint64> acompanharPendentes();
    // Lots of the assessment with events still processing, oldest first. Lots of exclusions are
    // left to consultarExclusoes, which frees the excluded data once they are accepted.
    std::vector<qint64> lotesEmProcessamento();
    bool interrompido() const { return m_acompanhamento.parar && m_acompanhamento.parar(); }

    // Consults one event's lot (the transmitter configured for this assessment first): 0
    // accepted, 1 refused, 2 processing; -1 with the reason in `erro` when nothing was learnt.
    int consultarRegistro(qint64 pIdEvento, const QString &pNumeroProtocolo, QString *erro = nullptr);
    void consultarFechamento(qint64 pIdEvento, const QString &pNumeroProtocolo);
    void consultarFechamento4099(qint64 pIdEvento, const QString &pNumeroProtocolo);
    // Consults the exclusions still processing (see TEvento9000::consultarPendentes).
    int consultarExclusoes(const std::function<void(qint64 idEvento, int n, int total)> &antes = {});
    // Called before each event goes out in a send run (atual counts from 1).
    void setProgresso(std::function<void(int atual, int total, qint64 idEvento)> progresso);
    // Signs every pending event as a send would, in the send's order, without posting anything:
    // `gravar(idEvento, documento)` receives each signed document.
    void exportarPendentes(const std::function<void(qint64 idEvento, const QByteArray &documento)> &gravar);
    // Undoes a closing that was not sent (package REABRIRAPURACAO).
    void reabrirApuracao();
    // Reopens a sent period: R-2098 and an R-4099 reopening, generated and sent.
    void reabrirReinf();

    bool PossuiFechamentoAutrorizado();

    // Milliseconds between a closing's send and its single delayed consult.
    static constexpr int kEsperaConsultaFechamento = 3000;

    TEvento1000 &Evento1000() { return *FEvento1000; }
    TEvento1070 &Evento1070() { return *FEvento1070; }
    TEvento2098 &Evento2098() { return *FEvento2098; }
    TEvento2099 &Evento2099() { return *FEvento2099; }
    TEvento4099 &Evento4099() { return *FEvento4099; }
    TEvento9000 &Evento9000() { return *FEvento9000; }
    TEvento2010 &Evento2010() { return *FEvento2010; }
    TEvento2050 &Evento2050() { return *FEvento2050; }
    TEvento2055 &Evento2055() { return *FEvento2055; }
    TEvento2060 &Evento2060() { return *FEvento2060; }
    TEvento4010 &Evento4010() { return *FEvento4010; }
    TEvento4020 &Evento4020() { return *FEvento4020; }
    TEvento4040 &Evento4040() { return *FEvento4040; }
    TEvento4080 &Evento4080() { return *FEvento4080; }

private:
    void configurar();
    void consultarFechamentoSeProcessando(TEventoReinf &fechamento, bool enviado,
                                          const std::function<void(qint64, const QString &)> &consultar);
    int contarPendentes();
    // Runs `enviar` gathering its events into lots when the company sends several per lot, then
    // follows those lots, so that what comes next finds them decided.
    void emLotes(const std::function<void()> &enviar);
    void aguardar(int ms);
    // Runs `rodada` (true when nothing is left to follow), then again after each growing wait of
    // setAcompanhamento, until it answers true, a stop is asked or the waits reach the limit.
    void seguir(const std::function<bool()> &rodada);

    Acompanhamento m_acompanhamento;

    data::Database m_db;
    qint64 FIdApuracaoReinf;
    std::unique_ptr<TEvento1000> FEvento1000;
    std::unique_ptr<TEvento1070> FEvento1070;
    std::unique_ptr<TEvento2010> FEvento2010;
    std::unique_ptr<TEvento2050> FEvento2050;
    std::unique_ptr<TEvento2055> FEvento2055;
    std::unique_ptr<TEvento2060> FEvento2060;
    std::unique_ptr<TEvento2098> FEvento2098;
    std::unique_ptr<TEvento2099> FEvento2099;
    std::unique_ptr<TEvento4010> FEvento4010;
    std::unique_ptr<TEvento4020> FEvento4020;
    std::unique_ptr<TEvento4040> FEvento4040;
    std::unique_ptr<TEvento4080> FEvento4080;
    std::unique_ptr<TEvento4099> FEvento4099;
    std::unique_ptr<TEvento9000> FEvento9000;
};

} // namespace reinf::engine
