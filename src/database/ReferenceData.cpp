// Reference tables from the official Tabela 01 and Anexo I and from the layout's code lists.
#include "database/ReferenceData.h"

#include "database/Csv.h"
#include "database/Schema.h"
#include "platform/core/Error.h"
#include "platform/core/Money.h"

#include <QSqlError>
#include <QSqlQuery>
#include <map>
#include <set>

namespace reinf::database {

namespace {

// Tax types of tipo_imposto.csv that the natures' tribute names stand for.
const std::map<QString, qint64> kTributoTipo = {
    {"IR", 1}, {"CSLL", 2}, {"COFINS", 3}, {"PP", 4}, {"Agreg", 5}};
// Fixes the order of names in TRIBUTO and of tiposImposto. Iterating kTributoTipo would instead
// give std::map's alphabetical order, with "Agreg" first.
const QStringList kTributoOrder = {"IR", "CSLL", "COFINS", "PP", "Agreg"};

// Any value whose trimmed text starts with S or s becomes "S"; everything else, empty text
// included, becomes "N". For example "Sim" gives "S", and "N/A" gives "N".
QString simNao(const QString &v) { return v.trimmed().startsWith(u'S', Qt::CaseInsensitive) ? "S" : "N"; }

// Returns the trimmed first field of each non-empty row. naturezas() tests membership with
// QString::number(code), so codes match only in that plain decimal form.
QSet<QString> codesOf(const QString &csvFile)
{
    QSet<QString> out;
    const CsvTable t = readSeedCsv(csvFile);
    for (const QStringList &r : t.rows) {
        if (!r.isEmpty())
            out.insert(r.front().trimmed());
    }
    return out;
}

// Turns one value into what the column binds. Null and empty text become a null of string type.
// Text for Id and Integer must parse as a whole number. Money is parsed and rewritten with
// toDecimalString(). Date must be ISO (yyyy-MM-dd) and goes through the dialect. Other column
// types keep the text. Non-text values go straight to dialect.toDbValue(). Unparsable text throws
// naming the value and the column.
QVariant convert(const Column &c, const QVariant &value, const data::Dialect &dialect)
{
    if (value.isNull())
        return QVariant(QMetaType::fromType<QString>());
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        if (s.isEmpty())
            return QVariant(QMetaType::fromType<QString>());
        switch (c.type) {
        case ColumnType::Id:
        case ColumnType::Integer: {
            bool ok = false;
            const qlonglong n = s.toLongLong(&ok);
            if (!ok)
                throw Error(QStringLiteral("Valor inválido \"%1\" para a coluna %2.").arg(s, c.name));
            return n;
        }
        case ColumnType::Money: {
            const std::optional<Money> m = Money::parse(s);
            if (!m)
                throw Error(QStringLiteral("Valor inválido \"%1\" para a coluna %2.").arg(s, c.name));
            return m->toDecimalString();
        }
        case ColumnType::Date: {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (!d.isValid())
                throw Error(QStringLiteral("Data inválida \"%1\" para a coluna %2.").arg(s, c.name));
            return dialect.toDbValue(d);
        }
        default:
            return s;
        }
    }
    return dialect.toDbValue(value);
}

} // namespace

