// What every procedure of the assessment package shares: the assessment being worked on, event
// creation, the SQL fragments of the current/locked rules, scratch tables and id blocks.
#pragma once

#include "platform/data/Database.h"
#include "platform/data/StoredProc.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <vector>

namespace reinf::package::detail {

// The assessment A given to a procedure.
struct Apuracao {
    qint64 id = 0;
    qint64 empresa = 0;          // C
    QDate dataInicial;           // first day of M
    QDateTime inicio, fim;       // first and last instant of M
    QString situacao;
    QString raiz;                // first 8 CNPJ digits of C
    std::vector<qint64> estabelecimentos; // companies whose root equals C's (C included)
};

// Reads A; a missing assessment raises reinf::Error.
Apuracao carregarApuracao(data::Database &db, qint64 idApuracao);

// First 8 digits of a CNPJ as stored (punctuated or not); empty when there are none.
QString raizCnpj(const QVariant &cgc);
// Companies whose CNPJ root is `raiz`, in code order.
std::vector<qint64> empresasDaRaiz(data::Database &db, const QString &raiz);

// A whole-number input parameter by name, else by position; null or missing raises reinf::Error.
qint64 paramId(const data::ProcParams &params, const QString &name, int position = 0);
QVariant paramValue(const data::ProcParams &params, const QString &name, int position);

// "Create an event": the next SQ_REINF_EVENTO, SITUACAO_EVENTO 'N', SITUACAO_RFB 'NE'.
qint64 novoEvento(data::Database &db, qint64 idApuracao, const QString &tipoEvento,
                  const QVariant &idEventoReferencia = {});

// SQL condition: event alias `e` is current (no R9000 references it).
QString corrente(const QString &e);
// SQL condition: event alias `e` is locked (current, and 'P', 'A' or in flight).
QString travado(const QString &e);
// Condition on event alias `e`: never sent, or refused, and not in flight (an event posted
// without an answer keeps its rows and id until its outcome is known).
QString naoEnviado(const QString &e);
// Subquery listing the locked events of kind `tipo` of the assessment bound as :A.
// `tipo` is one of the package's own constant codes, never outside text.
QString eventosTravadosDeA(const QString &tipo);

// " IN (:E0, :E1, ...)" over the establishments, binding them into `params`.
QString inEstabelecimentos(const Apuracao &a, QVariantMap &params, const QString &prefix = QStringLiteral("E"));

// A scratch table private to the session (TEMP on both backends), created when missing and
// emptied. `columns` is "NAME TYPE, ..." with portable type names.
void tabelaTrabalho(data::Database &db, const QString &name, const QString &columns);

// The expression giving new keys of `sequence` inside an INSERT ... SELECT of `rows` rows:
// PostgreSQL nextval; SQLite a block of `rows` values reserved at once, numbered with
// ROW_NUMBER() OVER (ORDER BY `orderBy`). Binds :SEQ_BASE when needed.
QString chavesNovas(data::Database &db, const QString &sequence, qint64 rows, const QString &orderBy,
                    QVariantMap &params);

// Affected rows of one statement (the data layer's execute does not report them).
int executar(data::Database &db, const QString &sql, const QVariantMap &params = {});
// All rows of a query as lists of values.
std::vector<QVariantList> linhas(data::Database &db, const QString &sql, const QVariantMap &params = {});

} // namespace reinf::package::detail

namespace reinf::package::detail {

// The package's SQL functions (PackageFunctions.cpp): registry entries, SQLite functions on every
// connection, PostgreSQL CREATE FUNCTION statements.
void registrarFuncoes();
void instalarFuncoes(data::Database &db);
QStringList nomesFuncoes();
QStringList postgresFunctionStatements();

} // namespace reinf::package::detail

namespace reinf::package::detail {

// The assessing procedures (Apuracao.cpp).
void apurarServicosTomados(data::Database &db, qint64 idApuracao);
void apurarProducaoRural(data::Database &db, qint64 idApuracao);
void apurarCreditoPessoaFisica(data::Database &db, qint64 idApuracao);
void apurarCreditoPessoaJuridica(data::Database &db, qint64 idApuracao);

// A two-column key → event map for set-based linking (MAPA_EVENTO: CHAVE1, CHAVE2, ID_REINF_EVENTO).
void novoMapaEventos(data::Database &db);
// One new event of `tipo` per row of `pares` (a SELECT of distinct C1, C2), created set-based,
// with MAPA_EVENTO filled.
void criarEventosPorChave(data::Database &db, qint64 idApuracao, const QString &tipo, const QString &pares,
                          const QVariantMap &params = {});

} // namespace reinf::package::detail
