// The one declaration of the database: the module's tables and sequences, the host stand-in
// tables and reference views, as data. DDL for each backend is generated from it (Ddl.h).
#pragma once

#include "platform/data/Dialect.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace reinf::database {

using reinf::data::ColumnType;

// A coded value of a column: the stored code and what it means to the user.
struct CodedValue {
    QString code;        // as an SQL literal would hold it, without quotes: "AB", "1"
    QString description; // Portuguese
};

struct Column {
    QString name;
    ColumnType type = ColumnType::Text;
    int length = 0;          // Text only
    bool notNull = false;
    QString defaultSql;      // a portable literal: 0, 'NE'
    std::vector<CodedValue> codes; // when set, the column holds only these codes (a CHECK)
    QString comment;

    Column &required() { notNull = true; return *this; }
    Column &byDefault(const QString &literal) { defaultSql = literal; return *this; }
    Column &coded(std::vector<CodedValue> values) { codes = std::move(values); return *this; }
    Column &note(const QString &text) { comment = text; return *this; }
    bool isTextual() const { return type == ColumnType::Text; }
};

// Column factories, so that a table reads like its documentation.
Column idCol(const QString &name);
Column intCol(const QString &name);
Column numCol(const QString &name);
Column moneyCol(const QString &name);
Column textCol(const QString &name, int length);
Column memoCol(const QString &name);
Column dateCol(const QString &name);
Column dateTimeCol(const QString &name);
Column blobCol(const QString &name);

struct ForeignKey {
    QStringList columns;
    QString refSchema;
    QString refTable;
    QStringList refColumns;
    bool cascadeDelete = false;
};

struct Index {
    QString name;
    QStringList columns;
    bool unique = false;
};

enum class TableRole {
    Module,    // PELIX_FIS.REINF_*: written by the module and its package
    Host,      // a host table the module reads (a stand-in here)
    Reference, // reference data (natures, tax types, the V_ code lists), seeded by the installer
    Session,   // session and installation bookkeeping of the stand-in host
};

struct Table {
    QString schema;
    QString name;
    TableRole role = TableRole::Module;
    std::vector<Column> columns;
    QStringList primaryKey;
    std::vector<QStringList> uniqueKeys;
    std::vector<ForeignKey> foreignKeys;
    std::vector<Index> indexes;
    QString sequence; // "SQ_<name>" when the key comes from a sequence; empty otherwise
    QString comment;

    QString qualifiedName() const { return schema + u'.' + name; }
    QString qualifiedSequence() const { return sequence.isEmpty() ? QString() : schema + u'.' + sequence; }
    const Column *column(const QString &columnName) const;

    Table &key(const QStringList &cols) { primaryKey = cols; return *this; }
    Table &unique(const QStringList &cols) { uniqueKeys.push_back(cols); return *this; }
    Table &references(const QStringList &cols, const QString &qualifiedTarget,
                      const QStringList &targetCols, bool cascade = false);
    Table &indexOn(const QStringList &cols);
    Table &withSequence() { sequence = QStringLiteral("SQ_") + name; return *this; }
    Table &describe(const QString &text) { comment = text; return *this; }
};

struct Schema {
    QString name;
    QString comment;
};

// The whole declaration, in creation order (a table comes after every table it references).
class Catalog {
public:
    const std::vector<Schema> &schemas() const { return m_schemas; }
    const std::vector<Table> &tables() const { return m_tables; }
    QStringList schemaNames() const;
    // Qualified names of every sequence ("PELIX_FIS.SQ_REINF_EVENTO").
    QStringList sequences() const;
    // Case-insensitive lookup of "SCHEMA.TABLE"; null when unknown.
    const Table *find(const QString &qualifiedName) const;
    std::vector<const Table *> tablesOf(const QString &schema) const;

    Table &add(Table table);
    void addSchema(const QString &name, const QString &comment);

private:
    std::vector<Schema> m_schemas;
    std::vector<Table> m_tables;
};

// The catalog of this system, built once.
const Catalog &catalog();

// Version of the declaration; the installer stores it and refuses another one.
// 2: REINF_EVENTO.ID_XML_PENDENTE; 3: REINF_LOTE, REINF_EVENTO.ID_XML/ID_REINF_LOTE, the
// assessment's claim and interrupted-assessment columns; 4: REINF_TOTAL_RETORNO, REINF_TOTAL,
// PARAMETROS.REINF_EVENTOS_POR_LOTE.
inline constexpr int kSchemaVersion = 4;

// The installation marker table (PELIX.REINF_INSTALACAO), written last by the installer.
inline constexpr const char *kMarkerSchema = "PELIX";
inline constexpr const char *kMarkerTable = "REINF_INSTALACAO";

} // namespace reinf::database