// The first Tabela 01 row of a code fills the entry, and later rows of that code only add
// tributes. A complement row then replaces the whole entry for its code, while its tributes join
// those already collected. The result comes out in ascending code order, with tributes filtered
// and ordered by kTributoOrder.
std::vector<Natureza> naturezas()
{
    const QSet<QString> pf = codesOf("anexoI-codigos-receita-4010.csv");
    const QSet<QString> pj = codesOf("anexoI-codigos-receita-4020.csv");

    const CsvTable t = readSeedCsv("tabela01-naturezas-rendimento.csv");
    const int cCod = t.column("CodNatRend"), cDesc = t.column("NaturezaRendimento"),
              cFci = t.column("FCI"), c13 = t.column(QStringLiteral("13o salário")),
              cRra = t.column("RRA"), cPf = t.column("PaisExteriorPF"), cPj = t.column("PaisExteriorPJ"),
              cTrib = t.column("Tributo");
    // column() gives a negative index for a header that is absent. Any one of the eight missing
    // aborts the load, since every row would otherwise read empty fields.
    if (cCod < 0 || cDesc < 0 || cFci < 0 || c13 < 0 || cRra < 0 || cPf < 0 || cPj < 0 || cTrib < 0)
        throw Error(QStringLiteral("Tabela de naturezas de rendimento com colunas inesperadas."));

    // The table repeats a nature once per deduction, exempt income and tribute.
    std::map<qint64, Natureza> byCode;
    std::map<qint64, std::set<QString>> tributos;
    for (const QStringList &r : t.rows) {
        // Rows whose code is empty or not a number give 0 and are skipped.
        const qint64 code = r.value(cCod).toLongLong();
        if (code <= 0)
            continue;
        Natureza &n = byCode[code];
        // byCode[code] default-constructs an entry with codigo 0, which marks the first row seen
        // for that code.
        if (n.codigo == 0) {
            n.codigo = code;
            n.descricao = r.value(cDesc).trimmed();
            // The group is the code's thousands, by integer division: 15001 gives group 15.
            n.grupo = static_cast<int>(code / 1000);
            n.fci = simNao(r.value(cFci));
            n.decimoTerceiro = simNao(r.value(c13));
            n.rra = simNao(r.value(cRra));
            // The beneficiary kinds: Anexo I lists the natures of R-4010 (individuals) and
            // R-4020 (legal entities); a nature in neither falls back to Tabela 01's
            // "not applicable" marks for residents abroad of each kind.
            const QString key = QString::number(code);
            const bool isPf = pf.contains(key), isPj = pj.contains(key);
            if (isPf || isPj) {
                n.declarante = isPf && isPj ? "A" : isPf ? "PF" : "PJ";
            } else {
                const bool naPf = r.value(cPf).trimmed() == "N/A", naPj = r.value(cPj).trimmed() == "N/A";
                // If only the PJ column reads "N/A", the result is "PF". If only the PF column
                // reads "N/A", it is "PJ". If both or neither do, it is "A".
                n.declarante = naPj && !naPf ? "PF" : naPf && !naPj ? "PJ" : "A";
            }
            if (n.grupo == 19 || n.grupo == 20)
                n.declarante = "A"; // R-4040 / R-4080 natures: the searches do not filter them
        }
        QString trib = r.value(cTrib).trimmed();
        // Renamed so it matches the "Agreg" key of kTributoTipo. A tribute name absent from
        // kTributoOrder is collected but never written.
        if (trib.compare("AGREGADO", Qt::CaseInsensitive) == 0)
            trib = "Agreg";
        if (!trib.isEmpty())
            tributos[code].insert(trib);
    }

    const CsvTable extra = readSeedCsv("natureza_rendimentos_complemento.csv");
    // A missing column gives extra.column() < 0, and r.value() then returns an empty string. For
    // example, an absent or empty ATIVA makes ativa 0, not the struct's default 1.
    for (const QStringList &r : extra.rows) {
        const auto v = [&](const char *col) { return r.value(extra.column(col)).trimmed(); };
        Natureza n;
        n.codigo = v("CODIGO_NATUREZA_RENDIMENTO").toLongLong();
        n.descricao = v("DESCRICAO");
        n.observacao = v("OBSERVACAO");
        n.grupo = v("GRUPO").toInt();
        n.decimoTerceiro = v("DECIMO_TERCEIRO");
        n.rra = v("RRA");
        n.fci = v("FCI");
        n.declarante = v("DECLARANTE");
        n.ativa = v("ATIVA").toInt();
        for (const QString &item : v("TRIBUTO").split(u',', Qt::SkipEmptyParts))
            tributos[n.codigo].insert(item.trimmed());
        byCode[n.codigo] = n;
    }

    std::vector<Natureza> out;
    for (auto &[code, n] : byCode) {
        QStringList names;
        for (const QString &name : kTributoOrder) {
            // Indexing `tributos` creates an empty set for a code without tributes. Such a nature
            // gets an empty TRIBUTO and no NATUREZA_RENDIMENTOS_IMPOSTOS rows.
            if (tributos[code].count(name)) {
                names << name;
                n.tiposImposto.push_back(kTributoTipo.at(name));
            }
        }
        // Tributes {PP, IR, Agreg} give "IR, PP, Agreg" and tiposImposto [1, 4, 5].
        n.tributo = names.join(QStringLiteral(", "));
        out.push_back(n);
    }
    return out;
}

