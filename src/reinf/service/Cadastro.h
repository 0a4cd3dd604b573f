// The assessment list and the contributor data tab without a screen: a company's assessments
// with the list's columns, deleting an assessment, and the contributor data checked where they
// are entered (classification, CPF/CNPJ check digits, months the layouts cover).
#pragma once

#include "platform/data/Database.h"
#include "reinf/service/ApuracaoService.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace reinf::service {

// One row of the assessment list.
struct LinhaApuracao {
    qint64 id = 0;
    qint64 codigoEmpresa = 0;
    QString razaoSocial;        // " 01 - RAZAO"
    QDate dataInicial;
    QString competencia;        // "Março/2024"
    QString versao;             // the layout of the period, e.g. "2.01.02"
    int ambiente = 0;
    QString ambienteDesc;       // "Produção" / "Homologação"
    SituacaoApuracao situacao = SituacaoApuracao::Aberto;
    QString situacaoDesc;
    QString usuarioApuracao, usuarioFechamento, usuarioTransmissao, usuarioAlteracao;
    QDateTime dataApuracao, dataFechamento, dataTransmissao, dataAlteracao;
    qint64 idResponsavel = 0;   // ID_RESONSAVEL_BLOCO_4000
    qint64 codigoEntidade = 0;  // the responsible person's partner code (0: none)
    QString nome;               // the responsible person's name
};

// The person responsible for the 4000-series events.
struct Responsavel {
    qint64 idEntidade = 0;   // ID_RESONSAVEL_BLOCO_4000
    qint64 codigo = 0;       // CODIGO_ENTIDADE
    QString nome;
};

// The contributor data tab's columns (the values a new assessment starts from have the same).
using DadosContribuinte = DadosIniciais;

// What the package lets the contributor tab do (HabilitaContribuinte).
struct HabilitacaoContribuinte {
    bool primeiraTransmissaoR1000 = true;  // P = 1: the company's R-1000 was never sent
    bool dados = false;                    // H = 1: the data may be edited
    bool validade = false;                 // V = 1: their validity may be edited
    bool editaDados = false;               // 'AB' and H
    bool editaValidade = false;            // 'AB', H and V
    bool editaAmbiente = false;            // P, whatever the situation
    bool alterarNaReceita = false;         // "Alterar dados na Receita" offered (P = 0)
};

class Cadastro {
public:
    explicit Cadastro(data::Database db);

    // "Março/2024": the month's Portuguese name and the year.
    static QString competencia(const QDate &data);
    static QString ambienteDesc(int ambiente);

    // A company's assessments, newest period first; company 0 lists every company.
    std::vector<LinhaApuracao> apuracoes(qint64 codigoEmpresa);
    LinhaApuracao linha(qint64 id);
    // Deletes an assessment with its rows and unsent events. Refused while any of its events
    // was sent (processing, authorised, holding a protocol or posted without an answer).
    void excluirApuracao(qint64 id);

    DadosContribuinte contribuinte(qint64 id);
    HabilitacaoContribuinte habilitacao(qint64 id);
    // The same for a record the screen holds (possibly not stored yet).
    HabilitacaoContribuinte habilitacao(qint64 codigoEmpresa, qint64 id, SituacaoApuracao situacao);
    // Checks and stores the contributor data of an assessment; only what the tab lets the user
    // edit may change (ErroValidacao otherwise). Stamps nothing: alterarDadosNaReceita does.
    void salvarContribuinte(qint64 id, const DadosContribuinte &dados);
    // "Alterar dados na Receita": stamps who changed the contributor data and when, so that the
    // next closing sends them (R-1000). Only once the company's R-1000 was sent.
    void alterarDadosNaReceita(qint64 id);

    // The partner with code `codigoEntidade` as the responsible person: an active individual,
    // else ErroValidacao with the tab's warning.
    Responsavel responsavel(qint64 codigoEntidade);
    // Sets (or, with no code, clears) the responsible person of an open assessment.
    void definirResponsavel(qint64 id, std::optional<qint64> codigoEntidade);

    // The checks where the data are entered; ErroValidacao on the first failure.
    void validarContribuinte(const DadosContribuinte &dados, qint64 codigoEmpresa);
    // A month the layouts cover: the package's layout-version function answers for it.
    void validarCompetencia(const QDate &mes);

private:
    // The list's rows that `filtro` (a WHERE clause on :P, and the order) selects.
    std::vector<LinhaApuracao> consultar(const QString &filtro, qint64 parametro);

    data::Database m_db;
};

} // namespace reinf::service
