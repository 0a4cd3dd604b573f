// Reference data the installer writes: the natures of income (Tabela 01), tax types, the V_ code
// lists, countries and the layout-version history, all from the embedded seed files.
#pragma once

#include "platform/data/Database.h"

#include <QString>
#include <QVariantList>
#include <vector>

namespace reinf::database {

struct Table;

// One row of PELIX_FIS.NATUREZA_RENDIMENTOS as derived from the official table.
struct Natureza {
    qint64 codigo = 0;
    QString descricao;
    QString observacao;
    int grupo = 0;
    QString tributo;        // "IR, CSLL, COFINS, PP, Agreg" (those present, in that order)
    QString decimoTerceiro; // 'S' / 'N'
    QString rra;
    QString fci;
    QString declarante;     // 'A', 'PF' or 'PJ'
    int ativa = 1;
    std::vector<qint64> tiposImposto; // CODIGO_TIPO_IMPOSTO admitted
};

// The natures of Tabela 01 merged with the complement file (12052), ordered by code.
std::vector<Natureza> naturezas();

// Inserts rows into one declared table with one prepared statement. `columns` names the
// table's columns; values are converted by each column's declared type (empty text → null).
void insertRows(data::Database &db, const Table &table, const QStringList &columns,
                const std::vector<QVariantList> &rows);

// Loads a seed CSV whose header names the table's columns.
void loadCsvTable(data::Database &db, const QString &qualifiedTable, const QString &csvFile);

// Writes every reference table. Runs inside the caller's transaction.
void loadReferenceData(data::Database &db);

} // namespace reinf::database
