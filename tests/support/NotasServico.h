// A month of service invoices for the assessment benchmarks: kNotas invoices of kItensPorNota
// items each (head office and branch), and as noise a fifth as many of the next month and of
// another company, next to one plain aggregate query that counts the month's items.
#pragma once

#include "platform/data/Database.h"

#include <QDate>
#include <QString>
#include <functional>

namespace reinf::test {

constexpr int kNotas = 5000;
constexpr int kItensPorNota = 10;   // 50 000 items in the month
constexpr int kFornecedores = 250;

// Inserts suppliers 1..kFornecedores, the invoices and their items in the caller's transaction.
// Companies 1 (head office), 2 (branch) and 3 (another) must exist.
void inserirNotasServico(data::Database &db, const QDate &mes);

// One legal-entity supplier per payment, codes `primeiroCodigo` … on: its entity, its supplier
// row (nature of income 17003) and one service invoice of company `empresa` booked on `dia` with
// income tax withheld, so that the R-4020 assessment makes one event of each. The first
// `recusados` withhold more than their base (the authority refuses them). Caller's transaction.
void inserirPagamentosPJ(data::Database &db, qint64 empresa, const QDate &dia, int quantos, int recusados = 0,
                         qint64 primeiroCodigo = 9001);

// The month's items of companies 1 and 2 that contribute to social security, counted with one
// GROUP BY query: what an assessment of them is measured against.
qint64 contarItensServico(data::Database &db, const QDate &mes);

// Runs `medir` on a fresh SQLite folder database and, when REINF_TEST_PG names a server, on a
// fresh PostgreSQL database `prefixo`_<pid> (dropped afterwards unless REINF_BENCH_KEEP is set),
// each prepared by `instalar`. `backend` is "sqlite" or "pg".
void emCadaBanco(const QString &prefixo, const std::function<void(data::Database &)> &instalar,
                 const std::function<void(data::Database &, const char *backend)> &medir);

} // namespace reinf::test
