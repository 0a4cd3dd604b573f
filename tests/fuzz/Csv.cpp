// The reader of the reference tables' CSV files: any text reads without a crash, and what it
// reads, written back with every field quoted, reads again into the same table.
#include "FuzzCheck.h"

#include "database/Csv.h"

using reinf::database::CsvTable;
using reinf::database::parseCsv;

namespace {
QString quoted(const QStringList &record)
{
    QStringList fields;
    for (const QString &f : record)
        fields << u'"' + QString(f).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return fields.join(u',') + u'\n';
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const CsvTable t = parseCsv(QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (t.header.isEmpty())
        return 0;
    QString text = quoted(t.header);
    for (const QStringList &row : t.rows)
        text += quoted(row);
    const CsvTable again = parseCsv(text);
    FUZZ_CHECK(again.header == t.header);
    FUZZ_CHECK(again.rows == t.rows);
    return 0;
}
