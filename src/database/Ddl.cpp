// CREATE statements for SQLite and PostgreSQL from the declaration.
#include "database/Ddl.h"

#include "database/HostFunctions.h"

#include <QCryptographicHash>

namespace reinf::database {

namespace {

// PostgreSQL cuts identifiers at 63 characters; a long name keeps its start and gets a short
// hash so that two long names of one table cannot collide.
QString fitName(const QString &name)
{
    // A name of 63 characters or fewer passes unchanged; PostgreSQL would silently cut anything
    // longer.
    if (name.size() <= 63)
        return name;
    // A 70-character name becomes its first 54 characters, an underscore and the first 8 hex
    // digits of its SHA-1 in upper case: 54 + 1 + 8 = 63, exactly the limit. The hash is taken
    // over the whole name, so two names sharing the first 54 characters still get different
    // suffixes.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    return name.left(54) + u'_' + hash.toUpper();
}

// Wraps a code in single quotes and doubles any quote inside, so O'K becomes 'O''K' and stays one
// SQL literal.
QString quoted(const QString &code) { return u'\'' + QString(code).replace(u'\'', QStringLiteral("''")) + u'\''; }

// Codes of these column types are written into CHECK lists as bare numbers; every other type gets
// quoted literals.
bool isNumeric(ColumnType t)
{
    return t == ColumnType::Id || t == ColumnType::Integer || t == ColumnType::Number ||
           t == ColumnType::Money;
}

// For a numeric column with codes 1 and 2 this yields "1, 2"; for a text column with codes A and B
// it yields "'A', 'B'".
QString codeList(const Column &c)
{
    QStringList items;
    for (const CodedValue &v : c.codes)
        items << (isNumeric(c.type) ? v.code : quoted(v.code));
    return items.join(QStringLiteral(", "));
}

} // namespace

QString checkConstraintName(const Table &table, const Column &column)
{
    return fitName(QStringLiteral("CK_") + table.name + u'_' + column.name);
}

QString lengthConstraintName(const Table &table, const Column &column)
{
    return fitName(QStringLiteral("TM_") + table.name + u'_' + column.name);
}

// On PostgreSQL every foreign key is declared. Otherwise a key is declared only when its parent
// lives in the child's schema, compared without case, so pelix_fis and PELIX_FIS count as the same
// schema.
bool declaresForeignKey(const Table &table, const ForeignKey &fk, const data::Dialect &dialect)
{
    return dialect.isPostgres() || fk.refSchema.compare(table.schema, Qt::CaseInsensitive) == 0;
}

QString createTableSql(const Table &table, const data::Dialect &dialect)
{
    QStringList parts;
    for (const Column &c : table.columns) {
        QString def = c.name + u' ' + dialect.columnType(c.type, c.length);
        if (!c.defaultSql.isEmpty())
            def += QStringLiteral(" DEFAULT ") + c.defaultSql;
        if (c.notNull)
            def += QStringLiteral(" NOT NULL");
        parts << def;
    }
    if (!table.primaryKey.isEmpty()) {
        parts << QStringLiteral("CONSTRAINT %1 PRIMARY KEY (%2)")
                     .arg(fitName(QStringLiteral("PK_") + table.name), table.primaryKey.join(QStringLiteral(", ")));
    }
    // Unique keys are numbered from 1 in declaration order, giving UK_<TABLE>_1, UK_<TABLE>_2 and
    // so on.
    int n = 0;
    for (const QStringList &uk : table.uniqueKeys) {
        parts << QStringLiteral("CONSTRAINT %1 UNIQUE (%2)")
                     .arg(fitName(QStringLiteral("UK_%1_%2").arg(table.name).arg(++n)), uk.join(QStringLiteral(", ")));
    }
    n = 0;
    for (const ForeignKey &fk : table.foreignKeys) {
        // The counter advances before a key is skipped, so a key keeps its FK_<TABLE>_<n> number
        // on both backends even when an earlier key is left out on SQLite.
        ++n;
        if (!declaresForeignKey(table, fk, dialect))
            continue;
        // SQLite resolves the parent in the child's own file and rejects a qualified name.
        const QString target = dialect.isPostgres() ? fk.refSchema + u'.' + fk.refTable : fk.refTable;
        QString sql = QStringLiteral("CONSTRAINT %1 FOREIGN KEY (%2) REFERENCES %3 (%4)")
                          .arg(fitName(QStringLiteral("FK_%1_%2").arg(table.name).arg(n)),
                               fk.columns.join(QStringLiteral(", ")), target,
                               fk.refColumns.join(QStringLiteral(", ")));
        if (fk.cascadeDelete)
            sql += QStringLiteral(" ON DELETE CASCADE");
        parts << sql;
    }
    // CHECK constraints follow all keys. Coded-value checks are written on both backends; the
    // width check only on SQLite, for text columns with a positive length.
    for (const Column &c : table.columns) {
        if (!c.codes.empty()) {
            parts << QStringLiteral("CONSTRAINT %1 CHECK (%2 IN (%3))")
                         .arg(checkConstraintName(table, c), c.name, codeList(c));
        }
        if (dialect.isSqlite() && c.type == ColumnType::Text && c.length > 0) {
            parts << QStringLiteral("CONSTRAINT %1 CHECK (length(%2) <= %3)")
                         .arg(lengthConstraintName(table, c), c.name)
                         .arg(c.length);
        }
    }
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(table.qualifiedName(), parts.join(QStringLiteral(",\n  ")));
}

QStringList createIndexSql(const Table &table, const data::Dialect &dialect)
{
    QStringList out;
    for (const Index &ix : table.indexes)
        out << dialect.createIndex(table.schema, fitName(ix.name), table.name, ix.columns, ix.unique);
    return out;
}

QStringList schemaStatements(const Catalog &catalog, const data::Dialect &dialect)
{
    QStringList out;
    for (const Schema &s : catalog.schemas())
        out << dialect.createSchema(s.name);
    // Schemas come first, so the tables, indexes and sequences created after them can be placed in
    // them.
    return out + objectStatements(catalog, dialect);
}

QStringList objectStatements(const Catalog &catalog, const data::Dialect &dialect)
{
    QStringList out;
    for (const Table &t : catalog.tables()) {
        out << createTableSql(t, dialect);
        // Each table's indexes follow it directly, so an index never precedes its table.
        out << createIndexSql(t, dialect);
    }
    for (const QString &seq : catalog.sequences())
        out << dialect.createSequence(seq, 1);
    if (dialect.isPostgres())
        out << postgresHostFunctionStatements();
    return out;
}

} // namespace reinf::database