// Column names are resolved case-insensitively, and an unknown one throws before any insert. Rows
// are sent in statements of at most kBatch tuples, each value bound to a placeholder
// :P<row>_<column>. Values match columns by position, and a row shorter than `columns` binds null
// for the rest. An empty `rows` sends nothing.
void insertRows(data::Database &db, const Table &table, const QStringList &columns,
                const std::vector<QVariantList> &rows)
{
    std::vector<const Column *> cols;
    for (const QString &name : columns) {
        const Column *c = table.column(name);
        if (!c)
            throw Error(QStringLiteral("Coluna %1 não existe em %2.").arg(name, table.qualifiedName()));
        cols.push_back(c);
    }
    // Many rows per statement: on PostgreSQL every statement is a round trip to the server.
    constexpr std::size_t kBatch = 100;
    const data::Dialect &dialect = db.dialect();
    for (std::size_t first = 0; first < rows.size(); first += kBatch) {
        // Size of this batch: 250 rows give batches of 100, 100 and 50.
        const std::size_t n = std::min(kBatch, rows.size() - first);
        QStringList tuples;
        for (std::size_t r = 0; r < n; ++r) {
            QStringList marks;
            for (qsizetype c = 0; c < columns.size(); ++c)
                marks << QStringLiteral(":P%1_%2").arg(r).arg(c);
            tuples << u'(' + marks.join(QStringLiteral(", ")) + u')';
        }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                .arg(table.qualifiedName(), columns.join(QStringLiteral(", ")),
                                     tuples.join(QStringLiteral(", ")));
        QSqlQuery q(db.connection());
        if (!q.prepare(sql))
            throw DatabaseError(q.lastError().databaseText(), q.lastError().nativeErrorCode(), sql);
        for (std::size_t r = 0; r < n; ++r) {
            const QVariantList &row = rows[first + r];
            for (qsizetype c = 0; c < columns.size(); ++c)
                q.bindValue(QStringLiteral(":P%1_%2").arg(r).arg(c), convert(*cols[c], row.value(c), dialect));
        }
        // Some failures carry no database text, so the driver's text is used instead and the error
        // is never empty of a message.
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            throw DatabaseError(e.databaseText().isEmpty() ? e.driverText() : e.databaseText(),
                                e.nativeErrorCode(), sql);
        }
    }
}

// The CSV header is the column list, in file order, and every field is trimmed before insertRows()
// converts it by column type. An undeclared table throws before the file is read.
void loadCsvTable(data::Database &db, const QString &qualifiedTable, const QString &csvFile)
{
    const Table *table = catalog().find(qualifiedTable);
    if (!table)
        throw Error(QStringLiteral("Tabela %1 não declarada.").arg(qualifiedTable));
    const CsvTable csv = readSeedCsv(csvFile);
    std::vector<QVariantList> rows;
    for (const QStringList &r : csv.rows) {
        QVariantList row;
        for (const QString &v : r)
            row << v.trimmed();
        rows.push_back(row);
    }
    insertRows(db, *table, csv.header, rows);
}

// NATUREZA_RENDIMENTOS_IMPOSTOS references both NATUREZA_RENDIMENTOS and TIPO_IMPOSTO, so
// tipo_imposto.csv is loaded before, and the natures are inserted before their tax rows.
void loadReferenceData(data::Database &db)
{
    loadCsvTable(db, "PELIX_FIS.PAIS", "pais.csv");
    loadCsvTable(db, "PELIX_FIS.TIPO_IMPOSTO", "tipo_imposto.csv");
    loadCsvTable(db, "PELIX_FIS.V_CLASSIFICACAO_TRIBUTARIA", "v_classificacao_tributaria.csv");
    loadCsvTable(db, "PELIX_FIS.V_INDICATIVO_COMERCIALIZACAO", "v_indicativo_comercializacao.csv");
    loadCsvTable(db, "PELIX_FIS.V_REINF_INDICATIVO_SUSPENSAO", "v_reinf_indicativo_suspensao.csv");
    loadCsvTable(db, "PELIX_FIS.V_REINF_2060_AJUSTE", "v_reinf_2060_ajuste.csv");
    loadCsvTable(db, "PELIX_FIS.V_REINF_CLASSIFICACAO_SERVICOS", "v_reinf_classificacao_servicos.csv");
    loadCsvTable(db, "PELIX_FIS.REINF_VERSAO_LEIAUTE", "reinf_versao_leiaute.csv");

    std::vector<QVariantList> nat, imp;
    for (const Natureza &n : naturezas()) {
        // The values are in the same order as the column list passed to insertRows() below;
        // insertRows() pairs them by position.
        nat.push_back({n.codigo, n.descricao, n.observacao, n.grupo, n.tributo, n.decimoTerceiro,
                       n.rra, n.fci, n.declarante, n.ativa});
        for (qint64 t : n.tiposImposto)
            imp.push_back({n.codigo, t});
    }
    const Catalog &c = catalog();
    // Both tables are declared in the catalogue, so find() returns a table here.
    insertRows(db, *c.find("PELIX_FIS.NATUREZA_RENDIMENTOS"),
               {"CODIGO_NATUREZA_RENDIMENTO", "DESCRICAO", "OBSERVACAO", "GRUPO", "TRIBUTO",
                "DECIMO_TERCEIRO", "RRA", "FCI", "DECLARANTE", "ATIVA"},
               nat);
    insertRows(db, *c.find("PELIX_FIS.NATUREZA_RENDIMENTOS_IMPOSTOS"),
               {"CODIGO_NATUREZA_RENDIMENTO", "CODIGO_TIPO_IMPOSTO"}, imp);
}

} // namespace reinf::database
